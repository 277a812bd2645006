/*
 * Pins down how a CKxVariant is built, assigned, converted, handed over, compared and hashed, and
 * how the functions on rows of variants and on SAFEARRAYs behave. The tests share a fixture whose
 * KxAssertCapture collects check reports, so a test can demand exact report texts or none, while
 * KxThrownHresult turns a thrown HRESULT into a value to compare. Groups of similar cases sit in
 * tables that one loop runs through. Ownership is checked by comparing BSTR and array pointers and
 * by counting the references on a COM object.
 */
#include "Common/Src/KxVariant.h"

#include "Common/Src/KxString.h"
#include "Common/testing/KxAssertCapture.h"
#include "Common/testing/KxThrownHresult.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A COM object that counts its references and is never freed by them.
class CountedObject : public IUnknown
{
public:
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return --m_refs; }
    // Starts at 1 for the test's own reference, so a variant holding the object brings it to 2.
    ULONG m_refs = 1;
};

std::u16string textOf(const VARIANT& v)
{
    return std::u16string(v.bstrVal, SysStringLen(v.bstrVal));
}

class KxVariantTest : public ::testing::Test
{
protected:
    KxAssertCapture m_reports;
};

TEST_F(KxVariantTest, IsExactlyAVariant)
{
    static_assert(sizeof(CKxVariant) == sizeof(VARIANT));
    CKxVariant three[3];
    // Stepping by two VARIANTs lands on the third CKxVariant, which is what lets a row of them be
    // passed as a VARIANT array.
    EXPECT_EQ(reinterpret_cast<VARIANT*>(three) + 2, static_cast<VARIANT*>(&three[2]));
}

struct ConstructCase
{
    const char* name;
    std::function<CKxVariant()> make;
    VARTYPE vt;
    LONGLONG value; // the 8 value bytes read as an integer of the type
    std::vector<std::u16string> reports;
};

TEST_F(KxVariantTest, ConstructorsGiveTheTypeTheirArgumentAsks)
{
    const ConstructCase cases[] = {
        {"default", [] { return CKxVariant(); }, VT_EMPTY, 0, {}},
        {"null text", [] { return CKxVariant(static_cast<const OLECHAR*>(nullptr)); }, VT_BSTR, 0, {}},
        {"text as I4", [] { return CKxVariant(u"x", VT_I4); }, VT_BSTR, -1, {u"vtSrc == VT_BSTR"}},
        {"short", [] { return CKxVariant(SHORT(-7)); }, VT_I2, -7, {}},
        {"short bool", [] { return CKxVariant(SHORT(5), VT_BOOL); }, VT_BOOL, -1, {}},
        {"short bool 0", [] { return CKxVariant(SHORT(0), VT_BOOL); }, VT_BOOL, 0, {}},
        {"short as R8", [] { return CKxVariant(SHORT(2), VT_R8); }, VT_I2, 2, {u"vtSrc == VT_I2 || vtSrc == VT_BOOL"}},
        {"long", [] { return CKxVariant(LONG(INT_MIN)); }, VT_I4, INT_MIN, {}},
        {"long error", [] { return CKxVariant(LONG(E_FAIL), VT_ERROR); }, VT_ERROR, E_FAIL, {}},
        {"long bool", [] { return CKxVariant(LONG(-9), VT_BOOL); }, VT_BOOL, -1, {}},
        {"long as BSTR",
         [] { return CKxVariant(LONG(4), VT_BSTR); },
         VT_I4,
         4,
         {u"vtSrc == VT_I4 || vtSrc == VT_ERROR || vtSrc == VT_BOOL"}},
        {"bool", [] { return CKxVariant(true); }, VT_BOOL, -1, {}},
        {"empty string", [] { return CKxVariant(CKxString()); }, VT_BSTR, -1, {}},
    };
    for (const ConstructCase& c : cases) {
        SCOPED_TRACE(c.name);
        KxAssertCapture reports;
        const CKxVariant v = c.make();
        EXPECT_EQ(v.vt, c.vt);
        // For texts the table's value is only a flag: 0 asks for a null BSTR, -1 for an allocated
        // one, even an empty one.
        if (c.vt == VT_BSTR) {
            EXPECT_EQ(v.bstrVal != nullptr, c.value != 0);
        } else if (c.vt == VT_I2 || c.vt == VT_BOOL) {
            EXPECT_EQ(v.iVal, c.value);
        } else if (c.vt != VT_EMPTY) {
            // VT_ERROR goes through here as well: its scode shares storage with lVal, and both
            // sides are signed, so E_FAIL compares as the same negative number.
            EXPECT_EQ(v.lVal, c.value);
        }
        EXPECT_EQ(reports.texts(), c.reports);
    }
}

