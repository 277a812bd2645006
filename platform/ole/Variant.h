#pragma once
// The OLE Automation VARIANT: a 16-bit type tag, three reserved words and an 8-byte value,
// 16 bytes in all, as on 32-bit Windows. On 64-bit Windows a VARIANT grows to 24 bytes
// to hold VT_RECORD's two pointers; here it stays 16 bytes, and VT_RECORD and VT_DECIMAL
// values are not supported (the functions answer DISP_E_BADVARTYPE). A VARIANT owns what
// it holds: a BSTR is freed, an interface released and a safe array destroyed by
// VariantClear.

#include "platform/ole/Bstr.h"
#include "platform/ole/Currency.h"
#include "platform/ole/Unknown.h"

struct SAFEARRAY;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_CY = 6,
    VT_DATE = 7,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_DECIMAL = 14,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_RECORD = 36,
    VT_VECTOR = 0x1000,
    VT_ARRAY = 0x2000,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct VARIANT
{
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        void* byref;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
    };
};
static_assert(sizeof(VARIANT) == 16, "a VARIANT is 16 bytes");
using VARIANTARG = VARIANT;

// VariantChangeType flags.
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
constexpr USHORT VARIANT_ALPHABOOL = 0x02; // VT_BOOL to text as "True" / "False"
constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
constexpr USHORT VARIANT_LOCALBOOL = 0x10;

// The machine's locale as the conversions take it: en-US.
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// VT_EMPTY; the rest of the 16 bytes are left as they are.
void VariantInit(VARIANTARG* pvarg);
// Frees what the variant holds and sets VT_EMPTY. E_INVALIDARG for null;
// DISP_E_BADVARTYPE for a type tag it does not know (the variant is left alone);
// DISP_E_ARRAYISLOCKED for a locked safe array (left alone as well).
HRESULT VariantClear(VARIANTARG* pvarg);
// Clears pvargDest, then makes it a deep copy of pvargSrc: a new BSTR with the same bytes,
// a copied safe array, an interface with a reference added; a by-reference source is
// copied as the reference. Copying a variant onto itself does nothing. On failure
// pvargDest is VT_EMPTY.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// As VariantCopy, but a by-reference source is copied as the value it refers to.
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);
// Converts pvarSrc (by reference: its value) to vt into pvargDest (which may be the
// source). DISP_E_TYPEMISMATCH when the value has no such form (text that is not a
// number, Null to a number, an object or an array to a scalar); DISP_E_OVERFLOW when it
// is beyond the target's range; DISP_E_BADVARTYPE for an unsupported type. On failure
// pvargDest is unchanged (unless it is the source, which is then left as it was too).
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags, VARTYPE vt);
