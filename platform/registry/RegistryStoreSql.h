#pragma once
// What the files of the registry store share (RegistryStore.cpp, RegistryStoreKeys.cpp,
// RegistryStoreValues.cpp, RegistryStoreTrees.cpp): the registry status code of an SQLite
// result, a value read from its columns, and the opening every store call goes through
// (the store's lock, the file acquired, a transaction for a change). Not for use outside
// them.

#include "platform/db/sqlite/SqliteStatement.h"
#include "platform/db/sqlite/SqliteTransaction.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStore.h"

#include <mutex>

namespace platform {

using Statement = SqliteStatement;

inline bool isHive(RegKeyId id)
{
    return id >= kHiveClassesRoot && id <= kHiveUsers;
}

inline LONG errorFromSqlite(int rc)
{
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return ERROR_SUCCESS;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR: // a statement against tables the file does not have
        return ERROR_BADDB;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
    case SQLITE_AUTH:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

// The value whose type and data are in the statement's columns `type` and `type + 1`.
inline RegValue columnValue(Statement& query, int type)
{
    RegValue value;
    value.type = static_cast<DWORD>(query.integer(type));
    if (value.type == REG_DWORD) {
        const auto number = static_cast<uint32_t>(query.integer(type + 1));
        for (int i = 0; i < 4; ++i)
            value.data += static_cast<char>((number >> (8 * i)) & 0xFF);
    } else {
        value.data = query.bytes(type + 1);
    }
    return value;
}

// The opening of every store call: the store's lock held and the file acquired for need;
// then work, whose status is the call's.
template <typename Work> LONG RegistryStore::withStore(Need need, Work work)
{
    std::lock_guard lock(m_mutex);
    // The read transaction acquire began for a read ends with the call, whatever happens.
    struct EndRead
    {
        std::optional<SqliteTransaction>& read;
        ~EndRead() { read.reset(); }
    } endRead{m_read};
    const LONG rc = acquire(need);
    return rc == ERROR_SUCCESS ? work() : rc;
}

// The same for a call on an open key: ERROR_KEY_DELETED once the key is gone.
template <typename Work> LONG RegistryStore::withKey(Need need, RegKeyId key, Work work)
{
    return withStore(need, [&] {
        const LONG rc = keyExists(key);
        return rc == ERROR_SUCCESS ? work() : rc;
    });
}

// Runs work in a transaction (by default a write transaction; a deferred one for reads
// that must see one state of the file): committed when it succeeds, rolled back otherwise.
// A read call's statements are in a read transaction already, which serves.
template <typename Work> LONG RegistryStore::inTransaction(SqliteTransaction::Lock lock, Work work)
{
    // Within a read call's transaction (reads only) the work sees one state of the file
    // already.
    if (m_read && sqlite3_get_autocommit(m_db.get()) == 0)
        return work();
    SqliteTransaction transaction(m_db.get(), lock);
    LONG rc = errorFromSqlite(transaction.began());
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = work();
    if (rc == ERROR_SUCCESS)
        rc = errorFromSqlite(transaction.commit());
    return rc;
}

template <typename Work> LONG RegistryStore::inTransaction(Work work)
{
    return inTransaction(SqliteTransaction::Lock::Immediate, work);
}

// The index-th row of a query of the key's sub-keys or values (?1 the key, ?2 the
// index), handed to read; ERROR_NO_MORE_ITEMS past the last.
template <typename Read> LONG RegistryStore::readNth(RegKeyId key, DWORD index, const char* sql, Read read)
{
    return withKey(Need::Read, key, [&] {
        if (!m_hasSchema)
            return ERROR_NO_MORE_ITEMS;
        Statement query(m_db, sql);
        query.bind(1, key);
        query.bind(2, static_cast<int64_t>(index));
        const int step = query.step();
        if (step == SQLITE_DONE)
            return ERROR_NO_MORE_ITEMS;
        if (step != SQLITE_ROW)
            return errorFromSqlite(step);
        read(query);
        return ERROR_SUCCESS;
    });
}

} // namespace platform
