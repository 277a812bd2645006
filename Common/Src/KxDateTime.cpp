/*
 * Converts between calendar forms and a 32-bit count of seconds since the start of 1970 in UTC,
 * where -1 marks a time out of range. Incoming FILETIME and DATE values are first turned into a
 * SYSTEMTIME, then into std::tm fields, which KxMakeUtcTime checks, normalises and counts.
 * Outgoing values take the reverse path, from the count to fields and from there to the platform
 * types or text. The shifts between local time and UTC go out through the platform types and back
 * in, and end at 0 when a step fails. Time spans are formatted by a small interpreter of their
 * own.
 */
#include "Common/Src/KxDateTime.h"

#include "Common/Src/KxAssert.h"
#include "Common/Src/KxReportException.h"
#include "Common/Src/KxVariant.h"

#include "platform/ole/OleDate.h"
#include "platform/ole/TimeZoneInformation.h"
#include "platform/text/WideFormat.h"
#include "platform/text/WideString.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

namespace {

constexpr const char* kKxSourceFile = "Common/Src/KxVariant";
constexpr const OLECHAR* kReportPath = u"Common/Src/KxVariant";
// Counts the terminating null, so formatted text has at most 127 characters.
constexpr int maxTimeBufferSize = 128;
constexpr int kMaxFormatChars = 512;
// A coarse filter from 1969 to 2039. The exact limits come later, from the 32-bit checks and the
// refusal of negative times.
constexpr int kFirstYear = 69; // years since 1900
constexpr int kLastYear = 139;
// Days before each month in a common year; KxMakeUtcTime adds the leap day itself.
constexpr int kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool fitsLong(int64_t value)
{
    return value >= INT_MIN && value <= INT_MAX;
}

// A field value held in an int; values beyond it are beyond every valid time anyway.
int clampToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// Takes a full year and a month counted from 1, and shifts them to the std::tm bases. The 64-bit
// parameters keep year - 1900 from overflowing for extreme int values, and the clamp then brings
// the result back to an int.
std::tm brokenDown(int64_t year, int64_t month, int day, int hour, int minute, int second, int dst)
{
    std::tm tm{};
    tm.tm_year = clampToInt(year - 1900);
    tm.tm_mon = clampToInt(month - 1);
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = dst;
    return tm;
}

std::tm brokenDown(const SYSTEMTIME& st, int dst)
{
    return brokenDown(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, dst);
}

// Refuses negative times, so neither the marker -1 nor any moment before 1970 yields fields.
bool utcFields(LONG time, std::tm* out)
{
    if (time < 0)
        return false;
    const std::time_t t = time;
    return gmtime_r(&t, out) != nullptr;
}

SYSTEMTIME systemTimeOf(const std::tm& tm)
{
    SYSTEMTIME st;
    st.wYear = static_cast<WORD>(tm.tm_year + 1900);
    st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
    st.wDay = static_cast<WORD>(tm.tm_mday);
    st.wHour = static_cast<WORD>(tm.tm_hour);
    st.wMinute = static_cast<WORD>(tm.tm_min);
    st.wSecond = static_cast<WORD>(tm.tm_sec);
    st.wMilliseconds = 0;
    return st;
}

// The caller passes its own expression text and line, so a failed load is reported at the calling
// Format. The string is returned in either case.
CKxString loadFormat(HINSTANCE hInst, UINT nFormatID, const char16_t* check, int line)
{
    CKxString strFormat;
    KxVerify(strFormat.LoadString(hInst, nFormatID, kMaxFormatChars) != 0, check, kKxSourceFile, line);
    return strFormat;
}

} // namespace

