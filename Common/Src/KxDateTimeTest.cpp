/*
 * Checks dates and time spans mostly through tables of inputs with the exact seconds, text and
 * assertion reports they must give. The fixture captures reports, and loops that check them row by
 * row open a further capture, so that each row is judged alone. Tests that involve the time zone
 * set it through ZoneScope, which changes the TZ variable of the whole process until the scope
 * ends. Many expected times are k2000 plus a number of seconds, so they can be checked by hand.
 */
#include "Common/Src/KxDateTime.h"

#include "Common/Src/KxVariant.h"
#include "Common/testing/KxAssertCapture.h"
#include "Common/testing/KxThrownHresult.h"

#include "platform/ole/OleDate.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

namespace {

constexpr LONG k2000 = 946684800; // 2000-01-01 00:00:00 UTC

std::u16string text(const CKxString& s)
{
    return std::u16string(s.GetText(), static_cast<size_t>(s.NumChars()));
}

// Runs the test in a chosen time zone, so that UTC work shows it ignores the zone.
class ZoneScope
{
public:
    explicit ZoneScope(const char* zone)
    {
        // The old value is copied because the pointer from getenv may no longer be valid once
        // setenv has replaced the variable.
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (m_had)
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        // A variable that was absent is removed again, since unset and set to nothing mean
        // different things to the C library.
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

class KxDateTimeTest : public ::testing::Test
{
protected:
    KxAssertCapture m_reports;
};

struct FieldsCase
{
    int year, month, day, hour, minute, second;
    LONG time;
    std::vector<std::u16string> reports;
};

TEST_F(KxDateTimeTest, FieldsConvertWithinTheYears1970To2038)
{
    const std::u16string outOfRange = u"m_time != -1";
    // The first two rows are the last second that fits and the one after it. Fields past their
    // range carry over: 29 February 2000 at noon is k2000 + 59 * 86400 + 43200 = 951825600. Day 31
    // passes the check of 1 to 31 even in April, so it rolls over without a report. Reports must
    // match in order as well as text.
    const FieldsCase cases[] = {
        {2038, 1, 19, 3, 14, 7, INT_MAX, {}},
        {2038, 1, 19, 3, 14, 8, -1, {outOfRange}},
        {1970, 1, 1, 0, 0, 0, 0, {}},
        {1969, 12, 31, 23, 59, 59, -1, {outOfRange}},
        {2000, 1, 1, 0, 0, 0, k2000, {}},
        {2000, 2, 29, 12, 0, 0, 951825600, {}},
        {2001, 4, 31, 0, 0, 0, 988675200, {}}, // 31 April is 1 May
        {1999, 12, 31, 24, 0, 0, k2000, {}},
        {2100, 1, 1, 0, 0, 0, -1, {outOfRange}},
        {2000, 13, 1, 0, 0, 0, 978307200, {u"nMonth >= 1 && nMonth <= 12"}}, // folded into 2001
        {1899, 1, 1, 0, 0, 0, -1, {u"nYear >= 1900", outOfRange}},
        {INT_MIN,
         INT_MIN,
         INT_MIN,
         INT_MAX,
         INT_MAX,
         INT_MAX,
         -1,
         {u"nDay >= 1 && nDay <= 31", u"nMonth >= 1 && nMonth <= 12", u"nYear >= 1900", outOfRange}},
        {2000, 1, 1, INT_MAX, INT_MAX, INT_MAX, -1, {outOfRange}},
    };
    for (const FieldsCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " " << c.hour);
        KxAssertCapture reports;
        EXPECT_EQ(CKxDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second, 0).m_time, c.time);
        EXPECT_EQ(reports.texts(), c.reports);
    }
}

TEST_F(KxDateTimeTest, SystemTimesBeforeNineteenHundredGiveTheEpoch)
{
    // Years before 1900 give 0, the same value as a real 1 January 1970, while 1950 is converted,
    // found out of range and gives -1.
    const struct
    {
        WORD year;
        LONG time;
    } cases[] = {{1899, 0}, {1950, -1}, {2000, k2000}, {0, 0}, {65535, -1}};
    for (const auto& c : cases) {
        SYSTEMTIME st;
        st.wYear = c.year;
        st.wMonth = 1;
        st.wDay = 1;
        EXPECT_EQ(CKxDateTime(st).m_time, c.time) << c.year;
    }
}

TEST_F(KxDateTimeTest, DosDateAndTimeReadTheirBitFields)
{
    // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day in the
    // low five bits, so 0x2821 is 20, 1, 1. The time holds seconds halved, so 29 stands for 58.
    EXPECT_EQ(CKxDateTime(WORD(0x2821), WORD(0x0000)).m_time, k2000);
    EXPECT_EQ(CKxDateTime(WORD(0x2821), WORD((13 << 11) | (30 << 5) | 29)).m_time, k2000 + 13 * 3600 + 30 * 60 + 58);
    EXPECT_TRUE(m_reports.reports().empty());
    // The month bits give 15 here, yet the range report is the one report expected, without the
    // month report of the field constructor.
    EXPECT_EQ(CKxDateTime(WORD(0xFFFF), WORD(0xFFFF)).m_time, -1); // 2107
    EXPECT_EQ(m_reports.texts(), std::vector<std::u16string>{u"m_time != -1"});
}

TEST_F(KxDateTimeTest, FormatIsInUtcWhateverTheZone)
{
    // Zones far to either side expose any use of local time: midnight UTC is 14:00 in Kiritimati
    // and still 31 December in Los Angeles.
    for (const char* zone : {"UTC", "Pacific/Kiritimati", "America/Los_Angeles"}) {
        ZoneScope scope(zone);
        EXPECT_EQ(text(CKxDateTime(k2000).Format(u"%Y, %m, %d")), u"2000, 01, 01") << zone;
        EXPECT_EQ(text(CKxDateTime(INT_MAX).Format("%a, %d %b %Y %H:%M:%S GMT")), u"Tue, 19 Jan 2038 03:14:07 GMT");
        SYSTEMTIME st = CKxDateTime(k2000).GetAsSystemTime();
        EXPECT_EQ(st.wYear, 2000);
        EXPECT_EQ(st.wHour, 0);
        EXPECT_EQ(st.wDayOfWeek, 6);
    }
    EXPECT_EQ(text(CKxDateTime(-1).Format(u"%Y")), u"");
    EXPECT_EQ(text(CKxDateTime(k2000).Format(std::u16string(200, u'x').c_str())), u"");
    EXPECT_EQ(text(CKxDateTime(k2000).Format(static_cast<const OLECHAR*>(nullptr))), u"");
}

TEST_F(KxDateTimeTest, NegativeTimesHaveNoUtcFields)
{
    std::tm out{};
    // 42 is a marker that would be lost if the refused call wrote to the buffer. tm_year counts
    // from 1900, so 100 below is the year 2000.
    out.tm_year = 42;
    EXPECT_EQ(CKxDateTime(-1).GetUtcTm(&out), nullptr);
    EXPECT_EQ(out.tm_year, 42);
    EXPECT_EQ(CKxDateTime(k2000).GetUtcTm(&out), &out);
    EXPECT_EQ(out.tm_year, 100);
    ASSERT_NE(CKxDateTime(0).GetUtcTm(), nullptr);
    EXPECT_EQ(CKxDateTime(0).GetUtcTm()->tm_year, 70);
    // A time out of range reads as now.
    EXPECT_GE(CKxDateTime(-1).GetAsSystemTime().wYear, 2024);
}

TEST_F(KxDateTimeTest, OleDatesAndTextsConvertOrThrow)
{
    // OLE dates count days from 30 December 1899 with the time as a fraction, so adding 0.5 adds
    // 43200 seconds.
    const DATE date2000 = 36526.0;
    EXPECT_EQ(CKxDateTime(date2000).m_time, k2000);
    EXPECT_EQ(CKxDateTime(date2000 + 0.5).m_time, k2000 + 43200);
    EXPECT_DOUBLE_EQ(CKxDateTime(k2000).GetAsDate(), date2000);
    EXPECT_EQ(CKxDateTime(1.0).m_time, -1); // 31 December 1899: convertible, out of range
    EXPECT_EQ(KxThrownHresult([] { CKxDateTime(1e10); }), E_FAIL);
    EXPECT_EQ(KxThrownHresult([] { CKxDateTime(std::nan("")); }), E_FAIL);
    EXPECT_EQ(KxThrownHresult([] { CKxDateTime(CKxString(u"no date")); }), DISP_E_TYPEMISMATCH);

    const CKxDateTime noon(k2000 + 43200 + 5);
    EXPECT_EQ(CKxDateTime(noon.ToText()).m_time, noon.m_time);

    FILETIME ft = noon.GetAsFileTime();
    CKxDateTime fromFile(ft);
    EXPECT_EQ(fromFile.m_time, noon.m_time);
    // This sets the top bit of the 64-bit count, which the conversion refuses. The constructor
    // then falls back to 0, while the setter throws.
    ft.dwHighDateTime = 0xFFFFFFFF;
    EXPECT_EQ(CKxDateTime(ft).m_time, 0);
    EXPECT_EQ(KxThrownHresult([&ft] { CKxDateTime().SetFromFileTime(ft); }), E_FAIL);
}

TEST_F(KxDateTimeTest, LocalConversionsFollowTheZoneAndNeverThrow)
{
    // LocalToUtc uses the offset in force today, so a zone without daylight saving keeps the
    // result the same on whatever day the test runs.
    ZoneScope scope("Asia/Kolkata"); // +05:30 all year
    CKxDateTime t(k2000);
    t.UtcToLocal();
    EXPECT_EQ(t.m_time, k2000 + 19800);
    t.LocalToUtc();
    EXPECT_EQ(t.m_time, k2000);
    CKxDateTime early(0); // local midnight 1970 is before 1970 in UTC
    early.LocalToUtc();
    EXPECT_EQ(early.m_time, -1);
    EXPECT_TRUE(m_reports.reports().empty());
}

struct UtcToLocalCase
{
    const char* zone;
    LONG utc;
    LONG local;
};

TEST_F(KxDateTimeTest, UtcToLocalTakesTheZonesRulesForTheHeldDate)
{
    constexpr LONG kJuly2000 = k2000 + 182 * 86400; // 2000-07-01 00:00:00 UTC
    // The sign in these zone strings is what must be added to local time to reach UTC: XST+5 is
    // five hours behind, CET-1 one hour ahead. The southern zone has its summer offset in January,
    // hence 11 hours there and 10 in July.
    const UtcToLocalCase cases[] = {
        // No daylight saving: the zone's one offset.
        {"UTC0", k2000, k2000},
        {"XST+5", k2000, k2000 - 5 * 3600},
        // No daylight saving any more: today's one offset, although January 2000 had summer time there.
        {"America/Sao_Paulo", k2000, k2000 - 3 * 3600},
        // Daylight saving: winter and summer each with their own offset, whatever today is.
        {"CET-1CEST,M3.5.0,M10.5.0/3", k2000, k2000 + 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kJuly2000, kJuly2000 + 7200},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", k2000, k2000 + 11 * 3600},
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", kJuly2000, kJuly2000 + 10 * 3600},
    };
    for (const UtcToLocalCase& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.utc));
        ZoneScope scope(c.zone);
        CKxDateTime t(c.utc);
        t.UtcToLocal();
        EXPECT_EQ(t.m_time, c.local);
    }
    EXPECT_TRUE(m_reports.reports().empty());
}

