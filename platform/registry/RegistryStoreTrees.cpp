// The registry store's key trees: a key with everything below it read whole, put back
// in place of what a key holds, and the keys loaded from hive files (load, unload,
// replace), each in one transaction.

#include "platform/fs/Env.h"
#include "platform/registry/RegistryHive.h"
#include "platform/registry/RegistryStore.h"
#include "platform/registry/RegistryStoreSql.h"

#include <unistd.h>

namespace platform {

// Runs under the lock and transaction of its caller and calls itself for each sub-key. On an error
// the tree may be partly filled, so callers must use it only after success.
LONG RegistryStore::readTree(RegKeyId key, RegTree* tree)
{
    // Only the second layout has descriptors. The same query also finds out that the key is gone,
    // which the value and child queries would show merely as no rows.
    if (m_version >= 2) {
        Statement own(m_db, "SELECT security FROM reg_key WHERE id = ?1");
        own.bind(1, key);
        const int step = own.step();
        if (step != SQLITE_ROW)
            return step == SQLITE_DONE ? ERROR_KEY_DELETED : errorFromSqlite(step);
        tree->security = own.bytes(0);
    }
    // Row order is the order of first writing, so insertTree, which writes the values in vector
    // order, brings them back in the same order.
    Statement values(m_db, "SELECT name, type, data FROM reg_value WHERE key = ?1 ORDER BY rowid");
    values.bind(1, key);
    int step = SQLITE_ROW;
    while ((step = values.step()) == SQLITE_ROW)
        tree->values.push_back(RegTreeValue{values.bytes(0), columnValue(values, 1)});
    if (step != SQLITE_DONE)
        return errorFromSqlite(step);
    // The ids are gathered first and the statement closed before going down, so a deep tree does
    // not hold one open statement per level.
    std::vector<std::pair<RegKeyId, std::string>> children;
    {
        Statement keys(m_db, "SELECT id, name FROM reg_key WHERE parent = ?1 ORDER BY id");
        keys.bind(1, key);
        while ((step = keys.step()) == SQLITE_ROW)
            children.emplace_back(keys.integer(0), keys.bytes(1));
        if (step != SQLITE_DONE)
            return errorFromSqlite(step);
    }
    for (const auto& [id, name] : children) {
        RegTree child;
        child.name = name;
        const LONG rc = readTree(id, &child);
        if (rc != ERROR_SUCCESS)
            return rc;
        tree->children.push_back(std::move(child));
    }
    return ERROR_SUCCESS;
}

LONG RegistryStore::exportTree(RegKeyId key, RegTree* tree)
{
    return withKey(Need::Read, key, [&] {
        *tree = RegTree();
        // The key is known to exist at this point, so a store without tables gives an empty tree
        // and success.
        if (!m_hasSchema)
            return ERROR_SUCCESS;
        // The whole tree from one state of the file.
        return inTransaction(SqliteTransaction::Lock::Deferred, [&] { return readTree(key, tree); });
    });
}

// Deletes the key's values and every key below it, with their values. Runs inside the
// caller's transaction.
LONG RegistryStore::removeBelow(RegKeyId key)
{
    // The order matters: each statement finds the keys through reg_key, so those rows must go
    // last. The first starts at the key itself, to take its values too; the others start at its
    // children, so the key keeps its own row and its hive file entry.
    static const char* const kRemovals[] = {
        "WITH RECURSIVE below(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM reg_key k JOIN below b ON k.parent = b.id) "
        "DELETE FROM reg_value WHERE key IN below",
        "WITH RECURSIVE below(id) AS (SELECT id FROM reg_key WHERE parent = ?1 UNION ALL "
        "SELECT k.id FROM reg_key k JOIN below b ON k.parent = b.id) DELETE FROM reg_hive WHERE key IN below",
        "WITH RECURSIVE below(id) AS (SELECT id FROM reg_key WHERE parent = ?1 UNION ALL "
        "SELECT k.id FROM reg_key k JOIN below b ON k.parent = b.id) DELETE FROM reg_key WHERE id IN below",
    };
    for (const char* sql : kRemovals) {
        Statement remove(m_db, sql);
        remove.bind(1, key);
        const LONG rc = errorFromSqlite(remove.step());
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    return ERROR_SUCCESS;
}

// Gives the (emptied) key the tree's security, values and sub-keys. Runs inside the
// caller's transaction.
LONG RegistryStore::insertTree(RegKeyId key, const RegTree& tree)
{
    // A tree without a descriptor writes NULL, which also clears any descriptor the key had
    // before.
    Statement security(m_db, "UPDATE reg_key SET security = ?2 WHERE id = ?1");
    security.bind(1, key);
    if (tree.security.empty())
        security.bindNull(2);
    else
        security.bindBlob(2, tree.security);
    LONG rc = errorFromSqlite(security.step());
    for (size_t i = 0; rc == ERROR_SUCCESS && i < tree.values.size(); ++i)
        rc = upsertValue(key, tree.values[i].name, tree.values[i].value);
    // Going through childOrNew in vector order makes the new ids ascend in that order, which is
    // the order sub-keys are enumerated in.
    for (size_t i = 0; rc == ERROR_SUCCESS && i < tree.children.size(); ++i) {
        RegKeyId child = 0;
        bool created = false;
        rc = childOrNew(key, tree.children[i].name, &child, &created);
        if (rc == ERROR_SUCCESS)
            rc = insertTree(child, tree.children[i]);
    }
    return rc;
}

LONG RegistryStore::restoreTree(RegKeyId key, const RegTree& tree)
{
    // Hives are refused before the store is even opened, so nothing is created for such a call.
    if (isHive(key))
        return ERROR_ACCESS_DENIED;
    return withStore(Need::WriteCreate, [&] {
        return inTransaction([&] {
            // Removing and inserting share the transaction, so a tree that fails halfway leaves
            // the old content in place.
            LONG done = keyExists(key);
            if (done == ERROR_SUCCESS)
                done = removeBelow(key);
            if (done == ERROR_SUCCESS)
                done = insertTree(key, tree);
            // The old content may have differed in names, values and security alike, so all three
            // stamps move, whichever kind a notification watches.
            for (const Change change : {Change::Names, Change::Values, Change::Security}) {
                if (done == ERROR_SUCCESS)
                    done = touch(key, change);
            }
            return done;
        });
    });
}

LONG RegistryStore::hiveFile(RegKeyId key, std::string* file)
{
    // The table of hive files belongs to the second layout; without it no key can have been loaded
    // from a file.
    if (!m_hasSchema || m_version < 2)
        return ERROR_FILE_NOT_FOUND;
    Statement query(m_db, "SELECT file FROM reg_hive WHERE key = ?1");
    query.bind(1, key);
    const int step = query.step();
    if (step == SQLITE_ROW)
        *file = query.bytes(0);
    return step == SQLITE_ROW ? ERROR_SUCCESS : (step == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : errorFromSqlite(step));
}

LONG RegistryStore::loadHive(RegKeyId hive, const std::string& name, const RegTree& tree, const std::string& file)
{
    return withStore(Need::WriteCreate, [&] {
        return inTransaction([&] {
            LONG done = keyExists(hive);
            if (done != ERROR_SUCCESS)
                return done;
            RegKeyId key = 0;
            // Here ERROR_FILE_NOT_FOUND is the wanted answer. A key found under the name, in
            // whatever case, means ERROR_ALREADY_EXISTS, and another error passes through.
            done = findChild(hive, foldRegistryName(name), &key);
            if (done != ERROR_FILE_NOT_FOUND)
                return done == ERROR_SUCCESS ? ERROR_ALREADY_EXISTS : done;
            {
                // One file may back only one key, since unloading writes the key's tree to its
                // file and two keys would overwrite each other.
                Statement loaded(m_db, "SELECT 1 FROM reg_hive WHERE file = ?1");
                loaded.bind(1, file);
                const int step = loaded.step();
                if (step == SQLITE_ROW)
                    return ERROR_SHARING_VIOLATION;
                if (step != SQLITE_DONE)
                    return errorFromSqlite(step);
            }
            bool created = false;
            done = childOrNew(hive, name, &key, &created);
            if (done == ERROR_SUCCESS)
                done = insertTree(key, tree);
            if (done == ERROR_SUCCESS) {
                // This row is what makes the key a loaded one: unloadHive and replaceHive refuse a
                // key without it.
                Statement remember(m_db, "INSERT INTO reg_hive(key, file) VALUES (?1, ?2)");
                remember.bind(1, key);
                remember.bind(2, file);
                done = errorFromSqlite(remember.step());
            }
            return done;
        });
    });
}

LONG RegistryStore::unloadHive(RegKeyId hive, const std::string& name)
{
    return withKey(Need::Write, hive, [&] {
        if (!m_hasSchema)
            return ERROR_FILE_NOT_FOUND;
        // The file is written inside the transaction, so no change made meanwhile is lost.
        return inTransaction([&] {
            RegKeyId key = 0;
            LONG done = findChild(hive, foldRegistryName(name), &key);
            if (done != ERROR_SUCCESS)
                return done;
            std::string file;
            done = hiveFile(key, &file);
            // The key exists but was not loaded from a file, so it is an invalid argument and not
            // a missing key.
            if (done != ERROR_SUCCESS)
                return done == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_PARAMETER : done;
            RegTree tree;
            // The tree is read and written out before anything is deleted. If the file cannot be
            // written, the rollback leaves the key loaded as it was.
            done = readTree(key, &tree);
            if (done == ERROR_SUCCESS)
                done = writeHiveFile(file, tree, true);
            if (done == ERROR_SUCCESS)
                done = removeBelow(key);
            // removeBelow spares the key's own two rows, so they are deleted here.
            for (const char* sql : {"DELETE FROM reg_key WHERE id = ?1", "DELETE FROM reg_hive WHERE key = ?1"}) {
                if (done != ERROR_SUCCESS)
                    break;
                Statement remove(m_db, sql);
                remove.bind(1, key);
                done = errorFromSqlite(remove.step());
            }
            return done == ERROR_SUCCESS ? touch(hive, Change::Names) : done;
        });
    });
}

LONG RegistryStore::replaceHive(RegKeyId key, const RegTree& tree, const std::string& oldFile)
{
    return withKey(Need::Write, key, [&] {
        if (!m_hasSchema)
            return ERROR_INVALID_PARAMETER;
        return inTransaction([&] {
            std::string file;
            LONG done = hiveFile(key, &file);
            if (done != ERROR_SUCCESS)
                return done == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_PARAMETER : done;
            RegTree current;
            // What the key holds now is saved to oldFile first; if that fails, neither the hive's
            // file nor its row has been changed.
            done = readTree(key, &current);
            if (done == ERROR_SUCCESS)
                done = writeHiveFile(oldFile, current, false);
            if (done != ERROR_SUCCESS)
                return done;
            // The new tree goes only to the file. The rows in the store keep their content and
            // belong to oldFile from now on, so the new tree is seen once the file is loaded
            // again.
            done = writeHiveFile(file, tree, true);
            if (done == ERROR_SUCCESS) {
                Statement update(m_db, "UPDATE reg_hive SET file = ?2 WHERE key = ?1");
                update.bind(1, key);
                update.bind(2, oldFile);
                done = errorFromSqlite(update.step());
            }
            // When a later step fails, the hive's row still names the first file after the
            // rollback, so the copy saved under oldFile is taken away.
            if (done != ERROR_SUCCESS)
                platform::fs::env().removeFile(oldFile);
            return done;
        });
    });
}

} // namespace platform
