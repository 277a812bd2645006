/*
 * Tests CKxTypedVariantArray for who owns the VARIANT and its elements, which indexes and sources
 * are refused, and how long the array stays locked. KxThrownHresult runs a call and gives the
 * HRESULT it threw, while KxAssertCapture gathers the reports made on the way. The inner blocks
 * matter, since the destructor is what unlocks and frees.
 */
#include "Common/Src/KxTypedVariantArray.h"

#include "Common/testing/KxAssertCapture.h"
#include "Common/testing/KxThrownHresult.h"

#include <gtest/gtest.h>

namespace {

class KxTypedVariantArrayTest : public ::testing::Test
{
protected:
    KxAssertCapture m_reports;
};

TEST_F(KxTypedVariantArrayTest, ElementsStoredThroughTheReferenceBelongToTheArray)
{
    CKxBstrArray names(1, nullptr, FALSE, TRUE);
    EXPECT_FALSE(names.IsEmpty());
    names.ElementAt(0) = SysAllocString(u"TeskMgr"); // freed once, with the array
    EXPECT_EQ(std::u16string(names.ElementAt(0)), u"TeskMgr");
    VARIANT* held = names.GetVariant();
    EXPECT_EQ(held->vt, VT_ARRAY | VT_BSTR);
    // The constructor's SafeArrayAccessData holds this one lock until Release.
    EXPECT_EQ(held->parray->cLocks, 1u);
    EXPECT_TRUE(m_reports.reports().empty());
}

TEST_F(KxTypedVariantArrayTest, IndexesOutsideTheArrayThrowInvalidArg)
{
    CKxBstrArray names(1);
    CKxUnknownArray none;
    // Index 1 in an array of one element fails the upper check and is reported twice. A negative
    // index passes that check, so it gives the range report alone.
    const struct
    {
        std::function<void()> call;
        std::vector<std::u16string> reports;
    } cases[] = {
        {[&] { names.ElementAt(1); }, {u"i < (int) m_pvar->parray->rgsabound[0].cElements", u"Index is out of range"}},
        {[&] { names.ElementAt(-1); }, {u"Index is out of range"}},
        {[&] { names.ElementAt(INT32_MIN); }, {u"Index is out of range"}},
        {[&] { none.ElementAt(0); }, {u"Variant is empty"}},
    };
    for (const auto& c : cases) {
        KxAssertCapture reports;
        EXPECT_EQ(KxThrownHresult(c.call), E_INVALIDARG);
        EXPECT_EQ(reports.texts(), c.reports);
    }
}

TEST_F(KxTypedVariantArrayTest, OutVariantReceivesAnArrayFromACallee)
{
    CKxUnknownArray components;
    EXPECT_TRUE(components.IsEmpty());
    VARIANT* out = components.GetOutVariant();
    out->vt = VT_ARRAY | VT_UNKNOWN;
    out->parray = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
    EXPECT_FALSE(components.IsEmpty());
    EXPECT_EQ(components.ElementAt(0), nullptr);
    EXPECT_EQ(out->parray->cLocks, 0u); // held unlocked, freed by the destructor
}

TEST_F(KxTypedVariantArrayTest, SourcesOfAnotherShapeAreRefused)
{
    VARIANT i4{};
    i4.vt = VT_I4;
    VARIANT empty{};
    EXPECT_EQ(KxThrownHresult([&] { CKxBstrArray a(0, &i4, FALSE, TRUE); }), E_INVALIDARG);
    EXPECT_EQ(KxThrownHresult([&] { CKxBstrArray a(0, &empty, FALSE, TRUE); }), E_INVALIDARG);
    EXPECT_EQ(KxThrownHresult([&] { CKxBstrArray a(0, &i4, TRUE, FALSE); }), E_INVALIDARG);
    EXPECT_EQ(i4.vt, VT_I4); // an attached source that is refused is left alone
    // A negative count is not passed to SafeArrayCreate: parray stays null and the lock that
    // follows fails with E_INVALIDARG.
    EXPECT_EQ(KxThrownHresult([] { CKxBstrArray a(-1); }), E_INVALIDARG);
    EXPECT_EQ(KxThrownHresult([] { CKxBstrArray a(INT32_MAX); }), E_INVALIDARG);

    VARIANT twoDims{};
    twoDims.vt = VT_ARRAY | VT_BSTR;
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    twoDims.parray = SafeArrayCreate(VT_BSTR, 2, bounds);
    // Copying checks the element type but not the dimensions, so the two-dimensional array gets in
    // and is refused when an element is asked for.
    CKxBstrArray copy(0, &twoDims);
    EXPECT_EQ(KxThrownHresult([&] { copy.ElementAt(0); }), E_INVALIDARG);
    VariantClear(&twoDims);
}

TEST_F(KxTypedVariantArrayTest, CopiesAndAttachesKeepOwnershipClear)
{
    VARIANT source{};
    source.vt = VT_ARRAY | VT_VARIANT;
    // Lower bound 5 and two elements: valid indexes are 5 and 6, so the value put at 6 is
    // ElementAt(1).
    source.parray = SafeArrayCreateVector(VT_VARIANT, 5, 2);
    LONG index = 6;
    VARIANT value{};
    value.vt = VT_I4;
    value.lVal = 42;
    SafeArrayPutElement(source.parray, &index, &value);
    {
        CKxVariantArray copy(0, &source);
        EXPECT_NE(copy.GetVariant(), &source);
        EXPECT_EQ(copy.ElementAt(1).lVal, 42); // counted from the first element
    }
    {
        CKxVariantArray attached(3, &source, TRUE, TRUE); // the caller's variant gets a new array
        EXPECT_EQ(attached.GetVariant(), &source);
        EXPECT_EQ(attached.ElementAt(2).vt, VT_EMPTY);
    }
    // The attached object has unlocked the array but not freed it; that is left to the caller,
    // below.
    EXPECT_EQ(source.parray->cLocks, 0u);
    EXPECT_EQ(SafeArrayGetDim(source.parray), 1u);
    VariantClear(&source);
}

} // namespace
