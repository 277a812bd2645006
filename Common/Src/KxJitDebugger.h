#pragma once
// The stream server's ExceptionDebug switch and its just-in-time debugger: when the
// switch is on, a method that meets an exception starts the debugger named in the
// registry and holds its thread until the debugger says it has attached, so the
// faulting code can run again under it.
//
// The debugger's command is taken from the registry, so it is never handed to a shell
// and never used as a format: it is split at blanks into an argument vector, its first
// word must be an absolute path, and only the words "%ld" are filled in (the process id,
// then the event the debugger signals). The wait for the debugger has a time limit.

#include "platform/kernel/WinTypes.h"

// How long a faulting thread waits for the debugger to signal that it has attached.
constexpr DWORD kJitDebuggerWaitMs = 60000;

// Reads HKEY_LOCAL_MACHINE "SOFTWARE\Tavrel\SystemParameters\1.0" value "ExceptionDebug"
// into a 4-byte buffer, whatever its type, and sets the process-wide switch: on exactly
// when the value was read and its 4 bytes are the number 1. Returns the switch.
BOOL ReadExceptionDebugSwitch();
BOOL KxExceptionDebugSwitch();

// The handler for an exception with the given exception flags. 1 (continue search) at
// once while the stack is unwound (flag 2). Otherwise starts the debugger of
// "Software\Microsoft\Windows NT\CurrentVersion\Aedebug" value "Debugger" (default
// "drwtsn32 -p %ld -e %ld -g") with the process id and the event (a pipe's write end,
// inherited; the debugger signals by writing a byte to it) and waits up to dwWaitMs for
// the signal: 0 (continue execution) when it came; 1 when the debugger could not be
// started (no absolute path, no such program), ended without signalling, or the time
// passed.
int JitDebuggerHandler(DWORD dwExceptionFlags, DWORD dwWaitMs = kJitDebuggerWaitMs);
