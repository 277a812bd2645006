#pragma once
// The common library's calls to the server's log manager (ProgID "KxLogMgr.KxLogMgr.1"):
// late bound, a new object for every call, the method found by name and called with
// VARIANT arguments. The calling thread must have initialised COM. Nothing is thrown.

#include "platform/kernel/WinTypes.h"

// Sends one diagnostic line: the message, then for each of file, line and code that is
// not null a blank and that text ("WriteSimpleDiagnostic" with -1, -1, the text, -1).
// Returns the first failure of finding the class, creating the object or finding the
// method, else the method's result; an exception the method raises gives its code, and a
// failure when its code is 0. Nothing is written elsewhere when the log manager fails.
HRESULT KxWriteSimpleDiagnostic(const WCHAR* pszMessage, const WCHAR* pszFile, const WCHAR* pszLine,
                                const WCHAR* pszCode);

// Sends one event: "LogInfoEvent" for type 4, "LogWarningEvent" for type 2,
// "LogErrorEvent" for any other, with the source, the category, the event id and the
// insertion strings (null strings are left out; count 0 sends an empty array). When the
// log manager cannot take it, the event is written straight into the Application event
// log under the source; the log manager's failure is still returned.
HRESULT KxLogEvent(const WCHAR* pszSource, WORD wType, WORD wCategory, DWORD dwEventID, WORD wCount,
                   const WCHAR** ppszStrings);

// KxLogEvent with type 1 (error) and category 0.
HRESULT KxLogErrorEvent(const WCHAR* pszSource, DWORD dwEventID, WORD wCount, const WCHAR** ppszStrings);
