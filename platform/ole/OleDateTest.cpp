/*
 * Checks the calendar, OLE date, file-time and time-zone conversions against fixed tables, mostly
 * in both directions. The OLE and file-time tests take plain fields from makeTime and compare them
 * with expectSameTime, and need no particular zone. The ZoneTest cases set TZ through useZone
 * before converting, and TearDown restores it, because the environment is shared by the whole
 * process. Refusals are tested along with the values on either side of each limit, and in places
 * the output is given a marker beforehand to show that a failed call left it alone.
 */
#include "platform/ole/OleDate.h"
#include "platform/ole/TimeZoneInformation.h"

#include "platform/ole/OleDateText.h"
#include "platform/ole/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

// Takes plain ints and checks nothing, so that the tests can also build invalid times such as
// month 13 or hour 24. The day of the week is no parameter, since the conversions ignore it on
// input.
SYSTEMTIME makeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wHour = static_cast<WORD>(hour);
    st.wMinute = static_cast<WORD>(minute);
    st.wSecond = static_cast<WORD>(second);
    st.wMilliseconds = static_cast<WORD>(ms);
    return st;
}

// Joins the halves as the code under test does; its own helper is local to OleDate.cpp and cannot
// be called from here.
uint64_t ticks(const FILETIME& ft)
{
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME fromTicks(uint64_t value)
{
    FILETIME ft;
    // The cast keeps the low 32 bits and drops the rest, which goes into the high half.
    ft.dwLowDateTime = static_cast<DWORD>(value);
    ft.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return ft;
}

// Compares down to the second. Milliseconds and the day of the week are left out, so tests that
// care about them check them separately.
void expectSameTime(const SYSTEMTIME& actual, const SYSTEMTIME& expected)
{
    EXPECT_EQ(actual.wYear, expected.wYear);
    EXPECT_EQ(actual.wMonth, expected.wMonth);
    EXPECT_EQ(actual.wDay, expected.wDay);
    EXPECT_EQ(actual.wHour, expected.wHour);
    EXPECT_EQ(actual.wMinute, expected.wMinute);
    EXPECT_EQ(actual.wSecond, expected.wSecond);
}

struct OleCase
{
    const char* label;
    SYSTEMTIME time;
    DATE date;
};

TEST(OleDateTest, TableConvertsBothWays)
{
    // Whole numbers are days from 30 December 1899 and fractions are seconds over 86400: 19:01:03
    // is 19 * 3600 + 60 + 3 = 68463. Dates before day 0 with a time have the fraction taken away,
    // so 18:00 on day -2 is -2.75.
    const OleCase cases[] = {
        {"day 0", makeTime(1899, 12, 30), 0.0},
        {"an evening", makeTime(2026, 12, 14, 19, 1, 3), 46370.0 + 68463.0 / 86400.0},
        {"midnight", makeTime(2026, 12, 14), 46370.0},
        {"noon, 1 January 1900", makeTime(1900, 1, 1, 12), 2.5},
        {"before day 0, morning", makeTime(1899, 12, 29, 6), -1.25},
        {"before day 0, evening", makeTime(1899, 12, 28, 18), -2.75},
        {"first day", makeTime(100, 1, 1), -657434.0},
        {"last second", makeTime(9999, 12, 31, 23, 59, 59), 2958465.0 + 86399.0 / 86400.0},
        {"leap day", makeTime(2000, 2, 29, 6), 36585.25},
    };
    for (const OleCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A value no row expects, so a conversion that stored nothing would show.
        DATE date = -99;
        ASSERT_TRUE(systemTimeToOleDate(c.time, &date));
        EXPECT_DOUBLE_EQ(date, c.date);
        SYSTEMTIME back;
        // Starts from the table's date and not from the computed one, so an error in one direction
        // cannot cancel an error in the other.
        ASSERT_TRUE(oleDateToSystemTime(c.date, &back));
        expectSameTime(back, c.time);
    }
}

TEST(OleDateTest, FractionsRoundToTheSecond)
{
    SYSTEMTIME st;
    // Just before day 0, the fraction is still the time of day of day 0.
    ASSERT_TRUE(oleDateToSystemTime(-0.25, &st));
    expectSameTime(st, makeTime(1899, 12, 30, 6));
    // A hair before midnight is midnight of the next day, on either side of day 0.
    ASSERT_TRUE(oleDateToSystemTime(1.9999999999, &st));
    expectSameTime(st, makeTime(1900, 1, 1));
    ASSERT_TRUE(oleDateToSystemTime(-1.9999999999, &st));
    expectSameTime(st, makeTime(1899, 12, 28));
    // 68463.4 seconds round down to 68463, which is 19:01:03.
    ASSERT_TRUE(oleDateToSystemTime(46370.0 + 68463.4 / 86400.0, &st));
    expectSameTime(st, makeTime(2026, 12, 14, 19, 1, 3));
    EXPECT_EQ(st.wDayOfWeek, 1); // a Monday
}

TEST(OleDateTest, InvalidInputIsRefused)
{
    // Each entry breaks one rule: month 13 and 0, a leap day in 1900 (divisible by 100 but not by
    // 400), 31 April, hour 24, minute 60, and the years just outside 100 to 9999.
    const SYSTEMTIME bad[] = {
        makeTime(2026, 13, 1),    makeTime(2026, 0, 1),        makeTime(1900, 2, 29), makeTime(2026, 4, 31),
        makeTime(2026, 1, 1, 24), makeTime(2026, 1, 1, 0, 60), makeTime(99, 12, 31),  makeTime(10000, 1, 1),
    };
    for (const SYSTEMTIME& st : bad) {
        DATE date = 0;
        EXPECT_FALSE(systemTimeToOleDate(st, &date)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    }
    SYSTEMTIME st;
    EXPECT_FALSE(oleDateToSystemTime(std::nan(""), &st));
    // 2958466 would be 1 January 10000 and -657435 is 31 December 99. Both are exactly on the
    // limits of the first range test, which excludes them.
    EXPECT_FALSE(oleDateToSystemTime(2958466.0, &st));
    EXPECT_FALSE(oleDateToSystemTime(-657435.0, &st));
    EXPECT_FALSE(oleDateToSystemTime(2958465.99999999, &st)); // rounds past the last day
}

// Values at and beyond the ends of the date type, through every conversion that starts
// from a date: the calendar date, the ISO text, the variant's text and a number made a
// date. Outside the range each one refuses; none overflows.
TEST(OleDateTest, DatesBeyondTheTypeAreRefusedByEveryConversion)
{
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // 23:59:59 on 31 December 9999, the largest date to the second that is still accepted.
    constexpr double kLastSecond = 2958465.0 + 86399.0 / 86400.0;
    struct RangeCase
    {
        const char* label;
        double date;
        const char* text; // nullptr: outside the type
    };
    // The two ends are not alike: -657434.5 is below the first day's number yet lies inside it, as
    // its fraction is the time of day, while 2958465.99999999 is below the end but rounds past it.
    const RangeCase cases[] = {
        {"NaN", std::nan(""), nullptr},
        {"+inf", kInf, nullptr},
        {"-inf", -kInf, nullptr},
        {"+1e308", 1e308, nullptr},
        {"-1e308", -1e308, nullptr},
        {"first day", -657434.0, "0100-01-01 00:00:00"},
        {"noon of the first day", -657434.5, "0100-01-01 12:00:00"},
        {"a day before the first", -657435.0, nullptr},
        {"last second", kLastSecond, "9999-12-31 23:59:59"},
        {"a day after the last", 2958466.0, nullptr},
        {"rounds past the last second", 2958465.99999999, nullptr},
    };
    // The result of changing a date or a double holding value to the type to.
    const auto changed = [](VARTYPE vt, double value, VARTYPE to) {
        VARIANT from;
        VariantInit(&from);
        from.vt = vt;
        // The value goes into the member that matches vt, since the variant's type says which one
        // is read.
        if (vt == VT_DATE)
            from.date = value;
        else
            from.dblVal = value;
        VARIANT out;
        VariantInit(&out);
        const HRESULT hr = VariantChangeType(&out, &from, 0, to);
        // After a change to VT_BSTR out owns a string, which is freed here. from holds a plain
        // number and needs no clearing.
        VariantClear(&out);
        return hr;
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The text column doubles as the flag, so a row cannot expect a text and a refusal at
        // once.
        const bool inRange = c.text != nullptr;
        EXPECT_EQ(isOleDateInRange(c.date), inRange);
        SYSTEMTIME st;
        EXPECT_EQ(oleDateToSystemTime(c.date, &st), inRange);
        EXPECT_EQ(VariantTimeToSystemTime(c.date, &st) != 0, inRange);
        // This conversion has no status to return; a refusal shows as empty text.
        EXPECT_EQ(oleDateToIsoText(c.date), inRange ? c.text : "");

        // The two changes refuse with different codes: a date that is already out of range is an
        // invalid argument, a number too large to become a date is an overflow.
        EXPECT_EQ(changed(VT_DATE, c.date, VT_BSTR), inRange ? S_OK : E_INVALIDARG);
        EXPECT_EQ(changed(VT_R8, c.date, VT_DATE), inRange ? S_OK : DISP_E_OVERFLOW);
    }
}

TEST(OleDateTest, NowIsToday)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    SYSTEMTIME st;
    ASSERT_TRUE(oleDateToSystemTime(nowAsOleDate(), &st));
    // Taken around midnight the day may have turned in between; then the next call agrees.
    if (st.wDay != local.tm_mday) {
        localtime_r(&now, &local);
        ASSERT_TRUE(oleDateToSystemTime(nowAsOleDate(), &st));
    }
    EXPECT_EQ(st.wYear, local.tm_year + 1900);
    EXPECT_EQ(st.wMonth, local.tm_mon + 1);
}

// The day of the week has its own column because makeTime does not set it and expectSameTime does
// not compare it.
struct FileTimeCase
{
    const char* label;
    SYSTEMTIME time;
    uint64_t ticks;
    WORD dayOfWeek;
};

TEST(FileTimeTest, TableConvertsBothWays)
{
    // The last row is 13441748463 seconds after 1601, times 10000000, plus 250 milliseconds of
    // 10000 ticks each: 134417484632500000.
    const FileTimeCase cases[] = {
        {"first instant", makeTime(1601, 1, 1), 0, 1},
        {"Unix epoch", makeTime(1970, 1, 1), 116444736000000000ull, 4},
        {"with milliseconds", makeTime(2026, 12, 14, 19, 1, 3, 250), 134417484632500000ull, 1},
    };
    for (const FileTimeCase& c : cases) {
        SCOPED_TRACE(c.label);
        FILETIME ft;
        ASSERT_TRUE(SystemTimeToFileTime(&c.time, &ft));
        EXPECT_EQ(ticks(ft), c.ticks);
        SYSTEMTIME back;
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        expectSameTime(back, c.time);
        EXPECT_EQ(back.wMilliseconds, c.time.wMilliseconds);
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek);
    }
    EXPECT_EQ(ticks(fileTimeFromUnix(0)), 116444736000000000ull);
    // The same second as the table's last row, without its milliseconds, so nothing is lost on the
    // way back.
    EXPECT_EQ(unixFromFileTime(fileTimeFromUnix(1797274863)), 1797274863);
    // One second before 1601 gives -1 after the epoch is added, which becomes file time 0.
    EXPECT_EQ(ticks(fileTimeFromUnix(-11644473601)), 0u); // before 1601
}

