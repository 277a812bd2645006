/*
 * Reproduces VB's number, text and date behaviour on top of the C and C++ libraries, and holds the
 * clock that the program's time texts are made from. Clock() returns g_fixedClock when it is set
 * and the system time otherwise; Now(), Sleep() and SleepUntilNextSecond() follow the same switch,
 * so a test can move time on without waiting. The date functions take a time_t and break it down
 * as local time. The case-blind comparisons fold both sides through lower().
 */
#include "export/base/VbRuntime.h"

#include "platform/ole/OleDateText.h"

#include <QCoreApplication>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace vb {

namespace {
// 0 means that the real clock is in use, so the moment 0 itself cannot be set as a fixed time.
std::time_t g_fixedClock = 0;

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can have.
char lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
} // namespace

std::string Str(int64_t n)
{
    return (n < 0 ? "" : " ") + std::to_string(n);
}

std::string Trim(const std::string& s)
{
    // A text of blanks only has no first non-blank and returns early; without that, substr would
    // be called with npos and throw.
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

// Collects the accepted characters in digits and converts them at the end. Blanks between digits
// are skipped, not treated as the end: "1 2" gives 12, and " 5 days" collects "5" and stops at the
// "d".
double Val(const std::string& s)
{
    std::string digits;
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        digits += s[i++];
    // Only the first point is taken; a second one ends the number, so "1.2.3" gives 1.2.
    bool point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (std::isdigit(static_cast<unsigned char>(c)))
            digits += c;
        else if (c == '.' && !point) {
            point = true;
            digits += c;
        } else if (c != ' ')
            break;
    }
    return digits.empty() ? 0.0 : std::strtod(digits.c_str(), nullptr);
}

// Stricter than Val: a blank or any trailing text fails, so "1 2" is refused here although Val
// reads it as 12. "5." and ".5" pass; "", "-" and "." fail for want of a digit.
bool IsNumeric(const std::string& s)
{
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    bool digit = false;
    bool point = false;
    for (; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (std::isdigit(c))
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

int64_t RoundHalfEven(double d)
{
    return static_cast<int64_t>(std::nearbyint(d)); // the default rounding mode is to-nearest-even
}

bool ContainsNoCase(const std::string& haystack, const std::string& needle)
{
    // The search already finds an empty needle in a text that is not empty; the extra test covers
    // an empty haystack, where begin and end are the same.
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end(),
                       [](char a, char b) { return lower(a) == lower(b); }) != haystack.end() ||
           needle.empty();
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(const std::string& s, const std::string& suffix)
{
    // The size test must come first: with a longer suffix the unsigned subtraction would wrap and
    // substr would throw.
    return s.size() >= suffix.size() && EqualsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

std::string UCase(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string GeneralDate(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    if (tm.tm_hour == 0 && tm.tm_min == 0 && tm.tm_sec == 0) {
        std::snprintf(buf, sizeof buf, "%d/%d/%d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
    } else {
        // Hours 0 and 12 both show as 12, and 19 shows as 7; AM or PM is taken from the 24-hour
        // value.
        const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
        std::snprintf(buf, sizeof buf, "%d/%d/%d %d:%02d:%02d %s", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900, hour12,
                      tm.tm_min, tm.tm_sec, tm.tm_hour < 12 ? "AM" : "PM");
    }
    return buf;
}

std::string Now()
{
    return GeneralDate(Clock());
}

double OleDate(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    return platform::oleDateFromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Each part has a fixed width with leading zeros, so stamps of the same century sort as text in
// order of time; CleanupBackups relies on this to find the oldest folder.
std::string RunStamp(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%y%m%d_%H_%M_%S", &tm);
    return buf;
}

std::time_t Clock()
{
    return g_fixedClock ? g_fixedClock : std::time(nullptr);
}

void setClockForTesting(std::time_t t)
{
    g_fixedClock = t;
}

void DoEvents()
{
    static std::chrono::steady_clock::time_point last;
    const auto now = std::chrono::steady_clock::now();
    if (QCoreApplication::instance() && now - last >= std::chrono::milliseconds(50)) {
        // Set before the events run, so that a handler that calls DoEvents again within 50 ms
        // returns at once instead of nesting.
        last = now;
        QCoreApplication::processEvents();
    }
}

void Sleep(int milliseconds)
{
    if (g_fixedClock) {
        // Rounds up to whole seconds: 1500 ms moves the clock by 2, and 0 ms still moves it by 1.
        g_fixedClock += std::max(1, (milliseconds + 999) / 1000);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void SleepUntilNextSecond()
{
    if (g_fixedClock) {
        ++g_fixedClock;
        return;
    }
    // Polls every 20 ms, so the wait ends shortly after the second changes, however far into the
    // second it began.
    const std::time_t now = std::time(nullptr);
    while (std::time(nullptr) == now)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

} // namespace vb
