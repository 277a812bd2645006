/*
 * Turns a caught exception into an event-log record. KxSetExceptionReportForm stores a
 * process-wide choice, and ReportException reads it once per report, after buildTexts has made the
 * strings both forms share. A null file goes to the assertion report before either form is
 * considered.
 */
#include "Common/Src/KxReportException.h"

#include "Common/Src/KxAssert.h"
#include "Common/Src/KxEventLog.h"
#include "Common/Src/KxLogDispatch.h"
#include "Common/Src/KxStackTrace.h"
#include "platform/eventlog/EventLogApi.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {

constexpr const char* kKxSourceFile = "KxReportException.cpp";
constexpr const OLECHAR* kServerSource = u"ZorvaOlvane_KxQm";
constexpr const OLECHAR* kStreamAidSource = u"KxQm_MC";
constexpr WORD kErrorType = platform::EVENTLOG_ERROR_TYPE;
constexpr DWORD kExceptionEvent = 100;

// Atomic because one thread may set the form while catch handlers on others read it.
std::atomic<KxExceptionReportForm> g_form{KxExceptionReportForm::MessageStore};

// The record's four strings, kept alive for the write.
struct ReportTexts
{
    CKxString strLine;
    CKxString strCode;
    CKxString strDetails;
};

void buildTexts(LONG nLine, HRESULT hrCode, ReportTexts& texts)
{
    texts.strLine = std::to_string(nLine).c_str();
    char code[16];
    // The cast prints the sign bit as a hex digit: E_FAIL gives "80004005H" and 0x1F gives
    // "0000001fH". That is nine characters and a terminator, which fit in the 16 bytes.
    std::snprintf(code, sizeof code, "%08xH", static_cast<unsigned>(hrCode));
    texts.strCode = code;
    CKxString strTrace;
    CKxStackTrace::GetStackTrace(strTrace);
    texts.strDetails = CKxString(u"\r\n") + strTrace;
}

void reportForMessageStore(const WCHAR* pszFile, const ReportTexts& texts)
{
    // These pointers borrow the buffers in texts, so texts must outlive the write. The count of 4
    // passed to Report has to match this array.
    const OLECHAR* strings[] = {pszFile, texts.strLine, texts.strCode, texts.strDetails};
    {
        CKxEventLog log(kServerSource);
        log.Report(kErrorType, 0, kExceptionEvent, nullptr, 4, 0, strings, nullptr);
        log.Close();
    }
    KxWriteSimpleDiagnostic(u"Exception caught", pszFile, texts.strLine, texts.strCode);
}

void reportForStreamAid(const WCHAR* pszFile, const ReportTexts& texts)
{
    platform::HEVENTLOG hLog = nullptr;
    // With no log open there is nothing to close, so this path returns at once. A failed write
    // below still reaches CloseEventLog.
    if (platform::OpenEventLogW(nullptr, kStreamAidSource, &hLog) != ERROR_SUCCESS) {
        KxEventLogAssertReport(u"FALSE", kKxSourceFile, __LINE__);
        return;
    }
    const OLECHAR* strings[] = {pszFile, texts.strLine, texts.strCode, texts.strDetails};
    if (platform::ReportEventW(hLog, kErrorType, 0, kExceptionEvent, nullptr, 4, 0, strings, nullptr) != ERROR_SUCCESS)
        KxEventLogAssertReport(u"FALSE", kKxSourceFile, __LINE__);
    platform::CloseEventLog(hLog);
}

} // namespace

void KxSetExceptionReportForm(KxExceptionReportForm form)
{
    g_form = form;
}

void ReportException(const WCHAR* pszFile, LONG nLine, HRESULT hrCode)
{
    if (pszFile == nullptr) {
        KxEventLogAssertReport(u"pszFile", kKxSourceFile, __LINE__);
        return;
    }
    // It runs inside catch handlers: an allocation failure (thrown as E_OUTOFMEMORY) or
    // anything else ends the report quietly.
    try {
        ReportTexts texts;
        buildTexts(nLine, hrCode, texts);
        if (g_form == KxExceptionReportForm::StreamAid)
            reportForStreamAid(pszFile, texts);
        else
            reportForMessageStore(pszFile, texts);
    } catch (...) {
    }
}
