#include "platform/eventlog/EventLog.h"

#include "platform/db/sqlite/SqliteStatement.h"
#include "platform/db/sqlite/SqliteTransaction.h"
#include "platform/eventlog/MessageModule.h"
#include "platform/files/MachineFolder.h"
#include "platform/files/OwnerFile.h"
#include "platform/registry/Registry.h"
#include "platform/text/Cp1252.h"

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
    // Opens the log for reading or for appending (creating it, mode 0600). False when
    // it does not exist (reading), cannot be opened, or is some other file.
    bool open(bool forWrite)
    {
        const std::string path = machinePath(kLogFileName);
        struct stat st = {};
        if (stat(path.c_str(), &st) != 0) {
            // No event log is made in a folder that is no machine folder (MachineFolder.h).
            if (!forWrite || !machineFilesMayBeMade() || createOwnerOnlyFile(path) != 0 || stat(path.c_str(), &st) != 0)
                return false;
        }
        if (!S_ISREG(st.st_mode) || !ownerMayRead(path, st))
            return false;
        if (forWrite && !(ownerMayWrite(path) && ownerMayWrite(folderOf(path))))
            return false;
        if (m_db.open(path, {forWrite ? SqliteOpenMode::ReadWrite : SqliteOpenMode::ReadOnly, SqliteThreading::Default,
                             kSqliteBusyTimeoutMs}) != SQLITE_OK)
            return false;
        if (forWrite)
            keepOwnerOnly(path, st);
        return checkSchema(forWrite);
    }

    const SqliteDatabase& db() const { return m_db; }

private:
    // The application id and the number of schema objects, read in one statement so
    // that both come from the same state of the file. False when it cannot be read.
    bool identify(int64_t* applicationId, int64_t* objects)
    {
        SqliteStatement query(m_db, "SELECT (SELECT application_id FROM pragma_application_id), "
                                    "(SELECT count(*) FROM sqlite_master)");
        if (query.step() != SQLITE_ROW)
            return false;
        *applicationId = query.integer(0);
        *objects = query.integer(1);
        return true;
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
        SqliteTransaction transaction(m_db.get(), SqliteTransaction::Lock::Immediate);
        if (transaction.began() != SQLITE_OK)
            return false;
        // Another process may have made it while we waited for the lock.
        bool ok = identify(&applicationId, &objects);
        if (ok && applicationId == 0 && objects == 0)
            ok = m_db.exec(kSchema) == SQLITE_OK && identify(&applicationId, &objects);
        return ok && applicationId == kApplicationId && transaction.commit() == SQLITE_OK;
    }

    int64_t userVersion()
    {
        SqliteStatement query(m_db, "PRAGMA user_version");
        return query.step() == SQLITE_ROW ? query.integer(0) : -1;
    }

    bool upgrade()
    {
        if (userVersion() >= 3)
            return true;
        SqliteTransaction transaction(m_db.get(), SqliteTransaction::Lock::Immediate);
        if (transaction.began() != SQLITE_OK)
            return false;
        // Read again under the lock: another process may have upgraded meanwhile.
        return (userVersion() >= 2 || m_db.exec(kAddMessageColumn) == SQLITE_OK) &&
               (userVersion() >= 3 || m_db.exec(kAddRecordColumns) == SQLITE_OK) && transaction.commit() == SQLITE_OK;
    }

public:
    // True when the log has the message column (every log written since it was added).
    bool hasMessages() { return userVersion() >= 2; }
    // True when the log keeps categories, separate texts and data (layout 3).
    bool hasRecordColumns() { return userVersion() >= 3; }

private:
    SqliteDatabase m_db;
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

