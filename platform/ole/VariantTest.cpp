/*
 * Checks the variant conversion, copy and clear calls against fixed expectations. Small builders
 * each make a zeroed VARIANT of one type. A table test feeds them to VariantChangeType and
 * compares the result code, the type and the value as text, while two further tests cover
 * conversion in place, reading through a reference, copying and clearing. A string made by text()
 * belongs to its variant, so the tests either clear it or convert it away in place.
 */
#include "platform/ole/Variant.h"

#include "platform/ole/SafeArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

VARIANT make(VARTYPE vt)
{
    VARIANT v;
    // Zeroes the whole union, so a variant made with only a type, such as VT_DISPATCH or
    // VT_RECORD, holds null pointers rather than stack contents when it is converted or cleared.
    std::memset(&v, 0, sizeof v);
    v.vt = vt;
    return v;
}

VARIANT i4(LONG value)
{
    VARIANT v = make(VT_I4);
    v.lVal = value;
    return v;
}

// A signed byte, whatever the signedness of char.
VARIANT i1(signed char value)
{
    VARIANT v = make(VT_I1);
    v.cVal = static_cast<CHAR>(value);
    return v;
}

VARIANT r8(double value)
{
    VARIANT v = make(VT_R8);
    v.dblVal = value;
    return v;
}

VARIANT text(const char16_t* value)
{
    VARIANT v = make(VT_BSTR);
    // A null value gives a null BSTR, which lets the table tell text(nullptr) from the allocated
    // empty string of text(u"").
    v.bstrVal = SysAllocString(value);
    return v;
}

VARIANT cy(LONGLONG tenThousandths)
{
    VARIANT v = make(VT_CY);
    // The integer counts ten-thousandths: -32500 stands for -3.25.
    v.cyVal.int64 = tenThousandths;
    return v;
}

