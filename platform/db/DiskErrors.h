#pragma once
// Disk errors that name their cause. A write refused because the disk is full, the file
// reached its size limit or the file system is mounted read-only carries the system's own
// words for it ("No space left on device", "File too large", "Read-only file system")
// after the error's usual text, so the run log, standard error and the event log all tell
// a person what to free or remount. Used wherever the database layer and the program's
// own file writes turn a failed system call into a VbError.

#include <string>

namespace db {

// text followed by " (" + the system's message + ")" when err is ENOSPC, EDQUOT, EFBIG
// or EROFS; text unchanged for any other err.
std::string withDiskReason(std::string text, int err);

// Throws 3043 "Disk or network error.", named by err as above.
[[noreturn]] void throwDiskError(int err);

// The " (<system's message>)" that withDiskReason adds, when text (a description, or a
// line that quotes one) holds it; empty otherwise.
std::string diskReasonIn(const std::string& text);

} // namespace db
