#include "platform/eventlog/EventLog.h"

#include "platform/eventlog/MessageModule.h"
#include "platform/files/MachineFolder.h"
#include "platform/files/OwnerFile.h"
#include "platform/registry/Registry.h"
#include "platform/text/Cp1252.h"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <syslog.h>

namespace platform {
namespace {

constexpr const char* kLogFileName = "eventlog.db";
constexpr const char* kSourcesKey = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";
// "VKEL": tells the event log apart from any other SQLite file.
constexpr int kApplicationId = 0x564B454C;
constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchema = R"sql(
CREATE TABLE event(
    id INTEGER PRIMARY KEY,
    source TEXT NOT NULL,
    event_id INTEGER NOT NULL,
    type INTEGER NOT NULL,
    text TEXT NOT NULL,
    time_written TEXT NOT NULL,
    message TEXT NOT NULL DEFAULT '',
    category INTEGER NOT NULL DEFAULT 0,
    strings BLOB,
    data BLOB,
    time_generated INTEGER NOT NULL DEFAULT 0);
PRAGMA application_id = 1447773516;
PRAGMA user_version = 3;
)sql";

// A log of an earlier layout gains what it lacks when it is next written: the formatted
// message (layout 2), then the category, the separate texts, the data and the time
// as a count of seconds (layout 3). Texts of older records are read from the joined text.
constexpr const char* kAddMessageColumn = R"sql(
ALTER TABLE event ADD COLUMN message TEXT NOT NULL DEFAULT '';
PRAGMA user_version = 2;
)sql";
constexpr const char* kAddRecordColumns = R"sql(
ALTER TABLE event ADD COLUMN category INTEGER NOT NULL DEFAULT 0;
ALTER TABLE event ADD COLUMN strings BLOB;
ALTER TABLE event ADD COLUMN data BLOB;
ALTER TABLE event ADD COLUMN time_generated INTEGER NOT NULL DEFAULT 0;
PRAGMA user_version = 3;
)sql";

// An open event log; closes itself.
class LogFile
{
public:
    ~LogFile() { sqlite3_close_v2(m_db); }

    // Opens the log for reading or for appending (creating it, mode 0600). False when
    // it does not exist (reading), cannot be opened, or is some other file.
    bool open(bool forWrite)
    {
        const std::string path = machinePath(kLogFileName);
        struct stat st = {};
        if (stat(path.c_str(), &st) != 0) {
            if (!forWrite || createOwnerOnlyFile(path) != 0 || stat(path.c_str(), &st) != 0)
                return false;
        }
        if (!S_ISREG(st.st_mode) || !ownerMayRead(path, st))
            return false;
        if (forWrite && !(ownerMayWrite(path) && ownerMayWrite(folderOf(path))))
            return false;
        const int flags = forWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK)
            return false;
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        if (forWrite)
            keepOwnerOnly(path, st);
        return checkSchema(forWrite);
    }

    sqlite3* db() const { return m_db; }

