/*
 * Keeps application events in an SQLite file of the machine folder and writes the registry keys of
 * their sources. reportEvent looks up the source's message file in the registry, fills the pattern
 * found for the event number, appends a row and then mirrors the message to syslog; without a
 * pattern the joined inserts serve as the message. readEventLog returns the rows in the order of
 * their ids. Both go through LogFile, whose open must succeed before db() is used: it makes sure
 * the file is an event log and, for writing, creates or upgrades the table.
 */
#include "platform/win/EventLog.h"

#include "platform/win/Cp1252.h"
#include "platform/win/MachineFolder.h"
#include "platform/win/OwnerFile.h"
#include "platform/win/Registry.h"

#include <sqlite3.h>

#include <ctime>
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

// The application_id here is kApplicationId in decimal (0x564B454C = 1447773516). The two must
// stay equal: checkSchema reads the id back after creating the table and rolls everything back
// when it differs.
constexpr const char* kSchema = R"sql(
CREATE TABLE event(
    id INTEGER PRIMARY KEY,
    source TEXT NOT NULL,
    event_id INTEGER NOT NULL,
    type INTEGER NOT NULL,
    text TEXT NOT NULL,
    time_written TEXT NOT NULL,
    message TEXT NOT NULL DEFAULT '');
PRAGMA application_id = 1447773516;
PRAGMA user_version = 2;
)sql";

// A log of the first layout gains the formatted message when it is next written.
constexpr const char* kAddMessageColumn = R"sql(
ALTER TABLE event ADD COLUMN message TEXT NOT NULL DEFAULT '';
PRAGMA user_version = 2;
)sql";

// An open event log; closes itself.
class LogFile
{
public:
    // SQLite can hand out a handle even when opening fails, so closing here covers the early
    // returns of open too. Closing a null handle does nothing.
    ~LogFile() { sqlite3_close_v2(m_db); }

    // Opens the log for reading or for appending (creating it, mode 0600). False when
    // it does not exist (reading), cannot be opened, or is some other file.
    bool open(bool forWrite)
    {
        const std::string path = machinePath(kLogFileName);
        struct stat st = {};
        if (stat(path.c_str(), &st) != 0) {
            // The file has to exist before SQLite opens it, because neither of the flags used
            // below lets SQLite create one. A file of zero length is a valid empty database, which
            // checkSchema then fills.
            if (!forWrite || createOwnerOnlyFile(path) != 0 || stat(path.c_str(), &st) != 0)
                return false;
        }
        if (!S_ISREG(st.st_mode) || !ownerMayRead(path, st))
            return false;
        // Writing needs the folder as well, since SQLite puts its journal file next to the
        // database.
        if (forWrite && !(ownerMayWrite(path) && ownerMayWrite(folderOf(path))))
            return false;
        const int flags = forWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK)
            return false;
        // Must come before checkSchema, whose BEGIN IMMEDIATE would otherwise fail at once while
        // another process holds the lock.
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
        // sqlite3_open_v2 does not read the file yet, so a file that is not a database shows up
        // here as a failure.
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
        // A reader accepts an older layout as it is, and hasMessages tells it which columns to
        // expect; a writer needs the message column and upgrades first.
        if (applicationId == kApplicationId)
            return !forWrite || upgrade();
        if (applicationId != 0 || objects != 0 || !forWrite)
            return false; // someone else's file, or an empty log without records
        // IMMEDIATE takes the write lock now, so what the second identify sees cannot change
        // before the commit.
        if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        // Another process may have made it while we waited for the lock.
        bool ok = identify(&applicationId, &objects);
        if (ok && applicationId == 0 && objects == 0)
            ok = sqlite3_exec(m_db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
                 identify(&applicationId, &objects);
        ok = ok && applicationId == kApplicationId;
        // A COMMIT that fails can leave the transaction open, so that case needs the ROLLBACK as
        // well.
        if (!ok || sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        return true;
    }

    // Gives -1 when the version cannot be read, which the callers treat like an old layout because
    // it is below 2.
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

    // The version is checked once without a lock, the cheap usual case, and again under the write
    // lock. Without the second check, a process that waited while another upgraded would add the
    // column twice and fail.
    bool upgrade()
    {
        if (userVersion() >= 2)
            return true;
        if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        const bool ok =
            (userVersion() >= 2 || sqlite3_exec(m_db, kAddMessageColumn, nullptr, nullptr, nullptr) == SQLITE_OK) &&
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return ok;
    }

public:
    // True when the log has the message column (every log written since it was added).
    bool hasMessages() { return userVersion() >= 2; }

private:
    sqlite3* m_db = nullptr;
};

// The result has 19 characters, as in 2026-03-05T07:08:09, and no zone offset. It can run
// backwards when the clocks change, so readEventLog sorts by id instead.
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
    // Line breaks become blanks to keep an event on one syslog line: "Backup failed\nDisk full" is
    // logged as "Backup failed Disk full".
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
    // One byte less than the buffer is offered, so the last byte stays 0 and the text is
    // terminated even if the stored value is not. A value that does not fit fails the query and
    // reads as empty.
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
    // The terminating NUL is part of a REG_SZ value and is counted in its size: "abc" is stored as
    // 4 units, 8 bytes.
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
    // The first value that fails ends the chain; the values written before it stay in the key,
    // which is closed either way.
    const bool ok = setText(key, u"EventMessageFile", registration.eventMessageFile) &&
                    setText(key, u"CategoryMessageFile", registration.categoryMessageFile) &&
                    setText(key, u"ParameterMessageFile", registration.parameterMessageFile) &&
                    setNumber(key, u"CategoryCount", registration.categoryCount) &&
                    setNumber(key, u"TypesSupported", registration.typesSupported);
    RegCloseKey(key);
    return ok;
}