struct AssignCase
{
    const char* name;
    std::function<void(CKxVariant&)> start;
    std::function<void(CKxVariant&)> assign;
    VARTYPE vt;
    LONG value;
};

TEST_F(KxVariantTest, IntegerAssignmentsKeepBoolAndErrorTypes)
{
    // The type held before can decide the outcome: a LONG of 7 over an error stays VT_ERROR, while
    // 3 over a text gives VT_I4. The error to start from is therefore built by the constructor and
    // not by assigning a LONG.
    const AssignCase cases[] = {
        {"bool gets 5", [](CKxVariant& v) { v = true; }, [](CKxVariant& v) { v = SHORT(5); }, VT_BOOL, -1},
        {"bool gets 0", [](CKxVariant& v) { v = true; }, [](CKxVariant& v) { v = SHORT(0); }, VT_BOOL, 0},
        {"bool gets long", [](CKxVariant& v) { v = false; }, [](CKxVariant& v) { v = LONG(70000); }, VT_BOOL, -1},
        {"error gets long", [](CKxVariant& v) { v = CKxVariant(LONG(1), VT_ERROR); },
         [](CKxVariant& v) { v = LONG(7); }, VT_ERROR, 7},
        {"I4 gets short", [](CKxVariant& v) { v = LONG(1); }, [](CKxVariant& v) { v = SHORT(-2); }, VT_I2, -2},
        {"text gets long", [](CKxVariant& v) { v = u"old"; }, [](CKxVariant& v) { v = LONG(3); }, VT_I4, 3},
        {"text gets byte", [](CKxVariant& v) { v = u"old"; }, [](CKxVariant& v) { v = BYTE(200); }, VT_UI1, 200},
        {"text gets null text", [](CKxVariant& v) { v = u"old"; },
         [](CKxVariant& v) { v = static_cast<const OLECHAR*>(nullptr); }, VT_BSTR, 0},
    };
    for (const AssignCase& c : cases) {
        SCOPED_TRACE(c.name);
        CKxVariant v;
        c.start(v);
        c.assign(v);
        EXPECT_EQ(v.vt, c.vt);
        if (c.vt == VT_BOOL || c.vt == VT_I2) {
            EXPECT_EQ(v.iVal, c.value);
        } else if (c.vt == VT_UI1) {
            EXPECT_EQ(v.bVal, c.value);
        } else if (c.vt == VT_BSTR) {
            EXPECT_EQ(v.bstrVal, nullptr);
        } else {
            EXPECT_EQ(v.lVal, c.value);
        }
    }
    EXPECT_TRUE(m_reports.reports().empty());
}

TEST_F(KxVariantTest, ByReferenceSourcesAreCopiedByValue)
{
    VARIANT target;
    target.vt = VT_BSTR;
    target.bstrVal = SysAllocString(u"referenced");
    VARIANT ref;
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &target.bstrVal;
    CKxVariant copy(ref);
    CKxVariant assigned;
    assigned = &ref;
    for (const CKxVariant* v : {&copy, &assigned}) {
        EXPECT_EQ(v->vt, VT_BSTR);
        // Each variant must hold a BSTR of its own; a shared one would be freed more than once.
        EXPECT_NE(v->bstrVal, target.bstrVal);
        EXPECT_EQ(textOf(*v), u"referenced");
    }
    VariantClear(&target);
}

TEST_F(KxVariantTest, NullPointersThrowThePointerErrors)
{
    EXPECT_EQ(KxThrownHresult([] { KxInitVariant(nullptr); }), E_POINTER);
    EXPECT_EQ(KxThrownHresult([] { CKxVariant v(static_cast<const VARIANT*>(nullptr)); }), E_INVALIDARG);
    CKxVariant v(LONG(3));
    EXPECT_EQ(KxThrownHresult([&v] { v = static_cast<const VARIANT*>(nullptr); }), E_INVALIDARG);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(m_reports.texts(), (std::vector<std::u16string>{u"pv", u"SUCCEEDED(sc)", u"SUCCEEDED(sc)"}));
}

