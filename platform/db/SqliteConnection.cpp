#include "platform/db/SqliteConnection.h"

#include "platform/db/DbErrors.h"
#include "platform/db/FaultInjection.h"

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace db {

namespace {

// Long enough for another process (a second export, the sqlite3 shell) to finish its write.
constexpr int kBusyTimeoutMs = 10000;

std::mutex& registryMutex()
{
    static std::mutex m;
    return m;
}

std::map<std::string, std::weak_ptr<SqliteConnection>>& registry()
{
    static std::map<std::string, std::weak_ptr<SqliteConnection>> r;
    return r;
}

[[noreturn]] void throwCouldNotFind(const std::string& path)
{
    throw VbError(vberr::kCouldNotFindFile, "Could not find file '" + path + "'.");
}

[[noreturn]] void throwUnrecognized(const std::string& path)
{
    throw VbError(vberr::kUnrecognizedFormat, "Unrecognized database format '" + path + "'.");
}

std::string canonicalPath(const std::string& path)
{
    if (path.empty())
        throwCouldNotFind(path);
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) {
        if (errno == EACCES)
            throw VbError(3051, "Cannot open the file '" + path +
                                    "'. It is already opened exclusively by another user, or you need permission "
                                    "to view its data.");
        throwCouldNotFind(path);
    }
    std::string result(real);
    std::free(real);
    return result;
}

// Opens the file without ever creating it, then reads its schema: a file that is not a
// database fails here, before anything could write to it.
sqlite3* openExisting(const std::string& canonical, const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(canonical.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throwCouldNotFind(path);
    // SQLite would take an empty file for an empty database and write into it.
    if (st.st_size == 0)
        throwUnrecognized(path);

    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(canonical.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(handle);
        if (rc == SQLITE_NOTADB)
            throwUnrecognized(path);
        throwCouldNotFind(path);
    }
    sqlite3_extended_result_codes(handle, 1);
    sqlite3_busy_timeout(handle, kBusyTimeoutMs);
    const int check = sqlite3_exec(handle, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    if (check != SQLITE_OK) {
        const int primary = check & 0xff;
        sqlite3_close_v2(handle);
        if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
            throwUnrecognized(path);
        if (primary == SQLITE_IOERR || primary == SQLITE_FULL)
            throwDaoError(vberr::kDiskOrNetworkError);
        throwCouldNotFind(path);
    }
    // A file another program left in WAL mode goes back to a rollback journal: the size
    // of the database file must tell the size of the database.
    sqlite3_exec(handle, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    return handle;
}

} // namespace

SqliteConnection::SqliteConnection(sqlite3* db, std::string path) : m_db(db), m_path(std::move(path))
{
    struct stat st{};
    if (::stat(m_path.c_str(), &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
}

bool SqliteConnection::stillNamesItsFile() const
{
    struct stat st{};
    return ::stat(m_path.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode;
}

SqliteConnection::~SqliteConnection()
{
    sqlite3_close_v2(m_db);
}

std::shared_ptr<SqliteConnection> SqliteConnection::forPath(const std::string& path)
{
    checkFault();
    return forPathCounted(path);
}

std::shared_ptr<SqliteConnection> SqliteConnection::forPathCounted(const std::string& path)
{
    const std::string canonical = canonicalPath(path);
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& connections = registry();
    for (auto it = connections.begin(); it != connections.end();) {
        if (it->second.expired())
            it = connections.erase(it);
        else
            ++it;
    }
    if (auto it = connections.find(canonical); it != connections.end()) {
        if (auto alive = it->second.lock(); alive && alive->stillNamesItsFile())
            return alive;
    }
    std::shared_ptr<SqliteConnection> connection(new SqliteConnection(openExisting(canonical, path), canonical));
    connections[canonical] = connection;
    return connection;
}

void SqliteConnection::raise(int resultCode) const
{
    const char* message = sqlite3_errmsg(m_db);
    std::string text = message && *message ? message : sqlite3_errstr(resultCode);
    switch (resultCode & 0xff) {
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        throwDaoError(vberr::kDiskOrNetworkError);
    case SQLITE_NOTADB:
        throw VbError(vberr::kUnrecognizedFormat, "Unrecognized database format '" + m_path + "'.");
    case SQLITE_CORRUPT:
        throw VbError(3049, "Cannot open database '" + m_path +
                                "'. It may not be a database that your application recognizes, or the file may be "
                                "corrupt.");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throw VbError(3218, "Could not update; currently locked.");
    case SQLITE_READONLY:
        throw VbError(3027, "Cannot update. Database or object is read-only.");
    case SQLITE_NOMEM:
        throw VbError(7, "Out of memory");
    case SQLITE_TOOBIG:
        throw VbError(3163, "The field is too small to accept the amount of data you attempted to add. Try "
                            "inserting or pasting less data.");
    case SQLITE_CONSTRAINT:
        if (resultCode == SQLITE_CONSTRAINT_UNIQUE || resultCode == SQLITE_CONSTRAINT_PRIMARYKEY)
            throw VbError(3022, text);
        if (resultCode == SQLITE_CONSTRAINT_NOTNULL)
            throw VbError(3314, text);
        throw VbError(3317, text);
    case SQLITE_MISMATCH:
        throw VbError(3464, text);
    default:
        throw VbError(3001, text);
    }
}

} // namespace db
