#pragma once
// The debugger's channels: OutputDebugString (the trace a debugger or a trace viewer
// reads), the check for an attached debugger and the breakpoint. Nothing here writes to
// a terminal: the trace goes to the installed trace sink, by default syslog at debug
// level, and a breakpoint is raised only while a debugger is attached.

#include "platform/kernel/WinTypes.h"

#include <functional>
#include <string>

void OutputDebugStringW(const WCHAR* lpOutputString);
// The narrow text is read as Windows-1252.
void OutputDebugStringA(const char* lpOutputString);
// TRUE while a debugger (a tracer) is attached to the process.
BOOL IsDebuggerPresent();
// Stops in the attached debugger; does nothing when none is attached.
void DebugBreak();

namespace platform {

// Receives each trace text, on the calling thread.
using TraceSink = std::function<void(const std::u16string& text)>;
// Installs the trace sink (an empty one restores the default) and returns the previous.
TraceSink setTraceSink(TraceSink sink);

} // namespace platform
