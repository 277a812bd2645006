/*
 * Writes a tree of registry keys into an SQLite file and builds the tree again from such a file.
 * Writing fills a temporary file in one transaction, syncs it, gives it its final name and then
 * syncs the folder. Reading opens the file read-only, checks the header, then the keys, then the
 * values, and joins the flat list of keys into a tree last. Both directions depend on the same
 * numbering, in which a parent has a lower id than its children. The caller's tree is filled only
 * when the whole file has passed.
 */
#include "platform/registry/RegistryHive.h"

#include "platform/db/sqlite/SqliteStatement.h"
#include "platform/db/sqlite/SqliteTransaction.h"
#include "platform/files/OwnerFile.h"
#include "platform/fs/Env.h"
#include "platform/kernel/SecurityDescriptor.h"
#include "platform/registry/Registry.h"
#include "platform/text/Cp1252.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// "VKHV": tells a hive file apart from any other SQLite file.
constexpr int kHiveApplicationId = 0x564B4856;
// Must equal the user_version that kHiveSchema sets, or readContent refuses the files written
// here.
constexpr int kHiveVersion = 1;

// A new file is written whole before it is synced and renamed into place: no journal.
constexpr const char* kHivePragmas = "PRAGMA journal_mode = OFF";
// The application_id in this text is kHiveApplicationId in decimal (0x564B4856 = 1447774294), so
// the two must change together.
constexpr const char* kHiveSchema = R"sql(
CREATE TABLE hive_key(
    id INTEGER PRIMARY KEY,
    parent INTEGER NOT NULL,
    name TEXT NOT NULL,
    security BLOB);
CREATE TABLE hive_value(
    key INTEGER NOT NULL,
    position INTEGER NOT NULL,
    name TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY(key, position));
PRAGMA application_id = 1447774294;
PRAGMA user_version = 1;
)sql";

// ENOENT becomes a path error, not a file error: the callers create or move a file they name
// themselves, so what is missing is its folder.
LONG errorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

// Writes the key as `parent`'s child, then its values and sub-keys, numbering keys in
// pre-order from *next.
bool insertKey(SqliteStatement& keys, SqliteStatement& values, const RegTree& tree, int64_t parent, int64_t* next)
{
    // The id is taken before the children are visited, so a parent's id is lower than theirs. For
    // a top key with A (holding A1 and A2) and B: top 1, A 2, A1 3, A2 4, B 5.
    const int64_t id = (*next)++;
    // The recursion shares both statements, and SQLite refuses to bind to one that has been
    // stepped and not reset.
    keys.reset();
    keys.bind(1, id);
    keys.bind(2, parent);
    // The top key's own name is dropped, so the file can be loaded under another name; readContent
    // insists on the empty name there.
    keys.bind(3, parent == 0 ? std::string() : tree.name);
    // No descriptor is stored as NULL, which readContent turns back into an empty string.
    if (tree.security.empty())
        keys.bindNull(4);
    else
        keys.bindBlob(4, tree.security);
    if (keys.step() != SQLITE_DONE)
        return false;
    for (size_t i = 0; i < tree.values.size(); ++i) {
        values.reset();
        values.bind(1, id);
        values.bind(2, static_cast<int64_t>(i));
        values.bind(3, tree.values[i].name);
        values.bind(4, static_cast<int64_t>(tree.values[i].value.type));
        values.bindBlob(5, tree.values[i].value.data);
        if (values.step() != SQLITE_DONE)
            return false;
    }
    for (const RegTree& child : tree.children) {
        if (!insertKey(keys, values, child, id, next))
            return false;
    }
    return true;
}

LONG fillFile(const std::string& path, const RegTree& tree)
{
    SqliteDatabase db;
    // The path names the empty file made by writeHiveFile, which SQLite takes as a new database.
    if (db.open(path, {SqliteOpenMode::ReadWrite, SqliteThreading::Default, 0, false, kHivePragmas}) != SQLITE_OK)
        return ERROR_REGISTRY_IO_FAILED;
    SqliteTransaction transaction(db.get(), SqliteTransaction::Lock::Deferred);
    if (transaction.began() != SQLITE_OK || db.exec(kHiveSchema) != SQLITE_OK)
        return ERROR_REGISTRY_IO_FAILED;
    // Without a journal a failed insert cannot be rolled back; the caller removes the whole file
    // instead.
    bool written = false;
    {
        SqliteStatement keys(db, "INSERT INTO hive_key(id, parent, name, security) VALUES (?1, ?2, ?3, ?4)");
        SqliteStatement values(db,
                               "INSERT INTO hive_value(key, position, name, type, data) VALUES (?1, ?2, ?3, ?4, ?5)");
        int64_t next = 1;
        written = insertKey(keys, values, tree, 0, &next);
    }
    if (!written || transaction.commit() != SQLITE_OK)
        return ERROR_REGISTRY_IO_FAILED;
    return ERROR_SUCCESS;
}

