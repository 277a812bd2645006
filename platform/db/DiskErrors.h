#pragma once
// Disk errors that name their cause. A write refused because the disk is full or the file
// reached its size limit carries the system's own words for it ("No space left on
// device", "File too large") after the error's usual text, so the run log, standard
// error and the event log all tell a person what to free. Used wherever the database
// layer and the program's own file writes turn a failed system call into a VbError.

#include <string>

namespace db {

// text followed by " (" + the system's message + ")" when err is ENOSPC, EDQUOT or
// EFBIG; text unchanged for any other err.
std::string withDiskReason(std::string text, int err);

// Throws 3043 "Disk or network error.", named by err as above.
[[noreturn]] void throwDiskError(int err);

// The " (<system's message>)" that withDiskReason adds, when text (a description, or a
// line that quotes one) holds it; empty otherwise.
std::string diskReasonIn(const std::string& text);

} // namespace db
