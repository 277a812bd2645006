/*
 * Converts a VARIANT from one type to another. VariantChangeTypeEx takes a private copy of the
 * source value, lets convert build the result in a second private variant, and replaces the
 * destination only once that has succeeded. Inside convert, numeric sources are read into a
 * Number, which keeps integers and currency exact, and numberTo writes it out with the target's
 * range check. Text is parsed into the same Number unless the target is a date or currency, and
 * objects are converted through their default property, which re-enters VariantChangeTypeEx. A
 * failed conversion must leave nothing owned in its output, because the caller drops that output
 * without clearing it.
 */
#include "platform/ole/Variant.h"

#include "platform/ole/OleDate.h"
#include "platform/ole/OleDateText.h"
#include "platform/text/Cp1252.h"
#include "platform/text/NumberText.h"
#include "platform/text/WideString.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// A numeric value on its way between two types: whole numbers stay exact.
struct Number
{
    // Selects which field below is valid: whole for Signed and Currency, unsignedWhole for
    // Unsigned, real for Real. A default Number is a signed 0.
    enum class Kind { Signed, Unsigned, Real, Currency } kind = Kind::Signed;
    int64_t whole = 0; // Signed, and Currency in ten-thousandths
    uint64_t unsignedWhole = 0;
    double real = 0;
};

bool isNumericType(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_I8:
    case VT_UI8:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BOOL:
        return true;
    default:
        return false;
    }
}

// Only VT_UI8 needs the Unsigned kind, as the narrower unsigned types fit in int64_t. A Boolean is
// read as its 16-bit integer, so VARIANT_TRUE becomes -1. The caller must pass a numeric type;
// other tags give 0.
Number readNumber(const VARIANT& v)
{
    Number n;
    switch (v.vt) {
    case VT_I1:
        // A signed byte whatever the signedness of char: -1 is -1, not 255.
        n.whole = static_cast<int8_t>(v.cVal); // NOLINT(bugprone-signed-char-misuse): VT_I1 is signed
        break;
    case VT_UI1:
        n.whole = v.bVal;
        break;
    case VT_I2:
    case VT_BOOL:
        n.whole = v.iVal;
        break;
    case VT_UI2:
        n.whole = v.uiVal;
        break;
    case VT_I4:
    case VT_INT:
        n.whole = v.lVal;
        break;
    case VT_UI4:
    case VT_UINT:
        n.whole = v.ulVal;
        break;
    case VT_I8:
        n.whole = v.llVal;
        break;
    case VT_UI8:
        n.kind = Number::Kind::Unsigned;
        n.unsignedWhole = v.ullVal;
        break;
    case VT_R4:
        n.kind = Number::Kind::Real;
        n.real = v.fltVal;
        break;
    case VT_R8:
        n.kind = Number::Kind::Real;
        n.real = v.dblVal;
        break;
    case VT_DATE:
        n.kind = Number::Kind::Real;
        n.real = v.date;
        break;
    case VT_CY:
        n.kind = Number::Kind::Currency;
        n.whole = v.cyVal.int64;
        break;
    default:
        break;
    }
    return n;
}

// Whole numbers beyond 2^53 may be rounded here, so exact targets use the integer fields instead.
// Currency is scaled back: 12345 becomes 1.2345.
double asDouble(const Number& n)
{
    switch (n.kind) {
    case Number::Kind::Signed:
        return static_cast<double>(n.whole);
    case Number::Kind::Unsigned:
        return static_cast<double>(n.unsignedWhole);
    case Number::Kind::Currency:
        return static_cast<double>(n.whole) / 10000.0;
    case Number::Kind::Real:
        break;
    }
    return n.real;
}

