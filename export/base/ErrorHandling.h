#pragma once
// How the export program reports failures and quits: the error budget of a run
// (HandleExportError), the one way to tell the user something (ShowErrorMessage), and
// the one way to quit (ExitApplication).

#include "platform/db/VbError.h"

#include <cstdint>
#include <functional>
#include <string>

// Run-time errors trapped by the export steps in this run (the error budget).
extern int32_t lRuntimeErrorCount;

// The first call of every export step's error handler, with the trapped error.
// Error 3043 (disk or network) asks an interactive user whether to quit and ends a
// silent run; the 101st error of a run ends a silent run and asks an interactive user
// (who may go on, which resets the budget). May end the process.
void HandleExportError(const VbError& current);

// Logs the text when bLog is set (strText then holds the time-stamped line), then shows
// it in a box, or in a silent run writes it to standard error. Never fails.
void ShowErrorMessage(std::string& strText, bool bLog);
// For callers that pass a temporary and do not need the changed text.
void ShowErrorMessage(const std::string& text, bool bLog);

// Quits: with bAsk, asks "Are you sure you want to quit?" and returns on No; otherwise
// reports a run that made no backup (status 1, reportRunNotCompleted), closes the run log,
// runs the clean-ups registered with AtExitApplication (the run folder of a backup that
// was not completed goes) and ends the process with the run's exit status. Ignores every
// failure on the way.
void ExitApplication(bool bAsk);

// Registers a clean-up that ExitApplication runs, in the order registered, before the
// process ends.
void AtExitApplication(std::function<void()> cleanUp);

// Why the run is ending without a complete backup: the last "(error)" line of the log
// and the last message shown, else a general text; followed by the system's words for a
// full disk when an error line of the run carried them and these do not.
std::string RunFailureReason();

// The text followed by each cause of RunCauses it does not hold yet: what a run's last
// report adds so that it says what to fix.
std::string withRunCauses(const std::string& text);

// In a silent run that ends without a complete backup, leaves the reason where an
// operator looks: the run log (when open), event 3 (unless an event already told why)
// and standard error, followed by the causes the run named (RunCauses). Nothing in other
// runs, whose user saw the message, nor once NoteRunEndReported was called.
void reportRunNotCompleted();

// The end of the run has been reported in full already (a stop by a signal does so in
// every channel): reportRunNotCompleted adds nothing.
void NoteRunEndReported();

// A box shown directly (not through ShowErrorMessage) that tells why the program ends:
// kept as the last message shown, for the reason a silent run reports.
void NoteMessageShown(const std::string& text);

// The last text shown to the user (or, in a silent run, written to standard error)
// through ShowErrorMessage or NoteMessageShown; empty when none.
const std::string& LastMessageShown();

// The exit status of the process: 1 until the run reaches its end (no backup made),
// then 0, or 3 when the run log holds "(error)" lines.
void setRunExitStatus(int status);
int runExitStatus();
