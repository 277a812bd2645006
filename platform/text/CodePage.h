#pragma once
// The Win32 code-page conversions between UTF-16 and narrow text. The ANSI code page
// (CP_ACP) is Windows-1252 (Cp1252.h); UTF-8 is also understood. The COM world's
// narrow texts go through these two calls.

#include "platform/kernel/WinTypes.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_WINDOWS_1252 = 1252;
constexpr UINT CP_UTF8 = 65001;

// Converts cchWideChar characters of lpWideCharStr (-1: up to and including its NUL
// terminator) into lpMultiByteStr, which holds cbMultiByte bytes. Returns the bytes
// written, or with cbMultiByte 0 the bytes needed (nothing is written). Returns 0 for a
// buffer that is too small (what fitted is written), a null text, a count below -1,
// or a code page other than the ANSI one and UTF-8. For the ANSI code page a character it
// cannot hold becomes *lpDefaultChar (when given) or "?", and *lpUsedDefaultChar tells
// whether that happened; unpaired surrogates are such characters.
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, const WCHAR* lpWideCharStr, int cchWideChar, char* lpMultiByteStr,
                        int cbMultiByte, const char* lpDefaultChar, BOOL* lpUsedDefaultChar);
// The reverse, counts in characters; every byte of the ANSI code page has a character,
// bad UTF-8 becomes U+FFFD.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, const char* lpMultiByteStr, int cbMultiByte, WCHAR* lpWideCharStr,
                        int cchWideChar);
