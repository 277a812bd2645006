#pragma once
// The Win32 memory probes: whether a range of the process's memory can be read or
// written, answered without touching it (the kernel reads a byte of each page for the
// read probe; the process's mappings tell the write permission). Only checks that report
// a bad argument use them; a probe proves nothing about memory another thread may free.

#include "platform/kernel/WinTypes.h"

#include <cstddef>

// TRUE when some byte of the range cannot be read (a null pointer with ucb > 0 included).
BOOL IsBadReadPtr(const void* lp, size_t ucb);
// TRUE when some byte of the range cannot be written.
BOOL IsBadWritePtr(void* lp, size_t ucb);
// TRUE when the text cannot be read up to its NUL or ucchMax characters, whichever comes
// first (ucchMax SIZE_MAX: up to the NUL).
BOOL IsBadStringPtrW(const WCHAR* lpsz, size_t ucchMax);