TEST(FileTimeTest, InvalidSystemTimesAreRefused)
{
    const SYSTEMTIME bad[] = {
        makeTime(1600, 12, 31, 23, 59, 59),  makeTime(1899, 12, 30),         makeTime(2026, 2, 30),
        makeTime(2026, 1, 1, 0, 0, 0, 1000), makeTime(2026, 1, 1, 0, 0, 60),
    };
    // 1899-12-30 is valid; the rest are not.
    for (size_t i = 0; i < std::size(bad); ++i) {
        FILETIME ft;
        // A marker that must survive every refused conversion.
        ft.dwLowDateTime = 77;
        EXPECT_EQ(SystemTimeToFileTime(&bad[i], &ft), i == 1 ? 1 : 0) << i;
        if (i != 1) {
            EXPECT_EQ(ft.dwLowDateTime, 77u) << "left unchanged on failure";
        }
    }
    // One above the largest signed 64-bit count, the first value to be refused.
    FILETIME tooLarge = fromTicks(0x8000000000000000ull);
    SYSTEMTIME st;
    EXPECT_FALSE(FileTimeToSystemTime(&tooLarge, &st));
}

// Sets TZ for one test and puts the old zone back afterwards.
class ZoneTest : public ::testing::Test
{
protected:
    void useZone(const char* zone)
    {
        // Only the first call saves the old zone, so a test may switch zones several times and
        // still get the original back.
        if (!m_saved) {
            const char* old = std::getenv("TZ");
            // The one-character mark stands for a TZ that was not set, which differs from one set
            // to an empty string. The old value is copied because setenv may invalidate the
            // pointer from getenv.
            m_saved = old == nullptr ? std::string("\x01") : std::string(old);
        }
        setenv("TZ", zone, 1);
        // localtime_r need not look at TZ again by itself, so the C library is told to reread it.
        tzset();
    }

