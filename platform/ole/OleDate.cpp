/*
 * Converts between calendar fields, OLE dates, file times and Unix seconds. Calendar work runs
 * through one day count from 1970-01-01: daysFromCivil makes it from fields, civilFromDays turns
 * it back, and the OLE and file-time epochs are fixed offsets from it. Fields are checked by
 * validFields before any arithmetic, and results are stored last, so a refused call leaves the
 * output alone. Local time comes from the C library, either with the offset in force now or with
 * the one of the converted instant.
 */
#include "platform/ole/OleDate.h"

#include "platform/ole/TimeZoneInformation.h"

#include <cmath>
#include <cstdint>

namespace platform {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t year, int month, int day)
{
    // The year is taken to start in March, so January and February belong to the year before. The
    // leap day then comes last and shifts no other month.
    year -= month <= 2 ? 1 : 0;
    // Division rounds toward zero, so a negative year is lowered by 399 first to get the floor:
    // year -1 gives era -1 and yearOfEra 399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<int64_t>(year - era * 400);
    // (153 * m + 2) / 5 counts the days before month m, March being 0: 0, 31, 61, 92 and so on.
    // For 30 December m is 9, which gives 275 + 29 = 304.
    const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // 1899-12-30 gives 4 * 146097 + 109511 - 719468 = -25569.
    return era * 146097 + dayOfEra - 719468;
}

// Undoes daysFromCivil with the same eras and March-based years. All three pointers are written
// without a test, so none may be null.
void civilFromDays(int64_t days, int64_t* year, int* month, int* day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // The terms take out the leap days before dividing by 365. The last one matters on day 146096
    // of an era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Months 10 and 11 are January and February of the next calendar year. The year is therefore
    // stored last, after *month, which it reads.
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    *day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    *month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    *year = yearOfEra + era * 400 + (*month <= 2 ? 1 : 0);
}

bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    // The month is used as an index unchecked, so callers must pass 1 to 12.
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochSeconds = 11644473600;
// OLE dates run from 0100-01-01 to 9999-12-31.
constexpr int kFirstOleYear = 100;
constexpr int kLastOleYear = 9999;
// File times run from 1601 to 30827 (the largest signed 64-bit count).
constexpr int kFirstFileTimeYear = 1601;
constexpr int kLastFileTimeYear = 30827;

// Day -25569 for the OLE epoch and day -134774 for the file-time epoch, both counted from
// 1970-01-01.
const int64_t kOleEpochDays = daysFromCivil(1899, 12, 30);
const int64_t kFileTimeEpochDays = daysFromCivil(1601, 1, 1);

bool validFields(const SYSTEMTIME& st, int firstYear, int lastYear)
{
    // The month is tested before daysInMonth uses it as an index. Milliseconds must be below 1000
    // even for the OLE conversion, which then ignores them.
    return st.wYear >= firstYear && st.wYear <= lastYear && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= daysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
           st.wMilliseconds < 1000;
}

// Fills the date part (and day of week, Sunday = 0) from days since 1970-01-01.
void fillDate(int64_t days, SYSTEMTIME* st)
{
    int64_t year = 0;
    int month = 0;
    int day = 0;
    civilFromDays(days, &year, &month, &day);
    st->wYear = static_cast<WORD>(year);
    st->wMonth = static_cast<WORD>(month);
    st->wDay = static_cast<WORD>(day);
    // The remainder of a negative day is negative, so 7 is added before the second remainder. Day
    // -25569 gives -5 + 7 + 4 = 6, a Saturday.
    st->wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 4) % 7); // 1970-01-01 was a Thursday
}

// Takes seconds within one day, 0 to 86399; the hour is not reduced, so 86400 would come out as
// hour 24.
void fillTime(int64_t seconds, SYSTEMTIME* st)
{
    st->wHour = static_cast<WORD>(seconds / 3600);
    st->wMinute = static_cast<WORD>(seconds / 60 % 60);
    st->wSecond = static_cast<WORD>(seconds % 60);
}

uint64_t toTicks(const FILETIME& ft)
{
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME fromTicks(uint64_t ticks)
{
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return ft;
}

} // namespace

