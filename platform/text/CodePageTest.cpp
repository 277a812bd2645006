/*
 * Checks the two Win32 conversion calls: which characters fold to the default, that the code page
 * loses no byte, and how sizes and bad arguments are answered. The fold cases come from a table
 * and pass explicit lengths, while the size checks mostly use -1 so that the terminator counts.
 * The round trip calls the Cp1252 helpers directly, without the Win32 wrappers.
 */
#include "platform/text/CodePage.h"

#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One wide text, the bytes it must convert to, and whether a default character had to be used.
struct FoldCase
{
    std::u16string wide;
    std::string ansi;
    // A "?" already in the text must not set this, which the "a?b" case checks.
    bool defaulted;
};

// Characters the code page holds map to their byte; the rest, surrogates included,
// become one "?" each.
const FoldCase kFolds[] = {
    {u"G\u00E4\u0153S", "G\xE4\x9CS", false},
    {u"\u20AC\u2122\u0178", "\x80\x99\x9F", false},
    {u"\u0100", "?", true},
    {u"a\xD800"
     "b",
     "a?b", true},
    {u"a\xDC00", "a?", true},
    {u"\U0001F600", "?", true},
    {u"a?b", "a?b", false},
    {std::u16string(u"a\0b", 3), std::string("a\0b", 3), false},
};

TEST(CodePageTest, WideToAnsiFoldsWhatTheCodePageCannotHold)
{
    for (const FoldCase& c : kFolds) {
        char buffer[16] = {};
        // Starts as neither TRUE nor FALSE, so a flag that is never written fails the cases
        // expecting false.
        BOOL used = -1;
        // The length is passed explicitly so that the case with a NUL inside is converted whole.
        const int n = WideCharToMultiByte(CP_ACP, 0, c.wide.data(), static_cast<int>(c.wide.size()), buffer,
                                          sizeof buffer, nullptr, &used);
        EXPECT_EQ(std::string(buffer, n), c.ansi);
        EXPECT_EQ(used != 0, c.defaulted);
    }
}

TEST(CodePageTest, EveryAnsiByteHasAWideCharacterAndComesBack)
{
    std::string all;
    // Starts at 1, so byte b sits at index b - 1; that is why the euro sign of byte 0x80 is looked
    // up at 0x80 - 1.
    for (int b = 1; b < 256; ++b)
        all += static_cast<char>(b);
    const std::u16string wide = platform::cp1252ToUtf16(all);
    ASSERT_EQ(wide.size(), all.size());
    EXPECT_EQ(wide[0x80 - 1], u'\u20AC');
    EXPECT_EQ(platform::utf16ToCp1252(wide), all);
}

TEST(CodePageTest, SizesFollowTheWin32Rules)
{
    // -1 converts the terminator too; a zero size asks for the size needed.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -1, nullptr, 0, nullptr, nullptr), 4);
    // Two bytes cannot hold the four needed, so the call must report 0.
    char small[2] = {'x', 'x'};
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -1, small, 2, nullptr, nullptr), 0);
    char exact[4];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -1, exact, 4, nullptr, nullptr), 4);
    EXPECT_STREQ(exact, "abc");
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, -1, exact, 4, nullptr, nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"abc", -2, exact, 4, nullptr, nullptr), 0);
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"abc", -1, exact, 4, nullptr, nullptr), 0);
    char replaced[4];
    // The count of 1 leaves the terminator out, so one byte is written and only replaced[0] may be
    // read.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u0100", 1, replaced, 4, "#", nullptr), 1);
    EXPECT_EQ(replaced[0], '#');

    char16_t wide[4];
    // The literal is split because a hex escape would otherwise take in the "a" as a further
    // digit. The three characters are the euro sign, "a" and the terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0,
                                  "\x80"
                                  "a",
                                  -1, nullptr, 0),
              3);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0,
                                  "\x80"
                                  "a",
                                  -1, wide, 3),
              3);
    EXPECT_EQ(std::u16string(wide), u"\u20ACa");
    // Two UTF-8 bytes make one character, and with an explicit count no terminator follows it.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA4", 2, wide, 4), 1);
    EXPECT_EQ(wide[0], u'\u00E4');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, wide, 2), 0);
}

} // namespace
