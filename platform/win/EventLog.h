#pragma once
// The Windows application event log. A source is registered under
// HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\<source> with its message
// libraries; records are kept in the machine folder (eventlog.db, SQLite) and mirrored
// to syslog. The message libraries are names only: the record keeps the event number
// and the texts passed.

#include "platform/win/WinTypes.h"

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
    std::string text; // the inserted strings joined by "\n"; empty for a numbered event
    std::string timeWritten; // ISO-8601 local time
};

// Appends one record, created with the file (mode 0600) when there is no log yet, and
// mirrors it to syslog (ident: the source, facility LOG_USER). Returns false (and
// writes nothing) when the log cannot be written, and never writes into a file that is
// not an event log.
bool reportEvent(const std::string& source, DWORD eventId, EventType type, const std::vector<std::string>& strings);

// Every record, oldest first; empty when there is no log or it cannot be read.
std::vector<EventRecord> readEventLog();

} // namespace platform
