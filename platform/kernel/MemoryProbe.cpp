/*
 * Answers whether memory can be read or written by asking the kernel, so a bad address gives a
 * result instead of a fault. Read checks copy one byte per page with process_vm_readv; the write
 * check first needs the read check to pass, then follows the range through the mappings in
 * /proc/self/maps. The string check probes each page before it reads characters there.
 */
#include "platform/kernel/MemoryProbe.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

uintptr_t pageSize()
{
    static const auto size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Whether the kernel can read one byte at address.
bool byteReadable(uintptr_t address)
{
    char scratch = 0;
    iovec local{&scratch, 1};
    iovec remote{reinterpret_cast<void*>(address), 1};
    return process_vm_readv(getpid(), &local, 1, &remote, 1, 0) == 1;
}

bool rangeReadable(uintptr_t first, size_t bytes)
{
    if (bytes == 0)
        return true;
    if (first == 0 || first + bytes < first)
        return false;
    const uintptr_t last = first + bytes - 1;
    // One byte stands for its page, since access rights hold for whole pages. With 4096-byte
    // pages, 2 bytes at 0x1FFF probe 0x1FFF and 0x2000.
    for (uintptr_t page = first & ~(pageSize() - 1); page <= last; page += pageSize()) {
        if (!byteReadable(page < first ? first : page))
            return false;
        // At the top of the address space the next page wraps to 0, and the loop would start over
        // from there.
        if (page + pageSize() < page)
            break;
    }
    return true;
}

} // namespace

BOOL IsBadReadPtr(const void* lp, size_t ucb)
{
    return rangeReadable(reinterpret_cast<uintptr_t>(lp), ucb) ? FALSE : TRUE;
}

BOOL IsBadWritePtr(void* lp, size_t ucb)
{
    if (ucb == 0)
        return FALSE;
    const auto first = reinterpret_cast<uintptr_t>(lp);
    if (!rangeReadable(first, ucb))
        return TRUE;
    // Every byte must lie in a writable mapping; mappings are listed in address order.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    // The first byte not yet shown to be writable; a gap between mappings leaves it short of end,
    // which makes the range bad.
    uintptr_t covered = first;
    const uintptr_t end = first + ucb;
    while (covered < end && std::getline(maps, line)) {
        unsigned long low = 0, high = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &low, &high, permissions) != 3)
            continue;
        if (covered >= low && covered < high) {
            if (permissions[1] != 'w')
                return TRUE;
            covered = high;
        }
    }
    return covered >= end ? FALSE : TRUE;
}

BOOL IsBadStringPtrW(const WCHAR* lpsz, size_t ucchMax)
{
    if (lpsz == nullptr)
        return ucchMax == 0 ? FALSE : TRUE;
    auto address = reinterpret_cast<uintptr_t>(lpsz);
    uintptr_t checkedPage = 1; // no page yet (pages are aligned, so never 1)
    for (size_t n = 0; n < ucchMax; ++n, address += sizeof(WCHAR)) {
        // One probe per page the text reaches into.
        const uintptr_t page = (address + sizeof(WCHAR) - 1) & ~(pageSize() - 1);
        // A character that straddles two pages is probed whole, even if its last page was checked
        // before.
        if (page != checkedPage || (address & ~(pageSize() - 1)) != page) {
            if (!rangeReadable(address, sizeof(WCHAR)))
                return TRUE;
            checkedPage = page;
        }
        if (*reinterpret_cast<const WCHAR*>(address) == 0)
            return FALSE;
    }
    return FALSE;
}
