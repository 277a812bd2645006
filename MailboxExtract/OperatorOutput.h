#pragma once
// What the operator of MailboxExtract sees and what the process ends with: the log
// client g_LogClient, the program's exit code and error flag, and the three channels a
// text travels (the console, the log manager, the -log file). Every part of the tool
// reports through these; used from the program's one thread.

#include "MailboxExtract/LogClient.h"

extern CFileLogClient g_LogClient;

// Exit codes of the program, as the process returns them (0 to 255 on Linux: -1 is 255,
// -2 254, -3 253, -4 252).
constexpr LONG kExitDone = 0;
constexpr LONG kExitFailed = -1;          // set-up, the output folder, the walk or an exception
constexpr LONG kExitNoSession = -2;       // the message store's log-on or its subscriber list
constexpr LONG kExitFileFailed = -3;      // the -log file, or a message file that could not be written
constexpr LONG kExitMessagesMissing = -4; // the run ended, but some messages were not written

// The exit code so far (starts at 0).
extern LONG g_lExitCode;
// Set when a message or a subscriber's messages could not be written.
extern BOOL g_bErrorFlag;

// The status the process ends with: the exit code, or -4 when it is 0 but the error flag
// is set, so that 0 means every message asked for was written.
LONG FinalExitCode();

// The text as it is on standard output (UTF-8), flushed.
void ConsoleOutput(const OLECHAR* pszText);
// A line to the operator: logged at the level with "%s", printed with a line break, and
// written with a line break to the -log file (flushed) when there is one.
void OperatorOutput(LONG lLevel, const OLECHAR* pszText);
// The same with a formatted text (the wide printf conventions).
void OperatorOutputF(LONG lLevel, const OLECHAR* pszFormat, ...);
