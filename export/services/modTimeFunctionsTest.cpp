/*
 * Checks the conversion from UTC to local dates, first as a whole and then step by step, in zones
 * the tests set themselves. Results are compared as text or as 64-bit tick counts. The zone
 * belongs to the whole process, so the fixture saves it before each test and restores it
 * afterwards.
 */
#include "export/services/modTimeFunctions.h"
#include "export/testing/CoreTestFixture.h"
#include "platform/db/VbError.h"
#include "platform/ole/OleDate.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

DATE oleDate(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second)
{
    SYSTEMTIME st;
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    st.wHour = hour;
    st.wMinute = minute;
    st.wSecond = second;
    DATE date = 0;
    EXPECT_TRUE(platform::systemTimeToOleDate(st, &date));
    return date;
}

// Comparing text to the second avoids testing fractions such as 13/24 for equality.
std::string text(DATE date)
{
    SYSTEMTIME st;
    if (!platform::oleDateToSystemTime(date, &st))
        return "(invalid)";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
    return buffer;
}

uint64_t ticks(const FILETIME& ft)
{
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

class modTimeFunctionsTest : public CoreTestFixture
{
protected:
    void SetUp() override
    {
        CoreTestFixture::SetUp();
        if (const char* tz = std::getenv("TZ"))
            m_savedTz = tz;
    }

    void TearDown() override
    {
        // A variable that was not set is removed again, as an empty TZ is not the same as none.
        if (m_savedTz)
            setenv("TZ", m_savedTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        CoreTestFixture::TearDown();
    }

    // In these zone strings the sign is reversed: "CET-1" is one hour ahead of UTC, "EST5" five
    // hours behind. None names a daylight saving time, so the results do not depend on the day the
    // test runs.
    static void setZone(const char* tz)
    {
        setenv("TZ", tz, 1);
        tzset();
    }

private:
    std::optional<std::string> m_savedTz;
};

TEST_F(modTimeFunctionsTest, UtcDateToLocalDate)
{
    struct Case
    {
        const char* zone;
        DATE utc;
        const char* local;
    };
    // 02:00 on 1 March less five hours is 21:00 on 28 February. The row from 1600 ends at 00:00
    // and not 01:00, because its file time is 0 and gets no offset.
    const Case cases[] = {
        {"CET-1", oleDate(2026, 1, 15, 12, 0, 0), "2026-01-15 13:00:00"},
        {"CET-1", oleDate(2026, 12, 31, 23, 30, 15), "2027-01-01 00:30:15"},
        {"UTC0", oleDate(2026, 1, 15, 12, 0, 0), "2026-01-15 12:00:00"},
        {"EST5", oleDate(2026, 3, 1, 2, 0, 0), "2026-02-28 21:00:00"},
        // Dates before 1900 are negative OLE dates; the conversion still holds.
        {"CET-1", oleDate(1850, 6, 1, 6, 0, 0), "1850-06-01 07:00:00"},
        // Before 1601 there is no file time: the result is the file-time epoch.
        {"CET-1", oleDate(1600, 12, 31, 12, 0, 0), "1601-01-01 00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.zone << " " << text(c.utc));
        setZone(c.zone);
        EXPECT_EQ(text(UtcDateToLocalDate(c.utc)), c.local);
    }
}

TEST_F(modTimeFunctionsTest, FileTimeSteps)
{
    setZone("CET-1");
    // The Unix epoch in file-time ticks.
    EXPECT_EQ(ticks(DateToFileTime(oleDate(1970, 1, 1, 0, 0, 0))), 116444736000000000ull);
    EXPECT_EQ(ticks(DateToFileTime(oleDate(1500, 1, 1, 0, 0, 0))), 0u);
    // A value the date type does not hold is no date before 1601 but error 6.
    for (const DATE beyond : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e308, -1e308, 2958466.0, -657435.0}) {
        // The last two values lie one day outside the range: 2958465 is 31 December 9999 and
        // -657434 is 1 January 100.
        try {
            (void)UtcDateToLocalDate(beyond);
            ADD_FAILURE() << beyond << " was converted";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number, 6) << beyond;
        }
    }

    // 0 is no time at all and stays 0 whatever the zone.
    EXPECT_EQ(ticks(FileTimeToLocal(FILETIME())), 0u);
    const FILETIME noon = DateToFileTime(oleDate(2026, 1, 15, 12, 0, 0));
    // One hour is 3,600 seconds of 10,000,000 ticks each.
    EXPECT_EQ(ticks(FileTimeToLocal(noon)) - ticks(noon), 36000000000ull);

    EXPECT_EQ(text(FileTimeToDate(FILETIME())), "1601-01-01 00:00:00");
    // Milliseconds are dropped, not rounded.
    FILETIME almost;
    // 9,990,000 ticks are 0.999 seconds. The sum is made in 64 bits and then split, so a carry
    // into the high half is kept.
    const uint64_t t = ticks(noon) + 9990000;
    almost.dwLowDateTime = static_cast<DWORD>(t);
    almost.dwHighDateTime = static_cast<DWORD>(t >> 32);
    EXPECT_EQ(text(FileTimeToDate(almost)), "2026-01-15 12:00:00");
}

} // namespace
