// The registry store's keys: opening, creating and deleting them, their sub-keys in
// order, what RegQueryInfoKey tells of them, their security descriptors and the change
// stamps that notifications compare.

#include "platform/kernel/SecurityDescriptor.h"
#include "platform/registry/RegistryStore.h"
#include "platform/registry/RegistryStoreSql.h"
#include "platform/text/Cp1252.h"

#include <algorithm>

namespace platform {
namespace {

// The size of the value's data as the wide registry functions give it.
DWORD wideSize(const RegValue& value)
{
    // Text is kept as UTF-8 but measured in UTF-16 units with the closing NUL, so "abc" counts (3
    // + 1) * 2 = 8 bytes and empty text 2.
    if (value.type == REG_SZ)
        return static_cast<DWORD>((utf8ToUtf16(value.data).size() + 1) * sizeof(char16_t));
    // A REG_DWORD counts 4 here, because columnValue has already spread the stored number over
    // four bytes.
    return static_cast<DWORD>(value.data.size());
}

} // namespace

LONG RegistryStore::openKey(RegKeyId base, const std::vector<std::string>& path, bool forWrite, RegKeyId* id)
{
    // A caller who means to write asks for it here, so a store that refuses writes fails the open
    // and not some later change.
    return withStore(forWrite ? Need::Write : Need::Read, [&] { return resolve(base, path, id); });
}

LONG RegistryStore::createKey(RegKeyId base, const std::vector<std::string>& path, RegKeyId* id, bool* created)
{
    // The id and the created flag are handed out only after the commit, so a failed call leaves
    // the caller's variables as they were.
    return withStore(Need::WriteCreate, [&] {
        bool madeLast = false;
        RegKeyId current = base;
        // One transaction covers the whole path: if the third level fails, the two made above it
        // are rolled back too.
        const LONG rc = inTransaction([&] {
            // This check is the whole result for an empty path, and it keeps children from being
            // put under a base that was deleted meanwhile.
            LONG done = keyExists(base);
            // Each round goes one level down, current being both the parent and the result.
            // madeLast answers for the last level alone: with A present and B missing, A\B reports
            // a new key, and when the last level exists nothing above it was made either.
            for (size_t i = 0; done == ERROR_SUCCESS && i < path.size(); ++i)
                done = childOrNew(current, path[i], &current, &madeLast);
            return done;
        });
        if (rc != ERROR_SUCCESS)
            return rc;
        *id = current;
        *created = madeLast;
        return ERROR_SUCCESS;
    });
}

LONG RegistryStore::deleteKey(RegKeyId base, const std::vector<std::string>& path)
{
    return withStore(Need::Write, [&] {
        RegKeyId key = 0;
        const LONG rc = resolve(base, path, &key);
        if (rc != ERROR_SUCCESS)
            return rc;
        // Tested after resolve, because an empty path resolves to the base, which may be a hive.
        if (isHive(key))
            return ERROR_ACCESS_DENIED;
        // The sub-key count and the deletions share one write transaction, so no other process can
        // add a sub-key between them.
        return inTransaction([&] {
            LONG done = ERROR_SUCCESS;
            int64_t parent = 0;
            {
                Statement children(m_db, "SELECT count(*) FROM reg_key WHERE parent = ?1");
                children.bind(1, key);
                // count(*) gives a row even for no sub-keys, and errorFromSqlite takes a row as
                // success, so the number itself has to be tested next.
                done = errorFromSqlite(children.step());
                if (done == ERROR_SUCCESS && children.integer(0) != 0)
                    done = ERROR_ACCESS_DENIED; // a key with sub-keys is not deleted
            }
            if (done == ERROR_SUCCESS) {
                // The parent must be read before the row goes, since touch needs it at the end. No
                // row means that the key was deleted after resolve found it.
                Statement query(m_db, "SELECT parent FROM reg_key WHERE id = ?1");
                query.bind(1, key);
                const int step = query.step();
                if (step == SQLITE_ROW)
                    parent = query.integer(0);
                else
                    done = step == SQLITE_DONE ? ERROR_KEY_DELETED : errorFromSqlite(step);
            }
            if (done == ERROR_SUCCESS) {
                // The values must go with the key: SQLite can give a freed id to a later key,
                // which would then show them as its own.
                Statement values(m_db, "DELETE FROM reg_value WHERE key = ?1");
                values.bind(1, key);
                done = errorFromSqlite(values.step());
            }
            if (done == ERROR_SUCCESS) {
                Statement remove(m_db, "DELETE FROM reg_key WHERE id = ?1");
                remove.bind(1, key);
                done = errorFromSqlite(remove.step());
            }
            if (done == ERROR_SUCCESS) {
                // A key loaded from a hive file also has a row here. Left behind, it would make
                // loadHive refuse that file as still loaded. For other keys the statement deletes
                // nothing and still succeeds.
                Statement unload(m_db, "DELETE FROM reg_hive WHERE key = ?1");
                unload.bind(1, key);
                done = errorFromSqlite(unload.step());
            }
            // The parent is stamped because its list of names changed; the key's own row no longer
            // exists.
            if (done == ERROR_SUCCESS)
                done = touch(parent, Change::Names);
            return done;
        });
    });
}

LONG RegistryStore::subKey(RegKeyId key, DWORD index, std::string* name, uint64_t* written)
{
    // The index counts the rows present at this moment, from 0. After the sub-key at 0 is deleted,
    // the one that was at 1 is found at 0, so a caller deleting while enumerating must not
    // advance.
    return readNth(key, index, "SELECT name, written FROM reg_key WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
                   [&](Statement& row) {
                       *name = row.bytes(0);
                       *written = static_cast<uint64_t>(row.integer(1));
                   });
}

LONG RegistryStore::keyInfo(RegKeyId key, RegKeyInfo* info)
{
    return withKey(Need::Read, key, [&] {
        *info = RegKeyInfo();
        if (!m_hasSchema)
            return ERROR_SUCCESS;
        // One state of the file for all three reads.
        return inTransaction(SqliteTransaction::Lock::Deferred, [&] {
            // step carries the outcome through the three reads: each one runs only if the read
            // before it ended with SQLITE_DONE, and the first error is what gets returned.
            int step = SQLITE_ROW;
            Statement keys(m_db, "SELECT name FROM reg_key WHERE parent = ?1");
            keys.bind(1, key);
            while ((step = keys.step()) == SQLITE_ROW) {
                ++info->subKeys;
                // Name lengths are in UTF-16 units without the NUL: "Key0" counts 4, and an
                // accented letter counts 1 although it takes two bytes in UTF-8.
                info->maxSubKeyLength =
                    std::max(info->maxSubKeyLength, static_cast<DWORD>(utf8ToUtf16(keys.bytes(0)).size()));
            }
            Statement values(m_db, "SELECT name, type, data FROM reg_value WHERE key = ?1");
            values.bind(1, key);
            // SQLITE_DONE lets the loop start after a complete scan of the sub-keys, SQLITE_ROW
            // keeps it going, and an error from the first scan skips it.
            while (step == SQLITE_DONE || step == SQLITE_ROW) {
                if ((step = values.step()) != SQLITE_ROW)
                    break;
                ++info->values;
                info->maxValueNameLength =
                    std::max(info->maxValueNameLength, static_cast<DWORD>(utf8ToUtf16(values.bytes(0)).size()));
                info->maxValueLength = std::max(info->maxValueLength, wideSize(columnValue(values, 1)));
            }
            // The first layout has no security column, so a constant 0 takes its place and the
            // columns read below stay the same.
            Statement own(m_db, m_version >= 2 ? "SELECT written, length(security) FROM reg_key WHERE id = ?1"
                                               : "SELECT written, 0 FROM reg_key WHERE id = ?1");
            own.bind(1, key);
            if (step == SQLITE_DONE && (step = own.step()) == SQLITE_ROW) {
                info->written = static_cast<uint64_t>(own.integer(0));
                info->securitySize = static_cast<DWORD>(own.integer(1));
                step = SQLITE_DONE;
            }
            return errorFromSqlite(step);
        });
    });
}

LONG RegistryStore::security(RegKeyId key, std::string* descriptor)
{
    return withKey(Need::Read, key, [&] {
        descriptor->clear();
        // An empty descriptor with success means that none is stored, which holds for a store
        // without tables or of the first layout.
        if (!m_hasSchema || m_version < 2)
            return ERROR_SUCCESS;
        Statement query(m_db, "SELECT security FROM reg_key WHERE id = ?1");
        query.bind(1, key);
        const int step = query.step();
        if (step == SQLITE_ROW)
            *descriptor = query.bytes(0);
        return step == SQLITE_ROW ? ERROR_SUCCESS : (step == SQLITE_DONE ? ERROR_KEY_DELETED : errorFromSqlite(step));
    });
}

LONG RegistryStore::setSecurity(RegKeyId key, const SecurityParts& parts, DWORD information)
{
    return withStore(Need::WriteCreate, [&] {
        return inTransaction([&] {
            LONG done = keyExists(key);
            if (done != ERROR_SUCCESS)
                return done;
            std::string descriptor;
            {
                // The old descriptor is read in the transaction that writes the new one, so two
                // callers setting different parts cannot overwrite each other's work.
                Statement query(m_db, "SELECT security FROM reg_key WHERE id = ?1");
                query.bind(1, key);
                done = errorFromSqlite(query.step());
                descriptor = query.bytes(0);
            }
            SecurityParts merged;
            // Stored bytes that do not parse end the call with ERROR_BADDB and stay in place. An
            // empty descriptor skips the parsing and leaves merged without parts.
            if (done == ERROR_SUCCESS && !descriptor.empty())
                done = parseSecurityDescriptor(descriptor, &merged) == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_BADDB;
            if (done != ERROR_SUCCESS)
                return done;
            mergeSecurityParts(&merged, parts, information);
            // All four parts are composed, whatever information names, so that setting only the
            // DACL does not drop the stored owner.
            descriptor = composeSecurityDescriptor(merged, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                                               DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION);
            Statement update(m_db, "UPDATE reg_key SET security = ?2 WHERE id = ?1");
            update.bind(1, key);
            update.bindBlob(2, descriptor);
            done = errorFromSqlite(update.step());
            return done == ERROR_SUCCESS ? touch(key, Change::Security) : done;
        });
    });
}

LONG RegistryStore::changeStamp(RegKeyId key, bool subtree, RegChangeStamp* stamp)
{
    return withKey(Need::Read, key, [&] {
        *stamp = RegChangeStamp();
        // The serial columns came with the second layout; without them the stamp stays at its
        // initial state.
        if (!m_hasSchema || m_version < 2)
            return ERROR_SUCCESS;
        // For a subtree, the recursion collects the key and everything below it, and the highest
        // serial of each kind stands for them all: 4, 9 and 6 give 9. A change shows only if touch
        // gives the changed key a serial above that maximum.
        Statement query(m_db, subtree
                                  ? "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
                                    "SELECT k.id FROM reg_key k JOIN tree t ON k.parent = t.id) "
                                    "SELECT max(names_serial), max(values_serial), max(security_serial) "
                                    "FROM reg_key WHERE id IN tree"
                                  : "SELECT names_serial, values_serial, security_serial FROM reg_key WHERE id = ?1");
        query.bind(1, key);
        const int step = query.step();
        if (step == SQLITE_ROW) {
            stamp->names = query.integer(0);
            stamp->values = query.integer(1);
            stamp->security = query.integer(2);
        }
        // No row is not an error here: the stamp then stays at its initial state.
        return step == SQLITE_ROW || step == SQLITE_DONE ? ERROR_SUCCESS : errorFromSqlite(step);
    });
}

} // namespace platform
