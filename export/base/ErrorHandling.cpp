#include "export/base/ErrorHandling.h"

#include "export/base/EventLogComponent.h"
#include "export/base/Globals.h"
#include "export/base/ProcessExit.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "platform/db/DiskErrors.h"

#include <cstdio>
#include <functional>
#include <vector>

int32_t lRuntimeErrorCount = 0;

namespace {

int g_runExitStatus = 1;

// The last text shown (or, in a silent run, written to standard error) for the user.
std::string g_lastMessage;

bool g_runEndReported = false;

std::vector<std::function<void()>>& exitCleanUps()
{
    static std::vector<std::function<void()>> cleanUps;
    return cleanUps;
}

constexpr int32_t kErrorBudget = 100;

} // namespace

void setRunExitStatus(int status)
{
    g_runExitStatus = status;
}

int runExitStatus()
{
    return g_runExitStatus;
}

void HandleExportError(const VbError& current)
{
    std::string message;
    // A full disk is named in the system's words after the message, so a person knows what
    // to free.
    if (current.number == 3043)
        message = "A disk or file system error has been encountered - if you are storing data on a remote location "
                  "make sure the connection is reliable." +
                  db::diskReasonIn(current.description);

    if (!message.empty()) {
        if (!bSilentMode) {
            const auto answer =
                prompt::MsgBox(message + " Press yes to exit the application, no to continue trying to export.",
                               prompt::Buttons::YesNo);
            if (answer == prompt::Answer::Yes)
                ExitApplication(false);
        } else {
            LogLine("(error) " + message + "  Exiting application.");
            ExitApplication(false);
        }
    }

    ++lRuntimeErrorCount;
    if (lRuntimeErrorCount > kErrorBudget) {
        if (bSilentMode) {
            LogLine("(error) more than 100 errors encountered during backup - existing backup application.");
            ExitApplication(false);
        } else {
            const auto answer = prompt::MsgBox("Numerous program errors have been encountered in this export - do you "
                                               "wish to exit the export process and examine the log?  Press yes to "
                                               "exit, no to continue.",
                                               prompt::Buttons::YesNo);
            if (answer == prompt::Answer::Yes)
                ExitApplication(false);
            else
                lRuntimeErrorCount = 0;
        }
    }
}

void ShowErrorMessage(std::string& strText, bool bLog)
{
    g_lastMessage = strText;
    if (bLog) {
        try {
            WriteLogEntry(strText, true, true, false, false);
        } catch (const ProcessExit&) {
            throw;
        } catch (...) {
            // A failure while logging still lets the box show.
        }
    }
    if (!bSilentMode) {
        try {
            prompt::MsgBox(strText);
        } catch (const ProcessExit&) {
            throw;
        } catch (...) {
        }
    } else {
        // Nobody sees a box in a silent run: the operator finds the text in the
        // scheduler's output instead.
        std::fprintf(stderr, "%s: %s\n", prompt::kProgramTitle, strText.c_str());
    }
}

void ShowErrorMessage(const std::string& text, bool bLog)
{
    std::string line = text;
    ShowErrorMessage(line, bLog);
}

void ExitApplication(bool bAsk)
{
    try {
        if (bAsk && prompt::MsgBox("Are you sure you want to quit?", prompt::Buttons::YesNo) == prompt::Answer::No)
            return;
    } catch (const ProcessExit&) {
        throw;
    } catch (...) {
    }
    try {
        if (g_runExitStatus == 1)
            reportRunNotCompleted();
    } catch (...) {
    }
    try {
        CloseLogFile();
    } catch (...) {
    }
    for (const auto& cleanUp : exitCleanUps()) {
        try {
            cleanUp();
        } catch (...) {
        }
    }
    EndProcess(g_runExitStatus);
}

void AtExitApplication(std::function<void()> cleanUp)
{
    exitCleanUps().push_back(std::move(cleanUp));
}

namespace {

// The reason as found, with the system's words for a full disk that an error line of the
// run carried when the reason does not name it already: the line that named it may have
// been written while the log was closed, or followed by other error lines.
std::string withDiskReason(const std::string& reason)
{
    if (strDiskReason.empty() || reason.find(strDiskReason) != std::string::npos)
        return reason;
    return reason + strDiskReason;
}

std::string failureReason()
{
    if (!strLastErrorLine.empty() && !g_lastMessage.empty() && strLastErrorLine != g_lastMessage)
        return strLastErrorLine + " - " + g_lastMessage;
    if (!strLastErrorLine.empty())
        return strLastErrorLine;
    if (!g_lastMessage.empty())
        return g_lastMessage;
    return "The run ended before its backup was complete.";
}

} // namespace

std::string RunFailureReason()
{
    return withDiskReason(failureReason());
}

std::string withRunCauses(const std::string& text)
{
    std::string out = text;
    for (const std::string& cause : RunCauses())
        if (out.find(cause) == std::string::npos)
            out += " " + cause;
    return out;
}

void NoteRunEndReported()
{
    g_runEndReported = true;
}

void NoteMessageShown(const std::string& text)
{
    g_lastMessage = text;
}

const std::string& LastMessageShown()
{
    return g_lastMessage;
}

void reportRunNotCompleted()
{
    if (!bSilentMode || g_runEndReported)
        return;
    const std::string reason = withRunCauses(RunFailureReason());
    // The log already holds its own error lines: it gets the message nobody saw.
    if (IsLogFileOpen())
        LogLine(withDiskReason("(error) The run ended without a complete backup" +
                               (g_lastMessage.empty() ? std::string(".") : ": " + g_lastMessage)));
    if (!objEventLog().reasonReported())
        objEventLog().LogEventText(3, reason);
    std::fprintf(stderr, "%s: no backup was made: %s\n", prompt::kProgramTitle, reason.c_str());
}
