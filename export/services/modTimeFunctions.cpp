/*
 * Each step converts between OLE dates and file times through the platform calls, either throwing
 * or giving a zero file time when a call fails.
 */
#include "export/services/modTimeFunctions.h"

#include "platform/db/VbError.h"
#include "platform/ole/OleDate.h"

FILETIME DateToFileTime(DATE dtDate)
{
    FILETIME ft;
    SYSTEMTIME st;
    // A value the date type does not hold is no date at all, not one before 1601.
    if (!platform::oleDateToSystemTime(dtDate, &st))
        throw VbError(vberr::kOverflow, "Overflow");
    st.wDayOfWeek = 0;
    st.wMilliseconds = 0;
    if (!platform::SystemTimeToFileTime(&st, &ft))
        ft = FILETIME();
    return ft;
}

FILETIME FileTimeToLocal(FILETIME ftUtc)
{
    FILETIME local;
    // Without this the zone offset would be added to 0, and a date that could not be converted
    // would come out as a time near the start of 1601.
    if (ftUtc.dwLowDateTime == 0 && ftUtc.dwHighDateTime == 0)
        return local;
    if (!platform::FileTimeToLocalFileTime(&ftUtc, &local))
        local = FILETIME();
    return local;
}

DATE FileTimeToDate(FILETIME ft)
{
    SYSTEMTIME st;
    DATE date = 0;
    if (!platform::FileTimeToSystemTime(&ft, &st))
        throw VbError(5, "Invalid procedure call or argument");
    st.wDayOfWeek = 0;
    // 12:00:00.999 becomes 12:00:00.
    st.wMilliseconds = 0;
    if (!platform::systemTimeToOleDate(st, &date))
        throw VbError(5, "Invalid procedure call or argument");
    return date;
}

DATE UtcDateToLocalDate(DATE dtUtc)
{
    return FileTimeToDate(FileTimeToLocal(DateToFileTime(dtUtc)));
}
