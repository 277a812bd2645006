#pragma once
// The server's log manager (KxLogMgr.KxLogMgr.1) as the suite's own in-process COM
// class: the common library creates it by ProgID for every diagnostic and event it sends
// and calls it by name through IDispatch. Each call appends one line to the log file
// KxLogMgr.log in the machine folder.
//
// The same class answers the log manager's native interface IKxLogManager, through
// which a program registers itself under an application name and sends text lines at
// a level (MailboxExtract's log client).
//
// Tests make it fail on purpose through DWORD values of the key kKxLogMgrSwitchesKey
// under HKEY_LOCAL_MACHINE: "CreateFails" (an HRESULT: creating the object fails with
// it) and "WriteFails" (non-zero: every logging call raises a dispatch exception whose
// code is the value of "WriteFailCode", which may be 0; through IKxLogManager the call
// fails with that code, E_FAIL for 0). "MinimumLevel" (a level: lower levels are not
// wanted, as IKxLogManager::IsLevelEnabled answers) and "InitializeFails" (an HRESULT:
// IKxLogManager::Initialize fails with it).

#include "platform/olvane/ReservedSlot.h"
#include "platform/win/Bstr.h"
#include "platform/win/Unknown.h"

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
// suite calls are named; the others answer E_NOTIMPL.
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
    KX_RESERVED_SLOT(14)
    KX_RESERVED_SLOT(15)
    KX_RESERVED_SLOT(16)
    KX_RESERVED_SLOT(17)
    KX_RESERVED_SLOT(18)
    KX_RESERVED_SLOT(19)
    KX_RESERVED_SLOT(20)
    KX_RESERVED_SLOT(21)
    KX_RESERVED_SLOT(22)
    KX_RESERVED_SLOT(23)
    KX_RESERVED_SLOT(24)
    KX_RESERVED_SLOT(25)
    KX_RESERVED_SLOT(26)
    // One text line of the application at the level: a "Text" record of the log with the
    // application's name (its id when it registered none here), the level, extra and text.
    virtual HRESULT WriteText(LONG lAppId, LONG lLevel, BSTR bstrText, LONG lExtra) = 0; // 27
    // Prepares the object; called once, right after it is created.
    virtual HRESULT Initialize() = 0; // 28

protected:
    ~IKxLogManager() = default;
};