private:
    // The application id and the number of schema objects, read in one statement so
    // that both come from the same state of the file. False when it cannot be read.
    bool identify(int64_t* applicationId, int64_t* objects)
    {
        sqlite3_stmt* stmt = nullptr;
        bool ok = sqlite3_prepare_v2(m_db,
                                     "SELECT (SELECT application_id FROM pragma_application_id), "
                                     "(SELECT count(*) FROM sqlite_master)",
                                     -1, &stmt, nullptr) == SQLITE_OK &&
                  sqlite3_step(stmt) == SQLITE_ROW;
        if (ok) {
            *applicationId = sqlite3_column_int64(stmt, 0);
            *objects = sqlite3_column_int64(stmt, 1);
        }
        sqlite3_finalize(stmt);
        return ok;
    }

    // Ours, or an empty database that becomes ours when written; nothing else is touched.
    bool checkSchema(bool forWrite)
    {
        int64_t applicationId = 0;
        int64_t objects = 0;
        if (!identify(&applicationId, &objects))
            return false;
        if (applicationId == kApplicationId)
            return !forWrite || upgrade();
        if (applicationId != 0 || objects != 0 || !forWrite)
            return false; // someone else's file, or an empty log without records
        if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        // Another process may have made it while we waited for the lock.
        bool ok = identify(&applicationId, &objects);
        if (ok && applicationId == 0 && objects == 0)
            ok = sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
                 identify(&applicationId, &objects);
        ok = ok && applicationId == kApplicationId;
        if (!ok || sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        return true;
    }

    int64_t userVersion()
    {
        sqlite3_stmt* stmt = nullptr;
        int64_t version = -1;
        if (sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            version = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return version;
    }

    bool upgrade()
    {
        if (userVersion() >= 3)
            return true;
        if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        // Read again under the lock: another process may have upgraded meanwhile.
        const bool ok =
            (userVersion() >= 2 || sqlite3_exec(m_db, kAddMessageColumn, nullptr, nullptr, nullptr) == SQLITE_OK) &&
            (userVersion() >= 3 || sqlite3_exec(m_db, kAddRecordColumns, nullptr, nullptr, nullptr) == SQLITE_OK) &&
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return ok;
    }

public:
    // True when the log has the message column (every log written since it was added).
    bool hasMessages() { return userVersion() >= 2; }
    // True when the log keeps categories, separate texts and data (layout 3).
    bool hasRecordColumns() { return userVersion() >= 3; }

private:
    sqlite3* m_db = nullptr;
};

std::string localTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

int syslogPriority(EventType type)
{
    switch (type) {
    case EventType::Error:
        return LOG_ERR;
    case EventType::Warning:
        return LOG_WARNING;
    case EventType::Information:
        break;
    }
    return LOG_INFO;
}

void mirrorToSyslog(const std::string& source, DWORD eventId, EventType type, const std::string& text)
{
    // openlog keeps the ident pointer, so one event at a time opens, writes and closes.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::string line = text;
    for (char& c : line) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    openlog(source.c_str(), LOG_PID, LOG_USER);
    syslog(syslogPriority(type), "event %u: %s", static_cast<unsigned>(eventId), line.c_str());
    closelog();
}

// A text value of the source's key; empty when there is none.
std::string sourceSetting(const std::string& source, const char* name)
{
    const std::string path = std::string(kSourcesKey) + source;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char value[4096] = {};
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    const bool ok =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
        type == REG_SZ;
    RegCloseKey(key);
    return ok ? std::string(value) : std::string();
}

bool setText(HKEY key, const char16_t* name, const std::string& value)
{
    const std::u16string wide = utf8ToUtf16(value) + u'\0';
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.data()),
                          static_cast<DWORD>(wide.size() * sizeof(char16_t))) == ERROR_SUCCESS;
}

bool setNumber(HKEY key, const char16_t* name, DWORD value)
{
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

} // namespace

bool registerEventSource(const EventSourceRegistration& registration)
{
    // The source is one key level: no empty name, no path inside it.
    if (registration.source.empty() || registration.source.find('\\') != std::string::npos)
        return false;
    const std::u16string path = utf8ToUtf16(std::string(kSourcesKey) + registration.source);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok = setText(key, u"EventMessageFile", registration.eventMessageFile) &&
                    setText(key, u"CategoryMessageFile", registration.categoryMessageFile) &&
                    setText(key, u"ParameterMessageFile", registration.parameterMessageFile) &&
                    setNumber(key, u"CategoryCount", registration.categoryCount) &&
                    setNumber(key, u"TypesSupported", registration.typesSupported);
    RegCloseKey(key);
    return ok;
}

