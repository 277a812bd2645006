#pragma once
// What the files of the registry functions share (Registry.cpp, RegistryFiles.cpp,
// RegistryNotify.cpp, RegistrySecurity.cpp): the process's table of key handles, the
// splitting of key paths and the conversion of wide names. Not for use outside them.

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"

#include <string>
#include <vector>

namespace platform {

struct KeyHandle
{
    RegKeyId id = 0;
    REGSAM access = 0;
    std::string store; // the store file the key belongs to; empty for a hive
};

// The hive a predefined handle stands for; false for any other handle.
bool isPredefined(HKEY handle, RegKeyId* hive);
// The key of an open handle or a predefined hive (with all rights); ERROR_INVALID_HANDLE
// for anything else, a handle of another machine folder included.
LONG resolveHandle(HKEY handle, KeyHandle* key);
// The same, and ERROR_ACCESS_DENIED when the handle lacks any of the rights needed.
LONG resolveHandle(HKEY handle, REGSAM needed, KeyHandle* key);
// The key below an open handle (subKey null or empty: the handle's key itself).
LONG resolveSubKey(HKEY base, const WCHAR* subKey, KeyHandle* key);
// Splits a key path at "\". A trailing "\" is allowed; an empty level elsewhere is not.
LONG splitPath(const std::string& path, std::vector<std::string>* levels);
std::string fromWide(const WCHAR* text);

// Called by RegCloseKey for a handle it closed (RegistryNotify.cpp).
void keyHandleClosed(HKEY handle);

} // namespace platform