TEST_F(KxDateTimeTest, VariantsHoldAndCompareDatesToTheSecond)
{
    CKxVariant v(u"text");
    v = CKxDateTime(k2000);
    EXPECT_EQ(v.vt, VT_DATE);
    EXPECT_DOUBLE_EQ(v.date, 36526.0);
    CKxVariant later;
    later = CKxDateTime(k2000 + 1);
    EXPECT_EQ(v.Compare(later), -1);
    EXPECT_EQ(later.Compare(v), 1);
    CKxVariant sameSecond;
    sameSecond.vt = VT_DATE;
    sameSecond.date = 36526.0 + 0.4 / 86400;
    EXPECT_EQ(v.Compare(sameSecond), 0);
    // Both dates lie before 1970 and so become -1, which makes two different days compare equal. A
    // date that does not convert at all throws instead.
    CKxVariant before1970a, before1970b;
    before1970a.vt = before1970b.vt = VT_DATE;
    before1970a.date = 1.0;
    before1970b.date = 2.0;
    EXPECT_EQ(before1970a.Compare(before1970b), 0);
    before1970b.date = 1e10;
    EXPECT_EQ(KxThrownHresult([&] { before1970a.Compare(before1970b); }), E_FAIL);
}

struct SpanCase
{
    LONG seconds;
    const OLECHAR* format;
    std::u16string expected;
    size_t reports;
};

