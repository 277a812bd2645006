#pragma once
// The process's one SQLite connection to a database file, shared by the DAO-like and
// the ADO-like faces, and the write path of every backup and message database.
//
// What the write path promises, and how:
//   - Rows are not durable one by one (a run that did not complete is no backup). A
//     connection in the mode ManySmallRows writes through a write-ahead log with
//     synchronous=NORMAL: a commit appends to the log and syncs nothing; only the log's
//     checkpoints sync. A process killed at any moment leaves the file and its log sound;
//     the next open recovers the log.
//   - A connection in the mode TrueFileSize (the message database, whose size rule reads
//     the file's size after each commit) writes through a rollback journal with
//     synchronous=OFF: every commit is in the file itself at once, and a killed process
//     leaves a hot journal that the next open rolls back. A commit that asks for a forced
//     flush (flushToDisk: the message export's commit of each message) then syncs the
//     file's data once, so a committed message is on the disk.
//   - A row whose long-binary values are large is written outside the log even in the
//     mode ManySmallRows (leaveLogForLargeRow), so a large recording is written once.
//   - A long-binary value is stored as zeros and then filled in place; the page cache
//     is made large enough to hold a row of up to kRowBytesHeldInCache until it is
//     filled (makeRoomForRow), so its pages reach the file once, with their bytes.
//   - foldBack() (on the last user's release, and for every open connection through
//     foldBackAllDatabases() on the way out of the process) checkpoints the log into the
//     file, returns the file to a rollback journal, and syncs the file and its folder:
//     one self-contained, durable file, with no journal or side file beside it.
//   - Statements are prepared once per connection and SQL text, and kept (statementFor).

#include "platform/db/Value.h"
#include "platform/db/WriteMode.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

class SqliteConnection
{
public:
    // The shared connection to the file at path; throws VbError 3024 when there is no
    // such file and 3343 when it is not a database. A connection opened in the mode
    // ManySmallRows and asked for TrueFileSize folds back and stays in that mode.
    static std::shared_ptr<SqliteConnection> forPath(const std::string& path,
                                                     WriteMode mode = WriteMode::ManySmallRows);
    // The same, for a caller that has already counted this I/O call with checkFault().
    static std::shared_ptr<SqliteConnection> forPathCounted(const std::string& path,
                                                            WriteMode mode = WriteMode::ManySmallRows);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* handle() const { return m_db; }
    const std::string& path() const { return m_path; }
    WriteMode writeMode() const { return m_mode; }
    // True while commits go to the write-ahead log.
    bool inLog() const { return m_inLog; }

    // Throws the VbError that a failed SQLite call with this result code stands for.
    [[noreturn]] void raise(int resultCode) const;

    // Makes the file one self-contained durable file: ends any transaction left open
    // (a run that did not complete keeps none of it), checkpoints and leaves the log,
    // syncs the file and its folder. The connection stays usable; a ManySmallRows
    // connection returns to the log at its next write (resumeLog). Throws 3043 when the
    // file cannot be made durable.
    void foldBack();
    // Before a large row: leaves the log (checkpoint, rollback journal) so the row's
    // pages are written once, into the file. No-op outside the log.
    void leaveLogForLargeRow();
    // Back to the log after a large row or a fold-back (ManySmallRows only).
    void resumeLog();
    // Forces what the commits so far wrote onto the disk: one data sync of the file (of
    // the write-ahead log while commits go there), for a commit that asks for a forced
    // flush (the message database's commit of each message). Counted as a sync of the
    // process's fault plan. Throws 3043, named by the system's reason, when it fails.
    void flushToDisk() const;

    // The largest row whose long-binary values the page cache is made to hold.
    static constexpr uint64_t kRowBytesHeldInCache = 16u << 20;
    // Before a row whose long-binary values take bytes: grows the page cache, if need
    // be, so that the row's pages and the cache's usual room fit at once. A page that
    // left the cache while it still held zeros would be written, read back and written
    // again. Rows above kRowBytesHeldInCache are written through the cache as it is. The
    // cache keeps its largest size for the connection (its pages are allocated only as
    // they are used). A cache that cannot grow leaves the row to be written as before.
    void makeRoomForRow(uint64_t bytes);

    // A prepared statement for the SQL text, taken from the connection's cache or
    // prepared now (failures throw); hand it back with giveBack. A statement in use is
    // out of the cache, so nested users of the same text get statements of their own.
    sqlite3_stmt* statementFor(const std::string& sql, const char** tail) const;
    // Resets the statement and keeps it for the next user of the same text.
    void giveBack(const std::string& sql, sqlite3_stmt* stmt) const;

private:
    SqliteConnection(sqlite3* db, std::string path, WriteMode mode);
    // True while the path still names the file this connection opened.
    bool stillNamesItsFile() const;
    void setJournal(bool log);
    void dropCachedStatements();

    sqlite3* m_db;
    std::string m_path;
    WriteMode m_mode;
    bool m_inLog = false;
    // Read at the first makeRoomForRow: the page size, and the cache's size in pages as
    // it was opened and as it is now.
    int64_t m_pageSize = 0;
    int64_t m_usualCachePages = 0;
    int64_t m_cachePages = 0;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
    mutable std::mutex m_cacheMutex;
    mutable std::unordered_map<std::string, sqlite3_stmt*> m_cache;
};

// Folds back every open database of the process (SqliteConnection::foldBack), for the
// process's end: what ends with _exit runs no destructor. A database whose file no longer
// exists is passed over. Failures are written to standard error; the remaining databases
// are still folded back. Returns false when any database could not be made durable.
bool foldBackAllDatabases();

} // namespace db
