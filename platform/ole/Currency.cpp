/*
 * Converts currency amounts to and from text and doubles. Text passes through the number helpers,
 * which parse, scale and format it, while doubles are scaled by 10000 here. Each function checks
 * its pointers first and reports failure through its HRESULT.
 */
#include "platform/ole/Currency.h"

#include "platform/text/NumberText.h"

#include <cmath>

HRESULT VarCyFromStr(const OLECHAR* strIn, LCID /*lcid*/, ULONG /*dwFlags*/, CY* pcyOut)
{
    if (strIn == nullptr || pcyOut == nullptr)
        return E_INVALIDARG;
    platform::DecimalNumber number;
    if (!platform::parseNumberText(strIn, &number))
        return DISP_E_TYPEMISMATCH;
    // Scaling by four decimals turns "1.5" into 15000.
    int64_t amount = 0;
    if (!platform::scaledInteger(number, 4, &amount))
        return DISP_E_OVERFLOW;
    pcyOut->int64 = amount;
    return S_OK;
}

HRESULT VarBstrFromCy(CY cyIn, LCID /*lcid*/, ULONG /*dwFlags*/, BSTR* pbstrOut)
{
    if (pbstrOut == nullptr)
        return E_INVALIDARG;
    const std::u16string text = platform::currencyText(cyIn.int64);
    *pbstrOut = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    // After a failed allocation the caller's pointer is null, not stale.
    return *pbstrOut == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT VarCyFromR8(DOUBLE dblIn, CY* pcyOut)
{
    if (pcyOut == nullptr)
        return E_INVALIDARG;
    const double scaled = platform::roundHalfEven(dblIn * 10000.0);
    // 2^63 is exact as a double; every double below it converts without overflow.
    if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0))
        return DISP_E_OVERFLOW;
    // NaN fails both comparisons, so the negated range test has already turned it away and this
    // cast is defined.
    pcyOut->int64 = static_cast<int64_t>(scaled);
    return S_OK;
}

// Amounts beyond 2^53 ten-thousandths may be rounded, as a double cannot hold them all.
HRESULT VarR8FromCy(CY cyIn, DOUBLE* pdblOut)
{
    if (pdblOut == nullptr)
        return E_INVALIDARG;
    *pdblOut = static_cast<double>(cyIn.int64) / 10000.0;
    return S_OK;
}
