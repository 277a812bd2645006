/*
 * Finds class objects for callers and keeps the server libraries that supply them loaded. A
 * request looks first in the process's table of registered objects, then reads a library path from
 * the registry, loads that library once and asks its DllGetClassObject. The library map and the
 * class table share one mutex, while the initialisation count is kept per thread and must be above
 * zero before a class object can be requested. Calls into class objects are made after the mutex
 * is released, because they may call back into the runtime.
 */
#include "platform/com/ComRuntime.h"

#include "platform/ole/Guid.h"
#include "platform/registry/Registry.h"
#include "platform/text/Cp1252.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>

namespace platform {
namespace {

using GetClassObjectEntry = HRESULT (*)(REFCLSID, REFIID, void**);
using CanUnloadNowEntry = HRESULT (*)();

// Plain copyable values: a copy does not own the handle, which is closed only through the map
// entry.
struct ServerLibrary
{
    void* handle = nullptr;
    GetClassObjectEntry getClassObject = nullptr;
    CanUnloadNowEntry canUnloadNow = nullptr;
};

struct RegisteredClass
{
    CLSID clsid;
    // Holds one reference, taken by CoRegisterClassObject and given back by CoRevokeClassObject.
    IUnknown* object = nullptr;
};

struct Runtime
{
    std::mutex mutex;
    std::map<std::string, ServerLibrary> libraries; // by absolute path
    std::map<DWORD, RegisteredClass> classes;       // by cookie
    // Incremented before use, so the first cookie is 1.
    DWORD nextCookie = 0;
};

Runtime& runtime()
{
    static Runtime* instance = new Runtime; // never destroyed: libraries may outlive static destruction
    return *instance;
}

thread_local int t_initialised = 0;

// The default or named text value of a key below HKEY_CLASSES_ROOT, in UTF-8.
LONG readClassesRootText(const std::string& path, const char16_t* valueName, std::string* text)
{
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, utf8ToUtf16(path).c_str(), 0, KEY_QUERY_VALUE, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    DWORD type = 0;
    DWORD size = 0;
    rc = RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size);
    // size is in bytes. A value of 10 bytes gets 5 + 1 units; the extra zero guarantees an end for
    // the search below even if the stored text has none.
    std::u16string wide(size / sizeof(char16_t) + 1, u'\0');
    // A value of another type is treated as missing, so callers go on to their fallback.
    if (rc == ERROR_SUCCESS && type != REG_SZ)
        rc = ERROR_FILE_NOT_FOUND;
    if (rc == ERROR_SUCCESS)
        rc = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(wide.data()), &size);
    RegCloseKey(key);
    // Cuts at the first zero, dropping the stored terminator and the padding. On failure *text is
    // left as it was.
    if (rc == ERROR_SUCCESS)
        *text = utf16ToUtf8(wide.substr(0, wide.find(u'\0')));
    return rc;
}

HRESULT registryFailure(LONG rc, HRESULT missing)
{
    // Only a damaged store or denied access counts as a read failure. Other codes give the
    // caller's own answer, including success with an empty path.
    return rc == ERROR_BADDB || rc == ERROR_ACCESS_DENIED ? REGDB_E_READREGDB : missing;
}

// Loads (or finds loaded) the library at path. Only absolute paths of existing regular
// files are loaded, so the loader never searches for a bare name.
HRESULT loadServerLibrary(const std::string& path, ServerLibrary* library)
{
    Runtime& rt = runtime();
    // Held from the lookup to the insertion, so two threads asking for the same path open it once
    // and share one entry.
    std::lock_guard lock(rt.mutex);
    const auto known = rt.libraries.find(path);
    if (known != rt.libraries.end()) {
        *library = known->second;
        return S_OK;
    }
    struct stat st
    {
    };
    if (path.empty() || path[0] != '/' || stat(path.c_str(), &st) != 0)
        return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    if (!S_ISREG(st.st_mode))
        return HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call. RTLD_LOCAL keeps
    // the libraries' identically named entry points out of the global scope; dlsym finds them by
    // handle.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT);
    ServerLibrary loaded;
    loaded.handle = handle;
    loaded.getClassObject = reinterpret_cast<GetClassObjectEntry>(dlsym(handle, "DllGetClassObject"));
    // May be null: such a library is accepted, but CoFreeUnusedLibraries keeps it.
    loaded.canUnloadNow = reinterpret_cast<CanUnloadNowEntry>(dlsym(handle, "DllCanUnloadNow"));
    if (loaded.getClassObject == nullptr) {
        dlclose(handle);
        return CO_E_ERRORINDLL;
    }
    rt.libraries.emplace(path, loaded);
    *library = loaded;
    return S_OK;
}

HRESULT registeredClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    Runtime& rt = runtime();
    IUnknown* object = nullptr;
    {
        std::lock_guard lock(rt.mutex);
        for (const auto& [cookie, entry] : rt.classes) {
            if (entry.clsid == rclsid) {
                object = entry.object;
                // Taken under the lock, so a revocation on another thread cannot free the object
                // before QueryInterface runs below.
                object->AddRef();
                break;
            }
        }
    }
    // This code tells CoGetClassObject to go on to the registry.
    if (object == nullptr)
        return REGDB_E_CLASSNOTREG;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

} // namespace

size_t loadedServerLibraries()
{
    std::lock_guard lock(runtime().mutex);
    return runtime().libraries.size();
}

} // namespace platform

using namespace platform;

