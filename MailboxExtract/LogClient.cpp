/*
 * Sends events, trace lines and formatted text to a log manager object and keeps a separate text
 * file for the operator. Initialize obtains the manager, sets m_bInitialized and registers the
 * application; the sending operations test that flag before they touch m_spLogMgr. Strings are
 * gathered into a VARIANT list and go out through SendEvent, SendTrace or SendSourceEvent, while
 * Log and LogEx meet in LogV, which formats the line. CFileLogClient changes LogV's level test
 * through its IsLevelEnabled and owns the file stream.
 */
#include "MailboxExtract/LogClient.h"

#include "Common/Src/KxBstrList.h"
#include "MailboxExtract/OperatorOutput.h"
#include "platform/com/ComRuntime.h"
#include "platform/fs/Env.h"
#include "platform/fs/StdioStream.h"
#include "platform/olvane/KxTesk.h"
#include "platform/text/Cp1252.h"
#include "platform/text/WideFormat.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Counts UTF-16 units without the terminator, so a buffer for a line needs one more.
constexpr size_t kMaxLineChars = 1024;

// The time of day as hh:mm:ss (24-hour, local time).
std::u16string timeOfDay()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // "23:59:59" takes 8 characters and the terminator, so 16 bytes are enough.
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return platform::utf8ToUtf16(text);
}

} // namespace

CLogClient::CLogClient() : m_strMessageSource(u"KxRepMgr_MC") {}

CLogClient::~CLogClient()
{
    // Named with its class because virtual dispatch in a destructor stops at this class anyway: an
    // override in a derived class would not be run.
    CLogClient::Uninitialize();
}

HRESULT CLogClient::Initialize(const OLECHAR* pszComponent, const OLECHAR* pszAppName, IUnknown* pHost)
{
    return Initialize(CKxString(pszComponent), CKxString(pszAppName), pHost);
}

HRESULT CLogClient::Initialize(const CKxString& strComponent, const CKxString& strAppName, IUnknown* pHost)
{
    // A second call changes nothing, even when it names another component or host; Uninitialize
    // has to come first.
    if (m_bInitialized)
        return S_OK;
    if (!strComponent.IsEmpty())
        m_strComponent = strComponent;
    else
        m_strComponent.Empty();

    HRESULT hr = S_OK;
    // An attempt that failed after the manager was created leaves it here with m_bInitialized
    // still FALSE, so it is let go before the pointer is filled again.
    m_spLogMgr.Release();
    if (pHost == nullptr) {
        hr = CoCreateInstance(CLSID_KxLogMgr, nullptr, CLSCTX_INPROC_SERVER, IID_IKxLogManager,
                              reinterpret_cast<void**>(&m_spLogMgr));
        if (FAILED(hr))
            return hr;
        hr = m_spLogMgr->Initialize();
        if (FAILED(hr))
            return E_FAIL;
    } else {
        hr = TakeLogMgrFromHost(pHost);
        if (FAILED(hr))
            return E_FAIL;
    }
    // Set before the registration, so that a failed registration still leaves a client that can
    // send events and text. Only the trace operations also ask for m_bRegistered.
    m_bInitialized = TRUE;

    CKxString strName(strAppName);
    if (SUCCEEDED(m_spLogMgr->RegisterApplication(strName.GetBstr(), &m_lAppId)))
        m_bRegistered = TRUE;
    // Still the result of obtaining the manager; the registration's result shows only in
    // m_bRegistered.
    return hr;
}

// The host itself, or else its sub-object "LogMgr"; the result of the last query.
HRESULT CLogClient::TakeLogMgrFromHost(IUnknown* pHost)
{
    HRESULT hr = pHost->QueryInterface(IID_IKxLogManager, reinterpret_cast<void**>(&m_spLogMgr));
    if (SUCCEEDED(hr))
        return hr;
    CKxComPtr<IKxObjectHost> spObjectHost;
    hr = pHost->QueryInterface(IID_IKxObjectHost, reinterpret_cast<void**>(&spObjectHost));
    if (FAILED(hr))
        return hr;
    CKxComPtr<IUnknown> spSubObject;
    hr = spObjectHost->GetSubObject(u"LogMgr", &spSubObject);
    if (FAILED(hr))
        return hr;
    // The host may report success and yet hand out no object, which has to be caught before the
    // query below.
    if (!spSubObject)
        return E_FAIL;
    return spSubObject->QueryInterface(IID_IKxLogManager, reinterpret_cast<void**>(&m_spLogMgr));
}