// Puts the finished temporary file in place; without replace, never over an existing file.
LONG moveIntoPlace(const std::string& temporary, const std::string& path, bool replace)
{
    if (replace)
        return platform::fs::env().rename(temporary, path) == 0 ? ERROR_SUCCESS : errorFromErrno(errno);
    // A hard link fails when the name exists, so a file that appeared meanwhile stays.
    if (platform::fs::env().link(temporary, path) != 0)
        return errorFromErrno(errno);
    // The file now has two names; removing the temporary one leaves it under its final name.
    platform::fs::env().removeFile(temporary);
    return ERROR_SUCCESS;
}

bool validText(const std::string& utf8)
{
    // Malformed UTF-8 does not come back the same from the trip through UTF-16, so the comparison
    // refuses it.
    return utf8.find('\0') == std::string::npos && utf16ToUtf8(utf8ToUtf16(utf8)) == utf8;
}

bool validKeyName(const std::string& name)
{
    // A "\" would read as a level separator in a path. The length counts UTF-16 units, not bytes:
    // "é" is two bytes here but one unit.
    return !name.empty() && validText(name) && name.find('\\') == std::string::npos &&
           utf8ToUtf16(name).size() <= kMaxKeyNameLength;
}

bool validValue(const RegValue& value)
{
    switch (value.type) {
    case REG_SZ:
        return validText(value.data);
    case REG_DWORD:
        return value.data.size() == sizeof(DWORD);
    case REG_BINARY:
        return true;
    default:
        return false;
    }
}

// The file's keys and values, checked; ERROR_BADDB for anything a hive file may not hold.
LONG readContent(sqlite3* db, RegTree* tree)
{
    {
        SqliteStatement header(db, "SELECT (SELECT application_id FROM pragma_application_id), "
                                   "(SELECT user_version FROM pragma_user_version), "
                                   "(SELECT quick_check FROM pragma_quick_check)");
        // quick_check gives "ok" or a list of problems, of which the subquery takes the first row.
        // A file that is no database can fail as late as this step, because SQLite reads the
        // header at first use.
        if (header.step() != SQLITE_ROW || header.integer(0) != kHiveApplicationId ||
            header.integer(1) != kHiveVersion || header.bytes(2) != "ok")
            return ERROR_BADDB;
    }
    // Keys come in pre-order from 1, so every parent is read before its children; they
    // are read flat (index = id) and put together once all values are in.
    std::vector<RegTree> keys(1);
    // Slot 0 of the three lists belongs to no key; it is there so that ids from 1 can be used as
    // indexes.
    std::vector<int64_t> parents(1, 0);
    std::vector<std::set<std::string>> childNames(1);
    {
        SqliteStatement query(db, "SELECT id, parent, name, security FROM hive_key ORDER BY id");
        int rc = SQLITE_ROW;
        while ((rc = query.step()) == SQLITE_ROW) {
            const int64_t id = query.integer(0);
            const int64_t parent = query.integer(1);
            RegTree key;
            key.name = query.bytes(2);
            key.security = query.isNull(3) ? std::string() : query.bytes(3);
            SecurityParts parts;
            // Ids must run without a gap: with two keys read the list has three slots, so the next
            // id must be 3. The descriptor is parsed only as a check; its bytes are kept as
            // stored.
            if (id != static_cast<int64_t>(keys.size()) ||
                (!key.security.empty() && parseSecurityDescriptor(key.security, &parts) != ERROR_SUCCESS))
                return ERROR_BADDB;
            const bool top = id == 1 && parent == 0 && key.name.empty();
            // The order of these tests matters: parent < id proves that the parent's slot exists
            // before it is indexed. The folded name goes into the parent's set, so "a" beside "A"
            // is refused.
            const bool child = id > 1 && parent >= 1 && parent < id && validKeyName(key.name) &&
                               childNames[static_cast<size_t>(parent)].insert(foldRegistryName(key.name)).second;
            if (!top && !child)
                return ERROR_BADDB;
            keys.push_back(std::move(key));
            parents.push_back(parent);
            childNames.emplace_back();
        }
        // The loop also ends on a read error, hence the test for SQLITE_DONE. Fewer than two slots
        // means that there was no top key.
        if (rc != SQLITE_DONE || keys.size() < 2)
            return ERROR_BADDB;
    }
    std::vector<std::set<std::string>> valueNames(keys.size());
    // Only the order of the positions counts; their numbers are not kept.
    SqliteStatement values(db, "SELECT key, name, type, data FROM hive_value ORDER BY key, position");
    int rc = SQLITE_ROW;
    while ((rc = values.step()) == SQLITE_ROW) {
        const int64_t key = values.integer(0);
        RegTreeValue value;
        value.name = values.bytes(1);
        value.value.type = static_cast<DWORD>(values.integer(2));
        value.value.data = values.bytes(3);
        // The key's range is tested before it is used as an index. Unlike a key, a value may have
        // the empty name.
        if (key < 1 || key >= static_cast<int64_t>(keys.size()) || !validText(value.name) || !validValue(value.value) ||
            !valueNames[static_cast<size_t>(key)].insert(foldRegistryName(value.name)).second)
            return ERROR_BADDB;
        keys[static_cast<size_t>(key)].values.push_back(std::move(value));
    }
    if (rc != SQLITE_DONE)
        return ERROR_BADDB;
    // From the last key back: a key's children (all of higher ids) are in place, in
    // reverse order, when it is handed to its parent.
    for (size_t id = keys.size() - 1; id >= 1; --id) {
        // With the ids 1 to 5 of the example in insertKey, A gets A2 and then A1, and the top key
        // gets B and then A; each list is turned round before its key is moved on.
        std::reverse(keys[id].children.begin(), keys[id].children.end());
        // The top key has no parent to be moved into and is taken as the result below.
        if (id == 1)
            break;
        keys[static_cast<size_t>(parents[id])].children.push_back(std::move(keys[id]));
    }
    *tree = std::move(keys[1]);
    return ERROR_SUCCESS;
}

} // namespace

