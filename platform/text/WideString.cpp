/*
 * Provides the C library's string, character, environment and time helpers for 16-bit text. The
 * searches and comparisons work directly on NUL-terminated code units, and apart from the length
 * functions they expect non-null pointers. Case mapping uses fixed ranges and does not depend on a
 * locale. The environment and time functions convert to UTF-8, call the narrow C function and
 * convert the result back.
 */
#include "platform/text/WideString.h"

#include "platform/text/Cp1252.h"

#include <cstdlib>
#include <locale.h>
#include <vector>

int lstrlenW(const WCHAR* lpString)
{
    return static_cast<int>(platform::wideLength(lpString));
}

namespace platform {

size_t wideLength(const char16_t* text)
{
    return text == nullptr ? 0 : std::char_traits<char16_t>::length(text);
}

// Orders by code unit value, not by language rules or code point: a surrogate pair sorts before
// U+E000 and above.
int wideCompare(const char16_t* left, const char16_t* right)
{
    for (;; ++left, ++right) {
        if (*left != *right)
            return *left < *right ? -1 : 1;
        if (*left == 0)
            return 0;
    }
}

const char16_t* wideFindChar(const char16_t* text, char16_t c)
{
    // The match is tested before the end, so searching for 0 returns the terminator's position and
    // not null.
    for (;; ++text) {
        if (*text == c)
            return text;
        if (*text == 0)
            return nullptr;
    }
}

const char16_t* wideFindLastChar(const char16_t* text, char16_t c)
{
    const char16_t* found = nullptr;
    for (;; ++text) {
        if (*text == c)
            found = text;
        if (*text == 0)
            return found;
    }
}

const char16_t* wideFind(const char16_t* text, const char16_t* part)
{
    const std::u16string_view haystack(text);
    const size_t at = haystack.find(std::u16string_view(part));
    return at == std::u16string_view::npos ? nullptr : text + at;
}

size_t wideSpan(const char16_t* text, const char16_t* set)
{
    size_t n = 0;
    // The test for 0 is essential: wideFindChar would find the terminator of the set for it, and
    // the count would run past the end of the text.
    while (text[n] != 0 && wideFindChar(set, text[n]) != nullptr)
        ++n;
    return n;
}

size_t wideSpanExcluding(const char16_t* text, const char16_t* set)
{
    size_t n = 0;
    while (text[n] != 0 && wideFindChar(set, text[n]) == nullptr)
        ++n;
    return n;
}

bool isWideSpace(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// Latin Extended-A pairs capital and small letters on even and odd code points, except
// in the runs that pair odd with even.
bool oddCapitalRun(char16_t c)
{
    // In these runs the capital is odd, as in 0x139 and 0x13A; elsewhere it is even, as in 0x100
    // and 0x101.
    return (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
}

} // namespace

char16_t wideToLower(char16_t c)
{
    // These blocks keep capitals 0x20 below their small letters. 0xD7 is the multiplication sign
    // and 0x3A2 is unassigned, so both are left alone.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F))
        return static_cast<char16_t>(c + 0x20);
    if (c >= 0x400 && c <= 0x40F)
        return static_cast<char16_t>(c + 0x50);
    if (c == 0x178)
        return 0xFF;
    // The excluded characters have no partner next to them, so the even and odd rule would turn
    // them into an unrelated letter.
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x17F)
        return oddCapitalRun(c) ? (c % 2 == 1 ? static_cast<char16_t>(c + 1) : c)
                                : (c % 2 == 0 ? static_cast<char16_t>(c + 1) : c);
    return c;
}

char16_t wideToUpper(char16_t c)
{
    // Leaves out the division sign 0xF7 and the final sigma 0x3C2, whose subtraction would give
    // the unassigned 0x3A2.
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
        (c >= 0x430 && c <= 0x44F))
        return static_cast<char16_t>(c - 0x20);
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<char16_t>(c - 0x50);
    // The capital of 0xFF lies outside Latin-1, so no fixed offset reaches it.
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x17F && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F)
        return oddCapitalRun(c) ? (c % 2 == 0 ? static_cast<char16_t>(c - 1) : c)
                                : (c % 2 == 1 ? static_cast<char16_t>(c - 1) : c);
    return c;
}

std::optional<std::u16string> wideGetEnv(const char16_t* name)
{
    if (name == nullptr)
        return std::nullopt;
    // An unset variable gives no value, while one set to nothing gives an empty string.
    const char* value = std::getenv(utf16ToUtf8(name).c_str());
    if (value == nullptr)
        return std::nullopt;
    return utf8ToUtf16(value);
}

size_t wideFormatTime(char16_t* buffer, size_t room, const char16_t* format, const std::tm* time)
{
    if (buffer == nullptr || room == 0)
        return 0;
    // Set first so that the later failure returns leave an empty, terminated text.
    buffer[0] = 0;
    if (format == nullptr || time == nullptr)
        return 0;
    // Created once and kept for the process; it keeps day and month names independent of the
    // current locale.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const std::string narrowFormat = utf16ToUtf8(format);
    // The narrow text is at most four bytes per character of the wide one that fits.
    std::vector<char> narrow(room * 4 + 1);
    const size_t written = strftime_l(narrow.data(), narrow.size(), narrowFormat.c_str(), time, cLocale);
    // strftime_l returns 0 both when the text does not fit and when it is empty, so the two cases
    // look alike to the caller.
    if (written == 0)
        return 0;
    const std::u16string wide = utf8ToUtf16(std::string(narrow.data(), written));
    // A text that does not fit with its NUL is dropped whole, never cut.
    if (wide.size() + 1 > room)
        return 0;
    std::char_traits<char16_t>::copy(buffer, wide.data(), wide.size());
    buffer[wide.size()] = 0;
    return wide.size();
}

} // namespace platform