// Counts the seconds for UTC fields and rewrites them in normal form. Days, hours, minutes and
// seconds beyond their usual range carry over, and tm_isdst plays no part. On failure it returns
// -1 and leaves the caller's fields untouched.
LONG KxMakeUtcTime(std::tm* ptm)
{
    if (ptm == nullptr)
        return -1;
    int64_t year = ptm->tm_year;
    int64_t month = ptm->tm_mon;
    if (year < kFirstYear || year > kLastYear)
        return -1;
    // Brings the month into 0 to 11 and carries into the year. Month 14 becomes month 2 of the
    // next year; month -1 leaves a remainder of -1, which becomes month 11 of the year before.
    if (month < 0 || month > 11) {
        year += month / 12;
        month %= 12;
        if (month < 0) {
            month += 12;
            --year;
        }
        // The carry can move a year that passed the first check out of range.
        if (year < kFirstYear || year > kLastYear)
            return -1;
    }
    // (year - 1) / 4 counts the leap days since 1900 before this year, and 17 of them fall before
    // 1970. For year 70 this gives 0 + 17 - 17 = 0; for year 100 it gives 7, the leap days of 1972
    // to 1996.
    int64_t days = 365 * (year - 70) + (year - 1) / 4 - 17 + kDaysBeforeMonth[month];
    // From March on, the year's own leap day counts too. Divisibility by 4 is enough because 2000
    // is the one century year in range, and it is a leap year.
    if (month > 1 && year % 4 == 0)
        ++days;
    days += static_cast<int64_t>(ptm->tm_mday) - 1;
    const int64_t hours = days * 24 + ptm->tm_hour;
    // Each stage must fit 32 bits before the next multiplies it, so the 64-bit arithmetic cannot
    // overflow.
    if (!fitsLong(days) || !fitsLong(hours))
        return -1;
    const int64_t minutes = hours * 60 + ptm->tm_min;
    if (!fitsLong(minutes))
        return -1;
    const int64_t seconds = minutes * 60 + ptm->tm_sec;
    if (!fitsLong(seconds))
        return -1;
    // Converting back fills in the weekday and the day of the year. It also rejects negative
    // seconds, since utcFields refuses them.
    std::tm normalised{};
    if (!utcFields(static_cast<LONG>(seconds), &normalised))
        return -1;
    *ptm = normalised;
    return static_cast<LONG>(seconds);
}

// A failed assertion is reported and the calculation goes on. Day 31 passes for every month, so 31
// April becomes 1 May through the carry.
CKxDateTime::CKxDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST)
{
    KX_ASSERT(nDay >= 1 && nDay <= 31);
    KX_ASSERT(nMonth >= 1 && nMonth <= 12);
    KX_ASSERT(nYear >= 1900);
    std::tm tm = brokenDown(nYear, nMonth, nDay, nHour, nMin, nSec, nDST);
    m_time = KxMakeUtcTime(&tm);
    KX_ASSERT(m_time != -1);
}

CKxDateTime::CKxDateTime(const SYSTEMTIME& sysTime, int nDST) : m_time(0)
{
    // An earlier year leaves the time at 0, without a report; it does not become the out-of-range
    // -1.
    if (sysTime.wYear > 1899)
        *this = CKxDateTime(sysTime.wYear, sysTime.wMonth, sysTime.wDay, sysTime.wHour, sysTime.wMinute,
                            sysTime.wSecond, nDST);
}

CKxDateTime::CKxDateTime(const FILETIME& fileTime, int nDST) : m_time(0)
{
    SYSTEMTIME st;
    if (platform::FileTimeToSystemTime(&fileTime, &st))
        *this = CKxDateTime(st, nDST);
}

CKxDateTime::CKxDateTime(WORD wDosDate, WORD wDosTime, int nDST)
{
    std::tm tm{};
    // The DOS format stores seconds in steps of two and years from 1980. The date 0x5821 splits
    // into 44, 1 and 1, which is 1 January 2024.
    tm.tm_sec = (wDosTime & 0x1F) * 2;
    tm.tm_min = (wDosTime >> 5) & 0x3F;
    tm.tm_hour = wDosTime >> 11;
    tm.tm_mday = wDosDate & 0x1F;
    tm.tm_mon = ((wDosDate >> 5) & 0x0F) - 1;
    tm.tm_year = (wDosDate >> 9) + 80;
    tm.tm_isdst = nDST;
    m_time = KxMakeUtcTime(&tm);
    KX_ASSERT(m_time != -1);
}

CKxDateTime::CKxDateTime(DATE dtSrc) : m_time(0)
{
    SetFromDate(dtSrc);
}

CKxDateTime::CKxDateTime(const CKxString& strSrc) : m_time(0)
{
    SetFromText(strSrc);
}

CKxDateTime CKxDateTime::Now()
{
    const std::time_t now = std::time(nullptr);
    // Past 2038 the time no longer fits: it is out of range, not a wrapped date.
    return CKxDateTime(now >= 0 && now <= INT_MAX ? static_cast<LONG>(now) : -1);
}

// Unlike the constructor, it reports nothing and stores -1 for a time out of range, including
// years before 1900.
void CKxDateTime::SetFromSystemTime(const SYSTEMTIME& sysTime)
{
    std::tm tm = brokenDown(sysTime, -1);
    m_time = KxMakeUtcTime(&tm);
}

