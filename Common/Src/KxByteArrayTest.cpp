/*
 * Runs CKxByteArray through tables of steps and compares the bytes, the allocation and the
 * assertion reports that result. A small derived class makes the protected allocation count
 * readable and fills an array from a list. The first table covers valid calls, which must report
 * nothing; the second covers misuse, which must report the failed condition and leave the bytes
 * alone; the last covers sizes beyond 32 bits, which must throw. Each row gets a fresh array, so
 * rows do not depend on each other.
 */
#include "Common/Src/KxByteArray.h"

#include "Common/testing/KxAssertCapture.h"
#include "Common/testing/KxThrownHresult.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

// Shows the allocation, which the growth rules are about.
class ByteArray : public CKxByteArray
{
public:
    int allocated() const { return m_nMaxSize; }
    std::vector<BYTE> bytes() const { return std::vector<BYTE>(GetData(), GetData() + GetSize()); }
    // SetSize comes first because SetAt does not grow the array. On a fresh array the first
    // allocation is exact, so filling three values leaves an allocation of 3, and the expected
    // allocations below build on that.
    void fill(std::vector<BYTE> values)
    {
        SetSize(static_cast<int>(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            SetAt(static_cast<int>(i), values[i]);
    }
};

// One row of valid use: steps runs on an empty array, and bytes and allocated are what it must
// leave behind.
struct GrowthCase
{
    const char* name;
    std::function<void(ByteArray&)> steps;
    std::vector<BYTE> bytes;
    int allocated;
};

TEST(KxByteArrayTest, OperationsGiveTheirBytesAndAllocation)
{
    const std::vector<BYTE> zeros80(80, 0);
    const GrowthCase cases[] = {
        {"first size is exact", [](ByteArray& a) { a.SetSize(10); }, std::vector<BYTE>(10, 0), 10},
        {"small growth takes the minimum step",
         [](ByteArray& a) {
             a.SetSize(10);
             // An eighth of 10 is 1, which is raised to the minimum step of 4, so the allocation
             // becomes 10 + 4 = 14.
             a.SetSize(11);
         },
         std::vector<BYTE>(11, 0), 14},
        {"growth takes an eighth of the size",
         [](ByteArray& a) {
             a.SetSize(80);
             // An eighth of 80 is 10, which lies within the limits, so the allocation becomes 90.
             a.SetSize(81);
         },
         std::vector<BYTE>(81, 0), 90},
        {"growth step is capped",
         [](ByteArray& a) {
             a.SetSize(16384);
             // An eighth of 16384 is 2048, which is limited to 1024.
             a.SetSize(16385);
         },
         std::vector<BYTE>(16385, 0), 16384 + 1024},
        {"a given grow step is kept",
         [](ByteArray& a) {
             a.SetSize(5, 16);
             // The default nGrowBy of -1 keeps the step of 16 set above, so the allocation becomes
             // 5 + 16 = 21.
             a.SetSize(6);
         },
         std::vector<BYTE>(6, 0), 21},
        {"a jump past the step is exact",
         [](ByteArray& a) {
             a.SetSize(4);
             // The minimum step would give 4 + 4 = 8, less than the 100 asked for, so the
             // requested size itself is allocated.
             a.SetSize(100);
         },
         std::vector<BYTE>(100, 0), 100},
        {"regrowing inside the buffer zeroes",
         [](ByteArray& a) {
             a.fill({1, 2, 3, 4, 5});
             // Shrinking leaves the old 3 and 4 in the buffer. Growing back to 4 must clear them,
             // or stale bytes would reappear as new ones.
             a.SetSize(2);
             a.SetSize(4);
         },
         {1, 2, 0, 0},
         5},
        {"size 0 frees the buffer",
         [](ByteArray& a) {
             a.fill({1, 2});
             a.SetSize(0);
         },
         {},
         0},
        {"insert past the end leaves a zero gap",
         [](ByteArray& a) {
             a.fill({1, 2, 3});
             // The new size is 5 + 2 = 7: indexes 3 and 4 are the gap, 5 and 6 the inserted bytes.
             // The allocation of 7 is also what the minimum step gives, 3 + 4.
             a.InsertAt(5, 7, 2);
         },
         {1, 2, 3, 0, 0, 7, 7},
         7},
        {"insert inside moves the tail up",
         [](ByteArray& a) {
             a.fill({1, 2, 3});
             // Five bytes are needed, and the minimum step rounds the allocation up to 3 + 4 = 7.
             a.InsertAt(1, 9, 2);
         },
         {1, 9, 9, 2, 3},
         7},
        {"remove keeps the allocation",
         [](ByteArray& a) {
             a.fill({1, 2, 3, 4});
             a.RemoveAt(1, 2);
         },
         {1, 4},
         4},
        {"compact shrinks to the size",
         [](ByteArray& a) {
             a.fill({1, 2, 3, 4});
             a.RemoveAt(1, 2);
             a.Compact();
         },
         {1, 4},
         2},
        {"compact of an emptied array frees",
         [](ByteArray& a) {
             a.fill({1, 2});
             // Removing every byte still leaves an allocation of 2, so Compact meets an empty
             // array that owns a buffer and must free it.
             a.RemoveAt(0, 2);
             a.Compact();
         },
         {},
         0},
        {"copy of an empty array frees",
         [](ByteArray& a) {
             a.fill({1, 2});
             ByteArray empty;
             a.Copy(empty);
         },
         {},
         0},
        {"copy takes the other's bytes",
         [](ByteArray& a) {
             a.fill({1, 2, 3});
             ByteArray b;
             b.fill({8, 9});
             // Two bytes fit in the existing three, so the buffer is reused and the allocation
             // stays 3.
             a.Copy(b);
         },
         {8, 9},
         3},
        {"set growing fills the gap with zeros", [](ByteArray& a) { a.SetAtGrowing(4, 5); }, {0, 0, 0, 0, 5}, 5},
        {"insert an array",
         [](ByteArray& a) {
             a.fill({1, 2, 3});
             ByteArray b;
             b.fill({8, 9});
             a.InsertAt(1, &b);
         },
         {1, 8, 9, 2, 3},
         7},
        {"insert an array into itself",
         [](ByteArray& a) {
             a.fill({1, 2, 3});
             // The source is the array being moved and reallocated, so the inserted bytes must be
             // those it held before the call: 1, then 1 2 3, then the tail 2 3.
             a.InsertAt(1, &a);
         },
         {1, 1, 2, 3, 2, 3},
         7},
        {"insert an empty array",
         [](ByteArray& a) {
             a.fill({1});
             ByteArray b;
             a.InsertAt(0, &b);
         },
         {1},
         1},
    };
    for (const GrowthCase& c : cases) {
        SCOPED_TRACE(c.name);
        KxAssertCapture reports;
        // Declared after the capture, so that whatever the steps report is recorded.
        ByteArray a;
        c.steps(a);
        EXPECT_EQ(a.bytes(), c.bytes);
        EXPECT_EQ(a.allocated(), c.allocated);
        // The data pointer must be null exactly when nothing is allocated, which an empty but
        // allocated array would not satisfy.
        EXPECT_EQ(a.GetData() == nullptr, c.allocated == 0);
        EXPECT_TRUE(reports.reports().empty());
    }
}

// The returned index equals the size before the call, so appending an empty array to five bytes
// returns 5 and changes nothing.
TEST(KxByteArrayTest, AppendReturnsTheIndexOfTheFirstAppendedByte)
{
    ByteArray a;
    a.fill({1, 2, 3});
    ByteArray b;
    b.fill({4, 5});
    EXPECT_EQ(a.Append(b), 3);
    ByteArray empty;
    EXPECT_EQ(a.Append(empty), 5);
    EXPECT_EQ(a.bytes(), (std::vector<BYTE>{1, 2, 3, 4, 5}));

    // Appending an array to itself is reported, and still reads the bytes it had.
    KxAssertCapture reports;
    ByteArray two;
    two.fill({1, 2});
    EXPECT_EQ(two.Append(two), 2);
    EXPECT_EQ(two.bytes(), (std::vector<BYTE>{1, 2, 1, 2}));
    EXPECT_EQ(reports.texts(), std::vector<std::u16string>{u"this != &src"});
}

// One row of misuse on an array holding 1, 2, 3. The reports are the texts of the failed
// conditions, and file is the path each report must carry, which differs between GetAt or SetAt
// and the other methods.
struct MisuseCase
{
    const char* name;
    std::function<void(ByteArray&)> call;
    std::vector<std::u16string> reports;
    const char* file;
};

TEST(KxByteArrayTest, CallsOutsideTheRangeAreReportedAndChangeNothing)
{
    // The row with INT_MAX guards the range check itself: 1 + INT_MAX wraps to a negative number
    // in 32 bits, which would pass as not greater than the size of 3.
    const MisuseCase cases[] = {
        {"GetAt below",
         [](ByteArray& a) { EXPECT_EQ(a.GetAt(-1), 0); },
         {u"nIndex >= 0 && nIndex < m_nSize"},
         "include/KxVariant"},
        {"GetAt at the size",
         [](ByteArray& a) { EXPECT_EQ(a.GetAt(3), 0); },
         {u"nIndex >= 0 && nIndex < m_nSize"},
         "include/KxVariant"},
        {"SetAt at the size",
         [](ByteArray& a) { a.SetAt(3, 9); },
         {u"nIndex >= 0 && nIndex < m_nSize"},
         "include/KxVariant"},
        {"negative size", [](ByteArray& a) { a.SetSize(-1); }, {u"nNewSize >= 0"}, "Common/Src/KxVariant"},
        {"negative growing index",
         [](ByteArray& a) { a.SetAtGrowing(-1, 9); },
         {u"nIndex >= 0"},
         "Common/Src/KxVariant"},
        {"insert at a negative index",
         [](ByteArray& a) { a.InsertAt(-1, 9, 1); },
         {u"nIndex >= 0"},
         "Common/Src/KxVariant"},
        {"insert no bytes", [](ByteArray& a) { a.InsertAt(0, 9, 0); }, {u"nCount > 0"}, "Common/Src/KxVariant"},
        {"remove past the end",
         [](ByteArray& a) { a.RemoveAt(2, 2); },
         {u"nIndex + nCount <= m_nSize"},
         "Common/Src/KxVariant"},
        {"remove a count that wraps 32 bits",
         [](ByteArray& a) { a.RemoveAt(1, INT_MAX); },
         {u"nIndex + nCount <= m_nSize"},
         "Common/Src/KxVariant"},
        {"remove a negative count", [](ByteArray& a) { a.RemoveAt(1, -1); }, {u"nCount >= 0"}, "Common/Src/KxVariant"},
        {"insert a null array",
         [](ByteArray& a) { a.InsertAt(0, nullptr); },
         {u"pNewArray != NULL"},
         "Common/Src/KxVariant"},
        {"copy from itself", [](ByteArray& a) { a.Copy(a); }, {u"this != &src"}, "Common/Src/KxVariant"},
    };
    for (const MisuseCase& c : cases) {
        SCOPED_TRACE(c.name);
        KxAssertCapture reports;
        ByteArray a;
        a.fill({1, 2, 3});
        c.call(a);
        EXPECT_EQ(a.bytes(), (std::vector<BYTE>{1, 2, 3}));
        EXPECT_EQ(reports.texts(), c.reports);
        for (const KxAssertion& r : reports.reports())
            EXPECT_EQ(r.file, c.file);
    }
}

TEST(KxByteArrayTest, SizesPastThe32BitRangeThrowOutOfMemoryAndChangeNothing)
{
    // Each call needs a size above INT_MAX: the first two need INT_MAX + 1, the third 3 + INT_MAX.
    const std::function<void(ByteArray&)> calls[] = {
        [](ByteArray& a) { a.SetAtGrowing(INT_MAX, 9); },
        [](ByteArray& a) { a.InsertAt(INT_MAX, 9, 1); },
        [](ByteArray& a) { a.InsertAt(1, 9, INT_MAX); },
        [](ByteArray& a) {
            ByteArray b;
            b.fill({8, 9});
            // Two bytes at INT_MAX - 1 would end at INT_MAX + 1, one more than an int can count.
            a.InsertAt(INT_MAX - 1, &b);
        },
    };
    for (const auto& call : calls) {
        ByteArray a;
        a.fill({1, 2, 3});
        EXPECT_EQ(KxThrownHresult([&] { call(a); }), E_OUTOFMEMORY);
        EXPECT_EQ(a.bytes(), (std::vector<BYTE>{1, 2, 3}));
        // The allocation is compared as well, since a failed growth must not replace the buffer.
        EXPECT_EQ(a.allocated(), 3);
    }
}

} // namespace