HRESULT CLogClient::Uninitialize()
{
    try {
        m_spLogMgr.Release();
    } catch (...) {
        // Releasing the log manager may fail at process end; nothing is left to tell.
    }
    // Reached also when the release throws, so later operations answer
    // KX_E_LOGCLIENT_NOT_INITIALIZED and do not use the pointer.
    m_bInitialized = FALSE;
    return S_OK;
}

HRESULT CLogClient::LogEvent(LONG lType, LONG lA, LONG lB, VARIANT* pvarStrings)
{
    // This test comes before the one for null: an uninitialised client answers
    // KX_E_LOGCLIENT_NOT_INITIALIZED even for a null variant.
    if (!m_bInitialized)
        return KX_E_LOGCLIENT_NOT_INITIALIZED;
    if (pvarStrings == nullptr)
        return E_POINTER;
    return SendEvent(lType, lA, lB, *pvarStrings);
}

HRESULT CLogClient::LogEventText(LONG lType, LONG lA, LONG lB, const OLECHAR* pszText)
{
    return LogEventTexts(lType, lA, lB, pszText);
}

HRESULT CLogClient::LogEventNumber(LONG lType, LONG lA, LONG lB, LONG lNumber)
{
    CKxString strNumber;
    strNumber.Format(u"%d", lNumber);
    return LogEventTexts(lType, lA, lB, strNumber);
}

HRESULT CLogClient::LogEventTexts(LONG lType, LONG lA, LONG lB, const OLECHAR* psz1, const OLECHAR* psz2,
                                  const OLECHAR* psz3, const OLECHAR* psz4, const OLECHAR* psz5, const OLECHAR* psz6)
{
    if (!m_bInitialized)
        return KX_E_LOGCLIENT_NOT_INITIALIZED;
    // The closing nullptr ends the list when all six texts are given. An earlier null ends it
    // sooner: "a", null, "c" sends only "a".
    CKxBstrList list(psz1, psz2, psz3, psz4, psz5, psz6, nullptr);
    return SendEvent(lType, lA, lB, *list.GetVariant());
}

HRESULT CLogClient::LogEventType2(LONG lA, LONG lB, const OLECHAR* psz1, const OLECHAR* psz2, const OLECHAR* psz3,
                                  const OLECHAR* psz4, const OLECHAR* psz5)
{
    // The class name in the call bypasses virtual dispatch, so an override of LogEventTexts does
    // not affect the three fixed-type forms.
    return CLogClient::LogEventTexts(2, lA, lB, psz1, psz2, psz3, psz4, psz5);
}

HRESULT CLogClient::LogEventType1(LONG lA, LONG lB, const OLECHAR* psz1, const OLECHAR* psz2, const OLECHAR* psz3,
                                  const OLECHAR* psz4, const OLECHAR* psz5)
{
    return CLogClient::LogEventTexts(1, lA, lB, psz1, psz2, psz3, psz4, psz5);
}

HRESULT CLogClient::LogEventType0(LONG lA, LONG lB, const OLECHAR* psz1, const OLECHAR* psz2, const OLECHAR* psz3,
                                  const OLECHAR* psz4, const OLECHAR* psz5)
{
    return CLogClient::LogEventTexts(0, lA, lB, psz1, psz2, psz3, psz4, psz5);
}

// Callers have already tested m_bInitialized, since m_spLogMgr is used here without a check. A
// type such as 3 gives E_FAIL and reaches no log manager.
HRESULT CLogClient::SendEvent(LONG lType, LONG lA, LONG lB, const VARIANT& varStrings)
{
    switch (lType) {
    case 0:
        return m_spLogMgr->LogEventType0(m_strComponent.GetBstr(), lA, lB, varStrings);
    case 1:
        return m_spLogMgr->LogEventType1(m_strComponent.GetBstr(), lA, lB, varStrings);
    case 2:
        return m_spLogMgr->LogEventType2(m_strComponent.GetBstr(), lA, lB, varStrings);
    default:
        return E_FAIL;
    }
}

HRESULT CLogClient::TraceTexts(LONG lLevel, LONG lA, const OLECHAR* psz1, const OLECHAR* psz2, const OLECHAR* psz3,
                               const OLECHAR* psz4, const OLECHAR* psz5, const OLECHAR* psz6, const OLECHAR* psz7)
{
    return TraceTextsEx(lLevel, lA, -1, psz1, psz2, psz3, psz4, psz5, psz6, psz7);
}

HRESULT CLogClient::Trace(LONG lLevel, LONG lA, VARIANT* pvarStrings, LONG lC)
{
    bool bSend = false;
    const HRESULT hr = TraceWanted(lLevel, &bSend);
    // hr is S_OK when the line is merely unwanted. A null variant is therefore reported only for a
    // line that would be sent; otherwise it passes unnoticed.
    if (!bSend)
        return hr;
    if (pvarStrings == nullptr)
        return E_POINTER;
    return SendTrace(lLevel, lA, lC, *pvarStrings);
}