// The number rounded to a whole one (halves to even), as a signed value when it fits,
// else as an unsigned one in *big; false when it fits neither.
bool asWhole(const Number& n, int64_t* value, uint64_t* big, bool* isBig)
{
    *isBig = false;
    switch (n.kind) {
    case Number::Kind::Signed:
        *value = n.whole;
        return true;
    case Number::Kind::Unsigned:
        if (n.unsignedWhole > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            *isBig = true;
            *big = n.unsignedWhole;
        } else {
            *value = static_cast<int64_t>(n.unsignedWhole);
        }
        return true;
    case Number::Kind::Currency: {
        // Rounds in integers, so no digits are lost to a double. 25000 (2.5) has quotient 2 and
        // rest 5000; twice is exactly 10000 and 2 is even, so it stays 2. 35000 (3.5) goes to 4,
        // and -15000 (-1.5) to -2, because the step follows the sign of rest.
        int64_t quotient = n.whole / 10000;
        const int64_t rest = n.whole % 10000;
        const int64_t twice = rest < 0 ? -2 * rest : 2 * rest;
        if (twice > 10000 || (twice == 10000 && quotient % 2 != 0))
            quotient += rest < 0 ? -1 : 1;
        *value = quotient;
        return true;
    }
    case Number::Kind::Real:
        break;
    }
    const double r = platform::roundHalfEven(n.real);
    // The bounds are -2^63 and 2^63, both exact as doubles. The upper test is strict because
    // INT64_MAX itself has no double and would round up to 2^63, which the cast cannot hold. NaN
    // fails both this test and the next one, and so ends as false.
    if (r >= -9223372036854775808.0 && r < 9223372036854775808.0) {
        *value = static_cast<int64_t>(r);
        return true;
    }
    if (r >= 0 && r < 18446744073709551616.0) {
        *isBig = true;
        *big = static_cast<uint64_t>(r);
        return true;
    }
    return false; // beyond every integer, or not a number
}

// Range is checked after rounding: 254.5 fits VT_UI1 as 254, but 255.5 rounds to 256 and
// overflows. Only the value is written here; convert has already set the tag.
HRESULT storeWhole(const Number& n, VARTYPE vt, VARIANT* out)
{
    int64_t v = 0;
    uint64_t big = 0;
    bool isBig = false;
    if (!asWhole(n, &v, &big, &isBig))
        return DISP_E_OVERFLOW;
    // A value flagged as big exceeds INT64_MAX, so VT_UI8 is the only integer type that can hold
    // it.
    if (isBig) {
        if (vt != VT_UI8)
            return DISP_E_OVERFLOW;
        out->ullVal = big;
        return S_OK;
    }
    const auto inRange = [v](int64_t low, int64_t high) { return v >= low && v <= high; };
    switch (vt) {
    case VT_I1:
        if (!inRange(INT8_MIN, INT8_MAX))
            return DISP_E_OVERFLOW;
        out->cVal = static_cast<CHAR>(v);
        return S_OK;
    case VT_UI1:
        if (!inRange(0, UINT8_MAX))
            return DISP_E_OVERFLOW;
        out->bVal = static_cast<BYTE>(v);
        return S_OK;
    case VT_I2:
        if (!inRange(INT16_MIN, INT16_MAX))
            return DISP_E_OVERFLOW;
        out->iVal = static_cast<SHORT>(v);
        return S_OK;
    case VT_UI2:
        if (!inRange(0, UINT16_MAX))
            return DISP_E_OVERFLOW;
        out->uiVal = static_cast<USHORT>(v);
        return S_OK;
    case VT_I4:
    case VT_INT:
        if (!inRange(INT32_MIN, INT32_MAX))
            return DISP_E_OVERFLOW;
        out->lVal = static_cast<LONG>(v);
        return S_OK;
    case VT_UI4:
    case VT_UINT:
        if (!inRange(0, UINT32_MAX))
            return DISP_E_OVERFLOW;
        out->ulVal = static_cast<ULONG>(v);
        return S_OK;
    case VT_I8:
        out->llVal = v;
        return S_OK;
    case VT_UI8:
        if (v < 0)
            return DISP_E_OVERFLOW;
        out->ullVal = static_cast<uint64_t>(v);
        return S_OK;
    default:
        return DISP_E_BADVARTYPE;
    }
}

// The length is passed explicitly, so the text need not end at its first null. The new BSTR
// belongs to out.
HRESULT storeText(const std::u16string& text, VARIANT* out)
{
    out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return out->bstrVal == nullptr ? E_OUTOFMEMORY : S_OK;
}

