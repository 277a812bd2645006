#pragma once
// The DWORD settings and test switches of the server's components, kept in the registry
// store below HKEY_LOCAL_MACHINE (for example "Software\Tavrel\AudioSeal\Switches").

#include "platform/win/WinTypes.h"

namespace olvane {

// The DWORD value name of key; fallback when the key or value is missing or not a DWORD.
DWORD olvaneSetting(const char* key, const char* name, DWORD fallback = 0);

// Sets the DWORD value name of key, making the key when needed; false when it cannot be
// written.
bool setOlvaneSetting(const char* key, const char* name, DWORD value);

} // namespace olvane
