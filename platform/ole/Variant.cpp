/*
 * Copies and clears VARIANTs, which own the string, array or object they hold. Both copy functions
 * share one path: check the tag, build a complete copy in a local variant, clear the destination,
 * then move the copy in as raw bytes. They differ only in whether a VT_BYREF source is followed or
 * copied as a pointer. The destination is cleared according to its tag, so it must be initialised
 * before a copy.
 */
#include "platform/ole/Variant.h"

#include "platform/ole/SafeArray.h"

#include <cstring>

namespace {

// The type tags a variant may carry as a value (without VT_ARRAY or VT_BYREF).
bool knownScalar(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
        return true;
    default:
        return false;
    }
}

// A bare tag goes whole to knownScalar, so a stray high bit makes it unknown. VT_VARIANT counts
// only as an array element or a reference target: 0x400C (VT_BYREF | VT_VARIANT) passes, 0x000C
// alone does not. Empty and Null are the reverse, valid only on their own.
bool knownType(VARTYPE vt)
{
    const VARTYPE base = vt & VT_TYPEMASK;
    if (vt & VT_VECTOR)
        return false;
    if (vt & (VT_ARRAY | VT_BYREF))
        return (base != VT_EMPTY && base != VT_NULL && knownScalar(base)) || base == VT_VARIANT;
    return knownScalar(vt);
}

// Copies the value of src into dest, which holds nothing; follows a reference when
// indirect is set.
HRESULT copyValue(VARIANT* dest, const VARIANT* src, bool indirect)
{
    if (!knownType(src->vt))
        return DISP_E_BADVARTYPE;
    if (indirect && (src->vt & VT_BYREF)) {
        if (src->byref == nullptr)
            return E_INVALIDARG;
        const VARTYPE base = src->vt & ~VT_BYREF;
        if (base == VT_VARIANT)
            return copyValue(dest, src->pvarVal, true);
        VARIANT value;
        // cppcheck-suppress memsetClassFloat ; all zero bits is 0.0 in the IEEE 754 doubles of every target
        std::memset(&value, 0, sizeof value);
        // This wrapper only borrows the referenced value and is not cleared; the second copyValue
        // call makes the copy that dest will own.
        value.vt = base;
        if (base & VT_ARRAY) {
            value.parray = *src->pparray;
        } else {
            static_assert(sizeof(value.llVal) == 8);
            // Cases are grouped by width, since only the bits matter here: a float travels as a
            // LONG, and VT_R8, VT_CY and VT_DATE take the 8-byte default.
            switch (base) {
            case VT_I1:
            case VT_UI1:
                value.bVal = *src->pbVal;
                break;
            case VT_I2:
            case VT_UI2:
            case VT_BOOL:
                value.iVal = *src->piVal;
                break;
            case VT_I4:
            case VT_UI4:
            case VT_INT:
            case VT_UINT:
            case VT_R4:
            case VT_ERROR:
                value.lVal = *src->plVal;
                break;
            case VT_BSTR:
                value.bstrVal = *src->pbstrVal;
                break;
            case VT_UNKNOWN:
            case VT_DISPATCH:
                value.punkVal = *src->ppunkVal;
                break;
            default:
                value.llVal = *src->pllVal;
                break;
            }
        }
        return copyValue(dest, &value, false);
    }
    VARIANT copy;
    std::memcpy(&copy, src, sizeof copy);
    // At this point copy still shares src's string, array or object, so each is duplicated or
    // counted before dest is written. A reference stays a plain pointer.
    if ((src->vt & VT_BYREF) == 0) {
        if (src->vt & VT_ARRAY) {
            const HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
            if (FAILED(hr))
                return hr;
        } else if (src->vt == VT_BSTR && src->bstrVal != nullptr) {
            // Copied by byte length, which keeps embedded nulls and an odd last byte.
            copy.bstrVal =
                SysAllocStringByteLen(reinterpret_cast<const char*>(src->bstrVal), SysStringByteLen(src->bstrVal));
            if (copy.bstrVal == nullptr)
                return E_OUTOFMEMORY;
        } else if ((src->vt == VT_UNKNOWN || src->vt == VT_DISPATCH) && src->punkVal != nullptr) {
            src->punkVal->AddRef();
        }
    }
    std::memcpy(dest, &copy, sizeof copy);
    return S_OK;
}

HRESULT copyVariant(VARIANT* dest, const VARIANT* src, bool indirect)
{
    if (dest == nullptr || src == nullptr)
        return E_INVALIDARG;
    // Dereferencing in place goes through VariantChangeType, which calls VariantCopyInd with a
    // variant of its own as destination, so this branch is not entered again.
    if (dest == src)
        return indirect && (src->vt & VT_BYREF) ? VariantChangeType(dest, src, 0, src->vt & ~VT_BYREF) : S_OK;
    // The copy is made before dest is cleared: src may live inside dest's value.
    VARIANT copy;
    const HRESULT hr = copyValue(&copy, src, indirect);
    if (FAILED(hr))
        return hr;
    // Clearing can fail, for example on a locked array; dest then keeps its value and the new copy
    // is released.
    const HRESULT cleared = VariantClear(dest);
    if (FAILED(cleared)) {
        VariantClear(&copy);
        return cleared;
    }
    std::memcpy(dest, &copy, sizeof copy);
    return S_OK;
}

} // namespace

void VariantInit(VARIANTARG* pvarg)
{
    if (pvarg != nullptr)
        pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* pvarg)
{
    if (pvarg == nullptr)
        return E_INVALIDARG;
    if (!knownType(pvarg->vt))
        return DISP_E_BADVARTYPE;
    // A reference owns nothing, so its target is left untouched.
    if ((pvarg->vt & VT_BYREF) == 0) {
        if (pvarg->vt & VT_ARRAY) {
            const HRESULT hr = SafeArrayDestroy(pvarg->parray);
            if (FAILED(hr))
                return hr;
        } else if (pvarg->vt == VT_BSTR) {
            SysFreeString(pvarg->bstrVal);
        } else if ((pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) && pvarg->punkVal != nullptr) {
            pvarg->punkVal->Release();
        }
    }
    pvarg->vt = VT_EMPTY;
    pvarg->llVal = 0;
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc)
{
    return copyVariant(pvargDest, pvargSrc, false);
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc)
{
    return copyVariant(pvarDest, pvargSrc, true);
}