VARIANT boolean(bool value)
{
    VARIANT v = make(VT_BOOL);
    // VARIANT_TRUE is -1, not 1, which is why the table expects -1 when a true value becomes
    // VT_I4.
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

VARIANT date(double value)
{
    VARIANT v = make(VT_DATE);
    v.date = value;
    return v;
}

// The converted value as text, so one column of the table can hold every type.
std::u16string shown(const VARIANT& v)
{
    VARIANT copy = make(VT_EMPTY);
    // Strings come back in quotes, so a row can tell the string "-7" from the number -7. The
    // length is taken from the BSTR, not from a terminator.
    if (v.vt == VT_BSTR)
        return std::u16string(u"\"") + std::u16string(v.bstrVal, SysStringLen(v.bstrVal)) + u"\"";
    // VARIANT_ALPHABOOL gives True and False here; the conversions under test pass no flags and so
    // give "-1" for true.
    if (FAILED(VariantChangeType(&copy, &v, VARIANT_ALPHABOOL, VT_BSTR)))
        return u"<no text>";
    std::u16string result(copy.bstrVal, SysStringLen(copy.bstrVal));
    VariantClear(&copy);
    return result;
}

struct ChangeCase
{
    VARIANT source;
    VARTYPE target;
    HRESULT expected;
    std::u16string value; // shown() of the result when it succeeded
};

TEST(VariantTest, ChangeTypeConvertsOrGivesTheMismatchOrOverflow)
{
    // Halves round to the even neighbour, from text, doubles and currency alike: 2.5 gives 2, 3.5
    // gives 4 and -2.5 gives -2. Several rows sit on either side of a limit: -2147483648 fits
    // VT_I4 and 2147483648 does not, and the largest currency value ends in .5807. Day 36526 is
    // 2000-01-01, so 36526.5 is noon.
    ChangeCase cases[] = {
        {text(u"12"), VT_I4, S_OK, u"12"},
        {text(u"  -1,234.5 "), VT_R8, S_OK, u"-1234.5"},
        {text(u"2.5"), VT_I4, S_OK, u"2"},
        {text(u"3.5"), VT_I2, S_OK, u"4"},
        {text(u"abc"), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {text(u""), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {text(nullptr), VT_R8, DISP_E_TYPEMISMATCH, {}},
        {text(u"2147483648"), VT_I4, DISP_E_OVERFLOW, {}},
        {text(u"-2147483648"), VT_I4, S_OK, u"-2147483648"},
        {text(u"1e400"), VT_R8, DISP_E_OVERFLOW, {}},
        {text(u"tRuE"), VT_BOOL, S_OK, u"True"},
        {text(u"0"), VT_BOOL, S_OK, u"False"},
        {text(u"922337203685477.5807"), VT_CY, S_OK, u"922337203685477.5807"},
        {text(u"922337203685477.5808"), VT_CY, DISP_E_OVERFLOW, {}},
        {text(u"2000-01-01 12:30:00"), VT_DATE, S_OK, u"2000-01-01 12:30:00"},
        {text(u"1/2/2000 3:04:05 PM"), VT_DATE, S_OK, u"2000-01-02 15:04:05"},
        {text(u"2000-02-30"), VT_DATE, DISP_E_TYPEMISMATCH, {}},
        {i4(70000), VT_I2, DISP_E_OVERFLOW, {}},
        {i4(-1), VT_UI1, DISP_E_OVERFLOW, {}},
        {i4(255), VT_UI1, S_OK, u"255"},
        {i1(-1), VT_I4, S_OK, u"-1"},
        {i4(-128), VT_I1, S_OK, u"-128"},
        {i4(128), VT_I1, DISP_E_OVERFLOW, {}},
        {i4(-7), VT_BSTR, S_OK, u"\"-7\""},
        {i4(5), VT_BOOL, S_OK, u"True"},
        {i4(3), VT_CY, S_OK, u"3"},
        {r8(1.5), VT_BSTR, S_OK, u"\"1.5\""},
        {r8(1e20), VT_BSTR, S_OK, u"\"1E+20\""},
        {r8(0.1 + 0.2), VT_BSTR, S_OK, u"\"0.3\""},
        {r8(-2.5), VT_I4, S_OK, u"-2"},
        {r8(1e300), VT_R4, DISP_E_OVERFLOW, {}},
        {r8(1e300), VT_I8, DISP_E_OVERFLOW, {}},
        {r8(1e16), VT_CY, DISP_E_OVERFLOW, {}},
        {r8(3e6), VT_DATE, DISP_E_OVERFLOW, {}},
        {r8(-700000), VT_DATE, DISP_E_OVERFLOW, {}},
        {cy(-32500), VT_BSTR, S_OK, u"\"-3.25\""},
        {cy(25000), VT_I4, S_OK, u"2"},
        {cy(35000), VT_I4, S_OK, u"4"},
        {boolean(true), VT_BSTR, S_OK, u"\"-1\""},
        {boolean(true), VT_I4, S_OK, u"-1"},
        {date(36526.5), VT_BSTR, S_OK, u"\"2000-01-01 12:00:00\""},
        {make(VT_EMPTY), VT_BSTR, S_OK, u"\"\""},
        {make(VT_EMPTY), VT_I4, S_OK, u"0"},
        {make(VT_NULL), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {make(VT_NULL), VT_BSTR, DISP_E_TYPEMISMATCH, {}},
        {make(VT_ERROR), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {make(VT_DISPATCH), VT_I4, DISP_E_TYPEMISMATCH, {}},
        {i4(1), VT_RECORD, DISP_E_BADVARTYPE, {}},
        {i4(1), VT_DECIMAL, DISP_E_BADVARTYPE, {}},
        {make(VT_RECORD), VT_I4, DISP_E_BADVARTYPE, {}},
    };
    for (ChangeCase& c : cases) {
        // A known value in the target makes it visible when a failed conversion has touched it.
        VARIANT result = i4(99);
        const HRESULT hr = VariantChangeType(&result, &c.source, 0, c.target);
        // The pointer difference is the row's index in the table, so a failure names its row.
        EXPECT_EQ(hr, c.expected) << "to " << c.target << " from " << c.source.vt << " case " << (&c - cases);
        if (SUCCEEDED(hr)) {
            EXPECT_EQ(result.vt, c.target);
            EXPECT_EQ(shown(result), c.value) << "case " << (&c - cases);
        } else {
            EXPECT_EQ(result.vt, VT_I4); // a failed conversion leaves the target alone
            EXPECT_EQ(result.lVal, 99);
        }
        VariantClear(&result);
        // Sources own their strings too; clearing each after its row frees what the builders
        // allocated.
        VariantClear(&c.source);
    }
}

TEST(VariantTest, ChangeTypeInPlaceAndThroughAReference)
{
    VARIANT v = text(u"42");
    // Source and target are one variant here, so the text has to be read before the result
    // replaces it.
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_I4), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, 42);
    ASSERT_EQ(VariantChangeType(&v, &v, 0, VT_BOOL), S_OK);
    EXPECT_EQ(v.boolVal, VARIANT_TRUE);

    LONG target = 17;
    VARIANT ref = make(VT_BYREF | VT_I4);
    // The variant only points at the local and owns nothing, so it needs no clearing.
    ref.plVal = &target;
    VARIANT out = make(VT_EMPTY);
    ASSERT_EQ(VariantChangeType(&out, &ref, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(out.bstrVal), u"17");
    VariantClear(&out);
    // Follows the reference: the copy is a plain VT_I4 without the VT_BYREF bit.
    ASSERT_EQ(VariantCopyInd(&out, &ref), S_OK);
    EXPECT_EQ(out.vt, VT_I4);
    EXPECT_EQ(out.lVal, 17);
    EXPECT_EQ(VariantChangeType(nullptr, &ref, 0, VT_I4), E_INVALIDARG);
    EXPECT_EQ(VariantChangeType(&out, &ref, 0, VT_BYREF | VT_I4), DISP_E_BADVARTYPE);
}

TEST(VariantTest, CopyKeepsEmbeddedNulsAndClearFreesOnce)
{
    VARIANT source = make(VT_BSTR);
    // The explicit length keeps the part after the NUL; SysAllocString would stop at "a".
    source.bstrVal = SysAllocStringLen(u"a\0b", 3);
    VARIANT copy = make(VT_EMPTY);
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    // Each variant owns its own string, otherwise clearing both would free one block twice.
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    EXPECT_EQ(SysStringLen(copy.bstrVal), 3u);
    EXPECT_EQ(std::u16string(copy.bstrVal, 3), std::u16string(u"a\0b", 3));
    // Copying onto itself must not free the string it is about to copy.
    EXPECT_EQ(VariantCopy(&copy, &copy), S_OK);
    EXPECT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);
    // The first clear left VT_EMPTY, so a second one has nothing to free and still succeeds.
    EXPECT_EQ(VariantClear(&copy), S_OK);
    VariantClear(&source);

    VARIANT bad = make(0x0FFF);
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopy(&copy, &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
}

} // namespace
