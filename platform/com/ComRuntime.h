#pragma once
// The COM runtime of the suite: what the servers and their callers get from COM on
// Windows, for in-process classes only. There are no apartments and no proxies: an
// object is called on the caller's thread.
//
// CoCreateInstance finds an in-process class under HKCR\CLSID\{clsid}\InprocServer32 in
// the registry store and loads the shared library named by its default value, which must
// be an absolute path (nothing is searched). The library exports DllGetClassObject and
// DllCanUnloadNow (ComModule.h gives a server both, with DllRegisterServer and
// DllUnregisterServer). Classes that the server's own components register while they
// run (CoRegisterClassObject) are found first, in one table for the process. A class of
// a local server (a service of its own on Windows) is found under LocalServer32 when the
// caller allows CLSCTX_LOCAL_SERVER, and its library is loaded into the caller's
// process the same way.
//
// The runtime is one shared library (libvelkar_com.so), so a process has one runtime
// whatever number of server libraries it loads, each of which may call it too.

#include "platform/ole/Unknown.h"

#include <cstddef>

#define VELKAR_COM_API __attribute__((visibility("default")))

// The standard class-object interface, in vtable order.
class IClassFactory : public IUnknown
{
public:
    // A new object of the class, asked for riid. pUnkOuter must be null
    // (CLASS_E_NOAGGREGATION); *ppvObject is null on failure.
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    // TRUE keeps the server's library loaded until a matching FALSE.
    virtual HRESULT LockServer(BOOL fLock) = 0;

protected:
    ~IClassFactory() = default;
};

inline constexpr IID IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

using CLSCTX = DWORD;
constexpr CLSCTX CLSCTX_INPROC_SERVER = 0x1;
constexpr CLSCTX CLSCTX_INPROC_HANDLER = 0x2;
constexpr CLSCTX CLSCTX_LOCAL_SERVER = 0x4;
constexpr CLSCTX CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_MULTITHREADED = 0x0;

constexpr DWORD REGCLS_SINGLEUSE = 0;
constexpr DWORD REGCLS_MULTIPLEUSE = 1;

constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT REGDB_E_READREGDB = static_cast<HRESULT>(0x80040150);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);
constexpr LONG ERROR_MOD_NOT_FOUND = 126;
constexpr LONG ERROR_BAD_EXE_FORMAT = 193;

// Counts the calling thread's initialisations: S_OK for the first, S_FALSE for each
// later one. dwCoInit is accepted and not otherwise used.
VELKAR_COM_API HRESULT CoInitializeEx(void* pvReserved, DWORD dwCoInit);
// Undoes one CoInitializeEx of the calling thread; more calls than initialisations do
// nothing.
VELKAR_COM_API void CoUninitialize();

// The class object of rclsid, asked for riid. From the process's table of registered
// class objects when it holds rclsid, else from the class's registered library: with
// CLSCTX_INPROC_SERVER in dwClsContext the one under InprocServer32, then with
// CLSCTX_LOCAL_SERVER the one under LocalServer32. Failures: CO_E_NOTINITIALIZED on a thread without
// CoInitializeEx; REGDB_E_CLASSNOTREG for a class the registry does not know or that
// names no library; REGDB_E_READREGDB when the registry store cannot be read;
// HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) for a library that is not an absolute path or
// does not exist; HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT) for a file that is no
// loadable library; CO_E_ERRORINDLL for a library without DllGetClassObject; otherwise
// what DllGetClassObject answers.
VELKAR_COM_API HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pvReserved, REFIID riid, void** ppv);
// A new object: the class object's CreateInstance, with the same failures as
// CoGetClassObject. *ppv is null on failure.
VELKAR_COM_API HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                                        void** ppv);

// Enters a class object into the process's table (a reference is kept) until
// CoRevokeClassObject with *lpdwRegister. E_INVALIDARG for a class registered already.
VELKAR_COM_API HRESULT CoRegisterClassObject(REFCLSID rclsid, IUnknown* pUnk, DWORD dwClsContext, DWORD flags,
                                             DWORD* lpdwRegister);
// E_INVALIDARG for a cookie that is not in the table.
VELKAR_COM_API HRESULT CoRevokeClassObject(DWORD dwRegister);

// Unloads each loaded server library whose DllCanUnloadNow answers S_OK.
VELKAR_COM_API void CoFreeUnusedLibraries();

// The class id under HKCR\<ProgID>\CLSID; a version-independent ProgID is followed
// through its CurVer first. CO_E_CLASSSTRING for an unknown ProgID or a value that is
// no class id; REGDB_E_READREGDB when the store cannot be read.
VELKAR_COM_API HRESULT CLSIDFromProgID(const OLECHAR* lpszProgID, CLSID* lpclsid);

namespace platform {

// The number of server libraries the runtime holds loaded (for tests and diagnostics).
VELKAR_COM_API size_t loadedServerLibraries();

} // namespace platform