    // Does nothing if the test never called useZone. Otherwise TZ is removed or set again, and
    // reread, so that later tests run in the zone the process began with.
    void TearDown() override
    {
        if (m_saved) {
            if (*m_saved == "\x01")
                unsetenv("TZ");
            else
                setenv("TZ", m_saved->c_str(), 1);
            tzset();
        }
    }

    // Goes from UTC fields to a file time, shifts that by the offset in force now, and returns to
    // fields. It uses EXPECT because the ASSERT macros cannot be used in a function that returns a
    // value.
    static SYSTEMTIME toLocal(const SYSTEMTIME& utc)
    {
        FILETIME ft;
        FILETIME local;
        SYSTEMTIME st;
        EXPECT_TRUE(SystemTimeToFileTime(&utc, &ft));
        EXPECT_TRUE(FileTimeToLocalFileTime(&ft, &local));
        EXPECT_TRUE(FileTimeToSystemTime(&local, &st));
        return st;
    }

private:
    std::optional<std::string> m_saved;
};

TEST_F(ZoneTest, LocalTimeOneHourAheadOfUtc)
{
    // In TZ strings the number is what must be added to local time to get UTC, so CET-1 is an hour
    // ahead of UTC and XST+5 five hours behind.
    useZone("CET-1");
    expectSameTime(toLocal(makeTime(2026, 1, 15, 12)), makeTime(2026, 1, 15, 13));
    expectSameTime(toLocal(makeTime(2026, 12, 31, 23, 30)), makeTime(2027, 1, 1, 0, 30));

    useZone("XST+5");
    expectSameTime(toLocal(makeTime(2026, 1, 15, 3)), makeTime(2026, 1, 14, 22));
    // File time 0 is the start of 1601, so five hours less would be negative.
    FILETIME start = fromTicks(0);
    FILETIME local;
    EXPECT_FALSE(FileTimeToLocalFileTime(&start, &local)); // would fall before 1601
}

