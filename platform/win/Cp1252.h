#pragma once
// Windows-1252, the ANSI code page of the boxes the suite runs on, with our own table.

#include <string>

namespace platform {

// UTF-8 to Windows-1252; a character the code page lacks becomes "?".
std::string utf8ToCp1252(const std::string& utf8);
// Windows-1252 to UTF-8; the five unassigned bytes map to the C1 controls, as Windows does.
std::string cp1252ToUtf8(const std::string& ansi);

// UTF-8 <-> UTF-16. Malformed input never fails: each bad UTF-8 byte and each
// unpaired surrogate becomes U+FFFD (and so "?" in the code page).
std::u16string utf8ToUtf16(const std::string& utf8);
std::string utf16ToUtf8(const std::u16string& utf16);

} // namespace platform
