#include "export/base/RunStop.h"

#include "export/base/ErrorHandling.h"
#include "export/base/EventLogComponent.h"
#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/ProcessExit.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_signal = 0;
// Written by the handler, read by the window thread: wakes an event pass that waits.
int g_wake[2] = {-1, -1};

bool g_runActive = false;
bool g_held = false;
bool g_stopping = false;

void onStopSignal(int signal)
{
    if (g_signal != 0) {
        // A second signal while the first is handled: the default action, at once.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    g_signal = signal;
    const char byte = 1;
    if (g_wake[1] >= 0)
        (void)!::write(g_wake[1], &byte, 1);
}

std::string signalName(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "signal " + std::to_string(signal);
}

// The run folder this run made and has not completed: what the next run removes if this
// one cannot. Empty in hot mode, whose target database the operator named, and before
// the run has a folder.
std::string incompleteRunFolder()
{
    if (bHotMode || strBackupDBPath.empty())
        return {};
    const std::string folder = fso::GetParentFolderName(strBackupDBPath);
    return fso::FolderExists(folder) ? folder : std::string();
}

[[noreturn]] void stopRun(int signal)
{
    const std::string name = signalName(signal);
    if (runExitStatus() != 1) {
        // The backup is complete and its outcome reported: the run ends with it, as it
        // would have a moment later.
        std::fprintf(stderr, "%s: stopped by %s after its backup was complete\n", prompt::kProgramTitle, name.c_str());
        ExitApplication(false);
    }
    if (!g_runActive) {
        std::fprintf(stderr, "%s: ended by %s; no export was running\n", prompt::kProgramTitle, name.c_str());
        ExitApplication(false);
    }
    std::string text = "The run was stopped by " + name + " before its backup was complete: no backup was made.";
    if (const std::string folder = incompleteRunFolder(); !folder.empty())
        text += " Its run folder " + folder + " is no backup: it is removed now, or by the next run if it cannot be.";
    else if (bHotMode && !strBackupDBPath.empty())
        text += " The target database " + strBackupDBPath + " holds only part of what was asked for.";
    // Every channel at once, whatever the run's mode: nobody answers a box after a signal.
    LogLine("(error) " + text);
    objEventLog().LogEventText(3, text);
    objEventLog().noteReasonReported();
    std::fprintf(stderr, "%s: %s\n", prompt::kProgramTitle, text.c_str());
    NoteRunEndReported();
    ExitApplication(false);
    EndProcess(runExitStatus()); // not reached: ExitApplication ends the process
}

// At an event pass of the window thread.
void onWake()
{
    char bytes[16];
    while (::read(g_wake[0], bytes, sizeof bytes) > 0) {
    }
    if (g_signal == 0 || g_stopping || g_held)
        return;
    g_stopping = true;
    stopRun(g_signal);
}

} // namespace

void CatchStopSignals()
{
    if (g_wake[0] >= 0 || ::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_wake[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] { onWake(); });
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    // Calls under way go on: the stop waits for the next event pass, not for a failed call.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void SetRunActive(bool active)
{
    g_runActive = active;
}

void HoldStops(bool hold)
{
    g_held = hold;
    if (!hold && g_signal != 0 && !g_stopping) {
        g_stopping = true;
        stopRun(g_signal);
    }
}
