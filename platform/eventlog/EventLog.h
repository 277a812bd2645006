#pragma once
// The Windows application event log. A source is registered under
// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\<source> with its message
// files; records are kept in the machine folder (eventlog.db, SQLite) and mirrored to
// syslog. A record keeps the event number, the texts passed, and the message: the
// source's event message file formatted with those texts.
//
// A message file is UTF-8 text, one message a line: the event number, a tab and the
// message, in which %1 to %99 stand for the inserted texts, %n for a line break and
// %% for a percent sign. Lines of another form are passed over.

#include "platform/kernel/WinTypes.h"

#include <string>
#include <vector>

namespace platform {

enum class EventType : WORD { Error = 1, Warning = 2, Information = 4 };

struct EventSourceRegistration
{
    std::string source;
    std::string eventMessageFile;
    std::string categoryMessageFile;
    std::string parameterMessageFile;
    DWORD categoryCount = 0;
    DWORD typesSupported = 0;
};

// Writes the source's registry key (created as needed). Returns false when the
// registry refuses, or when the source is empty or holds a "\".
bool registerEventSource(const EventSourceRegistration& registration);

struct EventRecord
{
    std::string source;
    DWORD eventId = 0;
    EventType type = EventType::Information;
    std::string text;        // the inserted strings joined by "\n"; empty for a numbered event
    std::string timeWritten; // ISO-8601 local time
    std::string message;     // the formatted message; the texts themselves when the source has none
};

// A message pattern with its inserted texts, as the event log formats it. Inserts that
// were not passed are left out, and so are line breaks and blanks at the end.
std::string formatEventMessage(const std::string& pattern, const std::vector<std::string>& strings);

// Appends one record with its formatted message, created with the file (mode 0600) when there is no log yet, and
// mirrors it to syslog (ident: the source, facility LOG_USER). Returns false (and
// writes nothing) when the log cannot be written, and never writes into a file that is
// not an event log.
bool reportEvent(const std::string& source, DWORD eventId, EventType type, const std::vector<std::string>& strings);

// One record to write, with all that the log keeps of it.
struct EventWrite
{
    std::string source;
    DWORD eventId = 0;
    WORD type = 0;
    WORD category = 0;
    std::vector<std::string> strings; // each ends at its first zero byte
    std::vector<BYTE> data;
};

// reportEvent with a category and raw data. Same outcome and guarantees.
bool writeEvent(const EventWrite& event);

// One record as kept: its number (1 for the oldest since the log was last cleared), its
// times in seconds since 1970 UTC, and its texts one by one.
struct StoredEvent
{
    DWORD recordNumber = 0;
    DWORD timeGenerated = 0;
    DWORD timeWritten = 0;
    DWORD eventId = 0;
    WORD type = 0;
    WORD category = 0;
    std::string source;
    std::vector<std::string> strings;
    std::vector<BYTE> data;
};

// Up to limit records from record number `from` on (forwards, ascending) or down
// (backwards, descending). True with no records when there is no log; false when the
// log cannot be read.
bool readStoredEvents(DWORD from, bool forwards, size_t limit, std::vector<StoredEvent>* events);

// The oldest record number (0 when there is none) and the number of records.
bool storedEventRange(DWORD* oldest, DWORD* count);

// Copies the log into a new file (mode 0600); false when the file exists or cannot be written.
bool backupStoredEvents(const std::string& path);

// Removes every record; numbering starts again at 1.
bool clearStoredEvents();

// The file the log is kept in (it may not exist yet).
std::string eventLogPath();

// Every record, oldest first; empty when there is no log or it cannot be read.
std::vector<EventRecord> readEventLog();

} // namespace platform
