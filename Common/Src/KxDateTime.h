#pragma once
// CKxDateTime and CKxTimeSpan: a point in time as whole seconds since 1970-01-01
// 00:00:00 UTC in a signed 32-bit number (so 1970 to 2038-01-19 03:14:07 UTC), and a
// duration in whole seconds. Broken-down times are read and written in UTC, never in
// the machine's local time; LocalToUtc and UtcToLocal are the only conversions between
// the two. A time that cannot be held is -1; the conversions to and from the OLE
// Automation types throw E_FAIL (or the failing conversion's HRESULT) where said.

#include "Common/Src/KxString.h"

#include "platform/ole/Variant.h"
#include "platform/text/StringResource.h"

#include <ctime>

// Seconds since 1970 of a broken-down UTC time (years 1969 to 2039 in tm_year, a month
// outside 0 to 11 folded into the year, other fields out of range simply added); -1
// when the time is before 1970 or beyond the 32-bit range. On success the fields are
// normalised (day of week and day of year filled in).
LONG KxMakeUtcTime(std::tm* ptm);

class CKxDateTime
{
public:
    CKxDateTime(LONG time = 0) : m_time(time) {}
    // A time out of range is reported ("m_time != -1") and kept as -1. The daylight flag
    // has no effect.
    CKxDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST = -1);
    // A year before 1900 gives 0 (1970-01-01).
    CKxDateTime(const SYSTEMTIME& sysTime, int nDST = -1);
    // A file time that does not convert gives 0.
    CKxDateTime(const FILETIME& fileTime, int nDST = -1);
    CKxDateTime(WORD wDosDate, WORD wDosTime, int nDST = -1);
    explicit CKxDateTime(DATE dtSrc);
    explicit CKxDateTime(const CKxString& strSrc);

    static CKxDateTime Now();

    // No check: a time out of range gives -1.
    void SetFromSystemTime(const SYSTEMTIME& sysTime);
    // E_FAIL when the value does not convert.
    void SetFromFileTime(const FILETIME& fileTime);
    void SetFromDate(DATE dtSrc);
    // The text converted as a date; throws the conversion's HRESULT.
    void SetFromText(const CKxString& strSrc);

    // The UTC fields, copied to ptm when given; null for a negative time (ptm untouched).
    // Without ptm the result is this thread's own buffer, valid until the next call.
    std::tm* GetUtcTm(std::tm* ptm = nullptr) const;
    // The UTC fields; a negative time gives the current time.
    SYSTEMTIME GetAsSystemTime() const;
    FILETIME GetAsFileTime() const;
    DATE GetAsDate() const;
    // The system's date-to-text form; E_FAIL when it gives no text.
    CKxString ToText() const;

    // The held time read as local time becomes UTC, with the zone's offset in force now.
    // UtcToLocal takes the zone's own rules for the held date when it has daylight saving,
    // else its one offset; a failed step is reported ("Verify failed" with the call, or
    // "Assertion failed" "false" when the zone cannot be read). Both leave 0 on any failure
    // and report an exception through ReportException; they never throw.
    void LocalToUtc();
    void UtcToLocal();

    // wcsftime of the UTC fields (C locale), at most 127 characters; empty for a negative
    // time or a longer text.
    CKxString Format(const OLECHAR* pFormat) const;
    CKxString Format(HINSTANCE hInst, UINT nFormatID) const;
    CKxString Format(const char* pFormat) const;

    bool operator<(const CKxDateTime& other) const { return m_time < other.m_time; }
    bool operator>(const CKxDateTime& other) const { return m_time > other.m_time; }

    LONG m_time;
};

class CKxTimeSpan
{
public:
    CKxTimeSpan(LONG lSeconds = 0) : m_timeSpan(lSeconds) {}

    // Integer parts, rounded toward zero: a negative span has negative parts.
    LONG GetTotalSeconds() const { return m_timeSpan; }
    LONG GetTotalMinutes() const { return m_timeSpan / 60; }
    LONG GetTotalHours() const { return m_timeSpan / 3600; }
    LONG GetDays() const { return m_timeSpan / 86400; }
    LONG GetHours() const { return GetTotalHours() - GetDays() * 24; }
    LONG GetMinutes() const { return GetTotalMinutes() - GetTotalHours() * 60; }
    LONG GetSeconds() const { return GetTotalSeconds() - GetTotalMinutes() * 60; }

    // %D days, %H hours, %M minutes, %S seconds (two digits at least), %% a percent sign;
    // another character after a percent sign is reported and written itself. At most 127
    // characters: the rest is cut and reported.
    CKxString Format(const OLECHAR* pFormat) const;
    CKxString Format(const char* pFormat) const;
    CKxString Format(HINSTANCE hInst, UINT nFormatID) const;

    LONG m_timeSpan;
};