std::u16string numberText(const VARIANT& v, USHORT flags)
{
    switch (v.vt) {
    case VT_BOOL:
        // Either flag selects the same English words; without them True is "-1", its numeric
        // value.
        if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL))
            return v.boolVal ? u"True" : u"False";
        return v.boolVal ? u"-1" : u"0";
    case VT_R4:
        return platform::doubleText(v.fltVal, 7);
    case VT_R8:
        return platform::doubleText(v.dblVal, 15);
    case VT_CY:
        return platform::currencyText(v.cyVal.int64);
    case VT_DATE: {
        const std::string text = platform::oleDateToIsoText(v.date);
        return std::u16string(text.begin(), text.end());
    }
    // Handled apart from the other integers because readNumber puts this type in unsignedWhole,
    // and the default case prints whole, which would be 0.
    case VT_UI8: {
        const std::string text = std::to_string(v.ullVal);
        return std::u16string(text.begin(), text.end());
    }
    default: {
        const std::string text = std::to_string(readNumber(v).whole);
        return std::u16string(text.begin(), text.end());
    }
    }
}

// A number (Empty counts as 0) to any scalar type other than text and objects.
HRESULT numberTo(const Number& n, VARTYPE vt, VARIANT* out)
{
    switch (vt) {
    case VT_R8:
        out->dblVal = asDouble(n);
        return S_OK;
    case VT_R4: {
        const double d = asDouble(n);
        // Only a finite value can overflow; infinity and NaN pass through as the float's own
        // infinity and NaN.
        if (std::isfinite(d) && std::fabs(d) > FLT_MAX)
            return DISP_E_OVERFLOW;
        out->fltVal = static_cast<float>(d);
        return S_OK;
    }
    case VT_DATE: {
        const double d = asDouble(n);
        if (!platform::isOleDateInRange(d))
            return DISP_E_OVERFLOW;
        out->date = d;
        return S_OK;
    }
    case VT_CY:
        if (n.kind == Number::Kind::Currency) {
            out->cyVal.int64 = n.whole;
            return S_OK;
        }
        if (n.kind == Number::Kind::Signed) {
            // Tested before multiplying, since signed overflow is undefined. The largest whole
            // amount accepted is 922337203685477, which is INT64_MAX / 10000 with the fraction cut
            // off. The integer product stays exact where a detour through double might not.
            if (n.whole > INT64_MAX / 10000 || n.whole < INT64_MIN / 10000)
                return DISP_E_OVERFLOW;
            out->cyVal.int64 = n.whole * 10000;
            return S_OK;
        }
        return VarCyFromR8(asDouble(n), &out->cyVal);
    case VT_BOOL:
        // Compared without rounding, so 0.3 is True although it would become 0 as an integer.
        out->boolVal = asDouble(n) != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    default:
        return storeWhole(n, vt, out);
    }
}

std::u16string trimmed(std::u16string_view text)
{
    while (!text.empty() && platform::isWideSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && platform::isWideSpace(text.back()))
        text.remove_suffix(1);
    return std::u16string(text);
}

bool equalsNoCase(std::u16string_view text, std::u16string_view word)
{
    if (text.size() != word.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (platform::wideToLower(text[i]) != platform::wideToLower(word[i]))
            return false;
    }
    return true;
}

// "M/D/YYYY" with an optional time "H:MM[:SS]" and "AM" or "PM", the en-US short form.
bool usDateText(const std::string& text, double* date)
{
    unsigned month = 0, day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char meridiem[3] = {};
    int used = 0;
    const int fields = std::sscanf(text.c_str(), "%2u/%2u/%4u%n %2u:%2u:%2u %2s", &month, &day, &year, &used, &hour,
                                   &minute, &second, meridiem);
    if (fields < 3)
        return false;
    // The %n is not counted in fields; it records where the year ended. "3/4/2020x" also yields
    // three fields, but used is 8 and the size 9, so it is refused.
    if (fields == 3 && static_cast<size_t>(used) != text.size())
        return false;
    const std::string m = meridiem;
    if (!m.empty()) {
        if (hour < 1 || hour > 12 || (m != "AM" && m != "PM" && m != "am" && m != "pm"))
            return false;
        // Maps 12 AM to 0, 12 PM to 12 and 5 PM to 17.
        hour = hour % 12 + (m == "PM" || m == "pm" ? 12 : 0);
    }
    char iso[64];
    std::snprintf(iso, sizeof iso, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day, hour, minute, second);
    return platform::isoTextToOleDate(iso, date);
}

