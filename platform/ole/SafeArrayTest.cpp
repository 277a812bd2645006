/*
 * Tests the safe array calls through their public interface: locking, redimensioning, limits of
 * the bounds, bad arguments, element order and ownership of elements. textArray and textAt write
 * and read string arrays whose content shows where each element came from, so a test can see which
 * ones survived. Each test builds its own arrays and destroys them at the end, and shares no state
 * with the others.
 */
#include "platform/ole/SafeArray.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A safe array of BSTRs with texts "0", "1", ...
SAFEARRAY* textArray(LONG lowerBound, ULONG count)
{
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, lowerBound, count);
    for (ULONG i = 0; psa != nullptr && i < count; ++i) {
        LONG index = lowerBound + static_cast<LONG>(i);
        const std::u16string text = std::u16string(1, static_cast<char16_t>(u'0' + i));
        BSTR b = SysAllocString(text.c_str());
        SafeArrayPutElement(psa, &index, b);
        // The array stored its own copy, so this string still belongs to the helper.
        SysFreeString(b);
    }
    return psa;
}

// Reads an element as a copy and frees it. A null BSTR has length 0 and comes back as an empty
// text, while a failed read gives a text that no element has.
std::u16string textAt(SAFEARRAY* psa, LONG index)
{
    BSTR b = nullptr;
    if (FAILED(SafeArrayGetElement(psa, &index, &b)))
        return u"<failed>";
    std::u16string text(b, SysStringLen(b));
    SysFreeString(b);
    return text;
}

TEST(SafeArrayTest, ALockedArrayRefusesDestroyAndRedim)
{
    SAFEARRAY* psa = textArray(0, 3);
    ASSERT_NE(psa, nullptr);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    // This is the second lock after SafeArrayAccessData, so two unlocks are needed before the
    // array may change, and a third one fails.
    ASSERT_EQ(SafeArrayLock(psa), S_OK);
    SAFEARRAYBOUND bound{5, 0};
    EXPECT_EQ(SafeArrayRedim(psa, &bound), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayDestroyData(psa), DISP_E_ARRAYISLOCKED);
    VARIANT holder;
    holder.vt = VT_ARRAY | VT_BSTR;
    holder.parray = psa;
    // Clearing a VARIANT that holds the array must pass on the refusal and leave the VARIANT as it
    // was, or the array would be lost.
    EXPECT_EQ(VariantClear(&holder), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(holder.vt, VT_ARRAY | VT_BSTR);
    // The refused calls must not have released any element, and reading stays possible under a
    // lock.
    EXPECT_EQ(textAt(psa, 2), u"2");
    EXPECT_EQ(SafeArrayUnlock(psa), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayRedim(psa, &bound), S_OK);
    // The VARIANT owns the array, so this frees it and no SafeArrayDestroy follows.
    EXPECT_EQ(VariantClear(&holder), S_OK);
}

TEST(SafeArrayTest, RedimKeepsTheElementsThatStayAndZeroesNewOnes)
{
    SAFEARRAY* psa = textArray(1, 4);
    // Keeps indices 1 and 2 of 1 to 4, so the upper bound becomes 1 + 2 - 1 = 2 and the texts "0"
    // and "1" stay.
    SAFEARRAYBOUND shorter{2, 1};
    ASSERT_EQ(SafeArrayRedim(psa, &shorter), S_OK);
    LONG upper = 0;
    ASSERT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
    EXPECT_EQ(upper, 2);
    EXPECT_EQ(textAt(psa, 2), u"1");
    SAFEARRAYBOUND longer{5, 1};
    ASSERT_EQ(SafeArrayRedim(psa, &longer), S_OK);
    EXPECT_EQ(textAt(psa, 1), u"0");
    // Index 5 is new and must be a null string; the "2" and "3" cut off before must not come back.
    EXPECT_EQ(textAt(psa, 5), u"");
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

// One row per pair of lower bound and count. The upper bound matters just for rows where the array
// is created.
struct BoundsCase
{
    LONG lowerBound;
    ULONG count;
    bool created;
    LONG upper;
};

// Negative lower bounds and empty arrays are legal; an upper bound past the 32-bit range
// or data beyond 32 bits is not.
const BoundsCase kBounds[] = {
    {0, 0, true, -1},
    {-5, 3, true, -3},
    {-2147483647 - 1, 1, true, -2147483647 - 1},
    {2147483647, 1, true, 2147483647},
    {2147483647, 2, false, 0},
    {0, 0xFFFFFFFFu, false, 0},
    {0, 0x20000000u, false, 0},
};

TEST(SafeArrayTest, BoundsAtTheEdgesOfTheRange)
{
    for (const BoundsCase& c : kBounds) {
        // With VT_I4 the last row needs 0x20000000 * 4 = 2147483648 bytes, one more than allowed,
        // while the two rows before it fail on the upper bound.
        SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, c.lowerBound, c.count);
        EXPECT_EQ(psa != nullptr, c.created) << c.lowerBound << " " << c.count;
        if (psa == nullptr)
            continue;
        LONG lower = 0;
        LONG upper = 0;
        EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lower), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(psa, 1, &upper), S_OK);
        EXPECT_EQ(lower, c.lowerBound);
        EXPECT_EQ(upper, c.upper);
        void* data = nullptr;
        EXPECT_EQ(SafeArrayAccessData(psa, &data), S_OK);
        // Holds for the empty array as well, which gets one byte of memory.
        EXPECT_NE(data, nullptr);
        SafeArrayUnaccessData(psa);
        // Below the smallest LONG there is no index to try, and the subtraction would overflow.
        if (c.lowerBound > -2147483647 - 1) {
            LONG outside = c.lowerBound - 1;
            LONG value = 0;
            EXPECT_EQ(SafeArrayGetElement(psa, &outside, &value), DISP_E_BADINDEX);
        }
        EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    }
}

