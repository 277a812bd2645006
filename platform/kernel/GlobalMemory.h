#pragma once
// Win32 global memory blocks (HGLOBAL): allocated with a size, locked to reach the
// bytes, freed by handle. The lock count is kept as Windows keeps it for movable blocks.

#include "platform/kernel/WinTypes.h"

#include <cstddef>

struct HGlobalTag;
using HGLOBAL = HGlobalTag*;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A block of dwBytes bytes (zeroed with GMEM_ZEROINIT); null when memory runs out.
HGLOBAL GlobalAlloc(UINT uFlags, size_t dwBytes);
// The block's bytes, with the lock count raised; null for a null handle.
void* GlobalLock(HGLOBAL hMem);
// Lowers the lock count; TRUE while the block is still locked.
BOOL GlobalUnlock(HGLOBAL hMem);
// The block's size in bytes; 0 for a null handle.
size_t GlobalSize(HGLOBAL hMem);
// Frees the block; null on success (a null handle included).
HGLOBAL GlobalFree(HGLOBAL hMem);