// Surrounding spaces are dropped and a null BSTR counts as empty text. The words True and False
// are accepted only for a Boolean target, and dates only for VT_DATE, where the ISO form is tried
// before the US one. Currency has its own parser; the remaining targets go through a
// DecimalNumber.
HRESULT textTo(BSTR bstr, VARTYPE vt, VARIANT* out)
{
    const std::u16string text = trimmed(std::u16string_view(bstr == nullptr ? u"" : bstr, SysStringLen(bstr)));
    if (vt == VT_BOOL && (equalsNoCase(text, u"True") || equalsNoCase(text, u"False"))) {
        out->boolVal = equalsNoCase(text, u"True") ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    if (vt == VT_DATE) {
        const std::string narrow = platform::utf16ToUtf8(text);
        double date = 0;
        if (platform::isoTextToOleDate(narrow, &date) || usDateText(narrow, &date)) {
            out->date = date;
            return S_OK;
        }
        return DISP_E_TYPEMISMATCH;
    }
    if (vt == VT_CY)
        return VarCyFromStr(text.c_str(), LOCALE_USER_DEFAULT, 0, &out->cyVal);
    platform::DecimalNumber decimal;
    if (!platform::parseNumberText(text, &decimal))
        return DISP_E_TYPEMISMATCH;
    Number n;
    // A Boolean takes the double route so that a fraction such as "0.5" still counts as nonzero.
    // Integer targets avoid it: "9007199254740993" is 2^53 + 1, which a double would turn into
    // 9007199254740992.
    if (vt == VT_R4 || vt == VT_R8 || vt == VT_BOOL) {
        n.kind = Number::Kind::Real;
        if (!platform::toDouble(decimal, &n.real))
            return DISP_E_OVERFLOW;
    } else if (!platform::scaledInteger(decimal, 0, &n.whole)) {
        if (vt != VT_UI8 || decimal.negative)
            return DISP_E_OVERFLOW;
        // Beyond the signed range: only an unsigned 64-bit target can hold it.
        n.kind = Number::Kind::Real;
        if (!platform::toDouble(decimal, &n.real))
            return DISP_E_OVERFLOW;
    }
    return numberTo(n, vt, out);
}

// For an interface target, asks the object itself through QueryInterface; for other targets, reads
// the default property and converts that. VT_UNKNOWN has no Invoke, so it can only take the first
// way, as can either type under VARIANT_NOVALUEPROP.
HRESULT objectTo(const VARIANT& value, VARTYPE vt, USHORT flags, LCID lcid, VARIANT* out)
{
    if (value.punkVal == nullptr)
        return DISP_E_TYPEMISMATCH;
    if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
        void* object = nullptr;
        const HRESULT hr = value.punkVal->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &object);
        if (FAILED(hr) || object == nullptr)
            return DISP_E_TYPEMISMATCH;
        // QueryInterface has already added the reference that out now owns, so no AddRef follows.
        out->punkVal = static_cast<IUnknown*>(object);
        return S_OK;
    }
    if (value.vt != VT_DISPATCH || (flags & VARIANT_NOVALUEPROP))
        return DISP_E_TYPEMISMATCH;
    // An object converts through its default property.
    VARIANT property;
    // cppcheck-suppress memsetClassFloat ; all zero bits is 0.0 in the IEEE 754 doubles of every target
    std::memset(&property, 0, sizeof property);
    DISPPARAMS none;
    HRESULT hr =
        value.pdispVal->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, &property, nullptr, nullptr);
    if (FAILED(hr))
        return hr;
    // An object returned directly as the default property is refused rather than asked for its own
    // default in turn.
    if (property.vt == VT_DISPATCH || property.vt == VT_UNKNOWN) {
        VariantClear(&property);
        return DISP_E_TYPEMISMATCH;
    }
    // Converts in place. On success the bytes move to out, tag included, and property must not be
    // cleared, since out now owns the content. On failure property still holds the original value
    // and has to be released.
    hr = VariantChangeTypeEx(&property, &property, lcid, flags, vt);
    if (SUCCEEDED(hr))
        std::memcpy(out, &property, sizeof property);
    else
        VariantClear(&property);
    return hr;
}

