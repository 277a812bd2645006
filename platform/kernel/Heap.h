#pragma once
// The process heap of Win32: the blocks that the session-key client hands to its caller
// and the caller frees again (HeapAlloc and HeapFree of GetProcessHeap()).

#include "platform/kernel/WinTypes.h"

#include <cstddef>

struct HeapTag;
using HANDLE_HEAP = HeapTag*;

constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;

// The one heap of the process; never null.
HANDLE_HEAP GetProcessHeap();

// A block of dwBytes bytes (zeroed with HEAP_ZERO_MEMORY); a block of 0 bytes is a valid,
// distinct pointer. Null when memory runs out or the heap is not the process heap.
void* HeapAlloc(HANDLE_HEAP hHeap, DWORD dwFlags, size_t dwBytes);

// Frees a block from HeapAlloc; TRUE on success (a null block included).
BOOL HeapFree(HANDLE_HEAP hHeap, DWORD dwFlags, void* lpMem);