DATE nowAsOleDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(local.tm_year + 1900);
    st.wMonth = static_cast<WORD>(local.tm_mon + 1);
    st.wDay = static_cast<WORD>(local.tm_mday);
    st.wHour = static_cast<WORD>(local.tm_hour);
    st.wMinute = static_cast<WORD>(local.tm_min);
    // A leap second reads as the last second of its minute.
    st.wSecond = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    // Stays 0, which is 30 December 1899, if the conversion refuses the clock's year.
    DATE date = 0;
    systemTimeToOleDate(st, &date);
    return date;
}

bool systemTimeToOleDate(const SYSTEMTIME& st, DATE* out)
{
    if (out == nullptr || !validFields(st, kFirstOleYear, kLastOleYear))
        return false;
    const auto days = static_cast<double>(daysFromCivil(st.wYear, st.wMonth, st.wDay) - kOleEpochDays);
    const double fraction = (st.wHour * 3600.0 + st.wMinute * 60.0 + st.wSecond) / 86400.0;
    // Before day 0 the fraction still counts forward in the day: -1.25 is 29 December
    // 1899, 06:00, so it is taken away from the (negative) day number.
    *out = days < 0 ? days - fraction : days + fraction;
    return true;
}

bool oleDateToSystemTime(DATE date, SYSTEMTIME* out)
{
    if (out == nullptr || !std::isfinite(date))
        return false;
    // The first and last day numbers are -657434 and 2958465.
    const int64_t firstDay = daysFromCivil(kFirstOleYear, 1, 1) - kOleEpochDays;
    const int64_t lastDay = daysFromCivil(kLastOleYear, 12, 31) - kOleEpochDays;
    // Tested as doubles, because casting a huge double to int64_t is undefined. A whole day is
    // allowed beyond firstDay since its times lie below it: -657434.5 is noon of the first day.
    if (date <= static_cast<double>(firstDay) - 1.0 || date >= static_cast<double>(lastDay) + 1.0)
        return false;
    // Truncation gives the day on both sides of day 0, and the absolute remainder is the time of
    // day: -1.25 gives day -1 and 21600 seconds, 06:00.
    int64_t days = static_cast<int64_t>(std::trunc(date));
    int64_t seconds = std::llround(std::fabs(date - static_cast<double>(days)) * 86400.0);
    if (seconds >= 86400) {
        // Rounded up to the next midnight, away from day 0.
        seconds -= 86400;
        days += date < 0 ? -1 : 1;
    }
    // Rounding to the second can leave the range after the first test passed: 2958465.99999999
    // becomes day 2958466.
    if (days < firstDay || days > lastDay)
        return false;
    SYSTEMTIME st;
    fillDate(days + kOleEpochDays, &st);
    fillTime(seconds, &st);
    st.wMilliseconds = 0;
    *out = st;
    return true;
}

bool isOleDateInRange(DATE date)
{
    SYSTEMTIME st;
    // Runs the whole conversion, so a date that only rounds out of range counts as outside too.
    return oleDateToSystemTime(date, &st);
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft)
{
    if (st == nullptr || ft == nullptr || !validFields(*st, kFirstFileTimeYear, kLastFileTimeYear))
        return 0;
    const int64_t days = daysFromCivil(st->wYear, st->wMonth, st->wDay) - kFileTimeEpochDays;
    const int64_t seconds = int64_t{st->wHour} * 3600 + int64_t{st->wMinute} * 60 + st->wSecond;
    // Cannot overflow: the signed limit is reached in September 30828, after the last year
    // validFields lets through. 1970-01-01 gives 134774 * 864000000000 = 116444736000000000.
    const int64_t ticks = days * kTicksPerDay + seconds * kTicksPerSecond + int64_t{st->wMilliseconds} * 10000;
    if (ticks < 0)
        return 0;
    *ft = fromTicks(static_cast<uint64_t>(ticks));
    return 1;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st)
{
    if (ft == nullptr || st == nullptr)
        return 0;
    const uint64_t ticks = toTicks(*ft);
    if (ticks > static_cast<uint64_t>(INT64_MAX))
        return 0;
    const auto days = static_cast<int64_t>(ticks / kTicksPerDay);
    const auto rest = static_cast<int64_t>(ticks % kTicksPerDay);
    SYSTEMTIME out;
    fillDate(days + kFileTimeEpochDays, &out);
    fillTime(rest / kTicksPerSecond, &out);
    // 10000 ticks make a millisecond; what is left below that is dropped.
    out.wMilliseconds = static_cast<WORD>(rest % kTicksPerSecond / 10000);
    *st = out;
    return 1;
}

