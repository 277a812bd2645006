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

class CLogClient
{
public:
    // Throws E_OUTOFMEMORY when the message-source name cannot be made.
    CLogClient();
    // Uninitializes and lets the log manager go.
    virtual ~CLogClient();
    CLogClient(const CLogClient&) = delete;
    CLogClient& operator=(const CLogClient&) = delete;

    // Either name may be null. See the string form.
    virtual HRESULT Initialize(const OLECHAR* pszComponent, const OLECHAR* pszAppName, IUnknown* pHost);
    // Once: creates the log manager in process (without a host object) or asks the host for
    // it, initialises it and registers the application name. S_OK at once when already
    // initialised; the creation's failure, or E_FAIL when the log manager's own
    // initialisation or the host fails. A failed registration is not returned; lines are
    // then sent under application id 0.
    virtual HRESULT Initialize(const CKxString& strComponent, const CKxString& strAppName, IUnknown* pHost);
    // Releases the log manager (swallowing anything its release throws); S_OK.
    virtual HRESULT Uninitialize();
    // Whether lines of the level are wanted; KX_E_LOGCLIENT_NOT_INITIALIZED without a log manager.
    virtual HRESULT IsLevelEnabled(LONG lLevel, LONG* pbEnabled);
    // Sends the text as it is.
    virtual HRESULT WriteText(LONG lLevel, const OLECHAR* pszText, LONG lExtra);
    // Formats (the wide printf conventions) into at most 1,024 characters, the rest cut,
    // and sends the line when the level is wanted. KX_E_LOGCLIENT_NOT_INITIALIZED without a
    // log manager (nothing sent); throws E_OUTOFMEMORY when the text cannot be made.
    virtual HRESULT LogEx(LONG lLevel, LONG lExtra, const OLECHAR* pszFormat, ...);
    virtual HRESULT Log(LONG lLevel, const OLECHAR* pszFormat, ...);

protected:
    HRESULT LogV(LONG lLevel, LONG lExtra, const OLECHAR* pszFormat, va_list args);

    BOOL m_bInitialized = FALSE;
    BOOL m_bRegistered = FALSE;
    CKxComPtr<IKxLogManager> m_spLogMgr;
    CKxString m_strComponent;
    CKxString m_strMessageSource;
    LONG m_lAppId = 0;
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
// Logs "%s returned 0x%08x" with the call's text.
void LogFailedCall(const OLECHAR* pszCall, HRESULT hr);
