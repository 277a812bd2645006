// The byte assignments of CKxVariant: from CKxByteArray and CKxLongBinary into a
// one-dimensional VT_ARRAY|VT_UI1 array, and back out through the array calls.
#include "Common/Src/KxByteArray.h"
#include "Common/Src/KxLongBinary.h"
#include "Common/Src/KxVariant.h"

#include "Common/testing/KxAssertCapture.h"
#include "Common/testing/KxThrownHresult.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

void fill(CKxByteArray& a, const std::vector<BYTE>& values)
{
    a.SetSize(static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        a.SetAt(static_cast<int>(i), values[i]);
}

// Makes a vector whose bytes count up from first, by default 0x50, 0x51, 0x52 and so on. These
// differ from the values the tests assign, so a vector that was kept can be told from one that was
// overwritten. The caller owns the result; the tests put it in a CKxVariant, whose destructor
// frees it.
SAFEARRAY* byteVector(LONG lower, ULONG count, BYTE first = 0x50)
{
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, lower, count);
    for (ULONG i = 0; i < count; ++i)
        static_cast<BYTE*>(psa->pvData)[i] = static_cast<BYTE>(first + i);
    return psa;
}

// The bytes, lower bound and dimensions of a variant's byte array.
struct Bytes
{
    std::vector<BYTE> values;
    LONG lower = 0;
    UINT dims = 0;
    // Takes in the lower bound and the dimension count too, so equal bytes in an array of another
    // shape do not pass.
    bool operator==(const Bytes&) const = default;
};

// Uses EXPECT_ checks because the ASSERT_ ones return without a value and do not compile in a
// function that returns one.
Bytes bytesOf(const VARIANT& v)
{
    EXPECT_EQ(v.vt, VT_ARRAY | VT_UI1);
    Bytes b;
    b.dims = SafeArrayGetDim(v.parray);
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetLBound(v.parray, 1, &b.lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(v.parray, 1, &upper), S_OK);
    void* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(v.parray, &data), S_OK);
    const auto* p = static_cast<const BYTE*>(data);
    // The count is worked out in 64 bits, as an extreme pair of bounds would overflow a LONG. An
    // array without elements has an upper bound one below its lower: 6 - 7 + 1 gives 0 bytes.
    b.values.assign(p, p + (static_cast<int64_t>(upper) - b.lower + 1));
    EXPECT_EQ(SafeArrayUnaccessData(v.parray), S_OK);
    return b;
}

struct AssignCase
{
    const char* name;
    std::function<void(CKxVariant&)> start;
    bool keepsArray; // the array held before is reused
    // Expected after the assignment: the held array's own bound when it is reused, 0 for a new
    // array.
    LONG lower;
};

TEST(KxVariantBytesTest, AssignmentReusesAHeldByteVectorAndReplacesAnythingElse)
{
    const AssignCase cases[] = {
        {"empty", [](CKxVariant&) {}, false, 0},
        {"text", [](CKxVariant& v) { v = u"text"; }, false, 0},
        {"longer byte vector with lower bound 1",
         [](CKxVariant& v) {
             v.vt = VT_ARRAY | VT_UI1;
             v.parray = byteVector(1, 5);
         },
         true, 1},
        {"byte vector of the same count",
         [](CKxVariant& v) {
             v.vt = VT_ARRAY | VT_UI1;
             v.parray = byteVector(-3, 4);
         },
         true, -3},
        {"two-dimensional byte array",
         [](CKxVariant& v) {
             // Two by two is four bytes, the same total as the source; the dimension count alone
             // rules out reuse.
             SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
             v.vt = VT_ARRAY | VT_UI1;
             v.parray = SafeArrayCreate(VT_UI1, 2, bounds);
         },
         false, 0},
        {"vector of 32-bit integers",
         [](CKxVariant& v) {
             v.vt = VT_ARRAY | VT_I4;
             // Four elements, as many as the source has, but of four bytes each. The expected
             // lower bound 0 in place of 1 shows that a new vector was made.
             v.parray = SafeArrayCreateVector(VT_I4, 1, 4);
         },
         false, 0},
    };
    for (const AssignCase& c : cases) {
        SCOPED_TRACE(c.name);
        KxAssertCapture reports;
        CKxVariant v;
        c.start(v);
        SAFEARRAY* before = (v.vt & VT_ARRAY) ? v.parray : nullptr;
        CKxByteArray a;
        fill(a, {1, 2, 3, 4});
        v = a;
        EXPECT_EQ(bytesOf(v), (Bytes{{1, 2, 3, 4}, c.lower, 1}));
        EXPECT_EQ(v.parray == before, c.keepsArray);
        EXPECT_TRUE(reports.reports().empty());
    }
}