HRESULT CLogClient::TraceText(LONG lLevel, LONG lA, const OLECHAR* pszText, LONG lC)
{
    return TraceTextsEx(lLevel, lA, lC, pszText);
}

HRESULT CLogClient::TraceNumber(LONG lLevel, LONG lA, LONG lNumber, LONG lC)
{
    // Asked before the number is formatted, to spare that work for an unwanted line. TraceTextsEx
    // asks again, so a wanted number costs two level queries.
    bool bSend = false;
    const HRESULT hr = TraceWanted(lLevel, &bSend);
    if (!bSend)
        return hr;
    CKxString strNumber;
    strNumber.Format(u"%d", lNumber);
    return TraceTextsEx(lLevel, lA, lC, strNumber);
}

HRESULT CLogClient::TraceTextsEx(LONG lLevel, LONG lA, LONG lC, const OLECHAR* psz1, const OLECHAR* psz2,
                                 const OLECHAR* psz3, const OLECHAR* psz4, const OLECHAR* psz5, const OLECHAR* psz6,
                                 const OLECHAR* psz7)
{
    bool bSend = false;
    const HRESULT hr = TraceWanted(lLevel, &bSend);
    // Leaving here keeps an unwanted trace line from building the string list at all.
    if (!bSend)
        return hr;
    CKxBstrList list(psz1, psz2, psz3, psz4, psz5, psz6, psz7, nullptr);
    return SendTrace(lLevel, lA, lC, *list.GetVariant());
}

// Asks the log manager itself, whatever the client's own IsLevelEnabled answers.
HRESULT CLogClient::TraceWanted(LONG lLevel, bool* pbSend)
{
    *pbSend = false;
    // The three tests run from cheapest to dearest, and only the last calls the log manager.
    // Because that call does not go through the virtual IsLevelEnabled, CFileLogClient's answer
    // has no effect here: with level 11 switched off in the manager, TraceText at 11 sends nothing
    // while Log at 11 still hands its line over.
    if (!m_bInitialized)
        return KX_E_LOGCLIENT_NOT_INITIALIZED;
    if (!m_bRegistered)
        return S_OK;
    LONG bEnabled = 0;
    const HRESULT hr = m_spLogMgr->IsLevelEnabled(m_lAppId, lLevel, &bEnabled);
    // *pbSend is still false here, so callers return this failure and send nothing.
    if (FAILED(hr))
        return hr;
    *pbSend = bEnabled != 0;
    return S_OK;
}

HRESULT CLogClient::SendTrace(LONG lLevel, LONG lA, LONG lC, const VARIANT& varStrings)
{
    // gettid gives the kernel's thread id, not the pthread_t value. The manager takes lC second
    // and lA after the level, unlike the order of this method's own parameters, and all of them
    // but the strings are plain integers, so a swap would compile unnoticed.
    return m_spLogMgr->WriteTrace(static_cast<LONG>(gettid()), lC, m_strComponent.GetBstr(), m_lAppId, lLevel, lA,
                                  varStrings);
}

HRESULT CLogClient::LogMessageEvent(LONG lEventId, const OLECHAR* psz1, const OLECHAR* psz2, const OLECHAR* psz3,
                                    const OLECHAR* psz4, const OLECHAR* psz5, const OLECHAR* psz6, const OLECHAR* psz7,
                                    const OLECHAR* psz8, const OLECHAR* psz9, const OLECHAR* psz10)
{
    if (!m_bInitialized)
        return KX_E_LOGCLIENT_NOT_INITIALIZED;
    CKxBstrList list(psz1, psz2, psz3, psz4, psz5, psz6, psz7, psz8, psz9, psz10, nullptr);
    // Uses the source name set in the constructor; LogSourceEvent differs only in taking the name
    // from its caller.
    return SendSourceEvent(m_strMessageSource, lEventId, *list.GetVariant());
}

HRESULT CLogClient::LogSourceEvent(LONG lEventId, const OLECHAR* pszSource, const OLECHAR* psz1, const OLECHAR* psz2,
                                   const OLECHAR* psz3, const OLECHAR* psz4, const OLECHAR* psz5, const OLECHAR* psz6,
                                   const OLECHAR* psz7, const OLECHAR* psz8, const OLECHAR* psz9, const OLECHAR* psz10)
{
    if (!m_bInitialized)
        return KX_E_LOGCLIENT_NOT_INITIALIZED;
    // Holds the name for the length of the call, as SendSourceEvent needs a string object it can
    // take a BSTR from.
    CKxString strSource(pszSource);
    CKxBstrList list(psz1, psz2, psz3, psz4, psz5, psz6, psz7, psz8, psz9, psz10, nullptr);
    return SendSourceEvent(strSource, lEventId, *list.GetVariant());
}

