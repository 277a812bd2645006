#pragma once
// The OLE Automation currency type (CY): a signed 64-bit count of ten-thousandths, and its
// conversions to and from text and doubles. Text is read and written in the en-US form
// of NumberText.h: "-3.25", "1,234.5".

#include "platform/ole/Bstr.h"

union CY {
    struct
    {
        ULONG Lo;
        LONG Hi;
    };
    LONGLONG int64;
};
static_assert(sizeof(CY) == 8);

// The amount of the text, rounded to four decimals (halves to even). E_INVALIDARG for a
// null text or out pointer; DISP_E_TYPEMISMATCH for text that is not a number;
// DISP_E_OVERFLOW for a number beyond the currency range. *pcyOut is set on success only.
HRESULT VarCyFromStr(const OLECHAR* strIn, LCID lcid, ULONG dwFlags, CY* pcyOut);
// The amount as text without trailing zeros. E_INVALIDARG for a null out pointer,
// E_OUTOFMEMORY when the BSTR cannot be allocated.
HRESULT VarBstrFromCy(CY cyIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
// The double rounded to four decimals (halves to even); DISP_E_OVERFLOW beyond the range
// or for a value that is not a number.
HRESULT VarCyFromR8(DOUBLE dblIn, CY* pcyOut);
HRESULT VarR8FromCy(CY cyIn, DOUBLE* pdblOut);
