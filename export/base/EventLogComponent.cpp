/*
 * Turns the program's event calls into records of the platform's event log. The source settings
 * only collect in EventSource until setTypesSupported registers them together, so one changed
 * later counts only after another such call. The three log calls differ in text and warning flag
 * and share write, which picks the type and reports a failed write without telling its caller.
 */
#include "export/base/EventLogComponent.h"

#include "export/base/Prompt.h"
#include "platform/eventlog/EventLog.h"

#include <cstdio>

namespace {

// Event 3 reports a run that made no backup, a refusal or a missing filter file; the
// others are progress, or an outcome filed as a warning.
platform::EventType typeOf(int32_t eventNumber, bool warning)
{
    // This comes before the warning flag is looked at, so event 3 stays an error even through
    // LogEventWarning.
    if (eventNumber == 3)
        return platform::EventType::Error;
    return warning ? platform::EventType::Warning : platform::EventType::Information;
}

} // namespace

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

void EventLogWriter::write(int32_t eventNumber, const std::string& text, bool warning)
{
    std::vector<std::string> strings;
    // An event without text passes an empty list, not a list holding one empty string.
    if (!text.empty())
        strings.push_back(text);
    if (!platform::reportEvent(m_source, static_cast<DWORD>(eventNumber), typeOf(eventNumber, warning), strings))
        std::fprintf(stderr, "%s: event %d could not be written to the event log of the machine folder%s%s\n",
                     prompt::kProgramTitle, eventNumber, text.empty() ? "" : ": ", text.c_str());
}

void EventLogWriter::LogEvent(int32_t eventNumber)
{
    write(eventNumber, {}, false);
}

void EventLogWriter::LogEventText(int32_t eventNumber, const std::string& text)
{
    write(eventNumber, text, false);
}

void EventLogWriter::LogEventWarning(int32_t eventNumber, const std::string& text)
{
    write(eventNumber, text, true);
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
