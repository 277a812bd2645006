#pragma once
// The server's log manager (KxLogMgr.KxLogMgr.1) as the suite's own in-process COM
// class: the common library creates it by ProgID for every diagnostic and event it sends
// and calls it by name through IDispatch. Each call appends one line to the log file
// KxLogMgr.log in the machine folder.
//
// The same class answers the log manager's native interface IKxLogManager, through
// which a program registers itself under an application name and sends text lines,
// trace lines and events (MailboxExtract's log client).
//
// Tests make it fail on purpose through DWORD values of the key kKxLogMgrSwitchesKey
// under HKEY_LOCAL_MACHINE: "CreateFails" (an HRESULT: creating the object fails with
// it) and "WriteFails" (non-zero: every logging call raises a dispatch exception whose
// code is the value of "WriteFailCode", which may be 0; through IKxLogManager the call
// fails with that code, E_FAIL for 0). "MinimumLevel" (a level: lower levels are not
// wanted, as IKxLogManager::IsLevelEnabled answers), "InitializeFails" (an HRESULT:
// IKxLogManager::Initialize fails with it) and "RegisterFails" (an HRESULT:
// IKxLogManager::RegisterApplication fails with it and gives no id).

#include "platform/ole/Bstr.h"
#include "platform/ole/Unknown.h"
#include "platform/ole/Variant.h"
#include "platform/olvane/ReservedSlot.h"

// The class and its dual interface.
inline constexpr CLSID CLSID_KxLogMgr{0x9EB37628, 0x02BB, 0x11D1, {0x91, 0x94, 0x00, 0xC0, 0x4F, 0xB6, 0x30, 0x9A}};
inline constexpr IID IID_IKxLogMgrDispatch{
    0x3F6A2D10, 0x5C1E, 0x4B7A, {0x8E, 0x21, 0x6D, 0x0B, 0x77, 0x31, 0x40, 0x01}};
inline constexpr GUID LIBID_KxLogMgrLib{0x3F6A2D10, 0x5C1E, 0x4B7A, {0x8E, 0x21, 0x6D, 0x0B, 0x77, 0x31, 0x40, 0x02}};

inline constexpr const char* kKxLogMgrProgId = "KxLogMgr.KxLogMgr.1";
inline constexpr const char* kKxLogMgrLogFile = "KxLogMgr.log";
inline constexpr const char* kKxLogMgrSwitchesKey = "Software\\Tavrel\\KxLogMgr\\Switches";

constexpr DISPID DISPID_KxWriteSimpleDiagnostic = 1;
constexpr DISPID DISPID_KxLogInfoEvent = 2;
constexpr DISPID DISPID_KxLogWarningEvent = 3;
constexpr DISPID DISPID_KxLogErrorEvent = 4;

// The methods, reachable through the vtable and by name through IDispatch (the names
// are the method names without "Kx": "WriteSimpleDiagnostic", "LogInfoEvent", ...). Each
// returns S_OK once its line is in the log, or the failure of the write.
class IKxLogMgrDispatch : public IDispatch
{
public:
    // One diagnostic line: the three numbers as given (callers send -1) and the text.
    virtual HRESULT WriteSimpleDiagnostic(LONG lLevel, LONG lAppId, BSTR bstrText, LONG lExtra) = 0;
    // One event of the given source, category and id with its insertion strings
    // (strings: a VT_ARRAY|VT_BSTR variant, or VT_EMPTY for none; E_INVALIDARG otherwise).
    virtual HRESULT LogInfoEvent(BSTR bstrSource, LONG lCategory, LONG lEventId, VARIANT* pStrings) = 0;
    virtual HRESULT LogWarningEvent(BSTR bstrSource, LONG lCategory, LONG lEventId, VARIANT* pStrings) = 0;
    virtual HRESULT LogErrorEvent(BSTR bstrSource, LONG lCategory, LONG lEventId, VARIANT* pStrings) = 0;

protected:
    ~IKxLogMgrDispatch() = default;
};

inline constexpr IID IID_IKxLogManager{0x61CC2064, 0x0CDB, 0x11D1, {0x91, 0x95, 0x00, 0xC0, 0x4F, 0xB6, 0x30, 0x9A}};

