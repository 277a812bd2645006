/*
 * Compares member names and makes the exception answers behind the table-driven GetIDsOfNames and
 * Invoke, with E_FAIL standing in for a code left at 0.
 */
#include "platform/com/DispatchTable.h"

namespace platform {

namespace {

OLECHAR fold(OLECHAR c)
{
    return c >= u'a' && c <= u'z' ? static_cast<OLECHAR>(c - u'a' + u'A') : c;
}

} // namespace

bool dispatchNamesEqual(const OLECHAR* a, const OLECHAR* b)
{
    size_t i = 0;
    for (; a[i] != 0 && b[i] != 0; ++i)
        if (fold(a[i]) != fold(b[i]))
            return false;
    // At least one name has ended here, so this holds only if both have: "Add" against "Adds"
    // compares 0 with s.
    return a[i] == b[i];
}

HRESULT dispatchExceptionCode(const EXCEPINFO& excepInfo)
{
    return excepInfo.scode != 0 ? excepInfo.scode : E_FAIL;
}

HRESULT raiseDispatchException(EXCEPINFO* excepInfo, HRESULT code, const OLECHAR* source, const OLECHAR* description)
{
    if (excepInfo != nullptr) {
        *excepInfo = EXCEPINFO{};
        excepInfo->scode = code;
        // The copies made here pass to the caller, who frees them.
        excepInfo->bstrSource = source != nullptr ? SysAllocString(source) : nullptr;
        excepInfo->bstrDescription = description != nullptr ? SysAllocString(description) : nullptr;
    }
    return DISP_E_EXCEPTION;
}

} // namespace platform
