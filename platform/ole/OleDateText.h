#pragma once
// OLE dates (days since 30 December 1899, the time of day as the fraction) and their
// ISO-8601 text "YYYY-MM-DD HH:MM:SS", the form dates take in the SQLite databases and
// in CStr. Plain calendar arithmetic on the proleptic Gregorian calendar, no time zones.

#include <string>
#include <string_view>

namespace platform {

// The OLE date of a calendar date and time of day. The caller passes a valid date.
double oleDateFromParts(int year, int month, int day, int hour, int minute, double second);

// "YYYY-MM-DD HH:MM:SS" of an OLE date, rounded to the nearest second. A negative date
// keeps its time of day positive, as OLE dates do (-1.25 is 29 December 1899, 06:00).
// An empty text for a date the type does not hold (isOleDateInRange false: NaN, an
// infinity, before the year 100 or after 9999); callers that store dates refuse those first.
std::string oleDateToIsoText(double oleDate);

// Parses "YYYY-MM-DD", "YYYY-MM-DD HH:MM", "YYYY-MM-DD HH:MM:SS" (a "T" may stand for the
// blank, fractions of a second are allowed) and a time alone "HH:MM[:SS]" (a time on
// 30 December 1899). Leading and trailing blanks are ignored. False for other text and
// for impossible dates such as 2023-02-29 or 24:00.
bool isoTextToOleDate(std::string_view text, double* oleDate);

} // namespace platform