std::string formatEventMessage(const std::string& pattern, const std::vector<std::string>& strings)
{
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c != '%' || i + 1 == pattern.size()) {
            out += c;
            continue;
        }
        const char next = pattern[++i];
        if (next == 'n') {
            out += '\n';
        } else if (next == '%') {
            out += '%';
        } else if (next >= '1' && next <= '9') {
            size_t number = static_cast<size_t>(next - '0');
            while (i + 1 < pattern.size() && pattern[i + 1] >= '0' && pattern[i + 1] <= '9' && number < 100)
                number = number * 10 + static_cast<size_t>(pattern[++i] - '0');
            if (number <= strings.size())
                out += strings[number - 1];
        } else {
            out += '%';
            out += next;
        }
    }
    // A message whose inserts were empty ends on its own text, not on blank lines.
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

namespace {

// The texts as stored: each followed by a zero byte.
std::string packStrings(const std::vector<std::string>& strings)
{
    std::string packed;
    for (const std::string& text : strings) {
        packed.append(text.c_str()); // a text ends at its first zero, as the caller's C string would
        packed += '\0';
    }
    return packed;
}

std::vector<std::string> unpackStrings(const char* packed, size_t size)
{
    std::vector<std::string> strings;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (packed[i] == '\0') {
            strings.emplace_back(packed + start, i - start);
            start = i + 1;
        }
    }
    return strings;
}

std::string columnText(sqlite3_stmt* stmt, int column)
{
    const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return value == nullptr ? std::string() : std::string(value);
}

// Seconds since 1970 of a local ISO-8601 time; 0 when it does not read as one.
DWORD secondsOfLocalTime(const std::string& text)
{
    std::tm local{};
    if (strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &local) == nullptr)
        return 0;
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    return seconds < 0 ? 0 : static_cast<DWORD>(seconds);
}

bool execute(sqlite3_stmt* stmt)
{
    const bool ok = stmt != nullptr && sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return ok;
}

} // namespace