TEST_F(KxVariantTest, ChangeTypeThrowsTheFailingConversion)
{
    const struct
    {
        const OLECHAR* text;
        HRESULT thrown;
        LONG value;
    } cases[] = {{u"12", S_OK, 12}, {u"abc", DISP_E_TYPEMISMATCH, 0}, {u"99999999999", DISP_E_OVERFLOW, 0}};
    // S_OK stands for a call that threw nothing. 99999999999 is a well-formed number but exceeds
    // the LONG maximum of 2147483647, hence an overflow in place of a type mismatch.
    for (const auto& c : cases) {
        CKxVariant v(c.text);
        EXPECT_EQ(KxThrownHresult([&v] { v.ChangeType(VT_I4); }), c.thrown);
        if (c.thrown == S_OK) {
            EXPECT_EQ(v.vt, VT_I4);
            EXPECT_EQ(v.lVal, c.value);
        } else {
            EXPECT_EQ(textOf(v), c.text); // a failed conversion leaves the value
        }
    }
    CKxVariant target;
    const CKxVariant source(LONG(5));
    target.ChangeType(VT_BSTR, &source);
    EXPECT_EQ(textOf(target), u"5");
    EXPECT_EQ(source.vt, VT_I4);
}

TEST_F(KxVariantTest, AttachAndDetachHandOverTheOneOwner)
{
    VARIANT raw;
    raw.vt = VT_BSTR;
    raw.bstrVal = SysAllocString(u"owned");
    {
        CKxVariant v(u"replaced");
        v.Attach(raw);
        EXPECT_EQ(raw.vt, VT_EMPTY);
        EXPECT_EQ(textOf(v), u"owned");
        // raw is VT_EMPTY by now, so this plain structure copy overwrites nothing that needs
        // freeing.
        raw = v.Detach();
        EXPECT_EQ(v.vt, VT_EMPTY);
    }
    // Read after v is gone: its destructor found VT_EMPTY and left the text to raw.
    EXPECT_EQ(textOf(raw), u"owned");
    VariantClear(&raw);
}

TEST_F(KxVariantTest, InterfacesAreReferencedOnceAndReleasedOnce)
{
    CountedObject object;
    {
        CKxVariant v;
        v = static_cast<IUnknown*>(&object);
        EXPECT_EQ(object.m_refs, 2u);
        // Assigning the same pointer again adds a reference and drops the old one, so the count is
        // 2 as before.
        v = static_cast<IUnknown*>(&object);
        EXPECT_EQ(object.m_refs, 2u);
        CKxVariant copy(v);
        EXPECT_EQ(object.m_refs, 3u);
        // A null interface drops the held reference but keeps the type VT_UNKNOWN; copy's
        // reference and the test's own remain.
        v = static_cast<IUnknown*>(nullptr);
        EXPECT_EQ(v.vt, VT_UNKNOWN);
        EXPECT_EQ(object.m_refs, 2u);
    }
    EXPECT_EQ(object.m_refs, 1u);
}

VARIANT valueOf(VARTYPE vt, LONGLONG bits)
{
    VARIANT v{};
    v.vt = vt;
    // Fills the 8 value bytes, so on a little-endian machine a narrower member reads the low ones:
    // 200 with VT_UI1 is seen as bVal 200.
    v.llVal = bits;
    return v;
}

VARIANT r8(double d)
{
    VARIANT v{};
    v.vt = VT_R8;
    v.dblVal = d;
    return v;
}

struct CompareCase
{
    const char* name;
    CKxVariant left;
    CKxVariant right;
    int expected;
};

