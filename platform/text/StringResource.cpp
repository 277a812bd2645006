/*
 * Keeps one process-wide set of string tables, keyed by module handle and then by string id, and
 * answers the Windows string lookups from it. Installing a table, loading a string and finding a
 * block each take the same mutex before touching the map. findString takes no lock itself, so its
 * caller must already hold it.
 */
#include "platform/text/StringResource.h"

#include <mutex>

namespace {

std::mutex& tablesMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The tables live for the process, so pointers handed out stay valid until a table is
// replaced.
std::map<HMODULE, std::map<UINT, std::u16string>>& tables()
{
    static std::map<HMODULE, std::map<UINT, std::u16string>> map;
    return map;
}

const std::u16string* findString(HINSTANCE module, UINT id)
{
    const auto table = tables().find(module);
    if (table == tables().end())
        return nullptr;
    const auto entry = table->second.find(id);
    return entry == table->second.end() ? nullptr : &entry->second;
}

} // namespace

int LoadStringW(HINSTANCE hInstance, UINT uID, WCHAR* lpBuffer, int cchBufferMax)
{
    if (lpBuffer == nullptr || cchBufferMax < 0)
        return 0;
    std::lock_guard<std::mutex> lock(tablesMutex());
    const std::u16string* text = findString(hInstance, uID);
    // The text length leaves no room to report a missing string apart from an empty one, but the
    // pointer differs: null only when the string is missing.
    if (cchBufferMax == 0) {
        *reinterpret_cast<const WCHAR**>(lpBuffer) = text == nullptr ? nullptr : text->data();
        return text == nullptr ? 0 : static_cast<int>(text->size());
    }
    // One place is kept for the NUL, so a buffer of 4 takes at most 3 characters of the text.
    const size_t copied = text == nullptr ? 0 : std::min(text->size(), static_cast<size_t>(cchBufferMax - 1));
    if (copied > 0)
        text->copy(lpBuffer, copied);
    lpBuffer[copied] = 0;
    return static_cast<int>(copied);
}

HRSRC FindResourceW(HMODULE hModule, const WCHAR* lpName, const WCHAR* lpType)
{
    if (lpType != RT_STRING || reinterpret_cast<uintptr_t>(lpName) > 0xFFFF)
        return nullptr;
    const auto block = static_cast<UINT>(reinterpret_cast<uintptr_t>(lpName));
    std::lock_guard<std::mutex> lock(tablesMutex());
    const auto table = tables().find(hModule);
    if (table == tables().end() || block == 0)
        return nullptr;
    // Ids are sorted, so the first id at or above the block's start decides. For block 3 the
    // search starts at 32; finding 47 gives (47 >> 4) + 1 = 3, a match, while finding 48 gives 4
    // and means block 3 is empty.
    const auto entry = table->second.lower_bound((block - 1) << 4);
    if (entry == table->second.end() || (entry->first >> 4) + 1 != block)
        return nullptr;
    return reinterpret_cast<HRSRC>(static_cast<uintptr_t>(block));
}

namespace platform {

void setModuleStrings(HMODULE module, std::map<UINT, std::u16string> strings)
{
    std::lock_guard<std::mutex> lock(tablesMutex());
    if (strings.empty())
        tables().erase(module);
    else
        tables()[module] = std::move(strings);
}

} // namespace platform
