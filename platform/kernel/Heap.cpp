#include "platform/kernel/Heap.h"

#include <cstdlib>

namespace {

// Any distinct non-null address serves as the handle; nothing is stored behind it.
char g_processHeap;

} // namespace

HANDLE_HEAP GetProcessHeap()
{
    return reinterpret_cast<HANDLE_HEAP>(&g_processHeap);
}

void* HeapAlloc(HANDLE_HEAP hHeap, DWORD dwFlags, size_t dwBytes)
{
    if (hHeap != GetProcessHeap())
        return nullptr;
    const size_t size = dwBytes == 0 ? 1 : dwBytes;
    return (dwFlags & HEAP_ZERO_MEMORY) != 0 ? std::calloc(1, size) : std::malloc(size);
}

BOOL HeapFree(HANDLE_HEAP hHeap, DWORD, void* lpMem)
{
    if (hHeap != GetProcessHeap())
        return FALSE;
    std::free(lpMem);
    return TRUE;
}