// A text column up to its first NUL, as the log's readers have always taken it.
std::string columnText(const SqliteStatement& row, int column)
{
    std::string text = row.text(column);
    text.resize(std::min(text.size(), text.find('\0')));
    return text;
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
    SqliteStatement insert(log.db(), "INSERT INTO event(source, event_id, type, text, time_written, message, category, "
                                     "strings, data, time_generated) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    if (!insert.ok())
        return false;
    const std::time_t now = std::time(nullptr);
    const std::string written = localTimestamp();
    insert.bind(1, event.source);
    insert.bind(2, int64_t{event.eventId});
    insert.bind(3, int64_t{event.type});
    insert.bind(4, text);
    insert.bind(5, written);
    insert.bind(6, message);
    insert.bind(7, int64_t{event.category});
    insert.bindBlob(8, packed);
    insert.bindBlob(9, event.data.data(), event.data.size());
    insert.bind(10, static_cast<int64_t>(now));
    const bool ok = insert.run();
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
    SqliteStatement query(log.db(),
                          log.hasMessages()
                              ? "SELECT source, event_id, type, text, time_written, message FROM event ORDER BY id"
                              : "SELECT source, event_id, type, text, time_written, text FROM event ORDER BY id");
    while (query.step() == SQLITE_ROW) {
        EventRecord record;
        record.source = columnText(query, 0);
        record.eventId = static_cast<DWORD>(query.integer(1));
        record.type = static_cast<EventType>(query.integer(2));
        record.text = columnText(query, 3);
        record.timeWritten = columnText(query, 4);
        record.message = columnText(query, 5);
        records.push_back(std::move(record));
    }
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
    SqliteStatement read(log.db(), query.c_str());
    if (!read.ok())
        return false;
    read.bind(1, int64_t{from});
    read.bind(2, static_cast<int64_t>(limit));
    int rc = SQLITE_ROW;
    while ((rc = read.step()) == SQLITE_ROW) {
        StoredEvent event;
        event.recordNumber = static_cast<DWORD>(read.integer(0));
        event.source = columnText(read, 1);
        event.eventId = static_cast<DWORD>(read.integer(2));
        event.type = static_cast<WORD>(read.integer(3));
        event.timeWritten = secondsOfLocalTime(columnText(read, 5));
        event.category = static_cast<WORD>(read.integer(6));
        if (read.isNull(7)) {
            // A record of an older layout: its texts were kept joined by line breaks.
            std::string text = columnText(read, 4);
            if (!text.empty()) {
                std::replace(text.begin(), text.end(), '\n', '\0');
                event.strings = unpackStrings((text + '\0').c_str(), text.size() + 1);
            }
        } else {
            const std::string packed = read.bytes(7);
            event.strings = unpackStrings(packed.data(), packed.size());
        }
        const std::string data = read.bytes(8);
        event.data.assign(data.begin(), data.end());
        const int64_t generated = read.integer(9);
        event.timeGenerated = generated > 0 ? static_cast<DWORD>(generated) : event.timeWritten;
        if (generated > 0)
            event.timeWritten = event.timeGenerated;
        events->push_back(std::move(event));
    }
    return rc == SQLITE_DONE;
}

bool storedEventRange(DWORD* oldest, DWORD* count)
{
    *oldest = 0;
    *count = 0;
    if (!std::filesystem::exists(machinePath(kLogFileName)))
        return true;
    LogFile log;
    if (!log.open(false))
        return false;
    SqliteStatement query(log.db(), "SELECT min(id), count(*) FROM event");
    if (query.step() != SQLITE_ROW)
        return false;
    *oldest = static_cast<DWORD>(query.integer(0));
    *count = static_cast<DWORD>(query.integer(1));
    return true;
}

bool backupStoredEvents(const std::string& path)
{
    if (path.empty() || std::filesystem::exists(path))
        return false;
    LogFile log;
    if (!log.open(true))
        return false;
    SqliteStatement copy(log.db(), "VACUUM INTO ?1");
    copy.bind(1, path);
    if (!copy.run())
        return false;
    // The copy holds the same names and addresses as the log.
    return chmod(path.c_str(), S_IRUSR | S_IWUSR) == 0;
}

bool clearStoredEvents()
{
    LogFile log;
    return log.open(true) && log.db().exec("DELETE FROM event") == SQLITE_OK;
}

} // namespace platform
