#pragma once
// The export program's only door to the registry: test, create, read, write and
// enumerate keys for the settings, the server version and paths, the time-zone table,
// the service-account check and the telephony-integration export. Every caller passes
// the hive and the full key path ("\" between levels, a trailing "\" allowed); no key
// stays open after a procedure returns.
//
// Texts are the program's UTF-8; they pass the registry's narrow functions in the ANSI
// code page (Windows-1252), so names and text data are converted on the way in and out.
// None of the procedures traps errors: what one raises goes to the caller's handler.

#include "platform/db/Value.h"
#include "platform/registry/Registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The value type codes the procedures understand (the registry's own numbering).
constexpr int16_t kRegistryText = 1;   // REG_SZ
constexpr int16_t kRegistryBytes = 3;  // REG_BINARY
constexpr int16_t kRegistryNumber = 4; // REG_DWORD

// True when the key can be opened for reading.
bool bRegistryKeyExists(HKEY hKey, const std::string& strPath);

// Creates the key (and its missing parents), or opens it when it exists, and closes it
// again. Returns true when the key existed already, false when it has just been made.
// Throws VbError 1001 "Unable to create the registry key" when neither is possible.
bool CreateRegistryKey(HKEY hKey, const std::string& strPath);

// The value read as the kind the type code asks for, whatever kind it is stored as:
// 1 text (read into 1,024 characters, the terminating NUL dropped), 3 a byte array
// (read into 4,096 bytes), 4 a 32-bit signed number. A missing key, a missing value or
// data too long for its buffer returns vDefault unchanged, kind included. Any other type
// code throws VbError 1001 "Unsupported value type", but only when the key opens.
db::Value GetRegistryValue(HKEY hKey, const std::string& strPath, const std::string& strValueName, int16_t iType,
                           const db::Value& vDefault);

// Writes the value as the type code asks: 1 its text with the terminating NUL, 3 its
// bytes, 4 its 32-bit number. A key that cannot be opened for writing (a missing key
// among others) and any other type code write nothing and report nothing; the outcome of
// the write is ignored. A value that cannot be converted to the kind (a text that is no
// number for 4, anything but bytes for 3, Null) throws the conversion's VbError.
void SetRegistryValue(HKEY hKey, const std::string& strPath, const std::string& strValueName, int16_t iType,
                      const db::Value& vValue);

// The names of the key's sub-keys in the registry's enumeration order, indexes from 0;
// an empty path enumerates the hive itself. A key that cannot be opened gives no list
// (nullopt), without an error. A key that opens but has no sub-key throws VbError 9
// "Subscript out of range" (after closing the key), as asking an empty list for its
// bounds would. Enumeration stops at a name of 260 characters or more.
std::optional<std::vector<std::string>> EnumRegistrySubKeys(HKEY hKey, const std::string& strPath);
