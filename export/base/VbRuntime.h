#pragma once
// The few VB run-time behaviours the export program's texts and numbers depend on,
// written once for the whole tree: the number-to-text form with its leading blank,
// blank-only trimming, the number at the start of a text, rounding halves to even,
// case-blind search, and the clock in the forms the program writes.

#include "platform/db/VbError.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace vb {

// A number as VB's Str writes it: one blank before a number that is not negative,
// a minus sign before a negative one ("Str(5)" is " 5", "Str(-5)" is "-5").
std::string Str(int64_t n);

// Leading and trailing blanks removed; tabs and other white space stay.
std::string Trim(const std::string& s);

// The number at the start of a text, as VB's Val reads it (blanks skipped, digits with
// an optional sign and decimal point); 0 when the text does not start with a number.
double Val(const std::string& s);

// The numeric test of the number boxes: an optional sign, then digits with at most one
// decimal point, at least one digit.
bool IsNumeric(const std::string& s);

// Rounds to a whole number with halves going to the even neighbour.
int64_t RoundHalfEven(double d);

// True when needle occurs in haystack, compared without case (ASCII letters).
bool ContainsNoCase(const std::string& haystack, const std::string& needle);
bool EqualsNoCase(const std::string& a, const std::string& b);
bool StartsWithNoCase(const std::string& s, const std::string& prefix);
bool EndsWithNoCase(const std::string& s, const std::string& suffix);
std::string UCase(const std::string& s);

// The local date and time in the system's general date-time form: the short date, a
// blank and the long time, e.g. "12/14/2026 7:01:03 PM"; at exactly midnight the date
// alone. The machine's regional form is the United States one.
std::string GeneralDate(std::time_t t);
std::string Now();

// A local time as an OLE date (days since 30 December 1899, the time of day as the fraction).
double OleDate(std::time_t t);

// The run stamp "yymmdd_hh_mm_ss" of a local time (hour 00 to 23).
std::string RunStamp(std::time_t t);

// The object a reference stands for; error 91 when the reference is Nothing.
template <class Pointer> auto& Obj(const Pointer& p)
{
    if (!p)
        throw VbError(91, "Object variable or With block variable not set");
    return *p;
}

// The clock the program reads; tests may set it.
std::time_t Clock();
void setClockForTesting(std::time_t t); // 0 returns to the real clock

// Lets the window process its pending events (VB's DoEvents), at most every 50 ms:
// painting the window for every log line would cost a run far more than writing it,
// and 50 ms keeps it responsive.
void DoEvents();

// Waits until Clock() reads a later second (a clock set by a test moves on by one).
void SleepUntilNextSecond();

// Sleeps that many milliseconds; a clock set by a test moves on by as many whole
// seconds instead (at least one), so a stamp taken afterwards differs as it would.
void Sleep(int milliseconds);

} // namespace vb
