#pragma once
// The tool's log client: the connection to the server's log manager (IKxLogManager of
// the class KxLogMgr), through which every class of MailboxExtract logs its lines at a
// level (0 method traces, 11 information, 17 errors), and the tool's own form of it,
// CFileLogClient, which also holds the operator's -log file. There is one client in the
// process, g_LogClient (OperatorOutput.h). Used from the program's one thread.

#include "Common/Src/KxComPtr.h"
#include "Common/Src/KxString.h"
#include "platform/olvane/KxLogMgr.h"

#include <cstdarg>
#include <cstdio>

// What the client's operations answer while no log manager is held.
constexpr HRESULT KX_E_LOGCLIENT_NOT_INITIALIZED = static_cast<HRESULT>(0x80042516);

constexpr LONG kLevelTrace = 0;
constexpr LONG kLevelInfo = 11;
constexpr LONG kLevelError = 17;

// The virtual operations stand in this order (Initialize both forms, Uninitialize, the
// event, trace and pass-through operations, IsLevelEnabled, WriteText, LogEx, Log), as
// the log client's interface has them. Unless said otherwise, an operation answers
// KX_E_LOGCLIENT_NOT_INITIALIZED while no log manager is held and otherwise the result of
// the log-manager call it makes. Lists of strings end at the first null; an empty
// component or source name is sent as an empty text.
class CLogClient
{
public:
    // Throws E_OUTOFMEMORY when the message-source name cannot be made.
    CLogClient();
    CLogClient(const CLogClient&) = delete;
    CLogClient& operator=(const CLogClient&) = delete;

    // Either name may be null. See the string form.
    virtual HRESULT Initialize(const OLECHAR* pszComponent, const OLECHAR* pszAppName, IUnknown* pHost);
    // Once: creates the log manager in process (without a host object) or takes it from
    // the host (the host itself, or else the host's sub-object "LogMgr"), initialises a
    // created one and registers the application name. S_OK at once when already
    // initialised; the creation's failure, or E_FAIL when the log manager's own
    // initialisation or the host fails. A failed registration is not returned; lines are
    // then sent under application id 0 and trace lines not at all.
    virtual HRESULT Initialize(const CKxString& strComponent, const CKxString& strAppName, IUnknown* pHost);
    // Releases the log manager (swallowing anything its release throws); S_OK.
    virtual HRESULT Uninitialize();

    // Events of the component: type 0, 1 or 2 (E_FAIL for any other type) with the
    // numbers a and b and the insertion strings (E_POINTER for a null variant).
    virtual HRESULT LogEvent(LONG lType, LONG lA, LONG lB, VARIANT* pvarStrings);
    virtual HRESULT LogEventText(LONG lType, LONG lA, LONG lB, const OLECHAR* pszText);
    // The number as its decimal text.
    virtual HRESULT LogEventNumber(LONG lType, LONG lA, LONG lB, LONG lNumber);
    virtual HRESULT LogEventTexts(LONG lType, LONG lA, LONG lB, const OLECHAR* psz1 = nullptr,
                                  const OLECHAR* psz2 = nullptr, const OLECHAR* psz3 = nullptr,
                                  const OLECHAR* psz4 = nullptr, const OLECHAR* psz5 = nullptr,
                                  const OLECHAR* psz6 = nullptr);
    virtual HRESULT LogEventType2(LONG lA, LONG lB, const OLECHAR* psz1 = nullptr, const OLECHAR* psz2 = nullptr,
                                  const OLECHAR* psz3 = nullptr, const OLECHAR* psz4 = nullptr,
                                  const OLECHAR* psz5 = nullptr);
    virtual HRESULT LogEventType1(LONG lA, LONG lB, const OLECHAR* psz1 = nullptr, const OLECHAR* psz2 = nullptr,
                                  const OLECHAR* psz3 = nullptr, const OLECHAR* psz4 = nullptr,
                                  const OLECHAR* psz5 = nullptr);
    virtual HRESULT LogEventType0(LONG lA, LONG lB, const OLECHAR* psz1 = nullptr, const OLECHAR* psz2 = nullptr,
                                  const OLECHAR* psz3 = nullptr, const OLECHAR* psz4 = nullptr,
                                  const OLECHAR* psz5 = nullptr);

    // Trace lines of the component at the level, with the calling thread's id and the
    // numbers a and c (-1 where not given). S_OK without sending anything when the
    // application is not registered or the log manager does not want the level.
    virtual HRESULT TraceTexts(LONG lLevel, LONG lA, const OLECHAR* psz1 = nullptr, const OLECHAR* psz2 = nullptr,
                               const OLECHAR* psz3 = nullptr, const OLECHAR* psz4 = nullptr,
                               const OLECHAR* psz5 = nullptr, const OLECHAR* psz6 = nullptr,
                               const OLECHAR* psz7 = nullptr);
    // E_POINTER for a null variant.
    virtual HRESULT Trace(LONG lLevel, LONG lA, VARIANT* pvarStrings, LONG lC);
    virtual HRESULT TraceText(LONG lLevel, LONG lA, const OLECHAR* pszText, LONG lC);
    // The number as its decimal text.
    virtual HRESULT TraceNumber(LONG lLevel, LONG lA, LONG lNumber, LONG lC);
    virtual HRESULT TraceTextsEx(LONG lLevel, LONG lA, LONG lC, const OLECHAR* psz1 = nullptr,
                                 const OLECHAR* psz2 = nullptr, const OLECHAR* psz3 = nullptr,
                                 const OLECHAR* psz4 = nullptr, const OLECHAR* psz5 = nullptr,
                                 const OLECHAR* psz6 = nullptr, const OLECHAR* psz7 = nullptr);

