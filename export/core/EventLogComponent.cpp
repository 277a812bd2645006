/*
 * Passes the program's event source registration and its numbered events on to the platform's
 * event log. Both kinds of event take their type from the event number, and one shared source and
 * one shared writer are created on first use.
 */
#include "export/core/EventLogComponent.h"

#include "platform/win/EventLog.h"

namespace {

// Event 3 reports a refusal or a missing filter file; the others are progress.
platform::EventType typeOf(int32_t eventNumber)
{
    return eventNumber == 3 ? platform::EventType::Error : platform::EventType::Information;
}

} // namespace

// Registers the source with the members as they stand now, so the name, files and category count
// must be set before this call.
void EventSource::setTypesSupported(int32_t number)
{
    platform::EventSourceRegistration r;
    r.source = m_source;
    r.eventMessageFile = m_eventFile;
    r.categoryMessageFile = m_categoryFile;
    r.parameterMessageFile = m_parameterFile;
    r.categoryCount = static_cast<DWORD>(m_categoryCount);
    r.typesSupported = static_cast<DWORD>(number);
    platform::registerEventSource(r);
}

void EventLogWriter::LogEvent(int32_t eventNumber)
{
    platform::reportEvent(m_source, static_cast<DWORD>(eventNumber), typeOf(eventNumber), {});
}

// The text goes along as the event's single insertion string; LogEvent sends none.
void EventLogWriter::LogEventText(int32_t eventNumber, const std::string& text)
{
    platform::reportEvent(m_source, static_cast<DWORD>(eventNumber), typeOf(eventNumber), {text});
}

EventSource& objEventSource()
{
    static EventSource source;
    return source;
}

EventLogWriter& objEventLog()
{
    static EventLogWriter writer;
    return writer;
}