TEST_F(ZoneTest, LocalTimeUsesTheOffsetInForceNow)
{
    // With daylight saving, winter and summer dates alike get today's offset.
    useZone("CET-1CEST,M3.5.0,M10.5.0/3");
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // Whole hours are enough, as this zone is one or two hours ahead of UTC.
    const int hourNow = static_cast<int>(tm.tm_gmtoff / 3600);
    // Both dates must move by the same amount: 10:00 becomes 11:00 for both while standard time is
    // in force and 12:00 for both in summer time.
    EXPECT_EQ(toLocal(makeTime(2026, 1, 15, 10)).wHour, 10 + hourNow);
    EXPECT_EQ(toLocal(makeTime(2026, 7, 15, 10)).wHour, 10 + hourNow);
}

struct ZoneCase
{
    const char* zone;
    SYSTEMTIME utc;
    SYSTEMTIME local;
};

// Biases are minutes to add to local time to reach UTC, so zones east of it are negative;
// daylightBias comes on top of bias. A month of 0 in the rules means that the zone has no daylight
// saving.
struct ZoneInformationCase
{
    const char* zone;
    LONG bias;
    LONG daylightBias;
    std::u16string standardName;
    std::u16string daylightName;
    WORD daylightStarts[4]; // month, day of week, week of the month, hour (local standard time)
    WORD daylightEnds[4];   // the same in local daylight time
};