// The message file is read as lines of number, tab and pattern, and the first line with the number
// wins. The tab belongs to the search key, so event 10 does not match a line for 1001. A file that
// cannot be opened gives no lines and so an empty pattern.
std::string messageTemplate(const std::string& messageFile, DWORD eventId)
{
    std::ifstream in(messageFile);
    std::string line;
    const std::string key = std::to_string(eventId) + "\t";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    }
    return {};
}

// Replaces %1, %2 and so on with the inserts, %n with a line break and %% with a percent sign. An
// insert that was not passed vanishes; another pair such as %x, or a lone % at the end, stays as
// written. Inserts are not scanned again, so a % inside them is plain text. With the one insert
// "Disk", "Failed: %1%n%2" becomes "Failed: Disk" once the trailing line break is cut.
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
            // Reads up to three digits, so %12 means insert 12 and not insert 1 followed by a 2.
            // Stopping at 100 keeps the number at 999 or less, and the first digit from 1 to 9
            // keeps number - 1 from wrapping.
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

bool reportEvent(const std::string& source, DWORD eventId, EventType type, const std::vector<std::string>& strings)
{
    std::string text;
    for (size_t i = 0; i < strings.size(); ++i)
        text += (i == 0 ? "" : "\n") + strings[i];
    std::string message = messageTemplate(sourceSetting(source, "EventMessageFile"), eventId);
    message = message.empty() ? text : formatEventMessage(message, strings);

    LogFile log;
    if (!log.open(true))
        return false;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(log.db(),
                           "INSERT INTO event(source, event_id, type, text, time_written, message) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                           -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    const std::string written = localTimestamp();
    // The values are bound and not pasted into the SQL, so quotes in a text need no escaping.
    // SQLITE_TRANSIENT makes SQLite take its own copy.
    sqlite3_bind_text(stmt, 1, source.data(), static_cast<int>(source.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, eventId);
    sqlite3_bind_int64(stmt, 3, static_cast<int64_t>(type));
    sqlite3_bind_text(stmt, 4, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 5, written.data(), static_cast<int>(written.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 6, message.data(), static_cast<int>(message.size()), SQLITE_TRANSIENT);
    // The insert runs outside an explicit transaction, so SQLITE_DONE means that the row is
    // committed; syslog therefore gets no event that the log lacks.
    const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
    sqlite3_finalize(stmt);
    if (ok)
        mirrorToSyslog(source, eventId, type, message);
    return ok;
}

std::vector<EventRecord> readEventLog()
{
    std::vector<EventRecord> records;
    LogFile log;
    if (!log.open(false))
        return records;
    sqlite3_stmt* stmt = nullptr;
    // A log of the first layout has no message column, so text is selected twice to keep the
    // column numbers below the same for both layouts.
    const char* query = log.hasMessages()
                            ? "SELECT source, event_id, type, text, time_written, message FROM event ORDER BY id"
                            : "SELECT source, event_id, type, text, time_written, text FROM event ORDER BY id";
    if (sqlite3_prepare_v2(log.db(), query, -1, &stmt, nullptr) == SQLITE_OK) {
        const auto text = [stmt](int column) {
            // A null pointer must not reach the std::string constructor, so it becomes an empty
            // text.
            const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
            return value == nullptr ? std::string() : std::string(value);
        };
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            EventRecord record;
            record.source = text(0);
            record.eventId = static_cast<DWORD>(sqlite3_column_int64(stmt, 1));
            record.type = static_cast<EventType>(sqlite3_column_int64(stmt, 2));
            record.text = text(3);
            record.timeWritten = text(4);
            record.message = text(5);
            records.push_back(std::move(record));
        }
    }
    sqlite3_finalize(stmt);
    return records;
}

} // namespace platform
