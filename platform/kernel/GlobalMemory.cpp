/*
 * Keeps a header with size and lock count in front of the bytes it hands out; the handle is that
 * header's address, so locking never moves the data.
 */
#include "platform/kernel/GlobalMemory.h"

#include <cstdlib>
#include <cstring>

namespace {

struct Block
{
    size_t size;
    UINT locks;
    alignas(16) unsigned char data[1];
};

Block* blockOf(HGLOBAL handle)
{
    return reinterpret_cast<Block*>(handle);
}

} // namespace

HGLOBAL GlobalAlloc(UINT uFlags, size_t dwBytes)
{
    // Without this check the sum below could wrap and yield a block smaller than asked for.
    if (dwBytes > SIZE_MAX - sizeof(Block))
        return nullptr;
    auto* block = static_cast<Block*>(std::malloc(sizeof(Block) + dwBytes));
    if (block == nullptr)
        return nullptr;
    block->size = dwBytes;
    block->locks = 0;
    // The extra byte is covered by data[0], already counted in sizeof(Block), so it fits even for
    // 0 bytes.
    if (uFlags & GMEM_ZEROINIT)
        std::memset(block->data, 0, dwBytes + 1);
    return reinterpret_cast<HGLOBAL>(block);
}

void* GlobalLock(HGLOBAL hMem)
{
    if (hMem == nullptr)
        return nullptr;
    ++blockOf(hMem)->locks;
    return blockOf(hMem)->data;
}

BOOL GlobalUnlock(HGLOBAL hMem)
{
    if (hMem == nullptr || blockOf(hMem)->locks == 0)
        return FALSE;
    return --blockOf(hMem)->locks > 0 ? TRUE : FALSE;
}

size_t GlobalSize(HGLOBAL hMem)
{
    return hMem == nullptr ? 0 : blockOf(hMem)->size;
}

HGLOBAL GlobalFree(HGLOBAL hMem)
{
    std::free(blockOf(hMem));
    return nullptr;
}
