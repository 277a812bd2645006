#pragma once
// Turns a date and time stored in UTC into local time through the system's file-time
// form: DateToFileTime, FileTimeToLocal and FileTimeToDate, chained by
// UtcDateToLocalDate. Dates are OLE dates (days since 30 December 1899, the time of day
// as the fraction), handled to the second. None of these traps errors: a failure goes
// to the caller's handler.

#include "platform/kernel/WinTypes.h"

// The date's year, month, day, hour, minute and second as a file time; 0 (both halves)
// when the system cannot convert it, e.g. a date before 1601. A value the date type does
// not hold (NaN, an infinity, beyond 1 January 100 to 31 December 9999) throws 6.
FILETIME DateToFileTime(DATE dtDate);

// A UTC file time in local time, with the zone offset in force at the moment of the
// call (daylight saving as it is now, not as it was on that date). 0 stays 0.
FILETIME FileTimeToLocal(FILETIME ftUtc);

// The file time as a date, milliseconds dropped; 0 gives 1 January 1601, 00:00:00.
// Throws VbError 5 "Invalid procedure call or argument" for a file time beyond the
// system's range.
DATE FileTimeToDate(FILETIME ft);

// A date stored in UTC as a local date: FileTimeToDate(FileTimeToLocal(DateToFileTime())).
DATE UtcDateToLocalDate(DATE dtUtc);
