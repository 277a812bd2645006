#pragma once
// Late binding without type libraries: a server describes the members of its dispatch
// interface in a static table (name, DISPID, how it is called, how many arguments), and
// GetIDsOfNames and Invoke answer from that table. Arguments arrive as COM passes them,
// last argument first.

#include "platform/ole/Bstr.h"
#include "platform/ole/Unknown.h"

#include <cstddef>

constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007);

// What a member tells the caller about an exception it raised through Invoke.
struct EXCEPINFO
{
    WORD wCode = 0;
    WORD wReserved = 0;
    BSTR bstrSource = nullptr;
    BSTR bstrDescription = nullptr;
    BSTR bstrHelpFile = nullptr;
    DWORD dwHelpContext = 0;
    void* pvReserved = nullptr;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*) = nullptr;
    SCODE scode = 0;
};

namespace platform {

// One member of a dispatch interface. call receives the arguments (last first) and the
// result variant (null when the caller wants none); a member that fails with an
// exception fills the EXCEPINFO (when given) and returns DISP_E_EXCEPTION.
template <class T> struct DispatchMember
{
    const OLECHAR* name;
    DISPID id;
    WORD flags; // DISPATCH_METHOD, DISPATCH_PROPERTYGET, ... that the member answers
    UINT argCount;
    HRESULT (T::*call)(DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo);
};

// Names compare without case (ASCII letters), as OLE Automation compares them.
bool dispatchNamesEqual(const OLECHAR* a, const OLECHAR* b);

// The HRESULT an exception raised through Invoke stands for: its scode, or E_FAIL when
// the member left the scode 0 (a raised exception is never a success).
HRESULT dispatchExceptionCode(const EXCEPINFO& excepInfo);

// Fills an exception record with code and description (both given to the caller); does
// nothing for a null record. Returns DISP_E_EXCEPTION for the member to return.
HRESULT raiseDispatchException(EXCEPINFO* excepInfo, HRESULT code, const OLECHAR* source, const OLECHAR* description);

// GetIDsOfNames over a table: the first name is the member, further names (named
// arguments) are unknown. Unknown names get DISPID_UNKNOWN and DISP_E_UNKNOWNNAME.
template <class T, size_t N>
HRESULT dispatchIdsOfNames(const DispatchMember<T> (&table)[N], OLECHAR** names, UINT count, DISPID* ids)
{
    if (names == nullptr || ids == nullptr)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        if (i == 0) {
            for (const DispatchMember<T>& member : table)
                if (names[0] != nullptr && dispatchNamesEqual(member.name, names[0]))
                    ids[0] = member.id;
        }
        if (ids[i] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// Invoke over a table: DISP_E_MEMBERNOTFOUND for an unknown id or a way of calling the
// member does not answer, DISP_E_NONAMEDARGS for named arguments, DISP_E_BADPARAMCOUNT
// for a wrong number of arguments; otherwise the member's answer. A member's exception
// always carries a failure code in the record handed back.
template <class T, size_t N>
HRESULT dispatchInvoke(T* self, const DispatchMember<T> (&table)[N], DISPID id, WORD flags, DISPPARAMS* params,
                       VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr)
{
    if (argErr != nullptr)
        *argErr = 0;
    for (const DispatchMember<T>& member : table) {
        if (member.id != id)
            continue;
        if ((member.flags & flags) == 0)
            return DISP_E_MEMBERNOTFOUND;
        if (params == nullptr)
            return E_INVALIDARG;
        if (params->cNamedArgs != 0)
            return DISP_E_NONAMEDARGS;
        if (params->cArgs != member.argCount)
            return DISP_E_BADPARAMCOUNT;
        const HRESULT hr = (self->*member.call)(params, result, excepInfo);
        if (hr == DISP_E_EXCEPTION && excepInfo != nullptr && excepInfo->scode == 0)
            excepInfo->scode = dispatchExceptionCode(*excepInfo);
        return hr;
    }
    return DISP_E_MEMBERNOTFOUND;
}

} // namespace platform