    // Events of a message source: the client's own ("KxRepMgr_MC") or the one given.
    virtual HRESULT LogMessageEvent(LONG lEventId, const OLECHAR* psz1 = nullptr, const OLECHAR* psz2 = nullptr,
                                    const OLECHAR* psz3 = nullptr, const OLECHAR* psz4 = nullptr,
                                    const OLECHAR* psz5 = nullptr, const OLECHAR* psz6 = nullptr,
                                    const OLECHAR* psz7 = nullptr, const OLECHAR* psz8 = nullptr,
                                    const OLECHAR* psz9 = nullptr, const OLECHAR* psz10 = nullptr);
    virtual HRESULT LogSourceEvent(LONG lEventId, const OLECHAR* pszSource, const OLECHAR* psz1 = nullptr,
                                   const OLECHAR* psz2 = nullptr, const OLECHAR* psz3 = nullptr,
                                   const OLECHAR* psz4 = nullptr, const OLECHAR* psz5 = nullptr,
                                   const OLECHAR* psz6 = nullptr, const OLECHAR* psz7 = nullptr,
                                   const OLECHAR* psz8 = nullptr, const OLECHAR* psz9 = nullptr,
                                   const OLECHAR* psz10 = nullptr);

    // The log manager's operations of the same names, the values passed on unchanged.
    virtual HRESULT Operation32(LONG l1);
    virtual HRESULT Operation31(LONG l1, LONG l2, LONG l3, LONG l4);
    virtual HRESULT Operation35(LONG l1, LONG l2, LONG l3, LONG l4);
    virtual HRESULT Operation36(LONG l1, LONG l2, LONG l3, LONG l4);
    virtual HRESULT Operation37(LONG l1);
    virtual HRESULT Operation29(LONG l1, LONG l2);
    virtual HRESULT Operation30(LONG l1, LONG l2);
    virtual HRESULT Operation44(LONG l1, LONG l2, LONG l3);
    virtual HRESULT Operation45(LONG l1);

    // Whether lines of the level are wanted; KX_E_LOGCLIENT_NOT_INITIALIZED without a log manager.
    virtual HRESULT IsLevelEnabled(LONG lLevel, LONG* pbEnabled);
    // Sends the text as it is.
    virtual HRESULT WriteText(LONG lLevel, const OLECHAR* pszText, LONG lExtra);
    // Formats (the wide printf conventions) into at most 1,024 characters, the rest cut,
    // and sends the line when the level is wanted. KX_E_LOGCLIENT_NOT_INITIALIZED without a
    // log manager (nothing sent); throws E_OUTOFMEMORY when the text cannot be made.
    virtual HRESULT LogEx(LONG lLevel, LONG lExtra, const OLECHAR* pszFormat, ...);
    virtual HRESULT Log(LONG lLevel, const OLECHAR* pszFormat, ...);

    // Uninitializes and lets the log manager go.
    virtual ~CLogClient();

protected:
    HRESULT LogV(LONG lLevel, LONG lExtra, const OLECHAR* pszFormat, va_list args);

    BOOL m_bInitialized = FALSE;
    BOOL m_bRegistered = FALSE;
    CKxComPtr<IKxLogManager> m_spLogMgr;
    CKxString m_strComponent;
    CKxString m_strMessageSource;
    LONG m_lAppId = 0;

private:
    HRESULT TakeLogMgrFromHost(IUnknown* pHost);
    // The event of the type with the strings, through the log manager's slot of that type.
    HRESULT SendEvent(LONG lType, LONG lA, LONG lB, const VARIANT& varStrings);
    // S_OK with *pbSend set when the trace line is to be sent; otherwise what to return.
    HRESULT TraceWanted(LONG lLevel, bool* pbSend);
    HRESULT SendTrace(LONG lLevel, LONG lA, LONG lC, const VARIANT& varStrings);
    HRESULT SendSourceEvent(CKxString& strSource, LONG lEventId, const VARIANT& varStrings);
};

// The tool's client: every level is wanted, and it keeps the operator's -log file.
class CFileLogClient : public CLogClient
{
public:
    CFileLogClient() = default;
    // Writes the closing line to the -log file and closes it.
    ~CFileLogClient() override;

    // Always S_OK with the flag set: the tool sends lines of every level.
    HRESULT IsLevelEnabled(LONG lLevel, LONG* pbEnabled) override;

    // Opens the file for appending (created with mode 0600) and writes its opening line;
    // an earlier -log file is closed and receives nothing more. False with errno set when
    // it does not open (the earlier file, if any, stays in use).
    bool OpenLogFile(const CKxString& strPath);
    bool HasLogFile() const { return m_pLogFile != nullptr; }
    // Writes the text to the -log file, each line break as CR LF; with bFlush the stream
    // is flushed. Nothing without a file.
    void WriteLogFile(const OLECHAR* pszText, bool bFlush);

private:
    FILE* m_pLogFile = nullptr;
};

// The conventional method traces at level 0 and the line of a failed call at level 17,
// through g_LogClient.
void TraceEntry(const OLECHAR* pszMethod);
// Logs "Method < %s > Exit Return:0x%08X " and returns hr.
HRESULT TraceExit(const OLECHAR* pszMethod, HRESULT hr);
// Logs "%s returned 0x%08x" with the call's text, and for a failure of the message store's
// own (storeFailureReason) a second line that says it in words.
void LogFailedCall(const OLECHAR* pszCall, HRESULT hr);
