// The core-service manager's class in its library KxQmMgr.so, registered as a local
// server. It checks the caller's cookie as the core service does: Open, Verify, Close
// of the common library's cookie jar.

#include "platform/olvane/KxQmMgr.h"

#include "Common/Src/KxObcj.h"
#include "Common/Src/KxOnBoxHandshake.h"
#include "platform/com/ComModule.h"
#include "platform/ole/SafeArray.h"
#include "platform/olvane/ArrayMap.h"
#include "platform/olvane/KxTesk.h"
#include "platform/olvane/OlvaneSwitches.h"
#include "platform/registry/Registry.h"

#include <vector>

namespace {

// Answers two calls of the core-service manager: its state, and a lookup of components by name. A
// lookup checks its arguments, records the cookie's name, compares the cookie with the machine's
// handshake and then turns each name into one element of the result array. The switches are read
// from the registry inside each call, so a running object obeys a change at once; zero means that
// a switch is off.
DWORD qmSwitch(const char* name)
{
    return olvane::switchValue(kKxQmMgrSwitchesKey, name);
}

// A name that cannot be recorded is dropped without an error, so the lookup goes on. A null name
// has length 0 and is stored as an empty string.
void recordCookieName(BSTR name)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKxQmMgrKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    const UINT length = SysStringLen(name);
    // The size counts bytes and includes the terminator: a name of 45 characters is stored as (45
    // + 1) * 2 = 92 bytes.
    RegSetValueExW(key, u"LastCookieName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name != nullptr ? name : u""),
                   static_cast<DWORD>((length + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

// The comparing side of the handshake.
HRESULT checkCookie(BSTR name)
{
    BYTE expected[CKxOnBoxCookieJar::kCookieSize];
    if (FAILED(KxReadOnBoxHandshake(expected)))
        return E_ACCESSDENIED;
    if (qmSwitch("RefuseCookie") != 0)
        expected[0] ^= 0xFF;
    CKxOnBoxCookieJar jar;
    HRESULT hr = jar.Open(name);
    if (SUCCEEDED(hr))
        hr = jar.Verify(expected, CKxOnBoxCookieJar::kCookieSize);
    jar.Close();
    // A jar that does not open and bytes that differ end in the same code, so the caller cannot
    // tell which it was.
    return SUCCEEDED(hr) ? S_OK : E_ACCESSDENIED;
}

// What the "ResultNotAManager" switch puts in the result: an object that is no manager.
class NoManager : public platform::ComObjectBase<IUnknown>
{
};

// One component by name; null for a name the core service does not know.
IUnknown* component(BSTR name)
{
    // The null test must come first, as a string cannot be built from a null pointer. The
    // comparison is case-sensitive: "tesk" is unknown.
    if (name == nullptr || std::u16string(name) != u"Tesk")
        return nullptr;
    if (qmSwitch("ResultNullElement") != 0)
        return nullptr;
    if (qmSwitch("ResultNotAManager") != 0)
        return new NoManager;
    IUnknown* manager = nullptr;
    // A manager that cannot be created, for instance because its library is not registered,
    // becomes a null element; the lookup itself still succeeds. Otherwise the caller owns the
    // returned reference.
    if (FAILED(CoCreateInstance(CLSID_KxTeskManager, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&manager))))
        return nullptr;
    return manager;
}

class KxQmMgr : public platform::ComObjectBase<IKxQmMgr>
{
public:
    HRESULT GetCorventState(LONG* plState) override
    {
        if (plState == nullptr)
            return E_POINTER;
        // A switch value that is no failure code still has to fail the call: 0x80070015 is
        // returned as it is, 1 becomes E_FAIL. *plState is not written then.
        if (const auto failure = static_cast<HRESULT>(qmSwitch("StateFails")); failure != 0)
            return FAILED(failure) ? failure : E_FAIL;
        *plState = static_cast<LONG>(
            olvane::optionalSwitchValue(kKxQmMgrSwitchesKey, "CorventState").value_or(KX_CORVENT_RUNNING));
        return S_OK;
    }

    HRESULT FindQmComponentsEx(VARIANT* pCookieName, VARIANT*, VARIANT* pNames, VARIANT* pComponents) override
    {
        // Each type is tested before the union member it selects is read. The second argument is
        // ignored.
        if (pCookieName == nullptr || pCookieName->vt != VT_BSTR || pNames == nullptr ||
            pNames->vt != (VT_ARRAY | VT_BSTR) || pNames->parray == nullptr || SafeArrayGetDim(pNames->parray) != 1 ||
            pComponents == nullptr)
            return E_INVALIDARG;
        // Recorded before the check, so that the name of a refused cookie can be read back too.
        recordCookieName(pCookieName->bstrVal);
        const HRESULT check = checkCookie(pCookieName->bstrVal);
        if (FAILED(check))
            return check;
        const auto failure = static_cast<HRESULT>(qmSwitch("FindFails"));
        // Returns before pComponents is touched: the caller's variant keeps what it held, and
        // "FindFails" still decides the result.
        if (qmSwitch("FindLeavesEmpty") != 0)
            return failure != S_OK ? failure : S_OK;
        SAFEARRAY* found = nullptr;
        const HRESULT mapped = olvane::mapOneDimension(pNames->parray, VT_UNKNOWN, &found,
                                                       [names = pNames->parray](LONG* from, LONG* to, SAFEARRAY* out) {
                                                           BSTR name = nullptr;
                                                           // The element comes back as a copy of the string,
                                                           // which is why it is freed below. Putting the item
                                                           // into the array adds a reference of the array's
                                                           // own, so the one from component() is released.
                                                           SafeArrayGetElement(names, from, &name);
                                                           IUnknown* item = component(name);
                                                           SysFreeString(name);
                                                           SafeArrayPutElement(out, to, item);
                                                           if (item != nullptr)
                                                               item->Release();
                                                       });
        if (FAILED(mapped))
            return mapped;
        // Cleared only once the new array exists, so a failed mapping leaves the caller's value
        // alone. The variant must be initialized on entry, and it owns the array from here on.
        VariantClear(pComponents);
        pComponents->vt = VT_ARRAY | VT_UNKNOWN;
        pComponents->parray = found;
        // With "FindFails" set the caller gets a failure code together with a filled result, which
        // it still has to clear.
        return failure != S_OK ? failure : S_OK;
    }

protected:
    void* answers(REFIID riid) override
    {
        return riid == IID_IUnknown || riid == IID_IKxQmMgr ? static_cast<IKxQmMgr*>(this) : nullptr;
    }
};

platform::ComClassInfo qmClass()
{
    platform::ComClassInfo info{CLSID_KxQmMgr,     "KxQmMgr.KxQmMgr.1",
                                "KxQmMgr.KxQmMgr", "KxQmMgr Class",
                                nullptr,           &platform::createComObject<KxQmMgr>};
    info.localServer = true;
    return info;
}

const platform::ComClassInfo kClasses[] = {qmClass()};

} // namespace

VELKAR_COM_SERVER(kClasses)
