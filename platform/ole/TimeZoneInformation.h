#pragma once
// The machine's time zone as the Win32 call GetTimeZoneInformation describes it: the
// standard bias, the two zone names, and this year's change-over rules in the
// "day of week in month" form. The common library's date class asks it which of its
// conversion paths to take (no daylight-saving rules, or the zone's own rules).

#include "platform/kernel/WinTypes.h"

namespace platform {

struct TIME_ZONE_INFORMATION
{
    LONG Bias = 0; // minutes, UTC = local time + Bias
    WCHAR StandardName[32] = {};
    SYSTEMTIME StandardDate; // when daylight saving ends, in local daylight time; month 0: never
    LONG StandardBias = 0;
    WCHAR DaylightName[32] = {};
    SYSTEMTIME DaylightDate; // when daylight saving starts, in local standard time; month 0: never
    LONG DaylightBias = 0;
};

constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFF;

// Fills tz from the C library's zone of this process (TZ, else the machine's zone) for the
// current year: the biases from the offsets of January and July, the names (tzname, cut
// to 31 characters), and the change-over moments found in the zone's rules; wYear 0 and
// wDay the week of the month (1 to 4, 5 for the last). TIME_ZONE_ID_UNKNOWN when the zone
// has no daylight saving this year (both dates then month 0), TIME_ZONE_ID_STANDARD or
// TIME_ZONE_ID_DAYLIGHT for the time in force now, TIME_ZONE_ID_INVALID (tz unchanged)
// for a null tz or a time the C library cannot convert.
DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* tz);

// True when tz is what GetTimeZoneInformation gives now (every field equal).
bool isMachineTimeZone(const TIME_ZONE_INFORMATION& tz);

} // namespace platform
