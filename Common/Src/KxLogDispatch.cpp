#include "Common/Src/KxLogDispatch.h"

#include "Common/Src/KxAssert.h"
#include "Common/Src/KxBstrList.h"
#include "Common/Src/KxComPtr.h"
#include "Common/Src/KxString.h"
#include "platform/com/ComRuntime.h"
#include "platform/com/DispatchTable.h"
#include "platform/eventlog/EventLog.h"
#include "platform/ole/Variant.h"
#include "platform/text/Cp1252.h"

#include <string>
#include <vector>

namespace {

constexpr const char* kKxSourceFile = "Common/Src/KxLogDispatch";

constexpr LCID kUserDefaultLocale = 0x400;
constexpr const OLECHAR* kLogMgrProgId = u"KxLogMgr.KxLogMgr.1";

// The log manager's object and the id of the named method.
HRESULT bindLogManager(const OLECHAR* pszMethod, CKxComPtr<IDispatch>& spLogMgr, DISPID* pDispId)
{
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(kLogMgrProgId, &clsid);
    if (FAILED(hr))
        return hr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&spLogMgr));
    if (FAILED(hr))
        return hr;
    OLECHAR* names[] = {const_cast<OLECHAR*>(pszMethod)};
    return spLogMgr->GetIDsOfNames(IID_NULL, names, 1, kUserDefaultLocale, pDispId);
}

// Calls the method with the arguments in reverse order (as COM passes them). A raised
// exception stands for its own code, and never for success when that code is 0.
HRESULT invokeMethod(IDispatch* pLogMgr, DISPID dispId, VARIANT* pReversedArgs, UINT cArgs)
{
    DISPPARAMS params;
    params.rgvarg = pReversedArgs;
    params.cArgs = cArgs;
    EXCEPINFO excepInfo;
    HRESULT hr =
        pLogMgr->Invoke(dispId, IID_NULL, kUserDefaultLocale, DISPATCH_METHOD, &params, nullptr, &excepInfo, nullptr);
    if (hr == DISP_E_EXCEPTION) {
        if (excepInfo.pfnDeferredFillIn != nullptr)
            excepInfo.pfnDeferredFillIn(&excepInfo);
        hr = platform::dispatchExceptionCode(excepInfo);
    }
    SysFreeString(excepInfo.bstrSource);
    SysFreeString(excepInfo.bstrDescription);
    SysFreeString(excepInfo.bstrHelpFile);
    return hr;
}

VARIANT numberArgument(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// The text as an argument; the variant borrows the BSTR, which the caller keeps.
VARIANT textArgument(BSTR text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = text;
    return v;
}

const OLECHAR* eventMethod(WORD wType)
{
    switch (wType) {
    case 4:
        return u"LogInfoEvent";
    case 2:
        return u"LogWarningEvent";
    default:
        return u"LogErrorEvent";
    }
}

std::string narrow(const WCHAR* text)
{
    return text == nullptr ? std::string() : platform::utf16ToUtf8(std::u16string(text));
}

// The event straight into the Application event log, as the log manager would have
// written it, with its type and category. False when it could not be written.
bool writeEventDirectly(const WCHAR* pszSource, WORD wType, WORD wCategory, DWORD dwEventID, WORD wCount,
                        const WCHAR** ppszStrings)
{
    platform::EventWrite event;
    event.source = narrow(pszSource);
    event.eventId = dwEventID;
    event.type = wType;
    event.category = wCategory;
    for (WORD i = 0; ppszStrings != nullptr && i < wCount; ++i)
        event.strings.push_back(narrow(ppszStrings[i]));
    return platform::writeEvent(event);
}

} // namespace

HRESULT KxWriteSimpleDiagnostic(const WCHAR* pszMessage, const WCHAR* pszFile, const WCHAR* pszLine,
                                const WCHAR* pszCode)
{
    try {
        CKxComPtr<IDispatch> spLogMgr;
        DISPID dispId = DISPID_UNKNOWN;
        HRESULT hr = bindLogManager(u"WriteSimpleDiagnostic", spLogMgr, &dispId);
        if (FAILED(hr))
            return hr;
        CKxString strText(pszMessage);
        for (const WCHAR* part : {pszFile, pszLine, pszCode}) {
            if (part != nullptr) {
                strText += CKxString(u" ");
                strText += CKxString(part);
            }
        }
        VARIANT args[] = {numberArgument(-1), textArgument(strText.GetBstr()), numberArgument(-1), numberArgument(-1)};
        return invokeMethod(spLogMgr, dispId, args, 4);
    } catch (...) {
        // Runs inside the catch handlers of exception reports: nothing may leave it.
        return E_OUTOFMEMORY;
    }
}

HRESULT KxLogEvent(const WCHAR* pszSource, WORD wType, WORD wCategory, DWORD dwEventID, WORD wCount,
                   const WCHAR** ppszStrings)
{
    HRESULT hr = E_OUTOFMEMORY;
    try {
        CKxComPtr<IDispatch> spLogMgr;
        DISPID dispId = DISPID_UNKNOWN;
        hr = bindLogManager(eventMethod(wType), spLogMgr, &dispId);
        if (SUCCEEDED(hr)) {
            CKxBstrList strings;
            for (WORD i = 0; ppszStrings != nullptr && i < wCount; ++i) {
                if (ppszStrings[i] != nullptr)
                    strings.Append(ppszStrings[i]);
            }
            VARIANT array;
            VariantInit(&array);
            hr = VariantCopy(&array, strings.GetVariant());
            CKxString strSource(pszSource);
            if (SUCCEEDED(hr)) {
                VARIANT args[] = {array, numberArgument(static_cast<LONG>(dwEventID)), numberArgument(wCategory),
                                  textArgument(strSource.GetBstr())};
                hr = invokeMethod(spLogMgr, dispId, args, 4);
            }
            VariantClear(&array);
        }
    } catch (...) {
        hr = E_OUTOFMEMORY;
    }
    // A record that cannot be written either is an assertion report; the result stays the
    // log manager's.
    if (FAILED(hr) && !writeEventDirectly(pszSource, wType, wCategory, dwEventID, wCount, ppszStrings))
        KxAssertReport(u"Assertion failed", u"FALSE", kKxSourceFile, __LINE__);
    return hr;
}

HRESULT KxLogErrorEvent(const WCHAR* pszSource, DWORD dwEventID, WORD wCount, const WCHAR** ppszStrings)
{
    return KxLogEvent(pszSource, 1, 0, dwEventID, wCount, ppszStrings);
}
