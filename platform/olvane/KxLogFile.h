#pragma once
// The log manager's log file, KxLogMgr.log in the machine folder: one line per call,
// fields separated by tabs, the first the local time (ISO-8601), the second the kind of
// call ("Diagnostic", "Info", "Text", "Event", "Trace", ...). Tabs, line breaks and backslashes inside a
// field are written as \t, \n, \r and \\, so a line is always one record.

#include "platform/kernel/WinTypes.h"

#include <string>
#include <vector>

namespace olvane {

// A field with its tabs, line breaks and backslashes escaped.
std::string escapeLogField(const std::string& field);

// Appends one line of the given fields after the time (file created with mode 0600).
// S_OK, or HRESULT_FROM_WIN32 of the error that stopped the write.
HRESULT appendLogLine(const std::vector<std::string>& fields);

} // namespace olvane
