/*
 * Checks the safe-array wrapper through its public members: contents and comparison, shapes that
 * can and cannot be created, errors from calls on missing or locked arrays, and ownership across
 * copies, Attach and Detach. KxThrownHresult turns a throwing call into a value to compare, with
 * S_OK standing for no throw. The fixture captures assertion reports, so a test can also require
 * that none were made.
 */
#include "Common/Src/KxSafeArray.h"

#include "Common/testing/KxAssertCapture.h"
#include "Common/testing/KxThrownHresult.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

namespace {

class KxSafeArrayTest : public ::testing::Test
{
protected:
    KxAssertCapture m_reports;
};

TEST_F(KxSafeArrayTest, OneDimensionHoldsTheSourceBytes)
{
    BYTE cookie[16];
    // Fills in 1 to 16, so index 3 holds 4. Writing 0 there later makes the copy differ from the
    // source and compare as less.
    std::iota(cookie, cookie + 16, BYTE(1));
    CKxSafeArray sa;
    sa.CreateOneDimension(VT_UI1, 16, cookie);
    EXPECT_EQ(sa.vt, VT_ARRAY | VT_UI1);
    EXPECT_EQ(sa.GetOneDimensionSize(), 16u);
    void* data = nullptr;
    sa.AccessData(&data);
    EXPECT_EQ(std::memcmp(data, cookie, 16), 0);
    sa.UnaccessData();

    CKxSafeArray copy(sa);
    EXPECT_TRUE(copy == sa);
    EXPECT_TRUE(sa == *copy.parray);
    LONG index = 3;
    BYTE zero = 0;
    copy.PutElement(&index, &zero);
    EXPECT_FALSE(copy == sa);
    EXPECT_LT(copy.Compare(sa), 0);
    copy.ResizeOneDimension(4);
    EXPECT_EQ(copy.GetOneDimensionSize(), 4u);
    EXPECT_TRUE(m_reports.reports().empty());
}

TEST_F(KxSafeArrayTest, ShapesItCannotCreateThrowOutOfMemoryAndLeaveNoArray)
{
    // Zero elements and a negative lower bound are valid shapes. 0x40000000 elements of 4 bytes
    // need 2^32 bytes, and two elements from INT32_MAX would put the last index past a LONG. No
    // dimensions and a by-reference type fail as well.
    const struct
    {
        VARTYPE vt;
        std::vector<SAFEARRAYBOUND> bounds;
        HRESULT thrown;
    } cases[] = {
        {VT_I4, {{0, 0}}, S_OK},
        {VT_I4, {{3, -5}}, S_OK},
        {VT_I4, {{0x40000000, 0}}, E_OUTOFMEMORY},
        {VT_I4, {{2, INT32_MAX}}, E_OUTOFMEMORY},
        {VT_I4, {}, E_OUTOFMEMORY},
        {VT_BYREF | VT_I4, {{1, 0}}, E_OUTOFMEMORY},
    };
    for (const auto& c : cases) {
        CKxSafeArray sa;
        // Starts with an array in place, so a failed Create must be seen to drop it and not merely
        // leave an empty object empty.
        sa.CreateOneDimension(VT_I2, 1);
        const HRESULT thrown = KxThrownHresult([&] {
            sa.Create(c.vt, static_cast<DWORD>(c.bounds.size()), const_cast<SAFEARRAYBOUND*>(c.bounds.data()));
        });
        EXPECT_EQ(thrown, c.thrown);
        EXPECT_EQ(sa.vt, thrown == S_OK ? (VT_ARRAY | c.vt) : VT_EMPTY);
    }
    // 65536 times 65536 is 2^32 elements, or 2^35 bytes of VT_R8.
    DWORD counts[2] = {0x10000, 0x10000};
    CKxSafeArray quiet;
    quiet.Create(VT_R8, 2, counts); // too large: no throw, no array
    EXPECT_EQ(quiet.vt, VT_EMPTY);
    // The cast picks the overload taking counts, since a plain null pointer would match both.
    quiet.Create(VT_R8, 2, static_cast<DWORD*>(nullptr));
    EXPECT_EQ(quiet.vt, VT_EMPTY);
}

TEST_F(KxSafeArrayTest, CallsOnNoArrayThrowTheirHresult)
{
    CKxSafeArray none;
    LONG bound = 0;
    void* data = nullptr;
    EXPECT_NE(KxThrownHresult([&] { none.GetLowerBound(1, &bound); }), S_OK);
    EXPECT_NE(KxThrownHresult([&] { none.AccessData(&data); }), S_OK);
    EXPECT_NE(KxThrownHresult([&] { none.Unlock(); }), S_OK);
    CKxSafeArray one;
    one.CreateOneDimension(VT_I4, 2);
    // The array has one dimension, so asking for the second is a bad index.
    EXPECT_EQ(KxThrownHresult([&] { one.GetUpperBound(2, &bound); }), DISP_E_BADINDEX);
    one.Lock();
    // The failed Destroy must leave the array held, or the Unlock and second Destroy below would
    // have nothing to work on.
    EXPECT_EQ(KxThrownHresult([&] { one.Destroy(); }), DISP_E_ARRAYISLOCKED);
    one.Unlock();
    one.Destroy();
    EXPECT_EQ(one.vt, VT_EMPTY); // its destructor finds nothing left to destroy
}

TEST_F(KxSafeArrayTest, AssignmentsCopyArraysAndReportOtherValues)
{
    CKxSafeArray source;
    source.CreateOneDimension(VT_BSTR, 1);
    // A plain VARIANT copy shares the array with source, whereas fromVariant gets its own, as the
    // differing pointers show.
    VARIANT asVariant = source;
    CKxSafeArray fromVariant(asVariant);
    EXPECT_NE(fromVariant.parray, source.parray);
    EXPECT_TRUE(fromVariant == &asVariant);
    CKxSafeArray attached;
    // Ownership passes from fromVariant to detached and then to attached, which alone frees the
    // array at the end.
    VARIANT detached = fromVariant.Detach();
    attached.Attach(detached);
    EXPECT_EQ(detached.vt, VT_EMPTY);
    EXPECT_TRUE(attached == source);
    EXPECT_TRUE(m_reports.reports().empty());

    CKxSafeArray scalar;
    // A value that is not an array is reported with the text of the failed condition, but the
    // assignment does not throw.
    scalar = CKxVariant(LONG(5));
    EXPECT_EQ(m_reports.texts(), std::vector<std::u16string>{u"varSrc.vt & VT_ARRAY"});
    EXPECT_EQ(KxThrownHresult([&] { scalar = static_cast<const VARIANT*>(nullptr); }), E_INVALIDARG);
}

} // namespace
