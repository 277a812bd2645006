#pragma once
// ReportException: what the common library's catch handlers do with an exception they
// catch. It writes one error record (event 100) into the Application event log with the
// source file, the line, the code and the calling thread's stack trace, and in the
// message-store servers' form also sends a one-line diagnostic to the server's log
// manager. Reports go to the event log and the log manager only, never to a terminal
// or a box; every step is bounded (the event log's write waits at most its busy
// time-out), and no exception leaves the report.

#include "platform/kernel/WinTypes.h"

// The two forms of the report. MessageStore (the default): the record under
// "ZorvaOlvane_KxQm" through CKxEventLog, so it ends on the help link, then the
// diagnostic "Exception caught <file> <line> <code>". StreamAid: the record written
// straight under "KxQm_MC", with no help link and no diagnostic.
enum class KxExceptionReportForm { MessageStore, StreamAid };

// Chooses the form for the process (each deliverable sets its own when it is loaded).
void KxSetExceptionReportForm(KxExceptionReportForm form);

// Writes the report: an error record, category 0, event 100, with the strings file;
// line in decimal; code as eight lower-case hex digits and "H"; "\r\n" and the stack
// trace. A null file gives only the assertion record "pszFile". A failing record or
// diagnostic is not reported to the caller; in the StreamAid form it gives the
// assertion record "FALSE".
void ReportException(const WCHAR* pszFile, LONG nLine, HRESULT hrCode);
