#pragma once
// One SQLite file held open by the platform's own stores (the registry store, its hive
// files, the event log, the message store stand-in, the task index), the export
// program's backup database connection and its check of finished run folders: the open
// with the mode, threading, lock wait and pragmas each of them asks for, closed again
// when the holder goes. Statements run through SqliteStatement, transactions through
// SqliteTransaction.
//
// This target (platform_sqlite) depends on SQLite alone, so the registry, the event log
// and platform_db can all link it.

#include <string>

struct sqlite3;

namespace platform {

// How long a connection waits for a lock another process of the suite holds, before a
// statement answers SQLITE_BUSY.
constexpr int kSqliteBusyTimeoutMs = 5000;

enum class SqliteOpenMode {
    ReadOnly,
    ReadWrite, // an existing file only: a file that vanished meanwhile is not made anew
    Create,    // read-write, making the file when it is missing
};

enum class SqliteThreading {
    Default,   // as SQLite was built
    NoMutex,   // one thread at a time, the holder locks
    FullMutex, // any thread at any time
};

struct SqliteOpenOptions
{
    SqliteOpenMode mode = SqliteOpenMode::ReadOnly;
    SqliteThreading threading = SqliteThreading::Default;
    int busyTimeoutMs = 0; // 0: a locked file answers SQLITE_BUSY at once
    bool extendedResultCodes = false;
    const char* pragmas = nullptr; // run once right after the open, e.g. "PRAGMA journal_mode=DELETE"
};

class SqliteDatabase
{
public:
    SqliteDatabase() = default;
    // Closes the file (statements still open keep it until they are finalized).
    ~SqliteDatabase();
    SqliteDatabase(SqliteDatabase&& other) noexcept;
    SqliteDatabase& operator=(SqliteDatabase&& other) noexcept;
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Opens the file at path as the options say, closing any file held before. Returns
    // the SQLite result code of the open (or of the pragmas); on failure nothing stays
    // open.
    int open(const std::string& path, const SqliteOpenOptions& options);
    void close();

    sqlite3* get() const { return m_db; }
    explicit operator bool() const { return m_db != nullptr; }
    // Gives up the handle without closing it; the caller owns it from now on.
    sqlite3* release();

    // Runs SQL without parameters or rows (one or more statements); the result code.
    int exec(const char* sql) const;

private:
    sqlite3* m_db = nullptr;
};

} // namespace platform