TEST_F(KxDateTimeTest, TimeSpansFormatTheirParts)
{
    // 90061 is 86400 + 3600 + 60 + 1, one of each part. INT_MIN splits into 24855 days and 11648
    // seconds, which are 3 hours, 14 minutes and 8 seconds, each part negative. A percent sign at
    // the very end writes nothing but is still reported.
    const SpanCase cases[] = {
        {90061, u"%D, %H, %M, %S", u"1, 01, 01, 01", 0},
        {-61, u"%M %S", u"-1 -1", 0},
        {-90061, u"%D %H", u"-1 -1", 0},
        {59, u"100%% %S", u"100% 59", 0},
        {0, u"%X%S", u"X00", 1},
        {0, u"end%", u"end", 1},
        {0, nullptr, u"", 0},
        {INT_MIN, u"%D %H %M %S", u"-24855 -3 -14 -8", 0},
    };
    for (const SpanCase& c : cases) {
        KxAssertCapture reports;
        EXPECT_EQ(text(CKxTimeSpan(c.seconds).Format(c.format)), c.expected) << c.seconds;
        EXPECT_EQ(reports.reports().size(), c.reports);
    }
    const CKxTimeSpan span(-61);
    EXPECT_EQ(span.GetMinutes(), -1);
    EXPECT_EQ(span.GetSeconds(), -1);
    const std::u16string longFormat(200, u'y');
    KxAssertCapture reports;
    EXPECT_EQ(text(CKxTimeSpan(1).Format(longFormat.c_str())), std::u16string(127, u'y'));
    EXPECT_EQ(reports.texts(), std::vector<std::u16string>{u"pch < &szBuffer[maxTimeBufferSize]"});
}

TEST_F(KxDateTimeTest, FormatsLoadFromTheStringTable)
{
    // This is no loaded module; the value just has to be the same for setModuleStrings and Format.
    // The strings are removed at the end so that later tests do not find them.
    auto* module = reinterpret_cast<HINSTANCE>(0x5104);
    platform::setModuleStrings(module, {{10, u"%Y"}, {11, u"%H:%M"}});
    EXPECT_EQ(text(CKxDateTime(k2000).Format(module, 10)), u"2000");
    EXPECT_EQ(text(CKxTimeSpan(3720).Format(module, 11)), u"01:02");
    EXPECT_EQ(text(CKxTimeSpan(3720).Format("%M")), u"02");
    platform::setModuleStrings(module, {});
}

} // namespace