namespace {

// Adds the zone offset in force now (not the one of the converted date), times sign;
// false when the result leaves the file-time range.
bool shiftByCurrentOffset(const FILETIME* from, FILETIME* to, int sign)
{
    if (from == nullptr || to == nullptr)
        return false;
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_gmtoff is seconds east of UTC, so sign 1 goes from UTC to local time and -1 back.
    const int64_t offset = sign * static_cast<int64_t>(tm.tm_gmtoff) * kTicksPerSecond;
    const uint64_t ticks = toTicks(*from);
    if (ticks > static_cast<uint64_t>(INT64_MAX))
        return false;
    const auto value = static_cast<int64_t>(ticks);
    // Tested before adding, since signed overflow is undefined. File time 0 at five hours west is
    // refused here, as 0 is below 180000000000.
    if ((offset < 0 && value < -offset) || (offset > 0 && value > INT64_MAX - offset))
        return false;
    *to = fromTicks(static_cast<uint64_t>(value + offset));
    return true;
}

} // namespace

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local)
{
    return shiftByCurrentOffset(utc, local, 1) ? 1 : 0;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc)
{
    return shiftByCurrentOffset(local, utc, -1) ? 1 : 0;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc, SYSTEMTIME* local)
{
    if ((zone != nullptr && !isMachineTimeZone(*zone)) || utc == nullptr || local == nullptr ||
        !validFields(*utc, kFirstFileTimeYear, kLastFileTimeYear))
        return 0;
    const int64_t days = daysFromCivil(utc->wYear, utc->wMonth, utc->wDay);
    const auto t =
        static_cast<std::time_t>(days * 86400 + int64_t{utc->wHour} * 3600 + int64_t{utc->wMinute} * 60 + utc->wSecond);
    std::tm tm{};
    // localtime_r applies the zone's rules for that instant, and gives null when the year does not
    // fit its result.
    if (localtime_r(&t, &tm) == nullptr)
        return 0;
    SYSTEMTIME out;
    fillDate(daysFromCivil(tm.tm_year + 1900LL, tm.tm_mon + 1, tm.tm_mday), &out);
    out.wHour = static_cast<WORD>(tm.tm_hour);
    out.wMinute = static_cast<WORD>(tm.tm_min);
    out.wSecond = static_cast<WORD>(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    // Passed through, as the trip through time_t carries whole seconds only.
    out.wMilliseconds = utc->wMilliseconds;
    *local = out;
    return 1;
}

INT SystemTimeToVariantTime(const SYSTEMTIME* lpSystemTime, DATE* pvtime)
{
    // The system time is tested here because it is dereferenced for the call; a null pvtime is
    // refused inside.
    return lpSystemTime != nullptr && systemTimeToOleDate(*lpSystemTime, pvtime) ? 1 : 0;
}

INT VariantTimeToSystemTime(DATE vtime, SYSTEMTIME* lpSystemTime)
{
    return oleDateToSystemTime(vtime, lpSystemTime) ? 1 : 0;
}

FILETIME fileTimeFromUnix(std::time_t t)
{
    const int64_t seconds = static_cast<int64_t>(t) + kUnixEpochSeconds;
    if (seconds < 0)
        return FILETIME{};
    // Tested before multiplying: 922337203685 seconds is the most whose ticks still fit. Later
    // times give the largest file time.
    if (seconds > INT64_MAX / kTicksPerSecond)
        return fromTicks(static_cast<uint64_t>(INT64_MAX));
    return fromTicks(static_cast<uint64_t>(seconds * kTicksPerSecond));
}

std::time_t unixFromFileTime(const FILETIME& ft)
{
    // Dividing while still unsigned keeps the quotient small enough for the cast, even with the
    // top bit set. Parts of a second are dropped.
    return static_cast<std::time_t>(static_cast<int64_t>(toTicks(ft) / kTicksPerSecond) - kUnixEpochSeconds);
}

} // namespace platform