TEST(KxVariantBytesTest, EmptySourcesGiveAnArrayWithoutElements)
{
    CKxVariant fromArray;
    fromArray = CKxByteArray();
    EXPECT_EQ(bytesOf(fromArray), (Bytes{{}, 0, 1}));

    CKxVariant fromBinary(u"old");
    CKxLongBinary none; // no block and no data
    fromBinary = none;
    EXPECT_EQ(bytesOf(fromBinary), (Bytes{{}, 0, 1}));

    CKxVariant shrunk;
    shrunk.vt = VT_ARRAY | VT_UI1;
    // Shrinking to no elements still reuses the held vector, so its lower bound 7 survives and its
    // upper bound becomes 6.
    shrunk.parray = byteVector(7, 3);
    shrunk = CKxByteArray();
    EXPECT_EQ(bytesOf(shrunk), (Bytes{{}, 7, 1}));
}

TEST(KxVariantBytesTest, LongBinaryCopiesItsLengthAndLeavesTheBlockUnlocked)
{
    CKxLongBinary lb;
    lb.m_hData = GlobalAlloc(GHND, 8);
    std::memcpy(GlobalLock(lb.m_hData), "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    GlobalUnlock(lb.m_hData);
    lb.m_dwDataLength = 5;
    CKxVariant v;
    v = lb;
    EXPECT_EQ(bytesOf(v), (Bytes{{1, 2, 3, 4, 5}, 0, 1}));
    // One lock and one unlock: the block is not locked now.
    GlobalLock(lb.m_hData);
    // GlobalUnlock returns FALSE once the lock count falls to 0. A lock left behind by the
    // assignment would keep the count at 1 and give TRUE here.
    EXPECT_FALSE(GlobalUnlock(lb.m_hData));
}

struct BinaryFault
{
    const char* name;
    size_t blockBytes; // 0: no block
    DWORD length;
    HRESULT thrown;
};

TEST(KxVariantBytesTest, LongBinaryLengthsBeyondTheBlockThrowAndKeepTheVariant)
{
    // The last two lengths are negative when read as 32-bit signed numbers (0xFFFFFFFF is -1), so
    // a signed comparison with the block size 4 would let them through.
    const BinaryFault cases[] = {
        {"data without a block", 0, 3, E_POINTER},
        {"length past the block", 4, 5, E_INVALIDARG},
        {"length past 31 bits", 4, 0x80000000u, E_INVALIDARG},
        {"largest length", 4, 0xFFFFFFFFu, E_INVALIDARG},
    };
    for (const BinaryFault& c : cases) {
        SCOPED_TRACE(c.name);
        CKxLongBinary lb;
        if (c.blockBytes > 0)
            lb.m_hData = GlobalAlloc(GHND, c.blockBytes);
        lb.m_dwDataLength = c.length;
        // A value that needs no freeing; type and number together show that the length is checked
        // before the old content is touched.
        CKxVariant v(LONG(42));
        EXPECT_EQ(KxThrownHresult([&] { v = lb; }), c.thrown);
        EXPECT_EQ(v.vt, VT_I4);
        EXPECT_EQ(v.lVal, 42);
    }
}

TEST(KxVariantBytesTest, LockedArraysAreFilledInPlaceOrKeptWhenTheyCannotChange)
{
    KxAssertCapture reports;
    CKxByteArray four;
    fill(four, {1, 2, 3, 4});
    CKxByteArray six;
    fill(six, {1, 2, 3, 4, 5, 6});

    // A locked byte vector of the right count takes the bytes without being resized.
    CKxVariant same;
    same.vt = VT_ARRAY | VT_UI1;
    same.parray = byteVector(0, 4);
    ASSERT_EQ(SafeArrayLock(same.parray), S_OK);
    same = four;
    EXPECT_EQ(same.parray->cLocks, 1u);
    // Without this the variant's destructor could not free the array, since OLE Automation refuses
    // to destroy a locked one.
    ASSERT_EQ(SafeArrayUnlock(same.parray), S_OK);
    EXPECT_EQ(bytesOf(same), (Bytes{{1, 2, 3, 4}, 0, 1}));

    // One that would have to be resized is kept as it was.
    CKxVariant resized;
    resized.vt = VT_ARRAY | VT_UI1;
    resized.parray = byteVector(0, 4);
    ASSERT_EQ(SafeArrayLock(resized.parray), S_OK);
    EXPECT_EQ(KxThrownHresult([&] { resized = six; }), DISP_E_ARRAYISLOCKED);
    ASSERT_EQ(SafeArrayUnlock(resized.parray), S_OK);
    EXPECT_EQ(bytesOf(resized), (Bytes{{0x50, 0x51, 0x52, 0x53}, 0, 1}));
    EXPECT_EQ(reports.texts(), std::vector<std::u16string>{u"SUCCEEDED(sc)"});

    // A locked array of another type cannot be freed: it stays in the variant (it would
    // be lost if it were overwritten) and the failure is thrown.
    CKxVariant other;
    other.vt = VT_ARRAY | VT_I4;
    SAFEARRAY* integers = SafeArrayCreateVector(VT_I4, 0, 2);
    other.parray = integers;
    ASSERT_EQ(SafeArrayLock(integers), S_OK);
    EXPECT_EQ(KxThrownHresult([&] { other = four; }), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(reports.texts().back(), u"::VariantClear(&varSrc) == NOERROR");
    EXPECT_EQ(other.vt, VT_ARRAY | VT_I4);
    EXPECT_EQ(other.parray, integers);
    ASSERT_EQ(SafeArrayUnlock(integers), S_OK);
}

TEST(KxVariantBytesTest, ACountPastThe32BitBoundsKeepsTheHeldArray)
{
    // A vector whose upper bound is the largest LONG cannot take more elements.
    CKxVariant v;
    v.vt = VT_ARRAY | VT_UI1;
    // The elements run from INT_MAX - 3 to INT_MAX. Eight of them would end at INT_MAX + 4, which
    // a LONG cannot hold.
    v.parray = byteVector(INT_MAX - 3, 4);
    CKxByteArray eight;
    fill(eight, {1, 2, 3, 4, 5, 6, 7, 8});
    KxAssertCapture reports;
    EXPECT_EQ(KxThrownHresult([&] { v = eight; }), E_OUTOFMEMORY);
    EXPECT_EQ(bytesOf(v), (Bytes{{0x50, 0x51, 0x52, 0x53}, INT_MAX - 3, 1}));

    // After the failure the vector still takes a count that fits: two elements end at INT_MAX - 2.
    CKxByteArray two;
    fill(two, {9, 8});
    v = two;
    EXPECT_EQ(bytesOf(v), (Bytes{{9, 8}, INT_MAX - 3, 1}));
}

TEST(KxVariantBytesTest, BytesRoundTripThroughVariantCopiesAndCompare)
{
    CKxByteArray all;
    for (int i = 0; i < 256; ++i)
        all.SetAtGrowing(i, static_cast<BYTE>(i));
    CKxVariant v;
    v = all;

    VARIANT copy;
    // VariantCopy clears its destination first, so the raw VARIANT must hold a valid type before
    // the call.
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &v), S_OK);
    const Bytes read = bytesOf(copy);
    EXPECT_EQ(read.values, std::vector<BYTE>(all.GetData(), all.GetData() + all.GetSize()));
    EXPECT_EQ(v.Compare(copy), 0);

    CKxVariant changed(copy);
    // Byte 200 goes from 200 to 0 in the source; v holds its own copy, so v compares greater at
    // that position.
    all.SetAt(200, 0);
    changed = all;
    EXPECT_GT(v.Compare(changed), 0);
    // A raw VARIANT has no destructor, so its array is freed here.
    EXPECT_EQ(VariantClear(&copy), S_OK);
}

} // namespace
