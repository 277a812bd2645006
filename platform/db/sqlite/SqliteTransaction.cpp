/*
 * Ties BEGIN, COMMIT and ROLLBACK to the lifetime of one object, with m_open telling whether a
 * rollback is still due.
 */
#include "platform/db/sqlite/SqliteTransaction.h"

#include <sqlite3.h>

namespace platform {

SqliteTransaction::SqliteTransaction(sqlite3* db, Lock lock)
    : m_db(db),
      m_began(sqlite3_exec(db, lock == Lock::Immediate ? "BEGIN IMMEDIATE" : "BEGIN", nullptr, nullptr, nullptr)),
      m_open(m_began == SQLITE_OK)
{
}

SqliteTransaction::~SqliteTransaction()
{
    if (m_open)
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

int SqliteTransaction::commit()
{
    // A second commit after a successful one answers SQLITE_MISUSE; after a failed BEGIN, that
    // error is repeated.
    if (!m_open)
        return m_began == SQLITE_OK ? SQLITE_MISUSE : m_began;
    const int rc = sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        m_open = false;
    return rc;
}

} // namespace platform
