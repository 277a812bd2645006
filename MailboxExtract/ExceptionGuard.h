#pragma once
// The catch handler every operation of MailboxExtract ends with: an HRESULT thrown inside
// it (E_OUTOFMEMORY from the string routines, E_INVALIDARG from a property array of the
// wrong shape, ...) or any other exception is reported through ReportException with the
// source file and the handler's line, and returned (E_FAIL for one that is no HRESULT).

#include "Common/Src/KxReportException.h"

#include <utility>

template <class Body> HRESULT KxGuardedCall(const WCHAR* pszFile, LONG nLine, Body&& body)
{
    try {
        return std::forward<Body>(body)();
    } catch (HRESULT hr) {
        ReportException(pszFile, nLine, hr);
        return hr;
    } catch (...) {
        ReportException(pszFile, nLine, E_FAIL);
        return E_FAIL;
    }
}
