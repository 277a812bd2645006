#pragma once
// The run log: one UTF-16 text file per run in the "logs" folder of the program folder
// (in hot mode beside the target database) and, at the same time, a coloured copy in
// the main window's box txtLogOutput. WriteLogEntry is the one writer for the whole
// program; it counts the lines that report errors and warnings, and those two counts
// make the final report of a run.

#include <cstdint>
#include <string>
#include <vector>

// Full path of the current log file, set by GenerateNewLogFileName.
extern std::string strLogFilePath;
// The last line written that contains "(error)": the reason a run that ends early reports.
extern std::string strLastErrorLine;
// The system's words for a full disk or a read-only file system (" (No space left on
// device)") that an "(error)" line of this run carried, logged or not; empty when none
// did. Cleared with strLastErrorLine.
extern std::string strDiskReason;
// Keeps in strDiskReason the system's words for a disk fault that text holds, if any: every
// "(error)" line written passes here, and so does an error told elsewhere (on standard
// error while the log is closed for packing).
void NoteDiskReason(const std::string& text);
// Causes of this run's failures that the program can name with what fixes them (the
// session-key service not running, say), each once, in the order found; cleared by
// OpenLogFile. The end of the run repeats them after the counts they explain, on
// standard error and in its event. True when the cause is new (its caller logs it then).
bool NoteRunCause(const std::string& cause);
const std::vector<std::string>& RunCauses();
// Lines written since OpenLogFile that contain "(error)" / "(warning)" (case-blind).
extern int32_t lErrorCount;
extern int32_t lWarningCount;
// Objects the run was asked to back up but left out of the backup, or stored only in
// part (a voice message without all of its audio, say), since OpenLogFile. The step that
// leaves one out counts it here whatever its log line says (some are only warnings), so
// that the run's exit status can tell a backup with everything in it from one without.
// Objects skipped by the run's own options (an age limit, a type not backed up) are not
// counted.
extern int32_t lObjectsLeftOutCount;
void CountObjectLeftOut();
// Lines of this run that could not be written to the log file (a full disk, say), since
// OpenLogFile, with the system's reason for the first; a run that lost one has an
// incomplete log in its backup and does not end with status 0. A line written while the
// log is closed (CloseLogFile) is not lost: it reaches the screen only, by design.
extern int32_t lLogLinesLost;
extern std::string strLogLinesLostReason;

// Makes the log file name with a fresh stamp, picks its folder (creating "logs" and
// running CleanupOldLogs in an ordinary run), stores the path in strLogFilePath and
// returns it. A failing step is shown through ShowErrorMessage (not logged) and the
// procedure goes on; it returns whatever path it has formed.
std::string GenerateNewLogFileName();

// Replaces any file at the path, creates the log (UTF-16LE with byte-order mark),
// writes the header and sets both counters to 0. A log that cannot be created leaves
// no stream: every line then reaches the screen only.
void OpenLogFile(const std::string& strPath);

// The one writer. On return strText holds the line as shown on screen: with the
// time-stamp prefix when bTimeStamp is set, and with CR LF appended when bShowOnScreen
// is set. A debug-only line is dropped unless "Include debug info" is ticked. A line
// that cannot be written to the file still reaches the screen.
void WriteLogEntry(std::string& strText, bool bTimeStamp, bool bShowOnScreen, bool bSkipMarkers, bool bDebugOnly);

// The usual combinations, for callers that do not need the changed text.
void LogLine(const std::string& text);  // time stamp, screen, markers counted
void LogDebug(const std::string& text); // as LogLine, debug-only

// Makes everything written so far durable: closes the stream and reopens the file for
// appending (which also reopens a log closed by CloseLogFile).
void FlushLogFile();

// Closes the stream; later lines reach the screen only, unless a flush reopens it. The
// log box is brought up to date first.
void CloseLogFile();

// Appends the lines still waiting for the log box. While the window is shown, lines
// reach the box in batches at most 50 ms apart; while it is hidden, in batches of a few
// hundred lines, and all of them when it is shown. A box is shown only after this; a
// reader of the box's text calls it first.
void FlushLogScreen();

// Deletes files of the "logs" folder last modified more calendar days ago than the
// options dialog's txtLogFileDays says. Called only by GenerateNewLogFileName.
void CleanupOldLogs();

// True while a log file stream is open (for tests and the end of a run).
bool IsLogFileOpen();
