/*
 * Routes each assertion report to one sink and turns it into a debugger trace, an event-log record
 * or nothing. The reporting functions replace null texts and pass a KxAssertion to the installed
 * sink, or to the default sink when none is installed. The default sink acts on a form held for
 * the whole process, which is read again at each report. Form and sink are atomics, so a change on
 * one thread is seen by reports on others. The event-log writer can also be called directly and
 * then bypasses both.
 */
#include "Common/Src/KxAssert.h"

#include "platform/eventlog/EventLog.h"
#include "platform/registry/Registry.h"
#include "platform/text/Cp1252.h"
#include "platform/text/DebugOutput.h"
#include "platform/text/WideFormat.h"

#include <atomic>
#include <string>

namespace {

constexpr const char* kAssertSource = "KxQm_MC";
constexpr DWORD kAssertEvent = 101;
constexpr size_t kMaxFileChars = 200;
constexpr int kRetry = 4;
constexpr int kIgnore = 0;

std::atomic<KxAssertReportForm> g_form{KxAssertReportForm::Debug};

class DefaultSink : public CKxAssertSink
{
public:
    int Report(const KxAssertion& a) override
    {
        // Needed for the EventLog form: a debug-only check carries the same heading as other
        // failed assertions and would be recorded below.
        if (a.debugOnly && g_form.load() != KxAssertReportForm::Debug)
            return kIgnore;
        switch (g_form.load()) {
        case KxAssertReportForm::None:
            return kIgnore;
        case KxAssertReportForm::EventLog:
            return a.heading == u"Assertion failed" ? KxEventLogAssertReport(a.text.c_str(), a.file.c_str(), a.line)
                                                    : kIgnore;
        case KxAssertReportForm::Debug:
            break;
        }
        // %S takes the narrow file name within the wide format.
        const std::u16string message = platform::formatWide(u"%s:\n%s\n\nFile:\t%S\nLine:\t%d", a.heading.c_str(),
                                                            a.text.c_str(), a.file.c_str(), a.line);
        OutputDebugStringW(message.c_str());
        KxEventLogAssertReport(a.text.c_str(), a.file.c_str(), a.line);
        // The trace and the record are written first, so both exist when the debugger stops here.
        // Without a debugger the breakpoint exception would normally end the process.
        if (IsDebuggerPresent()) {
            DebugBreak();
            return kRetry;
        }
        return kIgnore;
    }
};

std::atomic<CKxAssertSink*> g_sink{nullptr};

} // namespace

void KxSetAssertReportForm(KxAssertReportForm form)
{
    g_form.store(form);
}

CKxAssertSink* KxSetAssertSink(CKxAssertSink* sink)
{
    return g_sink.exchange(sink);
}

namespace {

int report(const KxAssertion& assertion)
{
    static DefaultSink defaultSink;
    // Loaded once, so the null test and the call use the same pointer even if another thread swaps
    // the sink in between.
    CKxAssertSink* sink = g_sink.load();
    return (sink != nullptr ? sink : &defaultSink)->Report(assertion);
}

} // namespace

int KxAssertReport(const WCHAR* heading, const WCHAR* text, const char* file, int line)
{
    // The strings of KxAssertion cannot be built from a null pointer, so nulls become empty texts
    // here.
    return report(
        {heading != nullptr ? heading : u"", text != nullptr ? text : u"", file != nullptr ? file : "", line});
}

int KxDebugAssertReport(const WCHAR* text, const char* file, int line)
{
    return report(
        {u"Assertion failed", text != nullptr ? text : u"", file != nullptr ? file : "", line, /*debugOnly=*/true});
}

int KxEventLogAssertReport(const WCHAR* expression, const char* file, int line)
{
    if (file == nullptr)
        return 1;
    // A source registered already (with its message files) is left as it is.
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\KxQm_MC", 0,
                      KEY_READ, &key) == ERROR_SUCCESS) {
        // Opening the key only shows that the source exists; the handle is not used further.
        RegCloseKey(key);
    } else {
        platform::EventSourceRegistration registration;
        registration.source = kAssertSource;
        if (!platform::registerEventSource(registration))
            return 0;
    }
    // The cut is made on the Windows-1252 bytes, one per character, before the conversion to
    // UTF-8, so it cannot split a multi-byte sequence.
    const std::string path(file, std::char_traits<char>::length(file) > kMaxFileChars
                                     ? kMaxFileChars
                                     : std::char_traits<char>::length(file));
    const std::vector<std::string> strings = {
        platform::utf16ToUtf8(expression != nullptr ? expression : u""),
        platform::cp1252ToUtf8(path),
        std::to_string(line),
    };
    return platform::reportEvent(kAssertSource, kAssertEvent, platform::EventType::Warning, strings) ? 1 : 0;
}