// A value that cannot be converted is reported and thrown as E_FAIL before m_time is touched, so
// the old time survives.
void CKxDateTime::SetFromFileTime(const FILETIME& fileTime)
{
    SYSTEMTIME st;
    if (!platform::FileTimeToSystemTime(&fileTime, &st)) {
        KX_ASSERT(FALSE);
        throw E_FAIL;
    }
    SetFromSystemTime(st);
}

void CKxDateTime::SetFromDate(DATE dtSrc)
{
    SYSTEMTIME st;
    if (!platform::VariantTimeToSystemTime(dtSrc, &st)) {
        KX_ASSERT(FALSE);
        throw E_FAIL;
    }
    SetFromSystemTime(st);
}

// The text becomes a DATE through the variant conversion and then follows SetFromDate. An
// exception from ChangeType passes to the caller.
void CKxDateTime::SetFromText(const CKxString& strSrc)
{
    CKxVariant var(strSrc);
    var.ChangeType(VT_DATE);
    if (var.vt != VT_DATE)
        throw E_FAIL;
    SetFromDate(var.date);
}

std::tm* CKxDateTime::GetUtcTm(std::tm* ptm) const
{
    // Serves callers that pass no buffer. Each thread has one such object, so the next call
    // without a buffer on the same thread overwrites the earlier result.
    thread_local std::tm own;
    std::tm fields{};
    if (!utcFields(m_time, &fields))
        return nullptr;
    std::tm* target = ptm != nullptr ? ptm : &own;
    *target = fields;
    return target;
}

SYSTEMTIME CKxDateTime::GetAsSystemTime() const
{
    std::tm tm{};
    // A time without fields is replaced by the current moment, so the result always describes a
    // real date. The FILETIME, DATE and text conversions inherit this.
    if (!utcFields(m_time, &tm)) {
        const std::time_t now = std::time(nullptr);
        gmtime_r(&now, &tm);
    }
    return systemTimeOf(tm);
}

FILETIME CKxDateTime::GetAsFileTime() const
{
    const SYSTEMTIME st = GetAsSystemTime();
    FILETIME ft;
    if (!platform::SystemTimeToFileTime(&st, &ft)) {
        KX_ASSERT(FALSE);
        throw E_FAIL;
    }
    return ft;
}

DATE CKxDateTime::GetAsDate() const
{
    const SYSTEMTIME st = GetAsSystemTime();
    DATE date = 0;
    platform::SystemTimeToVariantTime(&st, &date);
    return date;
}

CKxString CKxDateTime::ToText() const
{
    CKxVariant var;
    // The variant is filled by hand as a date, so that ChangeType can turn it into text in place.
    var.vt = VT_DATE;
    var.date = GetAsDate();
    var.ChangeType(VT_BSTR);
    if (var.vt != VT_BSTR || var.bstrVal == nullptr)
        throw E_FAIL;
    return CKxString(var.bstrVal);
}

// Treats the stored count as local time. The conversions in between throw on failure; nothing
// leaves this method from them, as any exception is reported and the time becomes 0.
void CKxDateTime::LocalToUtc()
{
    try {
        const FILETIME local = GetAsFileTime();
        FILETIME utc;
        if (!platform::LocalFileTimeToFileTime(&local, &utc))
            m_time = 0;
        else
            SetFromFileTime(utc);
    } catch (...) {
        ReportException(kReportPath, __LINE__, E_FAIL);
        m_time = 0;
    }
}

void CKxDateTime::UtcToLocal()
{
    try {
        const SYSTEMTIME stUTC = GetAsSystemTime();
        SYSTEMTIME stLocal;
        bool converted = false;
        platform::TIME_ZONE_INFORMATION tz;
        // The returned zone state selects the method: a fixed offset when the zone has no
        // daylight-saving rules, otherwise a conversion that is given the rules in tz.
        switch (platform::GetTimeZoneInformation(&tz)) {
        case platform::TIME_ZONE_ID_UNKNOWN: {
            // No daylight-saving rules: the zone's one offset.
            FILETIME ftUTC;
            FILETIME ftLocal;
            // The && chain stops at the first failure, so no step reads a structure that the
            // previous one did not fill. Each step reports its own expression.
            converted = KxVerify(platform::SystemTimeToFileTime(&stUTC, &ftUTC),
                                 u"SystemTimeToFileTime(&stUTC, &ftUTC)", kKxSourceFile, __LINE__) &&
                        KxVerify(platform::FileTimeToLocalFileTime(&ftUTC, &ftLocal),
                                 u"FileTimeToLocalFileTime( &ftUTC, &ftLocal )", kKxSourceFile, __LINE__) &&
                        KxVerify(platform::FileTimeToSystemTime(&ftLocal, &stLocal),
                                 u"FileTimeToSystemTime( &ftLocal, &stLocal )", kKxSourceFile, __LINE__);
            break;
        }
        case platform::TIME_ZONE_ID_STANDARD:
        case platform::TIME_ZONE_ID_DAYLIGHT:
            converted = KxVerify(platform::SystemTimeToTzSpecificLocalTime(&tz, &stUTC, &stLocal),
                                 u"SystemTimeToTzSpecificLocalTime(&tz, &stUTC, &stLocal)", kKxSourceFile, __LINE__);
            break;
        default:
            KxAssertReport(u"Assertion failed", u"false", kKxSourceFile, __LINE__);
            break;
        }
        if (converted)
            SetFromSystemTime(stLocal);
        else
            m_time = 0;
    } catch (...) {
        ReportException(kReportPath, __LINE__, E_FAIL);
        m_time = 0;
    }
}

