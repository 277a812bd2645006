/*
 * Checks the Windows-1252, UTF-8 and UTF-16 helpers against each other and against fixed byte
 * strings. A table covers the mapped characters in both directions, and a run over all 256 bytes
 * shows that nothing is lost. The remaining tests feed in characters the code page lacks,
 * malformed UTF-8 and lone surrogates, and pin down how many replacements each one gives.
 */
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct CodePageCase
{
    const char* label;
    std::string ansi;
    std::string utf8;
};

// Each pair must convert exactly in both directions, so characters that fold to "?" cannot be
// listed here.
const CodePageCase kCodePage[] = {
    {"ASCII", "Plain text 123", "Plain text 123"},
    {"euro", "\x80", "\u20AC"},
    {"quotes and dashes", "\x93x\x94 \x96 \x97", "\u201Cx\u201D \u2013 \u2014"},
    {"letters of the high table", "\x8A\x9A\x8C\x9C\x8E\x9E\x9F\x83",
     "\u0160\u0161\u0152\u0153\u017D\u017E\u0178\u0192"},
    {"trade mark, ellipsis", "\x99\x85", "\u2122\u2026"},
    {"Latin-1 part", "\xA0\xA9\xC4\xD6\xDC\xDF\xE9\xFF", "\u00A0\u00A9\u00C4\u00D6\u00DC\u00DF\u00E9\u00FF"},
    {"unassigned bytes", "\x81\x8D\x8F\x90\x9D", "\u0081\u008D\u008F\u0090\u009D"},
    {"NUL inside", std::string("a\0b", 3), std::string("a\0b", 3)},
};

TEST(Cp1252Test, TableCasesConvertBothWays)
{
    for (const CodePageCase& c : kCodePage) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(cp1252ToUtf8(c.ansi), c.utf8);
        EXPECT_EQ(utf8ToCp1252(c.utf8), c.ansi);
    }
}

TEST(Cp1252Test, EveryByteSurvivesARoundTrip)
{
    std::string all;
    // The counter is an int because an unsigned char would wrap to 0 and never reach 256.
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all)), all);
    // Takes the same characters from UTF-8 through UTF-16 and back.
    EXPECT_EQ(utf16ToUtf8(utf8ToUtf16(cp1252ToUtf8(all))), cp1252ToUtf8(all));
}

TEST(Cp1252Test, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    // U+0080 has no byte although 0x80 exists, since that byte is the euro sign; the emoji gives
    // one mark, not one per UTF-8 byte.
    EXPECT_EQ(utf8ToCp1252("\u0391\u03B2 \u4E2D \U0001F600 \u0080"), "?? ? ? ?");
    // Malformed UTF-8: each bad byte is one unknown character.
    EXPECT_EQ(utf8ToCp1252("a\xC3"), "a?");
    // 0xC0 0xAF decodes to 0x2F, below the two-byte minimum of 0x80, so the first byte is rejected
    // alone and the second is then a stray continuation byte.
    EXPECT_EQ(utf8ToCp1252("\xC0\xAF"), "??");      // overlong "/"
    EXPECT_EQ(utf8ToCp1252("\xED\xA0\x80"), "???"); // an encoded surrogate
}

TEST(Cp1252Test, Utf16HandlesSurrogatePairsAndLoneHalves)
{
    EXPECT_EQ(utf8ToUtf16("\U0001F600x"), std::u16string(u"\U0001F600x"));
    EXPECT_EQ(utf16ToUtf8(u"\U0001F600x"), "\U0001F600x");
    // The unit after a lone high half must be kept, not swallowed as its partner.
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"a"), "\uFFFDa");
    EXPECT_EQ(utf8ToUtf16("\xFF"), u"\uFFFD");
}

} // namespace
} // namespace platform
