#pragma once
// The Windows event-log calls by handle, over the machine folder's event log
// (EventLog.h): open a log for a source, read records in the platform's record layout
// (EVENTLOGRECORD) forwards or backwards, sequentially or from a record number, write
// records with categories and data, count, back up and clear. Every call returns a
// Windows status (ERROR_SUCCESS or an ERROR_ code) instead of setting a last error.

#include "platform/eventlog/MessageModule.h"
#include "platform/kernel/WinTypes.h"

namespace platform {

constexpr DWORD EVENTLOG_SEQUENTIAL_READ = 0x1;
constexpr DWORD EVENTLOG_SEEK_READ = 0x2;
constexpr DWORD EVENTLOG_FORWARDS_READ = 0x4;
constexpr DWORD EVENTLOG_BACKWARDS_READ = 0x8;

constexpr WORD EVENTLOG_ERROR_TYPE = 1;
constexpr WORD EVENTLOG_WARNING_TYPE = 2;
constexpr WORD EVENTLOG_INFORMATION_TYPE = 4;

// The fixed part of one record; the source name, the computer name (zero-ended wide
// texts), the insertion strings (at StringOffset, each zero-ended) and the data (at
// DataOffset) follow, and the record ends on its Length again, padded to 4 bytes.
struct EVENTLOGRECORD
{
    DWORD Length;
    DWORD Reserved;
    DWORD RecordNumber;
    DWORD TimeGenerated;
    DWORD TimeWritten;
    DWORD EventID;
    WORD EventType;
    WORD NumStrings;
    WORD EventCategory;
    WORD ReservedFlags;
    DWORD ClosingRecordNumber;
    DWORD StringOffset;
    DWORD UserSidLength;
    DWORD UserSidOffset;
    DWORD DataLength;
    DWORD DataOffset;
};
static_assert(sizeof(EVENTLOGRECORD) == 56);

struct EventLogHandle;
using HEVENTLOG = EventLogHandle*;

// Opens the Application log for the source. machine null or empty, ".", or this host's
// name means this machine; any other gives ERROR_BAD_NETPATH. An empty source gives
// ERROR_INVALID_PARAMETER. *phLog is null on failure.
LONG OpenEventLogW(const WCHAR* machine, const WCHAR* source, HEVENTLOG* phLog);

// Frees the handle; ERROR_INVALID_HANDLE for null.
LONG CloseEventLog(HEVENTLOG hLog);

// Reads whole records into buffer. Sequential reads go on from where the last read of
// the handle stopped (the oldest or newest record at first); a seek read starts at
// record `offset`. ERROR_HANDLE_EOF when there is no record to read;
// ERROR_INSUFFICIENT_BUFFER with *needed the size of the first record when it does not
// fit; ERROR_INVALID_PARAMETER for flags that name no single direction and kind.
LONG ReadEventLogW(HEVENTLOG hLog, DWORD flags, DWORD offset, void* buffer, DWORD size, DWORD* read, DWORD* needed);

// Writes one record under the handle's source. userSid is not kept. A null string
// array with a count, or null data with a size, gives ERROR_INVALID_PARAMETER; a log
// that cannot be written ERROR_ACCESS_DENIED.
LONG ReportEventW(HEVENTLOG hLog, WORD type, WORD category, DWORD eventId, const void* userSid, WORD numStrings,
                  DWORD dataSize, const WCHAR* const* strings, const void* rawData);

// Copies the log to a new file first when backupFile is given, then removes every record.
LONG ClearEventLogW(HEVENTLOG hLog, const WCHAR* backupFile);
// Copies the log to a new file; ERROR_ALREADY_EXISTS when it exists.
LONG BackupEventLogW(HEVENTLOG hLog, const WCHAR* backupFile);
LONG GetOldestEventLogRecord(HEVENTLOG hLog, DWORD* oldest);
// Signals the event (Event.h) whenever records are written to the log (or the log is
// cleared), by any thread or process, until the log handle is closed; each write after
// the call signals it again. ERROR_INVALID_HANDLE for a null log or an event that is
// not one.
LONG NotifyChangeEventLog(HEVENTLOG hLog, void* hEvent);
LONG GetNumberOfEventLogRecords(HEVENTLOG hLog, DWORD* count);

} // namespace platform
