#include "platform/db/SqliteConnection.h"

#include "platform/db/DbErrors.h"
#include "platform/db/DiskErrors.h"
#include "platform/db/FaultInjection.h"
#include "platform/db/sqlite/SqliteDatabase.h"
#include "platform/fs/Env.h"
#include "platform/fs/FaultEnv.h"

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace db {

namespace {

// Long enough for another process (a second export, the sqlite3 shell) to finish its write.
constexpr int kBusyTimeoutMs = 10000;
// Prepared statements kept per connection; more distinct texts than this are finalized
// after use (a step's statements are a few dozen).
constexpr size_t kCachedStatements = 256;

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

// The errno of the connection's last failed call: ENOSPC for a full disk, which SQLite
// reports by its own code only; what SQLite kept of the system's error; else errno as
// the failed call left it (SQLite does not keep it for every failed write), which the
// caller reads before any other call can change it.
int lastSystemError(sqlite3* db, int errnoAfterCall)
{
    if ((sqlite3_errcode(db) & 0xff) == SQLITE_FULL)
        return ENOSPC;
    const int kept = sqlite3_system_errno(db);
    return kept != 0 ? kept : errnoAfterCall;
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

    platform::SqliteDatabase opened;
    const int rc = opened.open(
        canonical, {platform::SqliteOpenMode::ReadWrite, platform::SqliteThreading::FullMutex, kBusyTimeoutMs, true});
    if (rc != SQLITE_OK) {
        if (rc == SQLITE_NOTADB)
            throwUnrecognized(path);
        throwCouldNotFind(path);
    }
    const int check = opened.exec("SELECT count(*) FROM sqlite_schema");
    if (check != SQLITE_OK) {
        const int primary = check & 0xff;
        const int err = lastSystemError(opened.get(), errno);
        opened.close();
        if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
            throwUnrecognized(path);
        if (primary == SQLITE_IOERR || primary == SQLITE_FULL)
            throwDiskError(err);
        throwCouldNotFind(path);
    }
    return opened.release();
}

// One pragma or statement without rows; the SQLite result code.
int run(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// The text of a one-row, one-column pragma.
std::string pragmaText(sqlite3* db, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        if (const unsigned char* text = sqlite3_column_text(stmt, 0))
            result = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(stmt);
    return result;
}

std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// fsync of a file or folder by path. Only called while the connection holds no lock on
// the file: closing another descriptor of it would drop the process's POSIX locks.
bool syncPath(const std::string& path, bool folder)
{
    return platform::fs::env().syncPath(path, folder) == 0;
}

bool exists(const std::string& path)
{
    struct stat st
    {
    };
    return ::lstat(path.c_str(), &st) == 0;
}

// A database whose file is gone (the run folder of a run that did not complete, removed
// on purpose) has nothing left to keep.
bool fileIsGone(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) != 0 && errno == ENOENT;
}

} // namespace

SqliteConnection::SqliteConnection(sqlite3* db, std::string path, WriteMode mode)
    : m_db(db), m_path(std::move(path)), m_mode(mode)
{
    struct stat st
    {
    };
    if (::stat(m_path.c_str(), &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
}

void SqliteConnection::setJournal(bool log)
{
    if (log) {
        // NORMAL in WAL mode: commits sync nothing, checkpoints sync the file.
        run(m_db, "PRAGMA synchronous=NORMAL");
        m_inLog = pragmaText(m_db, "PRAGMA journal_mode=WAL") == "wal";
    } else {
        // Leaving the log checkpoints it first; FULL makes that checkpoint and the header
        // write durable. A killed process leaves a hot journal, which the next open rolls
        // back; no commit needs to sync before the fold-back.
        run(m_db, "PRAGMA synchronous=FULL");
        const std::string mode = pragmaText(m_db, "PRAGMA journal_mode=DELETE");
        run(m_db, "PRAGMA synchronous=OFF");
        m_inLog = mode == "wal";
        if (mode != "delete")
            throwDiskError(lastSystemError(m_db, errno));
    }
}

void SqliteConnection::leaveLogForLargeRow()
{
    // Inside a transaction the mode cannot change: the row then goes through the log.
    if (!m_inLog || !sqlite3_get_autocommit(m_db))
        return;
    if (run(m_db, "PRAGMA wal_checkpoint(TRUNCATE)") != SQLITE_OK)
        throwDiskError(lastSystemError(m_db, errno));
    setJournal(false);
}

void SqliteConnection::resumeLog()
{
    if (m_mode == WriteMode::ManySmallRows && !m_inLog && sqlite3_get_autocommit(m_db))
        setJournal(true);
}

void SqliteConnection::flushToDisk() const
{
    if (const int error = platform::fs::countOperation(platform::fs::Op::Sync))
        throwDiskError(error);
    // SQLite's own handle of the file: another descriptor of it, closed again, would drop
    // the process's locks on it.
    sqlite3_file* file = nullptr;
    const int which = m_inLog ? SQLITE_FCNTL_JOURNAL_POINTER : SQLITE_FCNTL_FILE_POINTER;
    if (sqlite3_file_control(m_db, "main", which, &file) != SQLITE_OK || file == nullptr || file->pMethods == nullptr)
        throwDiskError(EBADF);
    errno = 0;
    if (file->pMethods->xSync(file, SQLITE_SYNC_NORMAL | SQLITE_SYNC_DATAONLY) != SQLITE_OK)
        throwDiskError(errno != 0 ? errno : EIO);
}

void SqliteConnection::makeRoomForRow(uint64_t bytes)
{
    if (bytes == 0 || bytes > kRowBytesHeldInCache)
        return;
    if (m_pageSize == 0) {
        const int64_t pageSize = std::strtoll(pragmaText(m_db, "PRAGMA page_size").c_str(), nullptr, 10);
        const int64_t setting = std::strtoll(pragmaText(m_db, "PRAGMA cache_size").c_str(), nullptr, 10);
        if (pageSize < 512)
            return;
        m_pageSize = pageSize;
        // A negative setting is the cache's size in KiB.
        m_usualCachePages = setting >= 0 ? setting : (-setting * 1024 + pageSize - 1) / pageSize;
        m_cachePages = m_usualCachePages;
    }
    // An overflow page holds its page less a 4-byte link; two more for where the value
    // starts and ends.
    const int64_t rowPages = static_cast<int64_t>(bytes / static_cast<uint64_t>(m_pageSize - 4)) + 2;
    const int64_t wanted = m_usualCachePages + rowPages;
    if (wanted <= m_cachePages)
        return;
    // A number of our own making: PRAGMA takes no bound parameters.
    if (run(m_db, ("PRAGMA cache_size=" + std::to_string(wanted)).c_str()) == SQLITE_OK)
        m_cachePages = wanted;
}

void SqliteConnection::dropCachedStatements()
{
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    for (auto& [sql, stmt] : m_cache)
        sqlite3_finalize(stmt);
    m_cache.clear();
}

void SqliteConnection::foldBack()
{
    dropCachedStatements();
    // A statement someone still holds may keep a read transaction open; a transaction
    // still open belongs to a run that did not complete.
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(m_db, nullptr); stmt; stmt = sqlite3_next_stmt(m_db, stmt))
        sqlite3_reset(stmt);
    if (!sqlite3_get_autocommit(m_db))
        run(m_db, "ROLLBACK");
    if (m_inLog) {
        if (run(m_db, "PRAGMA wal_checkpoint(TRUNCATE)") != SQLITE_OK)
            throwDiskError(lastSystemError(m_db, errno));
        setJournal(false);
    }
    // The connection now holds no lock (rollback journal, no transaction), so the file
    // may be opened and closed beside it. A file deleted meanwhile has nothing to keep.
    if (stillNamesItsFile() && (!syncPath(m_path, false) || !syncPath(folderOf(m_path), true)))
        throwDiskError(errno);
}

sqlite3_stmt* SqliteConnection::statementFor(const std::string& sql, const char** tail) const
{
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        if (auto it = m_cache.find(sql); it != m_cache.end()) {
            sqlite3_stmt* stmt = it->second;
            m_cache.erase(it);
            *tail = nullptr;
            return stmt;
        }
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc =
        sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, tail);
    if (rc != SQLITE_OK)
        raise(rc);
    return stmt;
}

void SqliteConnection::giveBack(const std::string& sql, sqlite3_stmt* stmt) const
{
    if (!stmt)
        return;
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    if (m_cache.size() < kCachedStatements && m_cache.emplace(sql, stmt).second)
        return;
    sqlite3_finalize(stmt);
}

bool SqliteConnection::stillNamesItsFile() const
{
    struct stat st
    {
    };
    return ::stat(m_path.c_str(), &st) == 0 && st.st_dev == m_device && st.st_ino == m_inode;
}

SqliteConnection::~SqliteConnection()
{
    try {
        if (!fileIsGone(m_path))
            foldBack();
    } catch (const VbError&) {
        std::fprintf(stderr, "Could not make the database '%s' durable.\n", m_path.c_str());
    }
    dropCachedStatements();
    sqlite3_close_v2(m_db);
}

std::shared_ptr<SqliteConnection> SqliteConnection::forPath(const std::string& path, WriteMode mode)
{
    checkFault();
    return forPathCounted(path, mode);
}

std::shared_ptr<SqliteConnection> SqliteConnection::forPathCounted(const std::string& path, WriteMode mode)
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
        if (auto alive = it->second.lock(); alive && alive->stillNamesItsFile()) {
            if (mode == WriteMode::TrueFileSize && alive->m_mode != mode) {
                alive->m_mode = mode;
                alive->foldBack();
            }
            return alive;
        } else if (alive) {
            // The file was replaced under a connection still in use. Its log and journal
            // carry the old file's pages under the names the new file's would have: fold
            // them back into the old file, and unlink whatever is left, so the new file
            // never recovers another file's pages.
            try {
                alive->foldBack();
            } catch (const VbError&) {
            }
            for (const char* side : {"-wal", "-shm", "-journal"}) {
                if (exists(canonical + side))
                    platform::fs::env().removeFile(canonical + side);
            }
        }
    }
    std::shared_ptr<SqliteConnection> connection(new SqliteConnection(openExisting(canonical, path), canonical, mode));
    // A file another program left in WAL mode is recovered here and takes the mode asked
    // for; a file that cannot change its mode (read-only) is still read.
    try {
        connection->setJournal(mode == WriteMode::ManySmallRows);
    } catch (const VbError&) {
    }
    connections[canonical] = connection;
    return connection;
}

void SqliteConnection::raise(int resultCode) const
{
    const int errnoAfterCall = errno;
    const char* message = sqlite3_errmsg(m_db);
    std::string text = message && *message ? message : sqlite3_errstr(resultCode);
    switch (resultCode & 0xff) {
    case SQLITE_FULL:
        // SQLite keeps no errno for a full disk, only its own code.
        throwDiskError(ENOSPC);
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        throwDiskError(lastSystemError(m_db, errnoAfterCall));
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

bool foldBackAllDatabases()
{
    std::vector<std::shared_ptr<SqliteConnection>> open;
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        for (auto& [path, weak] : registry()) {
            if (auto alive = weak.lock())
                open.push_back(std::move(alive));
        }
    }
    bool durable = true;
    for (const auto& connection : open) {
        if (fileIsGone(connection->path()))
            continue;
        try {
            connection->foldBack();
        } catch (const VbError&) {
            std::fprintf(stderr, "Could not make the database '%s' durable.\n", connection->path().c_str());
            durable = false;
        }
    }
    return durable;
}

} // namespace db