LONG writeHiveFile(const std::string& path, const RegTree& tree, bool replace)
{
    if (path.empty())
        return ERROR_INVALID_PARAMETER;
    struct stat st = {};
    // lstat also finds a symbolic link whose target is missing. This test only spares the work;
    // the link call in moveIntoPlace decides.
    if (!replace && lstat(path.c_str(), &st) == 0)
        return ERROR_ALREADY_EXISTS;
    // The temporary file lies in the same folder because rename and link cannot cross file
    // systems.
    std::string temporary = path + ".XXXXXX";
    const int fd = platform::fs::env().makeTemporaryFile(temporary, 0); // mode 0600
    if (fd < 0)
        return errorFromErrno(errno);
    close(fd);
    LONG rc = fillFile(temporary, tree);
    // Synced before it gets its final name, so that after a crash the name does not stand for
    // content that never reached the disk.
    if (rc == ERROR_SUCCESS && platform::fs::env().syncPath(temporary, false) != 0)
        rc = ERROR_REGISTRY_IO_FAILED;
    if (rc == ERROR_SUCCESS)
        rc = moveIntoPlace(temporary, path, replace);
    if (rc != ERROR_SUCCESS) {
        platform::fs::env().removeFile(temporary);
        return rc;
    }
    // Makes the new name itself durable. The result is not used, as the file is already in place.
    platform::fs::env().syncPath(folderOf(path), true);
    return ERROR_SUCCESS;
}

LONG readHiveFile(const std::string& path, RegTree* tree)
{
    if (path.empty())
        return ERROR_INVALID_PARAMETER;
    struct stat st = {};
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    // A folder or a device is refused before SQLite gets to open it.
    if (!S_ISREG(st.st_mode))
        return ERROR_BADDB;
    // Tested apart because a failed open is reported as ERROR_BADDB, which would hide a missing
    // permission.
    if (access(path.c_str(), R_OK) != 0)
        return ERROR_ACCESS_DENIED;
    SqliteDatabase db;
    // Read-only: nothing is ever written into a file being read.
    if (db.open(path, {SqliteOpenMode::ReadOnly}) != SQLITE_OK)
        return ERROR_BADDB;
    // Read into a local tree, so the caller's tree keeps its content when the file is refused.
    RegTree read;
    const LONG rc = readContent(db.get(), &read);
    if (rc == ERROR_SUCCESS)
        *tree = std::move(read);
    return rc;
}

} // namespace platform
