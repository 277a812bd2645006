/*
 * Builds the Windows description of the machine's time zone from the C library's local time. It
 * samples the offset and daylight flag at the start of January, of July and of the next January;
 * if the first two differ, a binary search in each half-year finds the change-overs, and ruleOf
 * turns them into month, weekday and week rules. isMachineTimeZone runs the same steps again and
 * compares the result with a given zone.
 */
#include "platform/ole/TimeZoneInformation.h"

#include "platform/ole/OleDate.h"

#include <cstdint>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

struct Moment
{
    long offset = 0; // seconds east of UTC
    bool daylight = false;
};

bool momentAt(std::time_t t, Moment* out)
{
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr)
        return false;
    out->offset = tm.tm_gmtoff;
    // A negative tm_isdst means unknown and counts as standard time.
    out->daylight = tm.tm_isdst > 0;
    return true;
}

// The first second after from at which daylight saving is in force (or not) as it is at
// to, where it is not at from. Both moments convert, so every one between does.
std::time_t changeOver(std::time_t from, std::time_t to)
{
    Moment start;
    momentAt(from, &start);
    // The flag at from stays equal to the start and the flag at to stays different, so once they
    // are a second apart, to is the change-over. Half a year takes about 24 halvings.
    while (to - from > 1) {
        const std::time_t middle = from + (to - from) / 2;
        Moment m;
        momentAt(middle, &m);
        (m.daylight == start.daylight ? from : to) = middle;
    }
    return to;
}

// The change-over at t as wall-clock time before it, in the day-of-week-in-month form.
SYSTEMTIME ruleOf(std::time_t t, long offsetBefore)
{
    const int64_t local = static_cast<int64_t>(t) + offsetBefore;
    // Rounds down before 1970 as well: -1 second is day -1 with 86399 seconds left.
    const int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    const int64_t seconds = local - days * 86400;
    int64_t year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, &year, &month, &day);
    SYSTEMTIME rule;
    rule.wMonth = static_cast<WORD>(month);
    // Adding 11 keeps the sum positive, as days % 7 can be as low as -6; day -1 gives 10 % 7 = 3,
    // a Wednesday.
    rule.wDayOfWeek = static_cast<WORD>((days % 7 + 11) % 7); // 1970-01-01 was a Thursday (4)
    // Week 5 stands for the last such weekday of the month. The 25th of a 31-day month gives 5,
    // since 25 + 7 is past the end; the 10th gives 9 / 7 + 1 = 2.
    rule.wDay = static_cast<WORD>(day + 7 > daysInMonth(static_cast<int>(year), month) ? 5 : (day - 1) / 7 + 1);
    rule.wHour = static_cast<WORD>(seconds / 3600);
    rule.wMinute = static_cast<WORD>(seconds % 3600 / 60);
    return rule;
}

void copyName(WCHAR (&to)[32], const char* from)
{
    size_t i = 0;
    for (; from != nullptr && from[i] != 0 && i < 31; ++i)
        to[i] = static_cast<unsigned char>(from[i]);
    to[i] = 0;
}

bool sameTime(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* tz)
{
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    if (tz == nullptr || localtime_r(&now, &today) == nullptr)
        return TIME_ZONE_ID_INVALID;
    const int64_t year = today.tm_year + 1900LL;
    const auto january = static_cast<std::time_t>(daysFromCivil(year, 1, 1) * 86400);
    const auto july = static_cast<std::time_t>(daysFromCivil(year, 7, 1) * 86400);
    const auto nextJanuary = static_cast<std::time_t>(daysFromCivil(year + 1, 1, 1) * 86400);
    Moment winter;
    Moment summer;
    Moment next;
    if (!momentAt(january, &winter) || !momentAt(july, &summer) || !momentAt(nextJanuary, &next))
        return TIME_ZONE_ID_INVALID;

    // localtime_r need not set tzname, so tzset is called before the names are read.
    tzset();
    TIME_ZONE_INFORMATION info;
    copyName(info.StandardName, tzname[0]);
    copyName(info.DaylightName, tzname[1]);
    if (winter.daylight == summer.daylight) {
        // Windows counts minutes west of UTC, so the sign turns: an offset of -18000 seconds
        // becomes 300.
        info.Bias = static_cast<LONG>(-winter.offset / 60);
        *tz = info;
        return TIME_ZONE_ID_UNKNOWN;
    }
    const Moment standard = winter.daylight ? summer : winter;
    const Moment daylight = winter.daylight ? winter : summer;
    info.Bias = static_cast<LONG>(-standard.offset / 60);
    // With offsets of -18000 and -14400 seconds this gives -60.
    info.DaylightBias = static_cast<LONG>(-(daylight.offset - standard.offset) / 60);
    // One change-over in each half of the year; which is which depends on the hemisphere.
    const std::time_t first = changeOver(january, july);
    const std::time_t second = changeOver(july, nextJanuary);
    const std::time_t starts = winter.daylight ? second : first;
    const std::time_t ends = winter.daylight ? first : second;
    // Each rule is in the wall-clock time before its change, so the start uses the standard offset
    // and the end the daylight offset.
    info.DaylightDate = ruleOf(starts, standard.offset);
    info.StandardDate = ruleOf(ends, daylight.offset);
    *tz = info;
    return today.tm_isdst > 0 ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

bool isMachineTimeZone(const TIME_ZONE_INFORMATION& tz)
{
    TIME_ZONE_INFORMATION machine;
    if (GetTimeZoneInformation(&machine) == TIME_ZONE_ID_INVALID)
        return false;
    // The names are compared over their whole arrays, so characters after the closing zero count
    // too.
    return tz.Bias == machine.Bias && tz.StandardBias == machine.StandardBias &&
           tz.DaylightBias == machine.DaylightBias && sameTime(tz.StandardDate, machine.StandardDate) &&
           sameTime(tz.DaylightDate, machine.DaylightDate) &&
           std::memcmp(tz.StandardName, machine.StandardName, sizeof tz.StandardName) == 0 &&
           std::memcmp(tz.DaylightName, machine.DaylightName, sizeof tz.DaylightName) == 0;
}

} // namespace platform
