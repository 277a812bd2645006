/*
 * Converts between UTF-16 and narrow text under the Win32 calling rules, leaving the character
 * mapping to the platform helpers. Both calls take the same path: measure settles the input
 * length, the code page picks the helper, and deliver fits the result to the caller's buffer. The
 * whole result is built even when only its size is asked for, so the reported size matches what a
 * second call writes.
 */
#include "platform/text/CodePage.h"

#include "platform/text/Cp1252.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

// These four identifiers all convert as Windows-1252.
bool isAnsi(UINT codePage)
{
    return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP || codePage == CP_WINDOWS_1252;
}

// Works out how many units to convert; on false, length is left alone.
template <typename Char> bool measure(const Char* text, int count, size_t* length)
{
    if (text == nullptr || count < -1)
        return false;
    // An explicit count is taken as it is: NULs inside it are converted like other characters and
    // no terminator is added.
    if (count >= 0) {
        *length = static_cast<size_t>(count);
        return true;
    }
    size_t n = 0;
    while (text[n] != 0)
        ++n;
    *length = n + 1; // the terminator is converted too
    return true;
}

// Copies the result into the caller's buffer under the Win32 rules for its size.
template <typename Char> int deliver(const std::basic_string<Char>& result, Char* out, int room)
{
    // The size is checked before the cast to int below, which could not hold a larger one.
    if (result.size() > static_cast<size_t>(INT_MAX) || room < 0)
        return 0;
    const int needed = static_cast<int>(result.size());
    if (room == 0)
        return needed;
    if (out == nullptr)
        return 0;
    // Copies what fits even when the buffer is too small; "abc" with its terminator needs 4, so
    // room for 2 receives "ab" and the call returns 0.
    std::memcpy(out, result.data(), sizeof(Char) * std::min(needed, room));
    return needed <= room ? needed : 0;
}

} // namespace

int WideCharToMultiByte(UINT CodePage, DWORD /*dwFlags*/, const WCHAR* lpWideCharStr, int cchWideChar,
                        char* lpMultiByteStr, int cbMultiByte, const char* lpDefaultChar, BOOL* lpUsedDefaultChar)
{
    size_t length = 0;
    if (!measure(lpWideCharStr, cchWideChar, &length) || !(isAnsi(CodePage) || CodePage == CP_UTF8))
        return 0;
    const std::u16string_view text(lpWideCharStr, length);
    std::string result;
    if (CodePage == CP_UTF8) {
        result = platform::utf16ToUtf8(std::u16string(text));
    } else {
        // The flag is reported only on this branch, a UTF-8 conversion leaves *lpUsedDefaultChar
        // untouched. It is set before delivery, so a size query reports it too.
        bool defaulted = false;
        result = platform::utf16ToCp1252(text, lpDefaultChar != nullptr ? *lpDefaultChar : '?', &defaulted);
        if (lpUsedDefaultChar != nullptr)
            *lpUsedDefaultChar = defaulted ? TRUE : FALSE;
    }
    return deliver(result, lpMultiByteStr, cbMultiByte);
}

int MultiByteToWideChar(UINT CodePage, DWORD /*dwFlags*/, const char* lpMultiByteStr, int cbMultiByte,
                        WCHAR* lpWideCharStr, int cchWideChar)
{
    size_t length = 0;
    if (!measure(lpMultiByteStr, cbMultiByte, &length) || !(isAnsi(CodePage) || CodePage == CP_UTF8))
        return 0;
    const std::string_view text(lpMultiByteStr, length);
    const std::u16string result =
        CodePage == CP_UTF8 ? platform::utf8ToUtf16(std::string(text)) : platform::cp1252ToUtf16(text);
    return deliver(result, lpWideCharStr, cchWideChar);
}
