/*
 * Reads, writes and removes DWORD values below HKEY_LOCAL_MACHINE. The single-value readers go
 * through optionalSwitchValues, so one path decides what counts as not set. Nothing is cached: a
 * call opens the key and closes it again, so a change shows at the next read.
 */
#include "platform/olvane/OlvaneSwitches.h"

#include "platform/registry/Registry.h"

namespace olvane {

namespace {

std::optional<DWORD> queryDword(HKEY handle, const char* name)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    const LONG rc = RegQueryValueExA(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    // A value of another type counts as not set, even a four-byte binary one; data longer than a
    // DWORD already fails the query, as size offers 4 bytes.
    if (rc != ERROR_SUCCESS || type != REG_DWORD)
        return std::nullopt;
    return value;
}

} // namespace

std::vector<std::optional<DWORD>> optionalSwitchValues(const char* key, std::initializer_list<const char*> names)
{
    // Starts with nothing in each place, so a key that cannot be opened still gives one entry per
    // name.
    std::vector<std::optional<DWORD>> values(names.size());
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return values;
    size_t i = 0;
    for (const char* name : names)
        values[i++] = queryDword(handle, name);
    RegCloseKey(handle);
    return values;
}

std::optional<DWORD> optionalSwitchValue(const char* key, const char* name)
{
    return optionalSwitchValues(key, {name}).front();
}

DWORD switchValue(const char* key, const char* name)
{
    return optionalSwitchValue(key, name).value_or(0);
}

bool setSwitchValue(const char* key, const char* name, DWORD value)
{
    HKEY handle = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExA(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
                    ERROR_SUCCESS;
    RegCloseKey(handle);
    return ok;
}

void clearSwitchValue(const char* key, const char* name)
{
    HKEY handle = nullptr;
    // Opens the key rather than creating it, so clearing a switch leaves no empty key behind.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_WRITE, &handle) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(handle, name);
    RegCloseKey(handle);
}

} // namespace olvane
