/*
 * Compares formatted results with the expected texts for the conversions, flags and size prefixes,
 * then checks how a caller's buffer is filled when it is too small. The first test goes through
 * formatWide, and so through both the measuring and the filling pass; the second calls the buffer
 * form directly.
 */
#include "platform/text/WideFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using platform::formatWide;

// Holds finished text, because the arguments differ in number and type and cannot be stored in a
// table.
struct FormatCase
{
    std::u16string actual;
    std::u16string expected;
};

const char16_t kWide[] = u"wide";
const char kNarrow[] = "narrow \xE9";
// Has no NUL on purpose: the "%.3S" case is valid only if reading stops after the third byte.
const char kUnterminated[3] = {'a', 'b', 'c'};

TEST(WideFormatTest, ConversionsFollowTheWindowsConventions)
{
    // Some expected values come from cutting or from the code page: 300 as "%hhd" is 300 - 256 =
    // 44, and byte 0x80 is the euro sign U+20AC in Windows-1252. The last case passes a null
    // pointer to "%n" and then 2, which prints correctly only if the pointer was consumed.
    const FormatCase cases[] = {
        {formatWide(u"%s|%S", kWide, kNarrow), u"wide|narrow \u00E9"},
        {formatWide(u"%hs|%ls|%ws|%lS", kNarrow, kWide, kWide, kWide), u"narrow \u00E9|wide|wide|wide"},
        {formatWide(u"%c%C%hc%lc", u'\u00FC', 'a', '\x80', u'z'), u"\u00FCa\u20ACz"},
        {formatWide(u"[%s][%S]", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
         u"[(null)][(null)]"},
        {formatWide(u"%10.3s|%-6s|%.0s|", u"abcdef", u"ab", u"x"), u"       abc|ab    ||"},
        {formatWide(u"%.3S", kUnterminated), u"abc"},
        {formatWide(u"%d %i %u", -42, 7, 4294967295u), u"-42 7 4294967295"},
        {formatWide(u"%ld %lu %lx", static_cast<int32_t>(-1), static_cast<uint32_t>(3000000000u), 255u),
         u"-1 3000000000 ff"},
        {formatWide(u"%I64d %lld %I64u", INT64_MIN, 1234567890123LL, UINT64_MAX),
         u"-9223372036854775808 1234567890123 18446744073709551615"},
        {formatWide(u"%hd %hu %hhd", 70000, 70000, 300), u"4464 4464 44"},
        {formatWide(u"%08X|%08x|%#x|%#o|%o", 0xBEEFu, 0xBEEFu, 255u, 8u, 8u), u"0000BEEF|0000beef|0xff|010|10"},
        {formatWide(u"%5d|%-5d|%05d|%+d|% d|%.3d|%.0d|", 42, 42, -42, 42, 42, 7, 0),
         u"   42|42   |-0042|+42| 42|007||"},
        {formatWide(u"%*d|%-*d|%.*d", 4, 1, 3, 2, 2, 3), u"   1|2  |03"},
        {formatWide(u"%*d|%.*s", -4, 1, -1, u"all"), u"1   |all"},
        {formatWide(u"%d%%", 50), u"50%"},
        {formatWide(u"%f|%.2f|%e|%g|%G", 1.5, 2.345, 12345.678, 0.0001, 1e20),
         u"1.500000|2.35|1.234568e+04|0.0001|1E+20"},
        {formatWide(u"%10.3f|%-8.1f|%+.1e", 3.14159, 2.5, -1.0), u"     3.142|2.5     |-1.0e+00"},
        {formatWide(u"%Lf", 1.25), u"1.250000"},
        {formatWide(u"%p", reinterpret_cast<void*>(0x1A)), u"0000001A"},
        {formatWide(u"%p", reinterpret_cast<void*>(0x123456789ABCull)), u"123456789ABC"},
        {formatWide(u"%y|%"), u"y|"},
        {formatWide(u"%d|%n%d", 1, static_cast<int*>(nullptr), 2), u"1|2"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(WideFormatTest, NeverWritesPastTheBufferAndReportsTheWholeLength)
{
    char16_t buffer[8];
    // The filler makes a write beyond the given room visible.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // vformatWide takes a va_list, which only a variadic function can build, hence this wrapper.
    const auto format = [&buffer](size_t room, const char16_t* f, ...) {
        va_list args;
        va_start(args, f);
        const size_t n = platform::vformatWide(buffer, room, f, args);
        va_end(args);
        return n;
    };
    // Room 4 holds "abc" and the NUL, so index 4 must keep its filler although the result reports
    // all 6 characters.
    EXPECT_EQ(format(4, u"%s", u"abcdef"), 6u);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(buffer[4], u'#');
    // The largest width an int can hold: seven blanks and the NUL are stored, the rest is only
    // counted.
    EXPECT_EQ(format(8, u"%2147483647d", 1), 2147483647u);
    EXPECT_EQ(std::u16string(buffer), u"       ");
    EXPECT_EQ(format(0, u"%d", 12345), 5u);
    // With room 1 the NUL is all that fits. The buffer held blanks before, so the zero checked
    // below comes from this call.
    EXPECT_EQ(format(1, u"%d", 12345), 5u);
    EXPECT_EQ(buffer[0], 0);
}

} // namespace