TEST_F(ZoneTest, ZoneInformationGivesTheBiasesNamesAndThisYearsRules)
{
    // TZ writes a rule as month, week, day, while the arrays hold month, day, week, hour: M3.5.0
    // becomes {3, 0, 5, 2}. Week 5 is the last one in the month, day 0 is Sunday, and the hour is
    // 2 unless a slash gives another.
    const ZoneInformationCase cases[] = {
        {"UTC0", 0, 0, u"UTC", u"UTC", {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"IST-5:30", -330, 0, u"IST", u"IST", {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"CET-1CEST,M3.5.0,M10.5.0/3", -60, -60, u"CET", u"CEST", {3, 0, 5, 2}, {10, 0, 5, 3}},
        {"EST5EDT,M3.2.0,M11.1.0", 300, -60, u"EST", u"EDT", {3, 0, 2, 2}, {11, 0, 1, 2}},
        // South of the equator daylight saving spans the new year.
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", -600, -60, u"AEST", u"AEDT", {10, 0, 1, 2}, {4, 0, 1, 3}},
    };
    for (const ZoneInformationCase& c : cases) {
        SCOPED_TRACE(c.zone);
        useZone(c.zone);
        TIME_ZONE_INFORMATION tz;
        const DWORD id = GetTimeZoneInformation(&tz);
        const bool rules = c.daylightStarts[0] != 0;
        if (rules) {
            // Which of the two it is depends on the day the test runs, so either is accepted.
            EXPECT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT) << id;
        } else {
            EXPECT_EQ(id, TIME_ZONE_ID_UNKNOWN);
        }
        EXPECT_EQ(tz.Bias, c.bias);
        EXPECT_EQ(tz.StandardBias, 0);
        EXPECT_EQ(tz.DaylightBias, c.daylightBias);
        EXPECT_EQ(std::u16string(tz.StandardName), c.standardName);
        // Without daylight saving the daylight name is not checked.
        if (rules) {
            EXPECT_EQ(std::u16string(tz.DaylightName), c.daylightName);
        }
        const auto rule = [](const SYSTEMTIME& st) {
            return std::vector<WORD>{st.wMonth, st.wDayOfWeek, st.wDay, st.wHour, st.wMinute, st.wYear};
        };
        // Minute and year are expected to be 0; a zero year marks a rule that returns every year,
        // not a single date.
        const auto expected = [](const WORD(&r)[4]) { return std::vector<WORD>{r[0], r[1], r[2], r[3], 0, 0}; };
        EXPECT_EQ(rule(tz.DaylightDate), expected(c.daylightStarts));
        EXPECT_EQ(rule(tz.StandardDate), expected(c.daylightEnds));
        EXPECT_TRUE(isMachineTimeZone(tz));
    }
    EXPECT_EQ(GetTimeZoneInformation(nullptr), TIME_ZONE_ID_INVALID);
}

TEST_F(ZoneTest, TzSpecificLocalTimeUsesTheRulesOfTheConvertedDate)
{
    // Unlike FileTimeToLocalFileTime, the offset follows the converted date: noon UTC becomes
    // 13:00 in January and 14:00 in July. The later rows cross a year's end and a leap day, and
    // touch the last and first years accepted.
    const ZoneCase cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", makeTime(2026, 1, 15, 12, 0, 0, 250), makeTime(2026, 1, 15, 13, 0, 0, 250)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", makeTime(2026, 7, 15, 12), makeTime(2026, 7, 15, 14)},
        // The change to summer time: 01:00 UTC on the last Sunday of March 2026.
        {"CET-1CEST,M3.5.0,M10.5.0/3", makeTime(2026, 3, 29, 0, 59, 59), makeTime(2026, 3, 29, 1, 59, 59)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", makeTime(2026, 3, 29, 1), makeTime(2026, 3, 29, 3)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", makeTime(2026, 12, 31, 23, 30), makeTime(2027, 1, 1, 0, 30)},
        {"XST+5", makeTime(2024, 3, 1, 3), makeTime(2024, 2, 29, 22)},
        {"XST+5", makeTime(30827, 12, 31, 23, 59, 59), makeTime(30827, 12, 31, 18, 59, 59)},
        {"UTC0", makeTime(1601, 1, 1), makeTime(1601, 1, 1)},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.utc.wMonth) + "/" + std::to_string(c.utc.wDay));
        useZone(c.zone);
        SYSTEMTIME local;
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &c.utc, &local));
        expectSameTime(local, c.local);
        EXPECT_EQ(local.wMilliseconds, c.local.wMilliseconds);
        DATE date = 0;
        // The expected weekday is worked out from the local date through the OLE date. That type
        // ends with 9999, so the row for year 30827 goes without this check.
        if (c.local.wYear <= 9999 && systemTimeToOleDate(c.local, &date)) {
            SYSTEMTIME back;
            ASSERT_TRUE(oleDateToSystemTime(date, &back));
            EXPECT_EQ(local.wDayOfWeek, back.wDayOfWeek);
        }
    }
}