HRESULT CoInitializeEx(void*, DWORD)
{
    // The old count is compared: 0 gives S_OK and becomes 1, while 1 gives S_FALSE and becomes 2.
    return t_initialised++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    // A count of -1 would pass the zero test in CoGetClassObject as initialised, so surplus calls
    // are dropped.
    if (t_initialised > 0)
        --t_initialised;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void*, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (t_initialised == 0)
        return CO_E_NOTINITIALIZED;
    HRESULT hr = registeredClassObject(rclsid, riid, ppv);
    // Any other result is final: a registered object that lacks riid answers E_NOINTERFACE, and
    // the registry is not tried.
    if (hr != REGDB_E_CLASSNOTREG)
        return hr;
    const std::string classKey = "CLSID\\" + guidToString(rclsid);
    std::string path;
    // Starting as not found lets a caller that allows only CLSCTX_LOCAL_SERVER reach the second
    // read, and gives REGDB_E_CLASSNOTREG when neither flag is set. Another error from the first
    // read, such as denied access, skips the second.
    LONG rc = ERROR_FILE_NOT_FOUND;
    if ((dwClsContext & CLSCTX_INPROC_SERVER) != 0)
        rc = readClassesRootText(classKey + "\\InprocServer32", u"", &path);
    // A local server's class is served by its library in this process: there are no
    // proxies, so the caller talks to it as to an in-process object.
    if (rc == ERROR_FILE_NOT_FOUND && (dwClsContext & CLSCTX_LOCAL_SERVER) != 0)
        rc = readClassesRootText(classKey + "\\LocalServer32", u"", &path);
    if (rc != ERROR_SUCCESS || path.empty())
        return registryFailure(rc, REGDB_E_CLASSNOTREG);
    ServerLibrary library;
    hr = loadServerLibrary(path, &library);
    if (FAILED(hr))
        return hr;
    hr = library.getClassObject(rclsid, riid, ppv);
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    // The factory was needed only for this one call; the new object carries its own reference.
    factory->Release();
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD, DWORD, DWORD* lpdwRegister)
{
    if (pUnk == nullptr || lpdwRegister == nullptr)
        return E_INVALIDARG;
    Runtime& rt = runtime();
    std::lock_guard lock(rt.mutex);
    // The table is keyed by cookie, so a duplicate class id has to be searched for. Refusing it
    // keeps the lookup by class id unambiguous.
    for (const auto& [cookie, entry] : rt.classes)
        if (entry.clsid == rclsid)
            return E_INVALIDARG;
    pUnk->AddRef();
    *lpdwRegister = ++rt.nextCookie;
    rt.classes.emplace(*lpdwRegister, RegisteredClass{rclsid, pUnk});
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD dwRegister)
{
    Runtime& rt = runtime();
    IUnknown* object = nullptr;
    {
        std::lock_guard lock(rt.mutex);
        const auto it = rt.classes.find(dwRegister);
        if (it == rt.classes.end())
            return E_INVALIDARG;
        object = it->second.object;
        // Erased before the release, so no other thread can find the object once its reference is
        // being given up.
        rt.classes.erase(it);
    }
    object->Release(); // outside the lock: the release may call back into the runtime
    return S_OK;
}

void CoFreeUnusedLibraries()
{
    Runtime& rt = runtime();
    std::lock_guard lock(rt.mutex);
    for (auto it = rt.libraries.begin(); it != rt.libraries.end();) {
        const ServerLibrary& library = it->second;
        // A library without DllCanUnloadNow cannot say it is unused, so it stays.
        if (library.canUnloadNow != nullptr && library.canUnloadNow() == S_OK) {
            // The entry goes together with the handle, so a later request for this path loads the
            // library anew.
            dlclose(library.handle);
            it = rt.libraries.erase(it);
        } else {
            ++it;
        }
    }
}

HRESULT CLSIDFromProgID(const OLECHAR* lpszProgID, CLSID* lpclsid)
{
    if (lpclsid == nullptr)
        return E_INVALIDARG;
    *lpclsid = GUID{};
    if (lpszProgID == nullptr || *lpszProgID == 0)
        return E_INVALIDARG;
    std::u16string wide;
    for (size_t i = 0; lpszProgID[i] != 0; ++i)
        wide += lpszProgID[i];
    std::string progId = utf16ToUtf8(wide);
    // A backslash would make the text a path to a deeper key instead of one ProgID; the CurVer
    // value below gets the same check.
    if (progId.find('\\') != std::string::npos)
        return CO_E_CLASSSTRING;
    std::string text;
    LONG rc = readClassesRootText(progId + "\\CLSID", u"", &text);
    if (rc != ERROR_SUCCESS) {
        // A version-independent ProgID names its current version; that one carries the id.
        std::string current;
        // For example, "Lib.Class" without a CLSID key but with CurVer "Lib.Class.1" is answered
        // from "Lib.Class.1\CLSID". If CurVer is missing too, the first error stands.
        const LONG curVer = readClassesRootText(progId + "\\CurVer", u"", &current);
        if (curVer == ERROR_SUCCESS && !current.empty() && current.find('\\') == std::string::npos)
            rc = readClassesRootText(current + "\\CLSID", u"", &text);
        else if (curVer == ERROR_BADDB || curVer == ERROR_ACCESS_DENIED)
            rc = curVer;
    }
    if (rc != ERROR_SUCCESS)
        return registryFailure(rc, CO_E_CLASSSTRING);
    return guidFromString(text, lpclsid) ? S_OK : CO_E_CLASSSTRING;
}
