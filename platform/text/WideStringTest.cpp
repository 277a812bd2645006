/*
 * Checks platform::wideFormatTime against one fixed time. The first test runs a table of formats,
 * the second probes the exact room a text needs, and the third passes no room, a null format, a
 * null time and a null buffer. The expected names are English, since the function formats in the
 * "C" locale.
 */
#include "platform/text/WideString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The weekday and day of the year are set by hand, as formatting does not derive them from the
// date: 5 March is day 31 + 28 + 4 = 63, counted from 0.
std::tm sampleTime()
{
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 5;
    tm.tm_hour = 7;
    tm.tm_min = 8;
    tm.tm_sec = 9;
    tm.tm_wday = 4;
    tm.tm_yday = 63;
    return tm;
}

struct TimeCase
{
    const char16_t* format;
    const char16_t* expected;
};

TEST(WideFormatTimeTest, FormatsInTheCLocaleWithWideText)
{
    const std::tm tm = sampleTime();
    const TimeCase cases[] = {
        {u"%Y-%m-%d %H:%M:%S", u"2026-03-05 07:08:09"},
        {u"%A, %d %B %Y", u"Thursday, 05 March 2026"},
        {u"%a %b %p", u"Thu Mar AM"},
        {u"Zeit \u00FC\u20AC %H:%M", u"Zeit \u00FC\u20AC 07:08"}, // text beyond ASCII passes through
        {u"%%", u"%"},
    };
    for (const TimeCase& c : cases) {
        // The length labels the failing case, as the formats all differ in it: 17, 12, 8, 13 and
        // 2.
        SCOPED_TRACE(platform::wideLength(c.format));
        char16_t buffer[64];
        const size_t n = platform::wideFormatTime(buffer, 64, c.format, &tm);
        EXPECT_EQ(std::u16string(buffer), c.expected);
        EXPECT_EQ(n, std::u16string(c.expected).size());
    }
}

TEST(WideFormatTimeTest, ATextThatDoesNotFitGivesZeroAndAnEmptyBuffer)
{
    const std::tm tm = sampleTime();
    char16_t buffer[12];
    // "2026-03-05" is 10 characters: 11 places hold it with its NUL, 10 do not.
    EXPECT_EQ(platform::wideFormatTime(buffer, 11, u"%Y-%m-%d", &tm), 10u);
    EXPECT_EQ(std::u16string(buffer), u"2026-03-05");
    // A visible character goes in first, so the check below proves that the failing call itself
    // emptied the buffer.
    buffer[0] = u'x';
    EXPECT_EQ(platform::wideFormatTime(buffer, 10, u"%Y-%m-%d", &tm), 0u);
    EXPECT_EQ(buffer[0], 0);
    // Non-ASCII characters count once each, not by their UTF-8 bytes.
    EXPECT_EQ(platform::wideFormatTime(buffer, 4, u"\u20AC\u20AC\u20AC", &tm), 3u);
    EXPECT_EQ(std::u16string(buffer), u"\u20AC\u20AC\u20AC");
}

TEST(WideFormatTimeTest, MissingArgumentsGiveZero)
{
    const std::tm tm = sampleTime();
    char16_t buffer[8] = {u'x'};
    EXPECT_EQ(platform::wideFormatTime(buffer, 0, u"%Y", &tm), 0u);
    EXPECT_EQ(buffer[0], u'x'); // no room: not even the NUL is written
    EXPECT_EQ(platform::wideFormatTime(buffer, 8, nullptr, &tm), 0u);
    EXPECT_EQ(buffer[0], 0);
    buffer[0] = u'x';
    EXPECT_EQ(platform::wideFormatTime(buffer, 8, u"%Y", nullptr), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(platform::wideFormatTime(nullptr, 8, u"%Y", &tm), 0u);
}

} // namespace
