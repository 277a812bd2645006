#pragma once
// The server's core-service manager (KxQmMgr) as the suite's own class of a local
// server: on Windows it runs in the core service's process; here its library
// KxQmMgr.so is registered under LocalServer32 and the COM runtime serves it in the
// caller's process. TeskBridge asks it for the state of the core service and for the
// data-object layer's manager, proving with an on-box cookie that it runs on this
// machine.
//
// FindQmComponentsEx opens the cookie jar named by its first argument, compares its
// first 16 bytes with the handshake value of the machine (KxOnBoxHandshake.h) and
// closes it; a cookie it cannot open or whose bytes differ is refused with
// E_ACCESSDENIED. For each name asked for it hands out one component: "Tesk" is a new
// data-object manager (KxTeskManager.KxTeskManager.1), any other name a null element.
// The name of the last cookie it was given is kept in the value "LastCookieName" of
// kKxQmMgrKey, for tests.
//
// Tests make it misbehave through DWORD switches under kKxQmMgrSwitchesKey: "CorventState"
// (the state it reports; 32, running, when unset), "StateFails" (an HRESULT for
// GetCorventState), "RefuseCookie" (non-zero: expects other bytes than the handshake),
// "FindFails" (an HRESULT that FindQmComponentsEx returns after its work), "FindLeavesEmpty"
// (non-zero: the result is left VT_EMPTY), "ResultNotAManager" (element 0 is an object
// that is no data-object manager) and "ResultNullElement" (element 0 is null).

#include "platform/ole/Unknown.h"
#include "platform/ole/Variant.h"
#include "platform/olvane/ReservedSlot.h"

inline constexpr CLSID CLSID_KxQmMgr{0x60EB7702, 0x6A7A, 0x11D1, {0x80, 0x29, 0x00, 0xC0, 0x4F, 0xAD, 0x61, 0x0B}};
inline constexpr IID IID_IKxQmMgr{0x1461F2E1, 0x6A76, 0x11D1, {0x80, 0x29, 0x00, 0xC0, 0x4F, 0xAD, 0x61, 0x0B}};

inline constexpr const char* kKxQmMgrKey = "Software\\Tavrel\\KxQmMgr";
inline constexpr const char* kKxQmMgrSwitchesKey = "Software\\Tavrel\\KxQmMgr\\Switches";

// The state of a running core service.
constexpr LONG KX_CORVENT_RUNNING = 32;

// The manager interface; the two members the suite calls sit at slots 10 and 11.
class IKxQmMgr : public IUnknown
{
public:
    KX_RESERVED_SLOT(3)
    KX_RESERVED_SLOT(4)
    KX_RESERVED_SLOT(5)
    KX_RESERVED_SLOT(6)
    KX_RESERVED_SLOT(7)
    KX_RESERVED_SLOT(8)
    KX_RESERVED_SLOT(9)
    // The core service's state into *plState (KX_CORVENT_RUNNING when it runs).
    virtual HRESULT GetCorventState(LONG* plState) = 0; // 10
    // pCookieName: VT_BSTR, the cookie jar's name; pReserved: VT_EMPTY; pNames:
    // VT_ARRAY|VT_BSTR of the components wanted; *pComponents receives VT_ARRAY|VT_UNKNOWN
    // with one element per name, in order. E_INVALIDARG for arguments of other types,
    // E_ACCESSDENIED for a refused cookie.
    virtual HRESULT FindQmComponentsEx(VARIANT* pCookieName, VARIANT* pReserved, VARIANT* pNames,
                                       VARIANT* pComponents) = 0; // 11

protected:
    ~IKxQmMgr() = default;
};
