#include "MailboxExtract/LogClient.h"

#include "MailboxExtract/OperatorOutput.h"
#include "platform/win/ComRuntime.h"
#include "platform/win/Cp1252.h"
#include "platform/win/WideFormat.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t kMaxLineChars = 1024;

// The time of day as hh:mm:ss (24-hour, local time).
std::u16string timeOfDay()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return platform::utf8ToUtf16(text);
}

} // namespace

CLogClient::CLogClient()
{
    m_strMessageSource = u"KxRepMgr_MC";
}

CLogClient::~CLogClient()
{
    Uninitialize();
}

HRESULT CLogClient::Initialize(const OLECHAR* pszComponent, const OLECHAR* pszAppName, IUnknown* pHost)
{
    return Initialize(CKxString(pszComponent), CKxString(pszAppName), pHost);
}

HRESULT CLogClient::Initialize(const CKxString& strComponent, const CKxString& strAppName, IUnknown* pHost)
{
    if (m_bInitialized)
        return S_OK;
    if (!strComponent.IsEmpty())
        m_strComponent = strComponent;
    else
        m_strComponent.Empty();

    HRESULT hr = S_OK;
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
        // A host answers for the log manager itself; no other road is offered.
        hr = pHost->QueryInterface(IID_IKxLogManager, reinterpret_cast<void**>(&m_spLogMgr));
        if (FAILED(hr))
            return E_FAIL;
    }
    m_bInitialized = TRUE;

    CKxString strName(strAppName);
    if (SUCCEEDED(m_spLogMgr->RegisterApplication(strName.GetBstr(), &m_lAppId)))
        m_bRegistered = TRUE;
    return hr;
}

HRESULT CLogClient::Uninitialize()
{
    try {
        m_spLogMgr.Release();
    } catch (...) {
        // Releasing the log manager may fail at process end; nothing is left to tell.
    }
    m_bInitialized = FALSE;
    return S_OK;
}

HRESULT CLogClient::IsLevelEnabled(LONG lLevel, LONG* pbEnabled)
{
    if (!m_bInitialized)
        return KX_E_LOGCLIENT_NOT_INITIALIZED;
    return m_spLogMgr->IsLevelEnabled(m_lAppId, lLevel, pbEnabled);
}

HRESULT CLogClient::WriteText(LONG lLevel, const OLECHAR* pszText, LONG lExtra)
{
    if (!m_bInitialized)
        return KX_E_LOGCLIENT_NOT_INITIALIZED;
    CKxString strText(pszText);
    return m_spLogMgr->WriteText(m_lAppId, lLevel, strText.GetBstr(), lExtra);
}

HRESULT CLogClient::LogEx(LONG lLevel, LONG lExtra, const OLECHAR* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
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
    HRESULT hr = IsLevelEnabled(lLevel, &bEnabled);
    if (FAILED(hr) || bEnabled == 0)
        return hr;
    char16_t buffer[kMaxLineChars + 1] = {};
    platform::vformatWide(buffer, kMaxLineChars + 1, pszFormat != nullptr ? pszFormat : u"", args);
    BSTR bstrText = SysAllocString(buffer);
    if (bstrText == nullptr)
        throw E_OUTOFMEMORY;
    hr = m_spLogMgr->WriteText(m_lAppId, lLevel, bstrText, lExtra);
    SysFreeString(bstrText);
    return hr;
}

CFileLogClient::~CFileLogClient()
{
    if (m_pLogFile != nullptr) {
        WriteLogFile((u"LogFile closed at " + timeOfDay() + u" \n").c_str(), false);
        std::fclose(m_pLogFile);
        m_pLogFile = nullptr;
    }
}

HRESULT CFileLogClient::IsLevelEnabled(LONG, LONG* pbEnabled)
{
    if (pbEnabled != nullptr)
        *pbEnabled = 1;
    return S_OK;
}

bool CFileLogClient::OpenLogFile(const CKxString& strPath)
{
    const std::string path = platform::utf16ToUtf8(strPath.GetText());
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    FILE* file = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    if (file == nullptr) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        errno = error;
        return false;
    }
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
    for (const char c : platform::utf16ToUtf8(pszText)) {
        if (c == '\n')
            text += '\r';
        text += c;
    }
    std::fwrite(text.data(), 1, text.size(), m_pLogFile);
    if (bFlush)
        std::fflush(m_pLogFile);
}

void TraceEntry(const OLECHAR* pszMethod)
{
    g_LogClient.Log(kLevelTrace, u"Method < %s > Entry", pszMethod);
}

HRESULT TraceExit(const OLECHAR* pszMethod, HRESULT hr)
{
    g_LogClient.Log(kLevelTrace, u"Method < %s > Exit Return:0x%08X ", pszMethod, hr);
    return hr;
}

void LogFailedCall(const OLECHAR* pszCall, HRESULT hr)
{
    g_LogClient.Log(kLevelError, u"%s returned 0x%08x", pszCall, hr);
}