CKxString CKxDateTime::Format(const OLECHAR* pFormat) const
{
    std::tm tm{};
    char16_t buffer[maxTimeBufferSize];
    // Both an out-of-range time and a formatter result of 0 give an empty string, so the buffer is
    // read only after text was written.
    if (!utcFields(m_time, &tm) || platform::wideFormatTime(buffer, maxTimeBufferSize, pFormat, &tm) == 0)
        return CKxString();
    return CKxString(buffer);
}

CKxString CKxDateTime::Format(HINSTANCE hInst, UINT nFormatID) const
{
    // The loaded string lives until the end of this statement, long enough for the overload that
    // takes a pointer.
    return Format(loadFormat(hInst, nFormatID, u"strFormat.LoadString(hInst,nFormatID) != 0", __LINE__));
}

CKxString CKxDateTime::Format(const char* pFormat) const
{
    return Format(CKxString(pFormat));
}

// Replaces %D, %H, %M, %S and %% and copies other characters as they are. With GetDays() 1 and
// GetHours() 2, "%D:%H" gives "1:02". A null format gives an empty text.
CKxString CKxTimeSpan::Format(const OLECHAR* pFormat) const
{
    std::u16string text;
    bool cut = false;
    const auto put = [&text, &cut](const std::u16string& part) {
        // The text never exceeds 127 characters, so this subtraction cannot wrap. With 125
        // characters present and a part of four, two are kept and cut ends the loop.
        const size_t room = maxTimeBufferSize - 1 - text.size();
        if (part.size() > room)
            cut = true;
        text.append(part, 0, std::min(part.size(), room));
    };
    for (const OLECHAR* p = pFormat != nullptr ? pFormat : u""; *p != 0 && !cut; ++p) {
        if (*p != u'%') {
            put(std::u16string(1, *p));
            continue;
        }
        // Steps onto the letter after the percent sign; the loop's own increment then moves past
        // it.
        switch (*++p) {
        case u'D':
            put(platform::formatWide(u"%ld", GetDays()));
            break;
        case u'H':
            put(platform::formatWide(u"%02d", GetHours()));
            break;
        case u'M':
            put(platform::formatWide(u"%02d", GetMinutes()));
            break;
        case u'S':
            put(platform::formatWide(u"%02d", GetSeconds()));
            break;
        case u'%':
            put(u"%");
            break;
        case 0:
            // A percent sign at the very end: nothing follows it to write.
            KX_ASSERT(FALSE);
            // Steps back to the percent sign so that the loop's increment lands on the terminating
            // null. Without it the loop would read past the end of the format.
            --p;
            break;
        default:
            KX_ASSERT(FALSE);
            // An unknown letter is reported and written without its percent sign, so "%x" gives
            // "x".
            put(std::u16string(1, *p));
            break;
        }
    }
    // Reported once, after the loop; the shortened text is still returned.
    if (cut)
        KxAssertReport(u"Assertion failed", u"pch < &szBuffer[maxTimeBufferSize]", kKxSourceFile, __LINE__);
    return CKxString(text.c_str());
}

CKxString CKxTimeSpan::Format(const char* pFormat) const
{
    return Format(CKxString(pFormat));
}

CKxString CKxTimeSpan::Format(HINSTANCE hInst, UINT nFormatID) const
{
    return Format(loadFormat(hInst, nFormatID, u"strFormat.LoadString(hInst, nFormatID) != 0", __LINE__));
}