// VT_NULL and VT_ERROR are listed although no number or text converts to them: such a request then
// answers DISP_E_TYPEMISMATCH, not DISP_E_BADVARTYPE.
bool isTargetType(VARTYPE vt)
{
    return vt == VT_EMPTY || vt == VT_NULL || vt == VT_BSTR || vt == VT_ERROR || vt == VT_UNKNOWN ||
           vt == VT_DISPATCH || isNumericType(vt);
}

// Converts value (held by value, owned by the caller) to vt into out.
HRESULT convert(const VARIANT& value, VARTYPE vt, USHORT flags, LCID lcid, VARIANT* out)
{
    // cppcheck-suppress memsetClassFloat ; all zero bits is 0.0 in the IEEE 754 doubles of every target
    std::memset(out, 0, sizeof *out);
    // Must come before the checks below: it is the only way an array, Null or error value gets
    // through, as a copy of the same type.
    if (value.vt == vt)
        return VariantCopy(out, &value);
    // Set early because the store functions fill in only the value.
    out->vt = vt;
    if ((value.vt & VT_ARRAY) || (vt & VT_ARRAY))
        return DISP_E_TYPEMISMATCH;
    if (!isTargetType(vt))
        return DISP_E_BADVARTYPE;
    if (vt == VT_EMPTY) {
        out->vt = VT_EMPTY;
        return S_OK;
    }
    switch (value.vt) {
    case VT_EMPTY:
        if (vt == VT_BSTR)
            return storeText(u"", out);
        if (vt == VT_NULL || vt == VT_ERROR || vt == VT_UNKNOWN || vt == VT_DISPATCH)
            return DISP_E_TYPEMISMATCH;
        // Empty acts as a signed 0, giving 0, False or the date 0.0.
        return numberTo(Number{}, vt, out);
    case VT_NULL:
    case VT_ERROR:
        return DISP_E_TYPEMISMATCH;
    case VT_BSTR:
        if (vt == VT_NULL || vt == VT_ERROR || vt == VT_UNKNOWN || vt == VT_DISPATCH)
            return DISP_E_TYPEMISMATCH;
        return textTo(value.bstrVal, vt, out);
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return objectTo(value, vt, flags, lcid, out);
    default:
        if (!isNumericType(value.vt))
            return DISP_E_BADVARTYPE;
        // A date the type does not hold has no text and no calendar date.
        if (value.vt == VT_DATE && vt == VT_BSTR && !platform::isOleDateInRange(value.date))
            return E_INVALIDARG;
        if (vt == VT_BSTR)
            return storeText(numberText(value, flags), out);
        if (!isNumericType(vt))
            return DISP_E_TYPEMISMATCH;
        return numberTo(readNumber(value), vt, out);
    }
}

} // namespace

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt)
{
    return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}

// Both variants must be initialised, as each is read by its tag. The locale is used only when an
// object's default property is read; text is parsed and written without it.
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags, VARTYPE vt)
{
    if (pvargDest == nullptr || pvarSrc == nullptr)
        return E_INVALIDARG;
    if (vt & (VT_BYREF | VT_VECTOR))
        return DISP_E_BADVARTYPE;
    // The source's value, followed through a reference, in a variant of our own.
    VARIANT value;
    // VariantCopyInd clears its destination first, so an uninitialised tag here could make it free
    // a garbage pointer.
    VariantInit(&value);
    HRESULT hr = VariantCopyInd(&value, pvarSrc);
    if (FAILED(hr))
        return hr;
    VARIANT result;
    hr = convert(value, vt, wFlags, lcid, &result);
    // Released whether or not the conversion worked; result shares nothing uncounted with it.
    VariantClear(&value);
    if (FAILED(hr))
        return hr;
    // The old value goes only after the conversion has succeeded, which keeps it intact on failure
    // and lets pvargDest be the source. If it cannot be cleared, for example because its array is
    // locked, the finished result is released instead.
    hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        VariantClear(&result);
        return hr;
    }
    // Moves ownership to pvargDest, so result is not cleared afterwards.
    std::memcpy(pvargDest, &result, sizeof result);
    return S_OK;
}
