#pragma once
// How the export program reports failures and quits: the error budget of a run
// (HandleExportError), the one way to tell the user something (ShowErrorMessage), and
// the one way to quit (ExitApplication).

#include "platform/db/VbError.h"

#include <cstdint>
#include <string>

// Run-time errors trapped by the export steps in this run (the error budget).
extern int32_t lRuntimeErrorCount;

// The first call of every export step's error handler, with the trapped error.
// Error 3043 (disk or network) asks an interactive user whether to quit and ends a
// silent run; the 101st error of a run ends a silent run and asks an interactive user
// (who may go on, which resets the budget). May end the process.
void HandleExportError(const VbError& current);

// Logs the text when bLog is set (strText then holds the time-stamped line), then shows
// it in a box unless the run is silent. Never fails.
void ShowErrorMessage(std::string& strText, bool bLog);
// For callers that pass a temporary and do not need the changed text.
void ShowErrorMessage(const std::string& text, bool bLog);

// Quits: with bAsk, asks "Are you sure you want to quit?" and returns on No; otherwise
// closes the run log and ends the process with the run's exit status. Ignores every
// failure on the way.
void ExitApplication(bool bAsk);

// The exit status of the process: 1 until the run reaches its end (no backup made),
// then 0, or 3 when the run log holds "(error)" lines.
void setRunExitStatus(int status);
int runExitStatus();
