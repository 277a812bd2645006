/*
 * Converts between OLE dates and ISO text in both directions by way of a day count. The calendar
 * helpers number the days, and kOleEpoch shifts that numbering so that 30 December 1899 becomes
 * day 0. Parsing runs left to right over one position that readDigits and readTime share and move
 * on, then hands the numbers to oleDateFromParts. Formatting splits the double into whole days and
 * seconds and turns the days back into a calendar date.
 */
#include "platform/ole/OleDateText.h"

#include "platform/ole/OleDate.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace platform {

namespace {

const int64_t kOleEpoch = daysFromCivil(1899, 12, 30);

// Reads exactly n digits at pos.
bool readDigits(std::string_view s, size_t& pos, size_t n, int* out)
{
    if (pos + n > s.size())
        return false;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    // Position and result change together at the end, so a failed read leaves both as they were.
    pos += n;
    *out = v;
    return true;
}

// "HH:MM[:SS[.fff]]" from pos to the end of s.
bool readTime(std::string_view s, size_t& pos, int* hour, int* minute, double* second)
{
    int sec = 0;
    // The size is tested before each s[pos++], so a text that ends early, such as "12", fails
    // instead of being read past its end.
    if (!readDigits(s, pos, 2, hour) || pos >= s.size() || s[pos++] != ':' || !readDigits(s, pos, 2, minute))
        return false;
    double fraction = 0;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!readDigits(s, pos, 2, &sec))
            return false;
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            // Each digit weighs a tenth of the one before it: ".25" adds 2 * 0.1 and then 5 *
            // 0.01.
            double scale = 0.1;
            const size_t start = pos;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                fraction += (s[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
            if (pos == start)
                return false;
        }
    }
    *second = sec + fraction;
    return *hour < 24 && *minute < 60 && sec < 60;
}

} // namespace

double oleDateFromParts(int year, int month, int day, int hour, int minute, double second)
{
    const double days = static_cast<double>(daysFromCivil(year, month, day) - kOleEpoch);
    // 18:00 on 28 December 1899 has days -2 and time 0.75, which gives -2.75.
    const double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before the epoch the whole part counts back while the time of day still counts forward.
    return days >= 0 ? days + time : days - time;
}

std::string oleDateToIsoText(double oleDate)
{
    if (!isOleDateInRange(oleDate))
        return {};
    const double whole = std::trunc(oleDate);
    int64_t day = static_cast<int64_t>(whole);
    // The sign of the fraction is dropped, the reverse of oleDateFromParts: -2.75 splits into day
    // -2 and 0.75 * 86400 = 64800 seconds, which is 18:00.
    int64_t seconds = std::llround(std::fabs(oleDate - whole) * 86400.0);
    if (seconds >= 86400) {
        // Rounding reached midnight: the next calendar day, whichever side of the epoch.
        seconds -= 86400;
        day += 1;
    }
    int64_t y = 0;
    int m = 0, d = 0;
    civilFromDays(day + kOleEpoch, &y, &m, &d);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", static_cast<int>(y), m, d,
                  static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
    return buffer;
}

bool isoTextToOleDate(std::string_view text, double* oleDate)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    size_t pos = 0;
    int hour = 0, minute = 0;
    double second = 0;
    // A date has a digit in third place, so a colon there marks a time alone.
    if (text.size() >= 3 && text[2] == ':') {
        if (!readTime(text, pos, &hour, &minute, &second) || pos != text.size())
            return false;
        *oleDate = oleDateFromParts(1899, 12, 30, hour, minute, second);
        return true;
    }
    int year = 0, month = 0, day = 0;
    if (!readDigits(text, pos, 4, &year) || pos >= text.size() || text[pos++] != '-' ||
        !readDigits(text, pos, 2, &month) || pos >= text.size() || text[pos++] != '-' ||
        !readDigits(text, pos, 2, &day))
        return false;
    // The month is checked first because daysInMonth needs a valid one.
    if (year < 100 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return false;
    if (pos < text.size()) {
        if (text[pos] != ' ' && text[pos] != 'T')
            return false;
        ++pos;
        if (!readTime(text, pos, &hour, &minute, &second) || pos != text.size())
            return false;
    }
    *oleDate = oleDateFromParts(year, month, day, hour, minute, second);
    return true;
}

} // namespace platform
