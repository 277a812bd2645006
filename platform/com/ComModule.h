#pragma once
// What an in-process server library needs to be one: its lock count, a class factory
// for each of its classes, a reference-counted object base, and its four exported entry
// points (VELKAR_COM_SERVER). A server lists its classes once:
//
//   const platform::ComClassInfo kClasses[] = {{CLSID_..., "Lib.Class.1", "Lib.Class", "...", &kTypeLib,
//                                               &platform::createComObject<MyClass>}};
//   VELKAR_COM_SERVER(kClasses)
//
// The library is built with -fvisibility=hidden, so these entry points are all it
// exports. Everything in this header belongs to the library that includes it: each
// library keeps its own lock count.

#include "platform/com/ComRegistration.h"
#include "platform/com/ComRuntime.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace platform {

// The library's count of live objects, live class factories and LockServer(TRUE) locks;
// DllCanUnloadNow answers S_OK only at 0.
inline std::atomic<long> g_comModuleLocks{0};

inline void lockComModule()
{
    ++g_comModuleLocks;
}

inline void unlockComModule()
{
    --g_comModuleLocks;
}

// Reference counting for a server object implementing Interface (an IUnknown-derived
// abstract class): the count starts at 1 for the creator, and the object holds the
// library while it lives. The object answers QueryInterface through answers(riid).
template <class Interface> class ComObjectBase : public Interface
{
public:
    ComObjectBase() { lockComModule(); }
    virtual ~ComObjectBase() { unlockComModule(); }
    ComObjectBase(const ComObjectBase&) = delete;
    ComObjectBase& operator=(const ComObjectBase&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override
    {
        if (ppvObject == nullptr)
            return E_POINTER;
        *ppvObject = answers(riid);
        if (*ppvObject == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override
    {
        const ULONG left = --m_references;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    // The interface pointer for riid (no reference added), or null. IUnknown is answered
    // by every object.
    virtual void* answers(REFIID riid) { return riid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr; }

private:
    std::atomic<ULONG> m_references{1};
};

// ComClassInfo::create for a class T with a default constructor.
template <class T> HRESULT createComObject(REFIID riid, void** ppv)
{
    T* object = new (std::nothrow) T;
    if (object == nullptr)
        return E_OUTOFMEMORY;
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
}

class ComClassFactory : public ComObjectBase<IClassFactory>
{
public:
    explicit ComClassFactory(const ComClassInfo& info) : m_info(info) {}

    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override
    {
        if (ppvObject == nullptr)
            return E_POINTER;
        *ppvObject = nullptr;
        if (pUnkOuter != nullptr)
            return CLASS_E_NOAGGREGATION;
        try {
            return m_info.create(riid, ppvObject);
        } catch (...) {
            return E_OUTOFMEMORY; // nothing is thrown across the COM boundary
        }
    }
    HRESULT LockServer(BOOL fLock) override
    {
        if (fLock)
            lockComModule();
        else
            unlockComModule();
        return S_OK;
    }

protected:
    void* answers(REFIID riid) override
    {
        return riid == IID_IUnknown || riid == IID_IClassFactory ? static_cast<IClassFactory*>(this) : nullptr;
    }

private:
    const ComClassInfo& m_info;
};

template <size_t N>
HRESULT comModuleGetClassObject(const ComClassInfo (&classes)[N], REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    for (const ComClassInfo& info : classes) {
        if (info.clsid != rclsid)
            continue;
        auto* factory = new (std::nothrow) ComClassFactory(info);
        if (factory == nullptr)
            return E_OUTOFMEMORY;
        const HRESULT hr = factory->QueryInterface(riid, ppv);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

template <size_t N> HRESULT comModuleRegister(const ComClassInfo (&classes)[N], const void* inModule)
{
    const std::string path = modulePathOf(inModule);
    for (const ComClassInfo& info : classes) {
        const HRESULT hr = registerComClass(info, path);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

template <size_t N> HRESULT comModuleUnregister(const ComClassInfo (&classes)[N])
{
    HRESULT result = S_OK;
    for (const ComClassInfo& info : classes)
        if (FAILED(unregisterComClass(info)))
            result = SELFREG_E_CLASS;
    return result;
}

} // namespace platform

// The two exported entry points that hand out the class objects of a server library
// whose classes are the array `classes`; a library with a registration of its own
// writes DllRegisterServer and DllUnregisterServer itself.
#define VELKAR_COM_CLASS_OBJECTS(classes)                                                                              \
    extern "C" VELKAR_COM_API HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)                      \
    {                                                                                                                  \
        return platform::comModuleGetClassObject(classes, rclsid, riid, ppv);                                          \
    }                                                                                                                  \
    extern "C" VELKAR_COM_API HRESULT DllCanUnloadNow()                                                                \
    {                                                                                                                  \
        return platform::g_comModuleLocks.load() == 0 ? S_OK : S_FALSE;                                                \
    }

// The four exported entry points of a server library whose classes are the array
// `classes`.
#define VELKAR_COM_SERVER(classes)                                                                                     \
    VELKAR_COM_CLASS_OBJECTS(classes)                                                                                  \
    extern "C" VELKAR_COM_API HRESULT DllRegisterServer()                                                              \
    {                                                                                                                  \
        return platform::comModuleRegister(classes, reinterpret_cast<const void*>(&DllRegisterServer));                \
    }                                                                                                                  \
    extern "C" VELKAR_COM_API HRESULT DllUnregisterServer()                                                            \
    {                                                                                                                  \
        return platform::comModuleUnregister(classes);                                                                 \
    }
