#pragma once
// GroupDump's process-wide state: the trace switch, turned on once at start when a
// sixth argument is given (every operation then writes its name and "()" as a line on
// standard output as it starts), and the failure mark that every error message sets,
// from which the program's exit code tells a failed run from a complete one.

#include <string>

// True once the trace is on.
extern bool bTraceOn;

// Writes "<operation>()" as a line on standard output when the trace is on.
void TraceEntry(const char* operation);

// Writes the message as one line on standard error and marks the run as failed.
void ReportError(const std::string& message);

// True once ReportError has been called.
bool RunHasFailed();
