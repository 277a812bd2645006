/*
 * Converts between calendar parts, OLE dates (days since 1899-12-30 with the time of day as the
 * fraction) and ISO text. Both directions go through a day number counted from 1970-01-01, shifted
 * by kOleEpoch. Parsing trims and checks the text, then hands the parts to oleDateFromParts, which
 * checks nothing itself. Formatting splits the double again and rounds to whole seconds, so a
 * fraction of a second that parsing accepts does not show in the text.
 */
#include "platform/db/OleDateText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace db {

namespace {

// Days from 1970-01-01 to a civil date (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d)
{
    // Years are counted from March, so the leap day comes last and January and February belong to
    // the year before.
    y -= m <= 2;
    // Division truncates toward zero; taking off 399 first makes it round down for negative years,
    // which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int* year, int* month, int* day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days gathered so far, so that dividing by 365 does not run into the next
    // year too early.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    // mp 0 to 9 is March to December; 10 and 11 are January and February, whose year is one more
    // than y.
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(y + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

const int64_t kOleEpoch = daysFromCivil(1899, 12, 30);

bool isLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int y, int m)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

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
    // pos moves and *out is set only when all n digits were there.
    pos += n;
    *out = v;
    return true;
}

// "HH:MM[:SS[.fff]]" from pos to the end of s.
bool readTime(std::string_view s, size_t& pos, int* hour, int* minute, double* second)
{
    int sec = 0;
    if (!readDigits(s, pos, 2, hour) || pos >= s.size() || s[pos++] != ':' || !readDigits(s, pos, 2, minute))
        return false;
    double fraction = 0;
    if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!readDigits(s, pos, 2, &sec))
            return false;
        if (pos < s.size() && s[pos] == '.') {
            ++pos;
            double scale = 0.1;
            const size_t start = pos;
            while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
                fraction += (s[pos] - '0') * scale;
                scale /= 10;
                ++pos;
            }
            // A point needs at least one digit after it: "12:30:15." is refused.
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
    const double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before the epoch the whole part counts back while the time of day still counts forward.
    return days >= 0 ? days + time : days - time;
}

std::string oleDateToIsoText(double oleDate)
{
    // NaN and the infinities give the epoch, 1899-12-30 00:00:00.
    if (!std::isfinite(oleDate))
        oleDate = 0;
    // Truncation leaves the sign on the day and the time as a distance from it: -1.25 is day -1
    // and 0.25, so 1899-12-29 06:00:00.
    const double whole = std::trunc(oleDate);
    int64_t day = static_cast<int64_t>(whole);
    int64_t seconds = std::llround(std::fabs(oleDate - whole) * 86400.0);
    if (seconds >= 86400) {
        // Rounding reached midnight: the next calendar day, whichever side of the epoch.
        seconds -= 86400;
        day += 1;
    }
    int y = 0, m = 0, d = 0;
    civilFromDays(day + kOleEpoch, &y, &m, &d);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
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
    // A date starts with four year digits, so a colon in third place means a time alone, which
    // lands on day 0: "06:00" gives 0.25.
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
    // The month must be checked before daysInMonth uses it as an index.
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

} // namespace db