HRESULT CLogClient::SendSourceEvent(CKxString& strSource, LONG lEventId, const VARIANT& varStrings)
{
    return m_spLogMgr->LogSourceEvent(strSource.GetBstr(), lEventId, varStrings);
}

HRESULT CLogClient::Operation32(LONG l1)
{
    // The same guard stands in all the pass-through operations: without a held manager the call is
    // answered here and m_spLogMgr is not dereferenced.
    return m_bInitialized ? m_spLogMgr->Operation32(l1) : KX_E_LOGCLIENT_NOT_INITIALIZED;
}

HRESULT CLogClient::Operation31(LONG l1, LONG l2, LONG l3, LONG l4)
{
    return m_bInitialized ? m_spLogMgr->Operation31(l1, l2, l3, l4) : KX_E_LOGCLIENT_NOT_INITIALIZED;
}

HRESULT CLogClient::Operation35(LONG l1, LONG l2, LONG l3, LONG l4)
{
    return m_bInitialized ? m_spLogMgr->Operation35(l1, l2, l3, l4) : KX_E_LOGCLIENT_NOT_INITIALIZED;
}

HRESULT CLogClient::Operation36(LONG l1, LONG l2, LONG l3, LONG l4)
{
    return m_bInitialized ? m_spLogMgr->Operation36(l1, l2, l3, l4) : KX_E_LOGCLIENT_NOT_INITIALIZED;
}

HRESULT CLogClient::Operation37(LONG l1)
{
    return m_bInitialized ? m_spLogMgr->Operation37(l1) : KX_E_LOGCLIENT_NOT_INITIALIZED;
}

HRESULT CLogClient::Operation29(LONG l1, LONG l2)
{
    return m_bInitialized ? m_spLogMgr->Operation29(l1, l2) : KX_E_LOGCLIENT_NOT_INITIALIZED;
}

HRESULT CLogClient::Operation30(LONG l1, LONG l2)
{
    return m_bInitialized ? m_spLogMgr->Operation30(l1, l2) : KX_E_LOGCLIENT_NOT_INITIALIZED;
}

HRESULT CLogClient::Operation44(LONG l1, LONG l2, LONG l3)
{
    return m_bInitialized ? m_spLogMgr->Operation44(l1, l2, l3) : KX_E_LOGCLIENT_NOT_INITIALIZED;
}

HRESULT CLogClient::Operation45(LONG l1)
{
    return m_bInitialized ? m_spLogMgr->Operation45(l1) : KX_E_LOGCLIENT_NOT_INITIALIZED;
}

HRESULT CLogClient::IsLevelEnabled(LONG lLevel, LONG* pbEnabled)
{
    if (!m_bInitialized)
        return KX_E_LOGCLIENT_NOT_INITIALIZED;
    // Unlike TraceWanted, this does not look at m_bRegistered: an unregistered client asks with
    // whatever m_lAppId holds, 0 at the start.
    return m_spLogMgr->IsLevelEnabled(m_lAppId, lLevel, pbEnabled);
}

HRESULT CLogClient::WriteText(LONG lLevel, const OLECHAR* pszText, LONG lExtra)
{
    if (!m_bInitialized)
        return KX_E_LOGCLIENT_NOT_INITIALIZED;
    CKxString strText(pszText);
    // No level test is made here, in contrast to LogV: the text is handed over at any level and
    // the manager decides what becomes of it.
    return m_spLogMgr->WriteText(m_lAppId, lLevel, strText.GetBstr(), lExtra);
}

HRESULT CLogClient::LogEx(LONG lLevel, LONG lExtra, const OLECHAR* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    // LogV takes the arguments as a va_list, which lets both variadic forms share it; Log passes
    // -1 where this form passes lExtra.
    const HRESULT hr = LogV(lLevel, lExtra, pszFormat, args);
    va_end(args);
    return hr;
}

HRESULT CLogClient::Log(LONG lLevel, const OLECHAR* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    const HRESULT hr = LogV(lLevel, -1, pszFormat, args);
    va_end(args);
    return hr;
}

