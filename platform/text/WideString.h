#pragma once
// The C runtime's wide-string helpers for UTF-16 text (OLECHAR, char16_t), where the
// Linux C library's wide functions work on 32-bit wchar_t: length, comparison, search,
// character classes and case, environment lookup and time formatting. Texts are
// NUL-terminated unless a length is given; character classes and case follow the
// Unicode letters of the Latin, Greek and Cyrillic blocks, independent of the locale.

#include "platform/kernel/WinTypes.h"

#include <ctime>
#include <optional>
#include <string>

// Characters before the NUL; 0 for a null text.
int lstrlenW(const WCHAR* lpString);

namespace platform {

// wcslen: characters before the NUL; 0 for a null text.
size_t wideLength(const char16_t* text);
// wcscmp: compares code unit by code unit; negative, 0 or positive.
int wideCompare(const char16_t* left, const char16_t* right);
// wcschr: the first c in text (c == 0: the terminator), or null.
const char16_t* wideFindChar(const char16_t* text, char16_t c);
// wcsrchr: the last c in text, or null.
const char16_t* wideFindLastChar(const char16_t* text, char16_t c);
// wcsstr: the first occurrence of part in text (an empty part: text), or null.
const char16_t* wideFind(const char16_t* text, const char16_t* part);
// wcsspn / wcscspn: the length of the leading run of characters in (not in) set.
size_t wideSpan(const char16_t* text, const char16_t* set);
size_t wideSpanExcluding(const char16_t* text, const char16_t* set);

// iswspace: tab to carriage return, blank, and the Unicode space characters.
bool isWideSpace(char16_t c);
// towlower / towupper.
char16_t wideToLower(char16_t c);
char16_t wideToUpper(char16_t c);

// _wgetenv: the variable's value, or nothing when it is not set (or name is null).
std::optional<std::u16string> wideGetEnv(const char16_t* name);

// wcsftime in the "C" locale (English day and month names whatever the machine's
// locale): writes at most room characters including the NUL and returns the length, or
// 0 when the text does not fit (the buffer then holds an empty text).
size_t wideFormatTime(char16_t* buffer, size_t room, const char16_t* format, const std::tm* time);

} // namespace platform
