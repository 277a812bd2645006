#pragma once
// Message files loaded as modules, the way the event log's readers format a record's
// message and category texts. A message file is the event log's text file (see
// EventLog.h): one message a line, "number<TAB>message", with %1 to %99, %n and %%.
// A module is loaded from an absolute path only; the whole file is read once at load.

#include "platform/kernel/WinTypes.h"

#include <string>

namespace platform {

struct MessageModule;
using HMESSAGEMODULE = MessageModule*;

// Loads the message file at an absolute path. Null when the path is empty, relative,
// too long, not a regular readable file, or larger than a message file can be (4 MB).
HMESSAGEMODULE LoadMessageModule(const std::u16string& path);
void FreeMessageModule(HMESSAGEMODULE module);

// The pattern of message id as written in the file; false when the module is null or
// the file has no such message.
bool findMessage(HMESSAGEMODULE module, DWORD id, std::string* pattern);

// The pattern of message id of the file at path; empty when there is none. Loads the
// file for the one look-up.
std::string messageTemplate(const std::string& messageFile, DWORD eventId);

// Formats message id of the module into buffer (size characters, the zero included).
// With args (argCount of them) the inserts are filled in, an insert past argCount left
// out; with null args the inserts stay as written. Returns ERROR_SUCCESS and the
// characters written (without the zero), ERROR_INVALID_HANDLE for a null module,
// ERROR_MR_MID_NOT_FOUND when the file has no such message, ERROR_INSUFFICIENT_BUFFER
// when the text and its zero do not fit; the buffer is untouched on failure.
LONG FormatMessageFromModule(HMESSAGEMODULE module, DWORD id, const WCHAR* const* args, DWORD argCount, WCHAR* buffer,
                             DWORD size, DWORD* written);

} // namespace platform