HRESULT CLogClient::LogV(LONG lLevel, LONG lExtra, const OLECHAR* pszFormat, va_list args)
{
    if (!m_bInitialized)
        return KX_E_LOGCLIENT_NOT_INITIALIZED;
    LONG bEnabled = 0;
    // A virtual call, and the point where the two clients differ: CLogClient asks the manager,
    // CFileLogClient answers 1 for every level. An unwanted level returns S_OK with nothing
    // formatted.
    HRESULT hr = IsLevelEnabled(lLevel, &bEnabled);
    if (FAILED(hr) || bEnabled == 0)
        return hr;
    // 1,025 units, the last for the terminator: a line of 1,500 characters is cut to its first
    // 1,024. A null format is taken as an empty text.
    char16_t buffer[kMaxLineChars + 1] = {};
    platform::vformatWide(buffer, kMaxLineChars + 1, pszFormat != nullptr ? pszFormat : u"", args);
    BSTR bstrText = SysAllocString(buffer);
    if (bstrText == nullptr)
        throw E_OUTOFMEMORY;
    hr = m_spLogMgr->WriteText(m_lAppId, lLevel, bstrText, lExtra);
    // The BSTR is an input argument, so it stays the caller's and is freed here whether or not
    // WriteText succeeded.
    SysFreeString(bstrText);
    return hr;
}

CFileLogClient::~CFileLogClient()
{
    if (m_pLogFile != nullptr) {
        // Has to come before fclose, which also writes out what is still buffered. The base
        // destructor, which releases the log manager, runs after this one.
        WriteLogFile((u"LogFile closed at " + timeOfDay() + u" \n").c_str(), false);
        std::fclose(m_pLogFile);
        m_pLogFile = nullptr;
    }
}

HRESULT CFileLogClient::IsLevelEnabled(LONG, LONG* pbEnabled)
{
    // Answers without looking at m_bInitialized; LogV makes that test itself before it asks.
    if (pbEnabled != nullptr)
        *pbEnabled = 1;
    return S_OK;
}

bool CFileLogClient::OpenLogFile(const CKxString& strPath)
{
    const std::string path = platform::utf16ToUtf8(strPath.GetText());
    // O_APPEND puts each write at the file's current end, so earlier runs are kept, and O_CLOEXEC
    // keeps the descriptor from programs started with exec. The mode counts only when the file is
    // created; an existing one keeps its permissions.
    const int fd = platform::fs::env().openForWriting(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    FILE* file = platform::fs::streamOnDescriptor(fd, "a");
    if (file == nullptr) {
        // Saved because close may change errno, which the caller reports. The descriptor is still
        // owned here when no stream was made on it, so it has to be closed by hand.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        errno = error;
        return false;
    }
    // Replaced only once the new stream exists, so a failed open leaves the earlier file in use.
    // The earlier file is closed without a "LogFile closed" line, which only the destructor
    // writes.
    if (m_pLogFile != nullptr)
        std::fclose(m_pLogFile);
    m_pLogFile = file;
    WriteLogFile((u"\n\nLogFile Started at " + timeOfDay() + u" \n").c_str(), false);
    return true;
}

void CFileLogClient::WriteLogFile(const OLECHAR* pszText, bool bFlush)
{
    if (m_pLogFile == nullptr || pszText == nullptr)
        return;
    std::string text;
    // The line break test works on UTF-8 bytes, which is sound because the bytes of a multi-byte
    // character are all 0x80 or above. "a\nb" becomes "a\r\nb"; callers pass bare line feeds,
    // since an existing "\r\n" would gain a second carriage return.
    for (const char c : platform::utf16ToUtf8(pszText)) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    std::fwrite(text.data(), 1, text.size(), m_pLogFile);
    // Without the flush the text may stay in the stream's buffer until a later flush or the close,
    // and is lost if the process ends abnormally before that.
    if (bFlush)
        std::fflush(m_pLogFile);
}

void TraceEntry(const OLECHAR* pszMethod)
{
    g_LogClient.Log(kLevelTrace, u"Method < %s > Entry", pszMethod);
}

// Hands hr back so that a method can log and return in one statement. E_FAIL appears as 0x80004005
// and S_OK as 0x00000000.
HRESULT TraceExit(const OLECHAR* pszMethod, HRESULT hr)
{
    g_LogClient.Log(kLevelTrace, u"Method < %s > Exit Return:0x%08X ", pszMethod, hr);
    return hr;
}

void LogFailedCall(const OLECHAR* pszCall, HRESULT hr)
{
    g_LogClient.Log(kLevelError, u"%s returned 0x%08x", pszCall, hr);
    // The message store's own failures (a damaged manifest, one another program held
    // locked for too long) are said in words too.
    if (const char* pszReason = storeFailureReason(hr))
        g_LogClient.Log(kLevelError, u"%s", platform::utf8ToUtf16(pszReason).c_str());
}
