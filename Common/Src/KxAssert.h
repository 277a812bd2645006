#pragma once
// Assertion reports of the common support library: a failed precondition ("Assertion
// failed"), a failed verified call ("Verify failed") or a diagnostic ("Debug message"),
// with the source file and line. A report never shows a box and never writes to a
// terminal: it goes to the installed sink, by default to what the deliverable's form
// says (KxSetAssertReportForm). The caller carries on after every report; a verified
// expression is evaluated in every build.

#include "platform/kernel/WinTypes.h"

#include <string>

// One report, as the sink receives it.
struct KxAssertion
{
    std::u16string heading; // "Assertion failed", "Verify failed" or "Debug message"
    std::u16string text;    // the condition, the expression or the message
    std::string file;       // the reporting source, e.g. "Common/Src/KxVariant"
    int line = 0;
    bool debugOnly = false; // a check only debug builds make (KX_ASSERT_DEBUG)
};

// Where reports go. Report runs on the reporting thread; its result is the reporter's.
class CKxAssertSink
{
public:
    virtual ~CKxAssertSink() = default;
    virtual int Report(const KxAssertion& assertion) = 0;
};

// What the default sink does with a report; each deliverable sets its own form when it is
// loaded (a server library has its own copy of this library, so its own form).
//   Debug (the default; TeskBridge): every report to the debugger trace as the text
//     "heading:\ntext\n\nFile:\tfile\nLine:\tline" and to the event log as the record of
//     KxEventLogAssertReport, in place of a box that a server library cannot show; then a
//     break into an attached debugger (the box's Retry, result 4), or result 0 (Ignore).
//   None (MailboxExtract, SecMsgServer): no report; result 0.
//   EventLog (StreamAid): a failed assertion becomes the record of KxEventLogAssertReport
//     (its result), unless it is a check only debug builds make; verify failures and
//     debug messages are not reported (result 0).
enum class KxAssertReportForm { Debug, None, EventLog };
void KxSetAssertReportForm(KxAssertReportForm form);

// Installs the sink for the whole process (null: the default) and returns the previous
// one. The sink is not owned.
CKxAssertSink* KxSetAssertSink(CKxAssertSink* sink);

// Reports through the sink (the default sink: the form above). A null heading or text
// reads as empty, a null file as "".
int KxAssertReport(const WCHAR* heading, const WCHAR* text, const char* file, int line);
// The same for a failed assertion that only debug builds check ("Assertion failed",
// marked debugOnly): the default sink reports it in the Debug form alone.
int KxDebugAssertReport(const WCHAR* text, const char* file, int line);

// The event-log record of a failed assertion: source "KxQm_MC", warning, category 0,
// event 101, the strings expression, file (Windows-1252, at most 200 characters) and
// line. Returns 1 when written or when file is null (nothing is written), 0 when the
// source cannot be registered or the record cannot be written.
int KxEventLogAssertReport(const WCHAR* expression, const char* file, int line);

// The checks, each naming its source through a constant kKxSourceFile in scope.
inline bool KxVerify(bool ok, const WCHAR* text, const char* file, int line)
{
    if (!ok)
        KxAssertReport(u"Verify failed", text, file, line);
    return ok;
}

#define KX_ASSERT(expr)                                                                                                \
    ((expr) ? static_cast<void>(0)                                                                                     \
            : static_cast<void>(KxAssertReport(u"Assertion failed", u"" #expr, kKxSourceFile, __LINE__)))
// A precondition that only debug builds check: the release builds carry on unreported.
#define KX_ASSERT_DEBUG(expr)                                                                                          \
    ((expr) ? static_cast<void>(0) : static_cast<void>(KxDebugAssertReport(u"" #expr, kKxSourceFile, __LINE__)))
// Evaluates expr in every build and reports when it is false; gives its truth.
#define KX_VERIFY(expr) KxVerify(static_cast<bool>(expr), u"" #expr, kKxSourceFile, __LINE__)
#define KX_DEBUG_MESSAGE(text) KxAssertReport(u"Debug message", text, kKxSourceFile, __LINE__)