TEST_F(ZoneTest, TzSpecificLocalTimeRefusesWhatItCannotConvert)
{
    useZone("UTC0");
    const SYSTEMTIME good = makeTime(2026, 1, 15, 12);
    const SYSTEMTIME bad[] = {
        makeTime(1600, 12, 31, 23),
        makeTime(2026, 2, 29),
        makeTime(2026, 13, 1),
        makeTime(2026, 1, 15, 24),
        makeTime(2026, 1, 15, 12, 0, 60),
        makeTime(2026, 1, 15, 12, 0, 0, 1000),
    };
    // A valid date that appears in no row, so any write by a refused call would show.
    SYSTEMTIME local = makeTime(1999, 9, 9);
    for (const SYSTEMTIME& utc : bad) {
        SCOPED_TRACE(utc.wYear);
        EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local));
        expectSameTime(local, makeTime(1999, 9, 9)); // the output is left alone
    }
    TIME_ZONE_INFORMATION zone;
    ASSERT_NE(GetTimeZoneInformation(&zone), TIME_ZONE_ID_INVALID);
    EXPECT_TRUE(SystemTimeToTzSpecificLocalTime(&zone, &good, &local));
    // Bias is in minutes, so this describes a zone one hour further west, which no longer matches
    // the machine's.
    zone.Bias += 60; // only the machine's own zone is known
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(&zone, &good, &local));
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(nullptr, nullptr, &local));
    EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(nullptr, &good, nullptr));
}

} // namespace
} // namespace platform
