// The registry store's values: reading, writing and deleting one, enumerating a key's
// values in order, and the platform's own values seeded in one transaction.

#include "platform/registry/RegistryStore.h"
#include "platform/registry/RegistryStoreSql.h"

#include <map>

namespace platform {

LONG RegistryStore::queryValue(RegKeyId key, const std::string& name, RegValue* value)
{
    return withKey(Need::Read, key, [&] {
        if (!m_hasSchema)
            return ERROR_FILE_NOT_FOUND;
        // The folded name is compared, so "LASTRUN" finds a value first written as "LastRun".
        Statement query(m_db, "SELECT type, data FROM reg_value WHERE key = ?1 AND fold = ?2");
        query.bind(1, key);
        query.bind(2, foldRegistryName(name));
        const int step = query.step();
        if (step == SQLITE_DONE)
            return ERROR_FILE_NOT_FOUND;
        if (step != SQLITE_ROW)
            return errorFromSqlite(step);
        *value = columnValue(query, 0);
        return ERROR_SUCCESS;
    });
}

LONG RegistryStore::setValue(RegKeyId key, const std::string& name, const RegValue& value)
{
    // Need::WriteCreate lets a first write make the store. The key is checked inside the
    // transaction, so no value is written for a key deleted since its handle was opened.
    return withStore(Need::WriteCreate, [&] {
        return inTransaction([&] {
            LONG done = keyExists(key);
            if (done == ERROR_SUCCESS)
                done = upsertValue(key, name, value);
            // The stamp moves in the same transaction as the value, so a notification cannot see
            // one without the other.
            if (done == ERROR_SUCCESS)
                done = touch(key, Change::Values);
            return done;
        });
    });
}

LONG RegistryStore::deleteValue(RegKeyId key, const std::string& name)
{
    return withKey(Need::Write, key, [&] {
        if (!m_hasSchema)
            return ERROR_FILE_NOT_FOUND;
        return inTransaction([&] {
            Statement remove(m_db, "DELETE FROM reg_value WHERE key = ?1 AND fold = ?2");
            remove.bind(1, key);
            remove.bind(2, foldRegistryName(name));
            const LONG removed = errorFromSqlite(remove.step());
            if (removed != ERROR_SUCCESS)
                return removed;
            // A DELETE that matches nothing also ends with success, so the row count tells the
            // cases apart. It must be read before touch runs, because it speaks of the latest
            // change on the connection.
            if (sqlite3_changes(m_db.get()) == 0)
                return ERROR_FILE_NOT_FOUND;
            return touch(key, Change::Values);
        });
    });
}

LONG RegistryStore::seedOne(RegKeyId hive, const SeedValue& seed, std::map<std::string, RegKeyId>* resolved)
{
    // Seeded values share long key paths; each path is resolved once per transaction.
    RegKeyId key = hive;
    std::string walked;
    for (const std::string& level : seed.path) {
        walked += foldRegistryName(level) + '\\';
        const auto known = resolved->find(walked);
        if (known != resolved->end()) {
            key = known->second;
            continue;
        }
        bool created = false;
        // key goes in as the parent and comes out as the child. Missing levels are made whatever
        // the mode, Remove included.
        const LONG rc = childOrNew(key, level, &key, &created);
        if (rc != ERROR_SUCCESS)
            return rc;
        resolved->emplace(walked, key);
    }
    Statement query(m_db, "SELECT type, data FROM reg_value WHERE key = ?1 AND fold = ?2");
    query.bind(1, key);
    query.bind(2, foldRegistryName(seed.name));
    const int step = query.step();
    if (step != SQLITE_ROW && step != SQLITE_DONE)
        return errorFromSqlite(step);
    // The query stays on its row, since Replace still reads the type and data from it below.
    const bool present = step == SQLITE_ROW;
    LONG rc = ERROR_SUCCESS;
    switch (seed.mode) {
    case SeedMode::IfMissing:
        if (present)
            return ERROR_SUCCESS;
        break;
    case SeedMode::Replace:
        // Only text is seeded with Replace; a value that already holds it stays untouched.
        if (present && static_cast<DWORD>(query.integer(0)) == seed.value.type && query.bytes(1) == seed.value.data)
            return ERROR_SUCCESS;
        break;
    // This case ends in a return on each path and so does not reach the upsert. A value already
    // absent moves no stamp.
    case SeedMode::Remove:
        if (!present)
            return ERROR_SUCCESS;
        {
            Statement remove(m_db, "DELETE FROM reg_value WHERE key = ?1 AND fold = ?2");
            remove.bind(1, key);
            remove.bind(2, foldRegistryName(seed.name));
            rc = errorFromSqlite(remove.step());
        }
        return rc == ERROR_SUCCESS ? touch(key, Change::Values) : rc;
    }
    // Reached by IfMissing without a value and by Replace when the value is absent or differs, so
    // seeding the same values again wakes no notification.
    rc = upsertValue(key, seed.name, seed.value);
    return rc == ERROR_SUCCESS ? touch(key, Change::Values) : rc;
}

LONG RegistryStore::seedValues(RegKeyId hive, const std::vector<SeedValue>& values)
{
    return withStore(Need::WriteCreate, [&] {
        return inTransaction([&] {
            LONG done = keyExists(hive);
            // The map lives inside the transaction: ids of keys made here would mean nothing after
            // a rollback.
            std::map<std::string, RegKeyId> resolved;
            // The first failure stops the loop and rolls back the values seeded before it, so a
            // hive is seeded whole or not at all.
            for (size_t i = 0; done == ERROR_SUCCESS && i < values.size(); ++i)
                done = seedOne(hive, values[i], &resolved);
            return done;
        });
    });
}

LONG RegistryStore::value(RegKeyId key, DWORD index, std::string* name, RegValue* value)
{
    // A value written again keeps its row, so the order is that of first writing.
    return readNth(key, index, "SELECT name, type, data FROM reg_value WHERE key = ?1 ORDER BY rowid LIMIT 1 OFFSET ?2",
                   [&](Statement& row) {
                       *name = row.bytes(0);
                       *value = columnValue(row, 1);
                   });
}

} // namespace platform