TEST(SafeArrayTest, BadArgumentsGiveTheirHresults)
{
    SAFEARRAYBOUND bound{2, 0};
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &bound), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
    // VT_RECORD and VT_EMPTY have no element size here, so creation refuses them.
    EXPECT_EQ(SafeArrayCreate(VT_RECORD, 1, &bound), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &bound), nullptr);
    EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
    EXPECT_EQ(SafeArrayGetDim(nullptr), 0u);
    LONG value = 0;
    EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &value), E_INVALIDARG);
    SAFEARRAY* psa = SafeArrayCreate(VT_I4, 1, &bound);
    // Dimensions are numbered from 1, so 0 and 2 both lie outside this array of one dimension.
    EXPECT_EQ(SafeArrayGetLBound(psa, 0, &value), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetLBound(psa, 2, &value), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayPutElement(psa, nullptr, &value), E_INVALIDARG);
    EXPECT_EQ(SafeArrayRedim(psa, nullptr), E_INVALIDARG);
    VARTYPE vt = 0;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);
    SafeArrayDestroy(psa);
}

TEST(SafeArrayTest, TwoDimensionsStoreTheFirstIndexFastest)
{
    // Two elements from 1 and three from 10, the count first in each pair.
    SAFEARRAYBOUND bounds[2] = {{2, 1}, {3, 10}};
    SAFEARRAY* psa = SafeArrayCreate(VT_I2, 2, bounds);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(psa->rgsabound[0].cElements, 3u); // the last dimension comes first
    for (LONG j = 10; j < 13; ++j) {
        for (LONG i = 1; i < 3; ++i) {
            LONG indices[2] = {i, j};
            // The value shows its own indices: {2, 11} is stored as 211.
            SHORT value = static_cast<SHORT>(i * 100 + j);
            ASSERT_EQ(SafeArrayPutElement(psa, indices, &value), S_OK);
        }
    }
    const SHORT* data = static_cast<const SHORT*>(psa->pvData);
    // Going from data[0] to data[1] changes the first index; the second one moves on after two
    // elements.
    EXPECT_EQ(data[0], 110);
    EXPECT_EQ(data[1], 210);
    EXPECT_EQ(data[2], 111);
    LONG upper = 0;
    SafeArrayGetUBound(psa, 2, &upper);
    EXPECT_EQ(upper, 12);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    // The last element, at offset 1 + 2 * 2 = 5, shows that the copy took over all the data and
    // the bounds.
    LONG indices[2] = {2, 12};
    SHORT value = 0;
    EXPECT_EQ(SafeArrayGetElement(copy, indices, &value), S_OK);
    EXPECT_EQ(value, 212);
    SafeArrayDestroy(copy);
    SafeArrayDestroy(psa);
}

TEST(SafeArrayTest, VariantElementsAreCopiedAndClearedWithTheArray)
{
    SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    VARIANT text;
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(u"held");
    LONG index = 1;
    ASSERT_EQ(SafeArrayPutElement(psa, &index, &text), S_OK);
    // Clearing the source before reading proves that the array holds its own string.
    VariantClear(&text);
    VARIANT out;
    ASSERT_EQ(SafeArrayGetElement(psa, &index, &out), S_OK);
    EXPECT_EQ(out.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(out.bstrVal), u"held");
    VariantClear(&out);
    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    // The original goes first, so the text read below must belong to the copy.
    SafeArrayDestroy(psa);
    ASSERT_EQ(SafeArrayGetElement(copy, &index, &out), S_OK);
    EXPECT_EQ(std::u16string(out.bstrVal), u"held");
    VariantClear(&out);
    SafeArrayDestroy(copy);
}

} // namespace