// The native interface, by slot (the three of IUnknown come first). Only the members the
// suite calls are named; the others answer E_NOTIMPL. Insertion strings are a
// VT_ARRAY|VT_BSTR variant (VT_EMPTY: none), passed by value and still the caller's;
// any other variant is refused with E_INVALIDARG.
class IKxLogManager : public IUnknown
{
public:
    KX_RESERVED_SLOT(3)
    KX_RESERVED_SLOT(4)
    KX_RESERVED_SLOT(5)
    KX_RESERVED_SLOT(6)
    KX_RESERVED_SLOT(7)
    KX_RESERVED_SLOT(8)
    // *pbEnabled non-zero when lines of the level are wanted for the application.
    virtual HRESULT IsLevelEnabled(LONG lAppId, LONG lLevel, LONG* pbEnabled) = 0; // 9
    KX_RESERVED_SLOT(10)
    KX_RESERVED_SLOT(11)
    KX_RESERVED_SLOT(12)
    // Registers an application under its name (null or empty: an unnamed one) and gives
    // the id that its text lines carry; each registration gets a new id.
    virtual HRESULT RegisterApplication(BSTR bstrAppName, LONG* plAppId) = 0; // 13
    // One event of a component, of type 0, 1 or 2 by slot, with two numbers and its
    // insertion strings.
    virtual HRESULT LogEventType0(BSTR bstrComponent, LONG lA, LONG lB, VARIANT varStrings) = 0; // 14
    virtual HRESULT LogEventType1(BSTR bstrComponent, LONG lA, LONG lB, VARIANT varStrings) = 0; // 15
    virtual HRESULT LogEventType2(BSTR bstrComponent, LONG lA, LONG lB, VARIANT varStrings) = 0; // 16
    KX_RESERVED_SLOT(17)
    KX_RESERVED_SLOT(18)
    KX_RESERVED_SLOT(19)
    KX_RESERVED_SLOT(20)
    // One event of a message source (a message file's source name) with its id.
    virtual HRESULT LogSourceEvent(BSTR bstrSource, LONG lEventId, VARIANT varStrings) = 0; // 21
    KX_RESERVED_SLOT(22)
    KX_RESERVED_SLOT(23)
    KX_RESERVED_SLOT(24)
    // One trace line of a component of the application at the level, sent from the
    // thread given.
    virtual HRESULT WriteTrace(LONG lThreadId, LONG lC, BSTR bstrComponent, LONG lAppId, LONG lLevel, LONG lA,
                               VARIANT varStrings) = 0; // 25
    KX_RESERVED_SLOT(26)
    // One text line of the application at the level: a "Text" record of the log with the
    // application's name (its id when it registered none here), the level, extra and text.
    virtual HRESULT WriteText(LONG lAppId, LONG lLevel, BSTR bstrText, LONG lExtra) = 0; // 27
    // Prepares the object; called once, right after it is created.
    virtual HRESULT Initialize() = 0; // 28
    // Operations that clients pass their callers' values on to unchanged; each records
    // its slot and values.
    virtual HRESULT Operation29(LONG l1, LONG l2) = 0;                   // 29
    virtual HRESULT Operation30(LONG l1, LONG l2) = 0;                   // 30
    virtual HRESULT Operation31(LONG l1, LONG l2, LONG l3, LONG l4) = 0; // 31
    virtual HRESULT Operation32(LONG l1) = 0;                            // 32
    KX_RESERVED_SLOT(33)
    KX_RESERVED_SLOT(34)
    virtual HRESULT Operation35(LONG l1, LONG l2, LONG l3, LONG l4) = 0; // 35
    virtual HRESULT Operation36(LONG l1, LONG l2, LONG l3, LONG l4) = 0; // 36
    virtual HRESULT Operation37(LONG l1) = 0;                            // 37
    KX_RESERVED_SLOT(38)
    KX_RESERVED_SLOT(39)
    KX_RESERVED_SLOT(40)
    KX_RESERVED_SLOT(41)
    KX_RESERVED_SLOT(42)
    KX_RESERVED_SLOT(43)
    virtual HRESULT Operation44(LONG l1, LONG l2, LONG l3) = 0; // 44
    virtual HRESULT Operation45(LONG l1) = 0;                   // 45

protected:
    ~IKxLogManager() = default;
};

// The interface of a host object that holds named sub-objects; a client that is given
// the host finds the log manager as its sub-object "LogMgr".
inline constexpr IID IID_IKxObjectHost{0x26CA7AFE, 0x0E00, 0x11D1, {0xA6, 0xE1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};

class IKxObjectHost : public IUnknown
{
public:
    KX_RESERVED_SLOT(3)
    KX_RESERVED_SLOT(4)
    KX_RESERVED_SLOT(5)
    KX_RESERVED_SLOT(6)
    // The sub-object of that name, with a reference for the caller; a failure code and
    // null when there is none.
    virtual HRESULT GetSubObject(const OLECHAR* pszName, IUnknown** ppSubObject) = 0; // 7

protected:
    ~IKxObjectHost() = default;
};
