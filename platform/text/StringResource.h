#pragma once
// String resources of a module (the RT_STRING tables of a Windows image). A module's
// table is installed by the module itself (or a test) under its handle; LoadStringW and
// FindResourceW read it. A handle without a table has no strings.

#include "platform/kernel/WinTypes.h"

#include <map>
#include <string>

struct HInstanceTag;
using HINSTANCE = HInstanceTag*;
using HMODULE = HINSTANCE;
struct HRsrcTag;
using HRSRC = HRsrcTag*;

// The resource type of string tables, as a resource id in a name pointer.
inline const WCHAR* const RT_STRING = reinterpret_cast<const WCHAR*>(static_cast<uintptr_t>(6));

// Copies string uID of the module into lpBuffer (cchBufferMax characters including the
// NUL; a longer string is cut) and returns the characters copied; 0 when there is no
// such string (lpBuffer then holds an empty text). With cchBufferMax 0, lpBuffer
// receives a read-only pointer to the string (it is a const WCHAR** then), which is not
// terminated, and the result is its length.
int LoadStringW(HINSTANCE hInstance, UINT uID, WCHAR* lpBuffer, int cchBufferMax);
// For RT_STRING: the string block lpName (an id, (string id >> 4) + 1) when the module
// has a string in it; null otherwise and for every other type.
HRSRC FindResourceW(HMODULE hModule, const WCHAR* lpName, const WCHAR* lpType);

namespace platform {

// Installs (replaces) the module's string table; an empty table removes it.
void setModuleStrings(HMODULE module, std::map<UINT, std::u16string> strings);

} // namespace platform
