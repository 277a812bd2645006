#pragma once
// The file of the run log (RunLog.h writes through it), one per process: UTF-16LE lines,
// each ended by CR LF, gathered in memory and written in batches, so that a run of many
// thousand lines costs a few hundred writes instead of one per line.
//
// A line is never held for long, and never past a point where the process may end or
// its log be judged. The waiting lines are written
//   - when the batch is full;
//   - by a thread of the log once the first of them has waited kLogHoldMs, so that a run
//     that waits on a child program or a long query still shows its progress;
//   - by flushLogLines() and closeLogFile(), which FlushLogFile and CloseLogFile call
//     before the run log is zipped into the backup, and which EndProcess calls before
//     the process ends;
//   - when a signal ends the process: SIGTERM, SIGINT, SIGHUP, SIGQUIT and SIGABRT, and
//     the crash signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL) before whatever handled them
//     before. A signal the process ignores stays ignored.
// Only SIGKILL, or the machine going down, can take lines with it: those of the last
// kLogHoldMs at most. Writes are not synced; a line is as durable as one written alone.
//
// A batch that cannot be written whole is cut off again, so the file holds whole lines
// only and the next batch starts where this one would have; its lines count as lost
// (takeLostLogLines). The file is private to the running account (mode 0600); a child
// made by fork() leaves its parent's file and waiting lines alone. Called
// from the program's main thread; the thread of the log and the signal handlers take
// their turn through the file's own lock.

#include <cstddef>
#include <string>

// How long a line may wait in memory, in milliseconds.
inline constexpr int kLogHoldMs = 200;
// The bytes a batch holds before it is written.
inline constexpr size_t kLogBatchBytes = size_t{64} * 1024;

// Closes any open file, then creates (or truncates) the file and writes the UTF-16
// byte-order mark. False with errno set when the file cannot be made or the mark not be
// written (the file is then open all the same, as it was made).
bool createLogFile(const std::string& path);
// Closes any open file, then opens an existing file to add to; never creates one. False
// with errno set.
bool reopenLogFile(const std::string& path);
// Adds one line (UTF-8, without its CR LF); false when no file is open.
bool writeLogLine(const std::string& utf8);
// Writes the waiting lines now; false when they could not all be written.
bool flushLogLines();
// Writes the waiting lines and closes the file.
void closeLogFile();
bool logFileIsOpen();

// The lines lost since the last call (a batch that could not be written), with the errno
// of the first of them.
int takeLostLogLines(int* error);
