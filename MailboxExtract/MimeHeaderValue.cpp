/*
 * Turns header values, binary data and arrival dates into the ASCII text of a message file.
 * MimeHeaderLine copies a short printable value and cuts any other into UTF-8 pieces, which
 * encodedWord wraps with the help of Base64Encode. The functions share no state, so they can be
 * called in any order.
 */
#include "MailboxExtract/MimeHeaderValue.h"

#include "platform/ole/OleDate.h"
#include "platform/text/Cp1252.h"

#include <cstdio>

namespace {

// Counts name, ": " and value but not the CR LF: "Subject: " is 9 characters, so 989 more still go
// out as they are and 990 are encoded.
constexpr size_t kMaxLineChars = 998;
// 45 bytes of UTF-8 give 60 base64 characters: 72 with "=?UTF-8?B?" and "?=".
constexpr size_t kMaxEncodedWordBytes = 45;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool isPlainText(const std::u16string& value)
{
    for (const char16_t c : value)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

std::string encodedWord(const std::string& utf8)
{
    std::string word = "=?UTF-8?B?";
    const size_t at = word.size();
    // The room is made first because Base64Encode neither checks nor extends its output.
    word.resize(at + 4 * ((utf8.size() + 2) / 3));
    Base64Encode(reinterpret_cast<const BYTE*>(utf8.data()), utf8.size(), word.data() + at);
    return word + "?=";
}

// The number of leading bytes of a UTF-8 character.
size_t utf8CharLength(unsigned char lead)
{
    // Needs the first byte of a character; a continuation byte such as 0x80 would be counted as 2.
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

} // namespace

std::string MimeHeaderLine(const std::u16string& name, const std::u16string& value)
{
    const std::string head = platform::utf16ToUtf8(name) + ": ";
    if (isPlainText(value) && head.size() + value.size() <= kMaxLineChars)
        return head + platform::utf16ToUtf8(value) + "\r\n";
    // Each encoded word holds whole characters, as RFC 2047 requires.
    const std::string utf8 = platform::utf16ToUtf8(value);
    std::string line = head;
    size_t at = 0;
    bool first = true;
    while (at < utf8.size() || first) {
        size_t end = at;
        // Takes characters while they fit: of 16 three-byte characters, 15 fill the 45 bytes and
        // the last starts the next word. A character has at most 4 bytes, so every pass moves on.
        while (end < utf8.size() &&
               end + utf8CharLength(static_cast<unsigned char>(utf8[end])) - at <= kMaxEncodedWordBytes)
            end += utf8CharLength(static_cast<unsigned char>(utf8[end]));
        // The space after the line break marks the line as a continuation of the same header.
        if (!first)
            line += "\r\n ";
        line += encodedWord(utf8.substr(at, end - at));
        at = end;
        first = false;
    }
    return line + "\r\n";
}

size_t Base64Encode(const BYTE* pData, size_t n, char* out)
{
    char* p = out;
    size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t v = uint32_t{pData[i]} << 16 | uint32_t{pData[i + 1]} << 8 | pData[i + 2];
        *p++ = kAlphabet[v >> 18];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
        *p++ = kAlphabet[v & 63];
    }
    // One byte left fills two characters, its last four bits padded with zeros: "f" becomes
    // "Zg==".
    if (n - i == 1) {
        const uint32_t v = uint32_t{pData[i]} << 16;
        *p++ = kAlphabet[v >> 18];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = '=';
        *p++ = '=';
    } else if (n - i == 2) {
        const uint32_t v = uint32_t{pData[i]} << 16 | uint32_t{pData[i + 1]} << 8;
        *p++ = kAlphabet[v >> 18];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
        *p++ = '=';
    }
    return static_cast<size_t>(p - out);
}

std::u16string MimeDateText(DATE dtArrival)
{
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    SYSTEMTIME st;
    if (!platform::VariantTimeToSystemTime(dtArrival, &st) || st.wMonth < 1 || st.wMonth > 12)
        throw E_FAIL;
    // The day of the week from the day count in 64 bits: no year limit but the OLE date's own.
    const int64_t days = platform::daysFromCivil(st.wYear, st.wMonth, st.wDay); // 1970-01-01 was a Thursday
    // Day 0 is a Thursday, index 4. The 7 keeps the sum from going negative before 1970: day -1
    // gives (-1 + 7 + 4) % 7 = 3, "Wed".
    const int64_t weekday = ((days % 7) + 7 + 4) % 7;
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02u %s %04u %02u:%02u:%02u GMT", kDays[weekday], st.wDay,
                  kMonths[st.wMonth - 1], st.wYear, st.wHour, st.wMinute, st.wSecond);
    return platform::utf8ToUtf16(text);
}
