#include "platform/db/sqlite/SqliteDatabase.h"

#include <sqlite3.h>

#include <utility>

namespace platform {
namespace {

// The mode sets the base flags and the threading choice adds at most one bit to them.
int openFlags(const SqliteOpenOptions& options)
{
    int flags = 0;
    switch (options.mode) {
    case SqliteOpenMode::ReadOnly:
        flags = SQLITE_OPEN_READONLY;
        break;
    case SqliteOpenMode::ReadWrite:
        flags = SQLITE_OPEN_READWRITE;
        break;
    case SqliteOpenMode::Create:
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    }
    switch (options.threading) {
    case SqliteThreading::Default:
        break;
    case SqliteThreading::NoMutex:
        flags |= SQLITE_OPEN_NOMUTEX;
        break;
    case SqliteThreading::FullMutex:
        flags |= SQLITE_OPEN_FULLMUTEX;
        break;
    }
    return flags;
}

} // namespace

SqliteDatabase::~SqliteDatabase()
{
    close();
}

SqliteDatabase::SqliteDatabase(SqliteDatabase&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

SqliteDatabase& SqliteDatabase::operator=(SqliteDatabase&& other) noexcept
{
    // Without this test, assigning an object to itself would close its own handle.
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

int SqliteDatabase::open(const std::string& path, const SqliteOpenOptions& options)
{
    // The old file goes first, so a failed open leaves the object empty instead of still on that
    // file.
    close();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, openFlags(options), nullptr);
    if (rc == SQLITE_OK) {
        if (options.extendedResultCodes)
            sqlite3_extended_result_codes(db, 1);
        if (options.busyTimeoutMs > 0)
            sqlite3_busy_timeout(db, options.busyTimeoutMs);
        if (options.pragmas != nullptr)
            rc = sqlite3_exec(db, options.pragmas, nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        // SQLite hands out a handle even when the open fails; it holds nothing of use.
        sqlite3_close_v2(db);
        return rc;
    }
    m_db = db;
    return SQLITE_OK;
}

void SqliteDatabase::close()
{
    if (m_db != nullptr)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

sqlite3* SqliteDatabase::release()
{
    return std::exchange(m_db, nullptr);
}

int SqliteDatabase::exec(const char* sql) const
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr);
}

} // namespace platform