bool writeEvent(const EventWrite& event)
{
    std::string text;
    for (size_t i = 0; i < event.strings.size(); ++i)
        text += (i == 0 ? "" : "\n") + event.strings[i];
    std::string message = messageTemplate(sourceSetting(event.source, "EventMessageFile"), event.eventId);
    message = message.empty() ? text : formatEventMessage(message, event.strings);
    const std::string packed = packStrings(event.strings);

    LogFile log;
    if (!log.open(true))
        return false;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(log.db(),
                           "INSERT INTO event(source, event_id, type, text, time_written, message, category, strings, "
                           "data, time_generated) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                           -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    const std::time_t now = std::time(nullptr);
    const std::string written = localTimestamp();
    sqlite3_bind_text(stmt, 1, event.source.data(), static_cast<int>(event.source.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, event.eventId);
    sqlite3_bind_int64(stmt, 3, event.type);
    sqlite3_bind_text(stmt, 4, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 5, written.data(), static_cast<int>(written.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 6, message.data(), static_cast<int>(message.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 7, event.category);
    sqlite3_bind_blob(stmt, 8, packed.data(), static_cast<int>(packed.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(stmt, 9, event.data.data(), static_cast<int>(event.data.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 10, static_cast<int64_t>(now));
    const bool ok = execute(stmt);
    if (ok)
        mirrorToSyslog(event.source, event.eventId, static_cast<EventType>(event.type), message);
    return ok;
}

bool reportEvent(const std::string& source, DWORD eventId, EventType type, const std::vector<std::string>& strings)
{
    return writeEvent({source, eventId, static_cast<WORD>(type), 0, strings, {}});
}

std::string eventLogPath()
{
    return machinePath(kLogFileName);
}

std::vector<EventRecord> readEventLog()
{
    std::vector<EventRecord> records;
    LogFile log;
    if (!log.open(false))
        return records;
    sqlite3_stmt* stmt = nullptr;
    const char* query = log.hasMessages()
                            ? "SELECT source, event_id, type, text, time_written, message FROM event ORDER BY id"
                            : "SELECT source, event_id, type, text, time_written, text FROM event ORDER BY id";
    if (sqlite3_prepare_v2(log.db(), query, -1, &stmt, nullptr) == SQLITE_OK) {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            EventRecord record;
            record.source = columnText(stmt, 0);
            record.eventId = static_cast<DWORD>(sqlite3_column_int64(stmt, 1));
            record.type = static_cast<EventType>(sqlite3_column_int64(stmt, 2));
            record.text = columnText(stmt, 3);
            record.timeWritten = columnText(stmt, 4);
            record.message = columnText(stmt, 5);
            records.push_back(std::move(record));
        }
    }
    sqlite3_finalize(stmt);
    return records;
}

bool readStoredEvents(DWORD from, bool forwards, size_t limit, std::vector<StoredEvent>* events)
{
    events->clear();
    if (!std::filesystem::exists(machinePath(kLogFileName)))
        return true; // no log yet: no records
    LogFile log;
    if (!log.open(false))
        return false;
    const std::string columns = log.hasRecordColumns() ? "category, strings, data, time_generated" : "0, NULL, NULL, 0";
    const std::string query = "SELECT id, source, event_id, type, text, time_written, " + columns +
                              (forwards ? " FROM event WHERE id >= ?1 ORDER BY id LIMIT ?2"
                                        : " FROM event WHERE id <= ?1 ORDER BY id DESC LIMIT ?2");
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(log.db(), query.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    sqlite3_bind_int64(stmt, 1, from);
    sqlite3_bind_int64(stmt, 2, static_cast<int64_t>(limit));
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        StoredEvent event;
        event.recordNumber = static_cast<DWORD>(sqlite3_column_int64(stmt, 0));
        event.source = columnText(stmt, 1);
        event.eventId = static_cast<DWORD>(sqlite3_column_int64(stmt, 2));
        event.type = static_cast<WORD>(sqlite3_column_int64(stmt, 3));
        event.timeWritten = secondsOfLocalTime(columnText(stmt, 5));
        event.category = static_cast<WORD>(sqlite3_column_int64(stmt, 6));
        if (sqlite3_column_type(stmt, 7) == SQLITE_NULL) {
            // A record of an older layout: its texts were kept joined by line breaks.
            std::string text = columnText(stmt, 4);
            if (!text.empty()) {
                std::replace(text.begin(), text.end(), '\n', '\0');
                event.strings = unpackStrings((text + '\0').c_str(), text.size() + 1);
            }
        } else {
            event.strings = unpackStrings(static_cast<const char*>(sqlite3_column_blob(stmt, 7)),
                                          static_cast<size_t>(sqlite3_column_bytes(stmt, 7)));
        }
        const auto* data = static_cast<const BYTE*>(sqlite3_column_blob(stmt, 8));
        event.data.assign(data, data + sqlite3_column_bytes(stmt, 8));
        const int64_t generated = sqlite3_column_int64(stmt, 9);
        event.timeGenerated = generated > 0 ? static_cast<DWORD>(generated) : event.timeWritten;
        if (generated > 0)
            event.timeWritten = event.timeGenerated;
        events->push_back(std::move(event));
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE;
}

bool storedEventRange(DWORD* oldest, DWORD* count)
{
    *oldest = 0;
    *count = 0;
    if (!std::filesystem::exists(machinePath(kLogFileName)))
        return true;
    LogFile log;
    sqlite3_stmt* stmt = nullptr;
    const bool ok =
        log.open(false) &&
        sqlite3_prepare_v2(log.db(), "SELECT min(id), count(*) FROM event", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW;
    if (ok) {
        *oldest = static_cast<DWORD>(sqlite3_column_int64(stmt, 0));
        *count = static_cast<DWORD>(sqlite3_column_int64(stmt, 1));
    }
    sqlite3_finalize(stmt);
    return ok;
}

bool backupStoredEvents(const std::string& path)
{
    if (path.empty() || std::filesystem::exists(path))
        return false;
    LogFile log;
    if (!log.open(true))
        return false;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(log.db(), "VACUUM INTO ?1", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    if (!execute(stmt))
        return false;
    // The copy holds the same names and addresses as the log.
    return chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0;
}

bool clearStoredEvents()
{
    LogFile log;
    return log.open(true) && sqlite3_exec(log.db(), "DELETE FROM event", nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace platform
