#pragma once
// Windows-1252, the ANSI code page of the boxes the suite runs on, with our own table.

#include <string>
#include <string_view>

namespace platform {

// UTF-8 to Windows-1252; a character the code page lacks becomes "?".
std::string utf8ToCp1252(const std::string& utf8);
// Windows-1252 to UTF-8; the five unassigned bytes map to the C1 controls, as Windows does.
std::string cp1252ToUtf8(const std::string& ansi);

// UTF-16 to Windows-1252, one byte per character: a character the code page lacks, a
// surrogate pair and an unpaired surrogate each become one defaultChar. *defaulted
// (when given) tells whether any did.
std::string utf16ToCp1252(std::u16string_view utf16, char defaultChar = '?', bool* defaulted = nullptr);
// Windows-1252 to UTF-16, one character per byte; every byte has one.
std::u16string cp1252ToUtf16(std::string_view ansi);

// UTF-8 <-> UTF-16. Malformed input never fails: each bad UTF-8 byte and each
// unpaired surrogate becomes U+FFFD (and so "?" in the code page).
std::u16string utf8ToUtf16(const std::string& utf8);
std::string utf16ToUtf8(const std::u16string& utf16);

} // namespace platform
