#pragma once
// The DWORD settings and failure switches of the server's stand-in components: values
// under a key of the component below HKEY_LOCAL_MACHINE (for example
// "Software\Tavrel\KxTesk\Switches"), which tests set to make a component fail on
// purpose. A switch that is not set reads 0.

#include "platform/kernel/WinTypes.h"

#include <initializer_list>
#include <optional>
#include <vector>

namespace olvane {

// The switch's value; 0 when it is not set, not a DWORD or cannot be read.
DWORD switchValue(const char* key, const char* name);
// The same, or nothing when it is not set.
std::optional<DWORD> optionalSwitchValue(const char* key, const char* name);
// Several switches of one key, read with the key opened once, in the order named.
std::vector<std::optional<DWORD>> optionalSwitchValues(const char* key, std::initializer_list<const char*> names);
// Sets a switch (creating the key); false when the registry refuses.
bool setSwitchValue(const char* key, const char* name, DWORD value);
// Removes a switch, so it reads as not set.
void clearSwitchValue(const char* key, const char* name);

} // namespace olvane
