// TeskBridge's lookup of the data-object manager through the core service, with a
// cookie jar that lives only for the request.

#include "TeskBridge/TeskLookup.h"

#include "Common/Src/KxComPtr.h"
#include "Common/Src/KxObcj.h"
#include "Common/Src/KxOnBoxHandshake.h"
#include "Common/Src/KxVariant.h"
#include "platform/com/ComRuntime.h"
#include "platform/ole/SafeArray.h"
#include "platform/olvane/KxQmMgr.h"
#include "platform/text/DebugOutput.h"
#include "platform/text/WideFormat.h"

#include <string>

namespace {

constexpr const OLECHAR* kSourcePath = u"TeskBridge/GGotTesk";

// A macro and not a function, because __LINE__ has to expand where the failure is traced; inside a
// function it would give the same number for every caller.
#define TRACE_FAILURE(message, hr) TraceFailure(message, kSourcePath, __LINE__, hr)

// Element 0 of a one-dimensional VT_ARRAY|VT_UNKNOWN, queried for the manager.
HRESULT managerFromResult(const VARIANT& result, IKxTeskManager** ppManager)
{
    // The type must match exactly, so an array of VT_DISPATCH or VT_VARIANT elements, or one
    // passed by reference, is refused as well.
    if (result.vt != (VT_ARRAY | VT_UNKNOWN) || result.parray == nullptr || SafeArrayGetDim(result.parray) != 1)
        return E_INVALIDARG;
    // The bounds start as an empty range, so an array whose bounds cannot be read counts as empty.
    // The element is later taken at the lower bound and not at 0: with bounds 1 to 3 it is element
    // 1.
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(result.parray, 1, &lower);
    SafeArrayGetUBound(result.parray, 1, &upper);
    if (upper < lower)
        return E_INVALIDARG;
    CKxComPtr<IUnknown> element;
    HRESULT hr = SafeArrayGetElement(result.parray, &lower, &element);
    if (FAILED(hr))
        return hr;
    // A null element gives nothing to ask.
    if (element == nullptr)
        return E_INVALIDARG;
    // The reference that QueryInterface adds belongs to the caller, so the manager outlives both
    // this element and the array it came from.
    return element->QueryInterface(IID_IKxTeskManager, reinterpret_cast<void**>(ppManager));
}

} // namespace

// One line "message, file, line, hresult" to the debugger trace, at most 511 characters.
void TraceFailure(const OLECHAR* pszMessage, const OLECHAR* pszFile, int nLine, HRESULT hr)
{
    // The unsigned cast suits %08x: E_FAIL appears as 80004005.
    std::u16string line =
        platform::formatWide(u"%s, %s, %d, %08x", pszMessage, pszFile, nLine, static_cast<unsigned>(hr));
    if (line.size() > 511)
        line.resize(511);
    OutputDebugStringW(line.c_str());
}

HRESULT LookupTeskManager(IKxTeskManager** ppManager)
{
    if (ppManager == nullptr)
        return E_INVALIDARG;
    *ppManager = nullptr;

    CKxComPtr<IKxQmMgr> qmManager;
    HRESULT hr = CoCreateInstance(CLSID_KxQmMgr, nullptr, CLSCTX_LOCAL_SERVER, IID_IKxQmMgr,
                                  reinterpret_cast<void**>(&qmManager));
    if (FAILED(hr)) {
        TRACE_FAILURE(u"Error creating the Gateway", hr);
        return hr;
    }

    LONG state = 0;
    // Both cases return E_FAIL, even if the call succeeded and only the state differs; the trace
    // line carries the call's own code.
    hr = qmManager->GetCorventState(&state);
    if (FAILED(hr) || state != KX_CORVENT_RUNNING) {
        TRACE_FAILURE(u"Corvent is not running", hr);
        return E_FAIL;
    }

    CKxVariant names;
    names.vt = VT_ARRAY | VT_BSTR;
    names.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
    if (names.parray == nullptr)
        return E_OUTOFMEMORY;
    LONG index = 0;
    BSTR tesk = SysAllocString(u"Tesk");
    // SafeArrayPutElement stores a copy of the string, so the local BSTR is freed on success and
    // on failure alike. SysFreeString ignores a null one.
    hr = tesk != nullptr ? SafeArrayPutElement(names.parray, &index, tesk) : E_OUTOFMEMORY;
    SysFreeString(tesk);
    if (FAILED(hr))
        return hr;
    CKxVariant reserved;
    CKxVariant result;

    {
        // The jar lives only while the core service may look at it.
        CKxOnBoxCookieJar jar;
        CKxVariant name;
        BYTE handshake[CKxOnBoxCookieJar::kCookieSize];
        // Each step runs only if the one before it succeeded, so hr holds the first failure and
        // the core service is asked only once the jar is filled and its name is known.
        hr = KxReadOnBoxHandshake(handshake);
        if (SUCCEEDED(hr))
            hr = jar.Create();
        if (SUCCEEDED(hr))
            hr = jar.Write(handshake, CKxOnBoxCookieJar::kCookieSize);
        if (SUCCEEDED(hr))
            hr = jar.GetName(&name);
        if (FAILED(hr)) {
            TRACE_FAILURE(u"Validating KxQmMgr", hr);
        } else {
            hr = qmManager->FindQmComponentsEx(&name, &reserved, &names, &result);
            if (FAILED(hr))
                TRACE_FAILURE(u"FindQmComponentsEx", hr);
        }
        // A partial failure: go on with whatever the result holds.
        if (hr == E_FAIL)
            hr = S_OK;
    }

    if (hr == E_ACCESSDENIED) {
        TRACE_FAILURE(u"ACCESS DENIED connecting to KxQmMgr", hr);
        return E_ACCESSDENIED;
    }
    if (FAILED(hr))
        return hr;
    // If an E_FAIL answer brought no array, the type check in managerFromResult ends the lookup
    // with E_INVALIDARG and *ppManager stays null.
    return managerFromResult(result, ppManager);
}
