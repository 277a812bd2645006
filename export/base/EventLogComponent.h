#pragma once
// The event-log component the export program writes its Windows events through: the
// registrar objEventSource, which makes the program's event source known with its
// three message libraries, and the writer objEventLog, which writes numbered events,
// with or without a text. Both are created on first use and live until the process
// ends; their records land in the machine's event log.

#include <cstdint>
#include <string>

class EventSource
{
public:
    // The six settings, in the order start-up makes them; the last one registers the
    // source (its registry key and message libraries). Failures are passed over.
    void setSourceName(const std::string& name) { m_source = name; }
    void setEventMessageFile(const std::string& path) { m_eventFile = path; }
    void setCategoryMessageFile(const std::string& path) { m_categoryFile = path; }
    void setCategoryCount(int32_t count) { m_categoryCount = count; }
    void setParameterMessageFile(const std::string& path) { m_parameterFile = path; }
    void setTypesSupported(int32_t number);

private:
    std::string m_source;
    std::string m_eventFile;
    std::string m_categoryFile;
    std::string m_parameterFile;
    int32_t m_categoryCount = 0;
};

class EventLogWriter
{
public:
    // The numeric setting the driver gives before the source name; kept, not otherwise used.
    void setNumericSetting(int32_t value) { m_numericSetting = value; }
    void setSourceName(const std::string& name) { m_source = name; }
    const std::string& sourceName() const { return m_source; }

    // A numbered event without text. An event that cannot be written is reported on
    // standard error; the run goes on.
    void LogEvent(int32_t eventNumber);
    // A numbered event with a text, reported on standard error when it cannot be written.
    void LogEventText(int32_t eventNumber, const std::string& text);
    // As LogEventText, filed as a warning: an outcome that needs a look (a backup with
    // error lines, say) stands out from the informational events.
    void LogEventWarning(int32_t eventNumber, const std::string& text);

    // True once the event that tells why the process ends without a backup has been
    // written (a refusal of start-up, whose event 3 carries its own text); the end of
    // the run then writes no second one. Events of the steps never count: a run that
    // ends later for another reason still says so.
    bool reasonReported() const { return m_reasonReported; }
    void noteReasonReported() { m_reasonReported = true; }
    // A new run starts with nothing reported.
    void clearReasonReported() { m_reasonReported = false; }

private:
    void write(int32_t eventNumber, const std::string& text, bool warning);

    int32_t m_numericSetting = 0;
    // Every event of the program is filed under its own source, from the first one on.
    std::string m_source = "VELKARBackup";
    bool m_reasonReported = false;
};

EventSource& objEventSource();
EventLogWriter& objEventLog();