TEST_F(KxVariantTest, CompareOrdersByErrorThenTypeThenValue)
{
    // Different types compare by the difference of their tags, here VT_I4 (3) minus VT_BSTR (8),
    // or -5. I2 and UI1 give a plain difference: -32768 - 32767 is -65535 and fits an int. INT_MIN
    // - 1 would not fit, so the extreme I4 cases expect just -1 or 1. For CY the difference cut to
    // an int would be 0, yet -1 is expected. NaN is neither less nor greater than 1, hence 0.
    const CompareCase cases[] = {
        {"I4 vs text", CKxVariant(LONG(100)), CKxVariant(u"a"), 3 - 8},
        {"same text other case", CKxVariant(u"Hello"), CKxVariant(u"hELLO"), 0},
        {"empty text first", CKxVariant(u""), CKxVariant(u"a"), -1},
        {"null text is empty", CKxVariant(static_cast<const OLECHAR*>(nullptr)), CKxVariant(u""), 0},
        {"shorter first", CKxVariant(u"ab"), CKxVariant(u"abc"), -1},
        {"R8", CKxVariant(r8(1.5)), CKxVariant(r8(2.5)), -1},
        {"R8 NaN", CKxVariant(r8(NAN)), CKxVariant(r8(1)), 0},
        {"error vs empty", CKxVariant(LONG(0), VT_ERROR), CKxVariant(), -1},
        {"empty vs error", CKxVariant(), CKxVariant(LONG(0), VT_ERROR), 1},
        {"two errors", CKxVariant(LONG(1), VT_ERROR), CKxVariant(LONG(2), VT_ERROR), 0},
        {"two empties", CKxVariant(), CKxVariant(), 0},
        {"I2", CKxVariant(SHORT(-32768)), CKxVariant(SHORT(32767)), -65535},
        {"I4 small", CKxVariant(LONG(3)), CKxVariant(LONG(10)), -7},
        {"I4 extremes", CKxVariant(LONG(INT_MIN)), CKxVariant(LONG(1)), -1},
        {"I4 extremes other way", CKxVariant(LONG(INT_MAX)), CKxVariant(LONG(-1)), 1},
        {"CY", CKxVariant(valueOf(VT_CY, -1)), CKxVariant(valueOf(VT_CY, LLONG_MAX)), -1},
        {"UI1", CKxVariant(valueOf(VT_UI1, 200)), CKxVariant(valueOf(VT_UI1, 10)), 190},
    };
    for (const CompareCase& c : cases)
        EXPECT_EQ(c.left.Compare(c.right), c.expected) << c.name;
    EXPECT_TRUE(m_reports.reports().empty());
    const CKxVariant unsupported(valueOf(VT_I8, 1));
    // A type without an ordering gives -1 even against an equal value, together with one report.
    EXPECT_EQ(unsupported.Compare(valueOf(VT_I8, 1)), -1);
    EXPECT_EQ(m_reports.texts(), std::vector<std::u16string>{u"FALSE"});
}

