#pragma once
// The OLE Automation date (days since 30 December 1899, time of day as the fraction)
// and the file-time and system-time conversions of the Win32 API, on the machine's own
// time zone.

#include "platform/kernel/WinTypes.h"

#include <cstdint>
#include <ctime>

namespace platform {

// Proleptic Gregorian calendar arithmetic: days since 1970-01-01 of a date and back,
// the days of a month (month 1 to 12).
int64_t daysFromCivil(int64_t year, int month, int day);
void civilFromDays(int64_t days, int64_t* year, int* month, int* day);
bool isLeapYear(int year);
int daysInMonth(int year, int month);

// Now, in local time, as an OLE date (resolution one second).
DATE nowAsOleDate();

// Local broken-down time <-> OLE date, years 100 to 9999, to the second (milliseconds
// are ignored and given as 0). Before day 0 the fraction is still the time of day:
// -1.25 is 29 December 1899, 06:00. False for an invalid field or out-of-range input;
// *out is then unchanged. wDayOfWeek is ignored on input and filled on output.
bool systemTimeToOleDate(const SYSTEMTIME& st, DATE* out);
bool oleDateToSystemTime(DATE date, SYSTEMTIME* out);

// True for a date the OLE date type holds: 1 January 100 00:00:00 to 31 December 9999
// 23:59:59 to the second; false for NaN, an infinity and anything beyond either end.
// Every conversion of a date checks this first: arithmetic on a date outside it overflows.
bool isOleDateInRange(DATE date);

// The Win32 conversions. Each returns FALSE (0) for an input it cannot convert,
// for example a year before 1601.
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
// Converts with the zone offset in force now (daylight saving as it is at the call).
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);

// Converts with the zone offset in force now, as FileTimeToLocalFileTime does.
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);
// UTC to the machine's local time with the zone's rules for that date (daylight saving
// as it was or will be then). zone is null or the machine's own zone as
// GetTimeZoneInformation gives it (TimeZoneInformation.h); another zone gives FALSE, as
// does a time the C library cannot convert.
struct TIME_ZONE_INFORMATION;
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc, SYSTEMTIME* local);

// The OLE Automation names of the OLE date conversions above: TRUE or FALSE.
INT SystemTimeToVariantTime(const SYSTEMTIME* lpSystemTime, DATE* pvtime);
INT VariantTimeToSystemTime(DATE vtime, SYSTEMTIME* lpSystemTime);

// Seconds since the Unix epoch <-> file time; a time before 1601 gives file time 0.
FILETIME fileTimeFromUnix(std::time_t t);
std::time_t unixFromFileTime(const FILETIME& ft);

} // namespace platform