TEST_F(KxVariantTest, HashFollowsTheValueOrTheAddress)
{
    const CKxVariant text(u"abc");
    // Integers hash as their 32-bit value shifted right by 4: 0x1234 gives 0x123, and -16 is
    // widened to 0xFFFFFFF0 first, giving 0x0FFFFFFF. 160.9 gives 10, as 160 shifted does, but
    // -1e300 gives INT_MIN unshifted.
    const struct
    {
        // A plain VARIANT, so building the table copies the structure without copying the text:
        // the BSTR address stays that of text, which owns it and must outlive the table.
        VARIANT value;
        UINT hash;
    } cases[] = {
        {valueOf(VT_EMPTY, 0), 0},
        {CKxVariant(SHORT(-16)), 0xFFFFFFFFu >> 4},
        {CKxVariant(LONG(0x1234)), 0x123},
        {r8(160.9), 10},
        {r8(-1e300), static_cast<UINT>(INT_MIN)},
        {r8(NAN), 0},
        {text, static_cast<UINT>(reinterpret_cast<uintptr_t>(text.bstrVal) >> 4)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KxVariantHash(c.value), c.hash) << c.value.vt;
    EXPECT_EQ(KxVariantHash(valueOf(VT_I8, 1)), 0u);
    EXPECT_EQ(m_reports.texts(), std::vector<std::u16string>{u"FALSE"});
}

TEST_F(KxVariantTest, ElementFunctionsWorkOnRowsOfVariantsAndRefuseBadRanges)
{
    // Raw memory, not constructed objects, so KxConstructVariants is what makes the elements valid
    // before the copy assigns to them.
    alignas(CKxVariant) unsigned char storage[3][sizeof(CKxVariant)];
    auto* row = reinterpret_cast<CKxVariant*>(storage);
    KxConstructVariants(row, 3);
    CKxVariant source[3] = {CKxVariant(u"a"), CKxVariant(LONG(2)), CKxVariant(true)};
    KxCopyVariants(row, source, 3);
    EXPECT_EQ(textOf(row[0]), u"a");
    EXPECT_NE(row[0].bstrVal, source[0].bstrVal);
    EXPECT_EQ(row[1].lVal, 2);
    KxDestructVariants(row, 3);
    EXPECT_EQ(row[0].vt, VT_EMPTY);
    EXPECT_TRUE(m_reports.reports().empty());

    KxConstructVariants(nullptr, 2);
    KxConstructVariants(row, -1);
    KxDestructVariants(nullptr, 1);
    KxCopyVariants(row, nullptr, 1);
    KxConstructVariants(nullptr, 0);
    // Five calls but four reports: a null pointer with a count of 0 is accepted.
    EXPECT_EQ(m_reports.reports().size(), 4u);
    EXPECT_EQ(m_reports.texts()[3], u"nCount == 0 || KxIsValidAddress(pSrc, nCount * sizeof(CKxVariant))");
}

SAFEARRAY* bytes(std::vector<SAFEARRAYBOUND> bounds, BYTE fill)
{
    SAFEARRAY* psa = SafeArrayCreate(VT_UI1, static_cast<UINT>(bounds.size()), bounds.data());
    void* data = nullptr;
    SafeArrayAccessData(psa, &data);
    // Elements are one byte each, so the product of the extents is the size in bytes; an extent of
    // 0 makes it 0 and memset writes nothing.
    size_t n = 1;
    for (const SAFEARRAYBOUND& b : bounds)
        n *= b.cElements;
    std::memset(data, fill, n);
    SafeArrayUnaccessData(psa);
    return psa;
}

TEST_F(KxVariantTest, SafeArraysCompareByShapeThenBytes)
{
    SAFEARRAY* one = bytes({{4, 0}}, 1);
    SAFEARRAY* oneShifted = bytes({{4, 7}}, 1);
    SAFEARRAY* oneHigher = bytes({{4, 0}}, 2);
    SAFEARRAY* longer = bytes({{5, 0}}, 1);
    SAFEARRAY* two = bytes({{2, 0}, {2, 0}}, 1);
    SAFEARRAY* none = bytes({{0, 0}}, 1);
    SAFEARRAY* longs = SafeArrayCreateVector(VT_I4, 0, 4);
    // The arrays one and two hold the same four bytes in one and two dimensions, and the elements
    // of one and longs take 1 and 4 bytes, so shape alone decides these pairs. Lower bounds 0 and
    // 7 compare equal because only the extents count.
    const struct
    {
        SAFEARRAY* a;
        SAFEARRAY* b;
        int sign;
    } cases[] = {{nullptr, one, 0},   {one, nullptr, 0}, {one, two, -1},  {one, oneShifted, 0}, {one, oneHigher, -1},
                 {oneHigher, one, 1}, {one, longer, -1}, {none, none, 0}, {one, longs, -1}};
    for (const auto& c : cases) {
        const int result = KxCompareSafeArrays(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
    }
    // Locked arrays are unlocked again, so they can be destroyed.
    for (SAFEARRAY* psa : {one, oneShifted, oneHigher, longer, two, none, longs})
        EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST_F(KxVariantTest, ArrayVariantsCompareTheirArrays)
{
    CKxVariant a;
    a.vt = VT_ARRAY | VT_UI1;
    a.parray = bytes({{3, 0}}, 5);
    CKxVariant b(a);
    EXPECT_NE(b.parray, a.parray);
    EXPECT_EQ(a.Compare(b), 0);
    // The last of three elements: b becomes 5, 5, 6 against 5, 5, 5 in a, which has an array of
    // its own and stays unchanged.
    LONG index = 2;
    BYTE six = 6;
    SafeArrayPutElement(b.parray, &index, &six);
    EXPECT_LT(a.Compare(b), 0);
}

} // namespace
