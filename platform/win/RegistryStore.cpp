/*
 * Keeps a registry of keys and typed values in one SQLite file that several processes may share.
 * An operation locks m_mutex, then calls acquire or acquireKey, which locates, checks and opens
 * the file and, where needed, creates or upgrades it. Success there does not mean that the tables
 * exist: a missing or zero-length store counts as an empty registry, so m_hasSchema has to be
 * tested before a query unless the store was acquired with WriteCreate. Changes run through
 * inTransaction, and touch stamps the changed key with a store-wide serial that changeStamp
 * reports. Whole subtrees travel as RegTree between the rows and hive files.
 */
#include "platform/win/RegistryStore.h"

#include "platform/fs/Env.h"
#include "platform/win/Cp1252.h"
#include "platform/win/MachineFolder.h"
#include "platform/win/OwnerFile.h"
#include "platform/win/Registry.h"
#include "platform/win/RegistryHive.h"
#include "platform/win/SecurityDescriptor.h"
#include "platform/win/SqliteStatement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kStoreFileName = kRegistryStoreFileName;
// "VKRG": tells our store apart from any other SQLite file.
constexpr int kApplicationId = 0x564B5247;
// The layout that this code writes. Raising it needs a further upgrade script, and createSchema
// and upgradeSchema must run it, since both set m_version to this number on success.
constexpr int kSchemaVersion = 2;
// How long SQLite retries on a lock held by another process before it gives up with SQLITE_BUSY,
// which errorFromSqlite turns into ERROR_ACCESS_DENIED.
constexpr int kBusyTimeoutMs = 5000;

// This script makes layout 1 only; createSchema runs the upgrade script right after it. The id is
// the rowid, so ordering keys by id gives the order of creation. reg_value has a rowid besides its
// primary key, and value enumeration orders by that. The four roots have parent 0, which is no
// key's id. The application_id is kApplicationId in decimal and the two must stay equal, or
// inspect would reject the store.
constexpr const char* kSchema = R"sql(
CREATE TABLE reg_key(
    id INTEGER PRIMARY KEY,
    parent INTEGER NOT NULL,
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    written INTEGER NOT NULL,
    UNIQUE(parent, fold));
CREATE INDEX reg_key_order ON reg_key(parent, id);
CREATE TABLE reg_value(
    key INTEGER NOT NULL,
    name TEXT NOT NULL,
    fold TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB,
    PRIMARY KEY(key, fold));
INSERT INTO reg_key(id, parent, name, fold, written) VALUES
    (1, 0, 'HKEY_CLASSES_ROOT', 'HKEY_CLASSES_ROOT', 0),
    (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER', 0),
    (3, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE', 0),
    (4, 0, 'HKEY_USERS', 'HKEY_USERS', 0);
PRAGMA application_id = 1447776839;
PRAGMA user_version = 1;
)sql";

// Layout 2 adds what change notifications, key security and loaded hive files need:
// per key the serial of its last change of each kind (from one counter of the whole
// store) and its security descriptor, and the keys loaded from hive files. A store of
// layout 1 is brought to it by the first process that may write the file.
constexpr const char* kUpgradeToVersion2 = R"sql(
ALTER TABLE reg_key ADD COLUMN names_serial INTEGER NOT NULL DEFAULT 0;
ALTER TABLE reg_key ADD COLUMN values_serial INTEGER NOT NULL DEFAULT 0;
ALTER TABLE reg_key ADD COLUMN security_serial INTEGER NOT NULL DEFAULT 0;
ALTER TABLE reg_key ADD COLUMN security BLOB;
CREATE TABLE reg_serial(id INTEGER PRIMARY KEY, serial INTEGER NOT NULL);
INSERT INTO reg_serial(id, serial) VALUES (1, 0);
CREATE TABLE reg_hive(key INTEGER PRIMARY KEY, file TEXT NOT NULL UNIQUE);
PRAGMA user_version = 2;
)sql";

// A range test, so the ids of the roots must stay consecutive. Roots exist even without a store,
// and they can be neither deleted nor restored over.
bool isHive(RegKeyId id)
{
    return id >= kHiveClassesRoot && id <= kHiveUsers;
}

// Maps a SQLite result to a registry error. SQLITE_ROW and SQLITE_DONE both become success, so a
// caller that must tell "found" from "not found" has to look at the raw step result first.
LONG errorFromSqlite(int rc)
{
    // The low byte of an extended result code is its primary code: SQLITE_IOERR_READ is 266, and
    // 266 & 0xFF is 10, SQLITE_IOERR, which falls to the default.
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
    // Lock conflicts arrive here only after the busy timeout has run out, or at once where SQLite
    // sees that waiting cannot help.
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ERROR_ACCESS_DENIED;
    case SQLITE_NOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

// The current time as a file time.
uint64_t nowAsFileTime()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // File times count 100 ns steps from 1601, and the added seconds span 1601 to 1970. The Unix
    // time 0 s therefore gives 116444736000000000.
    return (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

using Statement = SqliteStatement;

// Upper case of one UTF-16 unit for the letters that have one in the Latin-1,
// Latin Extended-A, Greek and Cyrillic blocks; Windows compares registry names this way.
char16_t upperUnit(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return c - 0x20;
    // Everything from 'z' + 1 up to 0xDF is left alone, including the sharp s at 0xDF, which has
    // no single-unit upper case here.
    if (c < 0xE0)
        return c;
    // 0xE9 becomes 0xC9. The division sign 0xF7 sits among the letters but is not one, so it
    // stays.
    if (c <= 0xFE)
        return c == 0xF7 ? c : c - 0x20;
    // The upper case of this letter lies outside Latin-1, so the fixed distance of 0x20 does not
    // apply.
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Pairs: even upper/odd lower, except 0x139-0x148 and 0x179-0x17E (odd upper/even lower).
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // These units have no partner next to them, so the parity rule below would turn them into
        // an unrelated letter. For example, 0x131 would become 0x130.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        // Here the lower case is the even one: 0x13A becomes 0x139, and 0x139 stays.
        if (oddUpper)
            return (c % 2 == 0) ? c - 1 : c;
        // In the other runs the lower case is the odd one: 0x101 becomes 0x100, and 0x100 stays.
        return (c % 2 == 1) ? c - 1 : c;
    }
    // 0x3C2 is the final sigma. It is left as it is, so it does not fold to the same letter as the
    // ordinary sigma 0x3C3, which becomes 0x3A3.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2)
        return c - 0x20;
    if (c >= 0x430 && c <= 0x44F)
        return c - 0x20;
    // This second Cyrillic run lies 0x50 above its capitals, not 0x20: 0x451 becomes 0x401.
    if (c >= 0x450 && c <= 0x45F)
        return c - 0x50;
    // Units outside the ranges above, surrogates among them, pass through, so a pair encoding one
    // character is not broken up.
    return c;
}

// The value whose type and data are in the statement's columns `type` and `type + 1`.
RegValue columnValue(Statement& query, int type)
{
    RegValue value;
    value.type = static_cast<DWORD>(query.integer(type));
    // A DWORD is stored as an SQL integer and handed out as four little-endian bytes: 10000 is
    // 0x2710 and gives 10 27 00 00. upsertValue does the reverse, so both must change together.
    if (value.type == REG_DWORD) {
        const auto number = static_cast<uint32_t>(query.integer(type + 1));
        for (int i = 0; i < 4; ++i)
            value.data += static_cast<char>((number >> (8 * i)) & 0xFF);
    } else {
        value.data = query.bytes(type + 1);
    }
    return value;
}

// The size of the value's data as the wide registry functions give it.
DWORD wideSize(const RegValue& value)
{
    // Text is held as UTF-8 without a terminator, but the wide functions count UTF-16 bytes with
    // one: "abc" gives (3 + 1) * 2 = 8. Other types count their stored bytes.
    if (value.type == REG_SZ)
        return static_cast<DWORD>((utf8ToUtf16(value.data).size() + 1) * sizeof(char16_t));
    return static_cast<DWORD>(value.data.size());
}

} // namespace

// Makes the key under which names are compared and stored in the fold columns. Stored folds are
// never recomputed, so a change to upperUnit would leave existing rows unreachable under their new
// fold.
std::string foldRegistryName(const std::string& utf8)
{
    std::u16string wide = utf8ToUtf16(utf8);
    for (char16_t& c : wide)
        c = upperUnit(c);
    return utf16ToUtf8(wide);
}

RegistryStore& RegistryStore::instance()
{
    static RegistryStore store;
    return store;
}

RegistryStore::~RegistryStore()
{
    // After fork() the child holds a copy of this object, but the connection belongs to the
    // parent. The pid test keeps the child from closing it.
    if (m_db != nullptr && m_pid == getpid())
        close();
}

std::string RegistryStore::currentPath()
{
    return machinePath(kStoreFileName);
}

// Forgets the connection and what was learned about its file. m_version, m_device and m_inode keep
// old values, so they mean something only while m_hasSchema or m_db says so.
void RegistryStore::close()
{
    if (m_db != nullptr)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_path.clear();
    m_hasSchema = false;
}

// Runs one or more statements whose rows nobody needs. It requires an open connection, so callers
// first make sure that acquire has left one.
LONG RegistryStore::exec(const char* sql)
{
    return errorFromSqlite(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr));
}

// Prepares the store for one operation; the caller holds m_mutex. Read accepts a missing store,
// Write requires that writing would be possible but creates nothing, and WriteCreate also makes
// the file and its tables. After success with Read or Write, m_db may still be null and
// m_hasSchema false. After success with WriteCreate, the tables exist in the current layout.
LONG RegistryStore::acquire(Need need)
{
    // A connection inherited through fork() belongs to the parent: leave it alone (kept
    // reachable, never used or closed here).
    if (m_db != nullptr && m_pid != getpid()) {
        static std::vector<sqlite3*> inherited;
        inherited.push_back(m_db);
        m_db = nullptr;
        m_path.clear();
    }
    // The path is worked out anew on each call because the environment can change, and a
    // connection to the former path is then dropped.
    const std::string path = currentPath();
    if (m_db != nullptr && m_path != path)
        close();

    struct stat st = {};
    if (stat(path.c_str(), &st) != 0) {
        const int error = errno;
        // A connection to a file that has since been deleted must go: writes through it would land
        // in an unlinked file that no other process sees. Closing may disturb errno, which is why
        // it was saved before.
        close();
        if (error == EACCES)
            return ERROR_ACCESS_DENIED;
        if (error != ENOENT)
            return ERROR_PATH_NOT_FOUND;
        if (need == Need::Read)
            return ERROR_SUCCESS; // no store: an empty registry
        // ENOENT can mean a missing file or a missing folder. Only the first is an empty registry
        // to a writer; the second is an error.
        struct stat folder = {};
        if (stat(folderOf(path).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
            return ERROR_PATH_NOT_FOUND;
        if (!ownerMayWrite(folderOf(path)))
            return ERROR_ACCESS_DENIED;
        // Nothing is created for Write. Operations such as deleting find no tables and report that
        // the key or value does not exist.
        if (need == Need::Write)
            return ERROR_SUCCESS;
        const LONG created = createFile(path);
        if (created != ERROR_SUCCESS)
            return created;
        // The checks below need the state of the file just made, including the inode that is
        // remembered with the connection.
        if (stat(path.c_str(), &st) != 0)
            return ERROR_ACCESS_DENIED;
    }
    // A folder, pipe or device at this path is refused before SQLite tries to open it.
    if (!S_ISREG(st.st_mode)) {
        close();
        return ERROR_BADDB;
    }
    if (!ownerMayRead(path, st)) {
        close();
        return ERROR_ACCESS_DENIED;
    }
    // SQLite writes its journal beside the file, so the folder must be writable too.
    const bool writable = ownerMayWrite(path) && ownerMayWrite(folderOf(path));
    // A store that cannot be written remains usable for Read, through a read-only connection.
    if (need != Need::Read && !writable)
        return ERROR_ACCESS_DENIED;

    // A different device or inode means that another file was moved to the same path, and the open
    // connection still points at the old one. A read-only connection is likewise useless for
    // writing. In both cases a new connection follows below.
    if (m_db != nullptr && (m_device != st.st_dev || m_inode != st.st_ino || (m_readOnly && need != Need::Read)))
        close();
    if (m_db == nullptr) {
        const LONG opened = openConnection(path, writable);
        if (opened != ERROR_SUCCESS)
            return opened;
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    // Checked on every call: the file may have been replaced in place since.
    const LONG inspected = inspect();
    if (inspected != ERROR_SUCCESS) {
        close();
        return inspected;
    }
    // A zero-length file passes inspect without tables. Only WriteCreate fills it; the other needs
    // go on treating it as empty.
    if (need == Need::WriteCreate && !m_hasSchema) {
        const LONG created = createSchema();
        if (created != ERROR_SUCCESS)
            return created;
    }
    // This applies to Read as well. A layout 1 store that may not be written stays at layout 1, so
    // readers must check m_version before they name a column or table of layout 2.
    if (m_hasSchema && m_version < kSchemaVersion && writable) {
        const LONG upgraded = upgradeSchema();
        if (upgraded != ERROR_SUCCESS) {
            close();
            return upgraded;
        }
    }
    if (need != Need::Read)
        keepOwnerOnly(path, st);
    return ERROR_SUCCESS;
}

LONG RegistryStore::createFile(const std::string& path)
{
    const int error = createOwnerOnlyFile(path);
    if (error == 0)
        return ERROR_SUCCESS;
    // ENOENT means that the folder disappeared after acquire had checked it; other failures are
    // reported as denied access.
    return error == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
}

LONG RegistryStore::openConnection(const std::string& path, bool writable)
{
    // Never SQLITE_OPEN_CREATE: a file that vanished in between is not made here.
    const int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually returns a handle even when opening fails, and it has to be closed;
        // closing a null handle does nothing.
        sqlite3_close_v2(db);
        return errorFromSqlite(rc);
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    m_db = db;
    m_path = path;
    // Remembered so that acquire and the destructor can recognise a connection inherited through
    // fork().
    m_pid = getpid();
    m_readOnly = !writable;
    // Opening reads little or nothing of the file, so whether it is a database at all, and which
    // layout it has, is settled by the inspect call that follows.
    m_hasSchema = false;
    return ERROR_SUCCESS;
}

// Sets m_hasSchema and m_version from the file. It changes nothing on disk and is called both
// outside and inside transactions.
LONG RegistryStore::inspect()
{
    // One statement, so that all three are read from the same state of the file while
    // another process may be creating the schema.
    Statement query(m_db, "SELECT (SELECT application_id FROM pragma_application_id), "
                          "(SELECT user_version FROM pragma_user_version), (SELECT count(*) FROM sqlite_master)");
    const int rc = query.step();
    if (rc != SQLITE_ROW)
        return errorFromSqlite(rc);
    const int64_t applicationId = query.integer(0);
    const int64_t version = query.integer(1);
    const int64_t objects = query.integer(2);
    m_hasSchema = false;
    m_version = 0;
    // A store with our id but a version above kSchemaVersion does not match here and ends as
    // ERROR_BADDB below, because its application id is not 0. A newer layout is thus refused, not
    // misread.
    if (applicationId == kApplicationId && version >= 1 && version <= kSchemaVersion) {
        m_hasSchema = true;
        m_version = static_cast<int>(version);
        return ERROR_SUCCESS;
    }
    // An empty database (a zero-length file) is an empty registry; anything else
    // belongs to someone else.
    if (applicationId != 0 || objects != 0)
        return ERROR_BADDB;
    return ERROR_SUCCESS;
}

// Runs work as a unit: any result other than ERROR_SUCCESS undoes everything it did, even a plain
// "not found". It must not be nested, since SQLite rejects a BEGIN inside a transaction; helpers
// that need one therefore rely on their caller's.
template <typename Work> LONG RegistryStore::inTransaction(Work work)
{
    // IMMEDIATE takes the write lock at the start. What work reads then stays true until it
    // writes, and waiting for other writers happens here, before anything has been done.
    LONG rc = exec("BEGIN IMMEDIATE");
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = work();
    if (rc == ERROR_SUCCESS)
        rc = exec("COMMIT");
    // This also covers a failed COMMIT, which can leave the transaction open and would make the
    // next BEGIN fail.
    if (rc != ERROR_SUCCESS)
        exec("ROLLBACK");
    return rc;
}

LONG RegistryStore::createSchema()
{
    const LONG rc = inTransaction([&] {
        // Another process may have made the schema while we waited for the lock.
        LONG done = inspect();
        if (done == ERROR_SUCCESS && !m_hasSchema)
            done = exec(kSchema);
        // For a new store inspect left m_version at 0, so both scripts run. If another process
        // made layout 1 meanwhile, only the upgrade runs; with layout 2 neither does.
        if (done == ERROR_SUCCESS && m_version < kSchemaVersion)
            done = exec(kUpgradeToVersion2);
        return done;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    // Set only after the commit, so a rolled-back schema is not taken for an existing one.
    m_hasSchema = true;
    m_version = kSchemaVersion;
    return ERROR_SUCCESS;
}

LONG RegistryStore::upgradeSchema()
{
    const LONG rc = inTransaction([&] {
        LONG done = inspect(); // another process may have upgraded it while we waited
        // Adding the columns a second time would fail, hence the repeated look at the version
        // under the lock.
        if (done == ERROR_SUCCESS && m_version < kSchemaVersion)
            done = exec(kUpgradeToVersion2);
        return done;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    m_version = kSchemaVersion;
    return ERROR_SUCCESS;
}

// Combines acquire with the check that the key is still there. Keys are held by id between calls,
// and another process may have deleted the row meanwhile.
LONG RegistryStore::acquireKey(Need need, RegKeyId key)
{
    const LONG rc = acquire(need);
    return rc == ERROR_SUCCESS ? keyExists(key) : rc;
}

// The index-th row of a query of the key's sub-keys or values (?1 the key, ?2 the
// index), handed to read; ERROR_NO_MORE_ITEMS past the last.
template <typename Read> LONG RegistryStore::readNth(RegKeyId key, DWORD index, const char* sql, Read read)
{
    std::lock_guard lock(m_mutex);
    const LONG rc = acquireKey(Need::Read, key);
    if (rc != ERROR_SUCCESS)
        return rc;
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
}

LONG RegistryStore::keyExists(RegKeyId key)
{
    // Without tables only the roots exist. Any other id must come from a store that has since
    // gone, so it counts as deleted.
    if (!m_hasSchema)
        return isHive(key) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    Statement query(m_db, "SELECT 1 FROM reg_key WHERE id = ?1");
    query.bind(1, key);
    const int rc = query.step();
    if (rc == SQLITE_ROW)
        return ERROR_SUCCESS;
    return rc == SQLITE_DONE ? ERROR_KEY_DELETED : errorFromSqlite(rc);
}

// Expects an already folded name. UNIQUE(parent, fold) allows one match at most, and *child is
// written only when there is one.
LONG RegistryStore::findChild(RegKeyId parent, const std::string& fold, RegKeyId* child)
{
    Statement query(m_db, "SELECT id FROM reg_key WHERE parent = ?1 AND fold = ?2");
    query.bind(1, parent);
    query.bind(2, fold);
    const int rc = query.step();
    if (rc == SQLITE_ROW) {
        *child = query.integer(0);
        return ERROR_SUCCESS;
    }
    return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : errorFromSqlite(rc);
}

// Walks down from base one level at a time, creating nothing. An empty path yields base itself,
// and *id is written only on success.
LONG RegistryStore::resolve(RegKeyId base, const std::vector<std::string>& path, RegKeyId* id)
{
    LONG rc = keyExists(base);
    if (rc != ERROR_SUCCESS)
        return rc;
    RegKeyId current = base;
    for (const std::string& level : path) {
        if (!m_hasSchema)
            return ERROR_FILE_NOT_FOUND;
        // The parent is passed by value, so current can be both input and output.
        rc = findChild(current, foldRegistryName(level), &current);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    *id = current;
    return ERROR_SUCCESS;
}

// Records a change of one kind on a key. It must run in the same transaction as the change itself,
// so that no watcher sees one without the other. Removed keys leave no stamp of their own, which
// is why callers touch the parent.
LONG RegistryStore::touch(RegKeyId key, Change change)
{
    // Every change takes the next serial of the store; a watcher compares serials.
    const char* sql = nullptr;
    switch (change) {
    case Change::Names:
        sql = "UPDATE reg_key SET written = ?2, names_serial = (SELECT serial FROM reg_serial) WHERE id = ?1";
        break;
    case Change::Values:
        sql = "UPDATE reg_key SET written = ?2, values_serial = (SELECT serial FROM reg_serial) WHERE id = ?1";
        break;
    case Change::Security:
        // A change of security leaves the last-written time alone, so this statement has no ?2 to
        // bind.
        sql = "UPDATE reg_key SET security_serial = (SELECT serial FROM reg_serial) WHERE id = ?1";
        break;
    }
    // The counter is raised before the key copies it. If it stood at 7, this change is stamped 8,
    // higher than any stamp given before.
    LONG rc = exec("UPDATE reg_serial SET serial = serial + 1");
    if (rc != ERROR_SUCCESS)
        return rc;
    Statement update(m_db, sql);
    update.bind(1, key);
    if (change != Change::Security)
        update.bind(2, static_cast<int64_t>(nowAsFileTime()));
    return errorFromSqlite(update.step());
}

// The child of that name, inserted (and the parent touched) when it is missing. Runs
// inside the caller's transaction.
LONG RegistryStore::childOrNew(RegKeyId parent, const std::string& name, RegKeyId* child, bool* created)
{
    const std::string fold = foldRegistryName(name);
    *created = false;
    LONG rc = findChild(parent, fold, child);
    // Returns for a child that was found and for real errors alike; only a definite "not found"
    // goes on to insert.
    if (rc != ERROR_FILE_NOT_FOUND)
        return rc;
    Statement insert(m_db, "INSERT INTO reg_key(parent, name, fold, written) VALUES (?1, ?2, ?3, ?4)");
    insert.bind(1, parent);
    insert.bind(2, name);
    insert.bind(3, fold);
    // Both output parameters are set below even if the insert fails, so callers must look at the
    // result before using them.
    insert.bind(4, static_cast<int64_t>(nowAsFileTime()));
    rc = errorFromSqlite(insert.step());
    *child = sqlite3_last_insert_rowid(m_db);
    if (rc == ERROR_SUCCESS)
        rc = touch(parent, Change::Names);
    *created = true;
    return rc;
}

// Writes (or replaces) the value of an existing key. Runs inside the caller's transaction.
LONG RegistryStore::upsertValue(RegKeyId key, const std::string& name, const RegValue& value)
{
    // A value written again keeps the spelling of its first name.
    Statement upsert(m_db, "INSERT INTO reg_value(key, name, fold, type, data) VALUES (?1, ?2, ?3, ?4, ?5) "
                           "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data");
    // Conflict handling updates the row in place. Replacing it would give it a new rowid and move
    // the value to the end of the enumeration.
    upsert.bind(1, key);
    upsert.bind(2, name);
    upsert.bind(3, foldRegistryName(name));
    upsert.bind(4, static_cast<int64_t>(value.type));
    if (value.type == REG_SZ) {
        upsert.bind(5, value.data);
    } else if (value.type == REG_DWORD) {
        // Reads up to four little-endian bytes. Missing ones count as zero and further ones are
        // ignored: the data 10 27 gives 0x2710, or 10000. The cast to unsigned char matters, since
        // a negative char such as 0xFF would otherwise set all higher bits too.
        uint32_t number = 0;
        for (size_t i = 0; i < 4 && i < value.data.size(); ++i)
            number |= static_cast<uint32_t>(static_cast<unsigned char>(value.data[i])) << (8 * i);
        upsert.bind(5, static_cast<int64_t>(number));
    } else {
        upsert.bindBlob(5, value.data);
    }
    return errorFromSqlite(upsert.step());
}

// With forWrite the call fails early if the store could not be written, but it never creates the
// file.
LONG RegistryStore::openKey(RegKeyId base, const std::vector<std::string>& path, bool forWrite, RegKeyId* id)
{
    std::lock_guard lock(m_mutex);
    const LONG rc = acquire(forWrite ? Need::Write : Need::Read);
    if (rc != ERROR_SUCCESS)
        return rc;
    return resolve(base, path, id);
}

LONG RegistryStore::createKey(RegKeyId base, const std::vector<std::string>& path, RegKeyId* id, bool* created)
{
    std::lock_guard lock(m_mutex);
    LONG rc = acquire(Need::WriteCreate);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Each childOrNew call overwrites this flag, so in the end it tells whether the last level was
    // new, whatever happened above it. An empty path leaves it false.
    bool madeLast = false;
    RegKeyId current = base;
    rc = inTransaction([&] {
        LONG done = keyExists(base);
        for (size_t i = 0; done == ERROR_SUCCESS && i < path.size(); ++i)
            done = childOrNew(current, path[i], &current, &madeLast);
        return done;
    });
    // The results are handed out only after the commit, so a caller never receives the id of a key
    // that was rolled back.
    if (rc != ERROR_SUCCESS)
        return rc;
    *id = current;
    *created = madeLast;
    return ERROR_SUCCESS;
}

LONG RegistryStore::deleteKey(RegKeyId base, const std::vector<std::string>& path)
{
    std::lock_guard lock(m_mutex);
    LONG rc = acquire(Need::Write);
    if (rc != ERROR_SUCCESS)
        return rc;
    RegKeyId key = 0;
    // When there is no store, this step ends the call: a path below a root is not found, and a
    // root itself is refused just after. The transaction therefore always has a connection and
    // tables.
    rc = resolve(base, path, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (isHive(key))
        return ERROR_ACCESS_DENIED;
    return inTransaction([&] {
        LONG done = ERROR_SUCCESS;
        int64_t parent = 0;
        {
            // Counted under the write lock, so no other process can add a sub-key between this
            // check and the deletion.
            Statement children(m_db, "SELECT count(*) FROM reg_key WHERE parent = ?1");
            children.bind(1, key);
            done = errorFromSqlite(children.step());
            if (done == ERROR_SUCCESS && children.integer(0) != 0)
                done = ERROR_ACCESS_DENIED; // a key with sub-keys is not deleted
        }
        if (done == ERROR_SUCCESS) {
            // The parent has to be read before the row goes, because it is stamped at the end. No
            // row means that another process deleted the key after resolve had found it.
            Statement query(m_db, "SELECT parent FROM reg_key WHERE id = ?1");
            query.bind(1, key);
            const int step = query.step();
            if (step == SQLITE_ROW)
                parent = query.integer(0);
            else
                done = step == SQLITE_DONE ? ERROR_KEY_DELETED : errorFromSqlite(step);
        }
        if (done == ERROR_SUCCESS) {
            // The tables declare no foreign keys, so the rows that belong to the key have to be
            // deleted one table at a time.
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
            // A key loaded from a hive file can be deleted this way too. Its link to the file goes
            // with it, and the file is not written, unlike in unloadHive.
            Statement unload(m_db, "DELETE FROM reg_hive WHERE key = ?1");
            unload.bind(1, key);
            done = errorFromSqlite(unload.step());
        }
        if (done == ERROR_SUCCESS)
            done = touch(parent, Change::Names);
        return done;
    });
}

LONG RegistryStore::queryValue(RegKeyId key, const std::string& name, RegValue* value)
{
    std::lock_guard lock(m_mutex);
    LONG rc = acquireKey(Need::Read, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!m_hasSchema)
        return ERROR_FILE_NOT_FOUND;
    Statement query(m_db, "SELECT type, data FROM reg_value WHERE key = ?1 AND fold = ?2");
    query.bind(1, key);
    // The lookup goes by the folded name, so spelling differences in case do not matter.
    query.bind(2, foldRegistryName(name));
    const int step = query.step();
    if (step == SQLITE_DONE)
        return ERROR_FILE_NOT_FOUND;
    if (step != SQLITE_ROW)
        return errorFromSqlite(step);
    *value = columnValue(query, 0);
    return ERROR_SUCCESS;
}

LONG RegistryStore::setValue(RegKeyId key, const std::string& name, const RegValue& value)
{
    std::lock_guard lock(m_mutex);
    // WriteCreate guarantees the tables, so m_hasSchema needs no test here. In a store made just
    // now only the roots exist, and other ids fail in keyExists.
    LONG rc = acquire(Need::WriteCreate);
    if (rc != ERROR_SUCCESS)
        return rc;
    return inTransaction([&] {
        LONG done = keyExists(key);
        if (done == ERROR_SUCCESS)
            done = upsertValue(key, name, value);
        if (done == ERROR_SUCCESS)
            done = touch(key, Change::Values);
        return done;
    });
}

LONG RegistryStore::deleteValue(RegKeyId key, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    LONG rc = acquireKey(Need::Write, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!m_hasSchema)
        return ERROR_FILE_NOT_FOUND;
    return inTransaction([&] {
        Statement remove(m_db, "DELETE FROM reg_value WHERE key = ?1 AND fold = ?2");
        remove.bind(1, key);
        remove.bind(2, foldRegistryName(name));
        const LONG removed = errorFromSqlite(remove.step());
        if (removed != ERROR_SUCCESS)
            return removed;
        // Has to be read before touch, whose own updates would replace the count. Returning an
        // error rolls back, and the key gets no new serial for a value that was not there.
        if (sqlite3_changes(m_db) == 0)
            return ERROR_FILE_NOT_FOUND;
        return touch(key, Change::Values);
    });
}

// Applies one seed inside the transaction of seedValues. It stamps the key only when the value
// really changes, so seeding the same values again wakes no watcher.
LONG RegistryStore::seedOne(RegKeyId hive, const SeedValue& seed, std::map<std::string, RegKeyId>* resolved)
{
    // Seeded values share long key paths; each path is resolved once per transaction.
    RegKeyId key = hive;
    std::string walked;
    for (const std::string& level : seed.path) {
        // The folded path so far is the cache key: "Software" and "SOFTWARE" share one entry. The
        // separator after every level keeps {"ab", "c"} apart from {"a", "bc"}.
        walked += foldRegistryName(level) + '\\';
        const auto known = resolved->find(walked);
        if (known != resolved->end()) {
            key = known->second;
            continue;
        }
        bool created = false;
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
    const bool present = step == SQLITE_ROW;
    LONG rc = ERROR_SUCCESS;
    switch (seed.mode) {
    // A value that exists is kept whatever its type or data, so a user's own setting survives.
    case SeedMode::IfMissing:
        if (present)
            return ERROR_SUCCESS;
        break;
    case SeedMode::Replace:
        // Only text is seeded with Replace; a value that already holds it stays untouched.
        if (present && static_cast<DWORD>(query.integer(0)) == seed.value.type && query.bytes(1) == seed.value.data)
            return ERROR_SUCCESS;
        break;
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
    rc = upsertValue(key, seed.name, seed.value);
    return rc == ERROR_SUCCESS ? touch(key, Change::Values) : rc;
}

// Seeds the whole list or nothing: the first failure stops the loop and undoes the earlier
// entries. The cache of resolved keys lives only as long as the transaction, since another process
// may delete keys afterwards.
LONG RegistryStore::seedValues(RegKeyId hive, const std::vector<SeedValue>& values)
{
    std::lock_guard lock(m_mutex);
    LONG rc = acquire(Need::WriteCreate);
    if (rc != ERROR_SUCCESS)
        return rc;
    return inTransaction([&] {
        LONG done = keyExists(hive);
        std::map<std::string, RegKeyId> resolved;
        for (size_t i = 0; done == ERROR_SUCCESS && i < values.size(); ++i)
            done = seedOne(hive, values[i], &resolved);
        return done;
    });
}

LONG RegistryStore::subKey(RegKeyId key, DWORD index, std::string* name, uint64_t* written)
{
    return readNth(key, index, "SELECT name, written FROM reg_key WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2",
                   [&](Statement& row) {
                       *name = row.bytes(0);
                       *written = static_cast<uint64_t>(row.integer(1));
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

LONG RegistryStore::keyInfo(RegKeyId key, RegKeyInfo* info)
{
    std::lock_guard lock(m_mutex);
    LONG rc = acquireKey(Need::Read, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    *info = RegKeyInfo();
    // A root in a store without tables has no contents, so the zeroed result is the right answer.
    if (!m_hasSchema)
        return ERROR_SUCCESS;
    // A plain BEGIN is enough for a steady view and takes no write lock, so it also works on a
    // read-only connection, where the IMMEDIATE of inTransaction would not.
    rc = exec("BEGIN"); // one state of the file for all three reads
    if (rc != ERROR_SUCCESS)
        return rc;
    // Carries the state across the three queries. SQLITE_DONE means that the previous query ended
    // well and the next may run; an error code skips the rest and is reported after the block.
    int step = SQLITE_ROW;
    {
        Statement keys(m_db, "SELECT name FROM reg_key WHERE parent = ?1");
        keys.bind(1, key);
        while ((step = keys.step()) == SQLITE_ROW) {
            ++info->subKeys;
            // Lengths are counted in UTF-16 units without a terminator, not in the UTF-8 bytes
            // that are stored.
            info->maxSubKeyLength =
                std::max(info->maxSubKeyLength, static_cast<DWORD>(utf8ToUtf16(keys.bytes(0)).size()));
        }
        Statement values(m_db, "SELECT name, type, data FROM reg_value WHERE key = ?1");
        values.bind(1, key);
        // Entered with SQLITE_DONE from the key query and continued by SQLITE_ROW. If the key
        // query failed, the loop does not run and the error is kept.
        while (step == SQLITE_DONE || step == SQLITE_ROW) {
            if ((step = values.step()) != SQLITE_ROW)
                break;
            ++info->values;
            info->maxValueNameLength =
                std::max(info->maxValueNameLength, static_cast<DWORD>(utf8ToUtf16(values.bytes(0)).size()));
            info->maxValueLength = std::max(info->maxValueLength, wideSize(columnValue(values, 1)));
        }
        // Layout 1 has no security column, and naming it would make the whole statement fail; the
        // constant 0 stands in for the size.
        Statement own(m_db, m_version >= 2 ? "SELECT written, length(security) FROM reg_key WHERE id = ?1"
                                           : "SELECT written, 0 FROM reg_key WHERE id = ?1");
        own.bind(1, key);
        if (step == SQLITE_DONE && (step = own.step()) == SQLITE_ROW) {
            info->written = static_cast<uint64_t>(own.integer(0));
            info->securitySize = static_cast<DWORD>(own.integer(1));
            // Back to SQLITE_DONE, the value that stands for success in this method.
            step = SQLITE_DONE;
        }
    }
    rc = errorFromSqlite(step);
    exec(rc == ERROR_SUCCESS ? "COMMIT" : "ROLLBACK");
    return rc;
}

LONG RegistryStore::security(RegKeyId key, std::string* descriptor)
{
    std::lock_guard lock(m_mutex);
    LONG rc = acquireKey(Need::Read, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    descriptor->clear();
    // No tables, or layout 1, means that no descriptor can be stored: the caller gets success with
    // an empty string.
    if (!m_hasSchema || m_version < 2)
        return ERROR_SUCCESS;
    Statement query(m_db, "SELECT security FROM reg_key WHERE id = ?1");
    query.bind(1, key);
    const int step = query.step();
    if (step == SQLITE_ROW)
        *descriptor = query.bytes(0);
    return step == SQLITE_ROW ? ERROR_SUCCESS : (step == SQLITE_DONE ? ERROR_KEY_DELETED : errorFromSqlite(step));
}

LONG RegistryStore::setSecurity(RegKeyId key, const SecurityParts& parts, DWORD information)
{
    std::lock_guard lock(m_mutex);
    const LONG rc = acquire(Need::WriteCreate);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Reading, merging and writing share one transaction, so two processes that set different
    // parts do not overwrite each other's result.
    return inTransaction([&] {
        LONG done = keyExists(key);
        if (done != ERROR_SUCCESS)
            return done;
        std::string descriptor;
        {
            Statement query(m_db, "SELECT security FROM reg_key WHERE id = ?1");
            query.bind(1, key);
            done = errorFromSqlite(query.step());
            descriptor = query.bytes(0);
        }
        SecurityParts merged;
        // A stored descriptor that cannot be parsed is reported as a damaged store, so the caller
        // does not mistake it for a fault in the parts it passed.
        if (done == ERROR_SUCCESS && !descriptor.empty())
            done = parseSecurityDescriptor(descriptor, &merged) == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_BADDB;
        if (done != ERROR_SUCCESS)
            return done;
        mergeSecurityParts(&merged, parts, information);
        // All four parts are requested here, whatever information says, because the column is
        // replaced as a whole and would otherwise lose those that were merged in from the old
        // descriptor.
        descriptor = composeSecurityDescriptor(merged, OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                                           DACL_SECURITY_INFORMATION | SACL_SECURITY_INFORMATION);
        Statement update(m_db, "UPDATE reg_key SET security = ?2 WHERE id = ?1");
        update.bind(1, key);
        update.bindBlob(2, descriptor);
        done = errorFromSqlite(update.step());
        return done == ERROR_SUCCESS ? touch(key, Change::Security) : done;
    });
}

LONG RegistryStore::changeStamp(RegKeyId key, bool subtree, RegChangeStamp* stamp)
{
    std::lock_guard lock(m_mutex);
    LONG rc = acquireKey(Need::Read, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    *stamp = RegChangeStamp();
    // Zero stamps stand for "no change recorded", which also covers a store still at layout 1.
    if (!m_hasSchema || m_version < 2)
        return ERROR_SUCCESS;
    // For a subtree the highest serial is enough, because every change anywhere takes a number
    // above all earlier ones. With a key at 5 and its child at 7, the next change to the child's
    // values gives 8, and the maximum rises. Deleting a key shows through the names serial of its
    // parent.
    Statement query(m_db, subtree ? "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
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
    return step == SQLITE_ROW || step == SQLITE_DONE ? ERROR_SUCCESS : errorFromSqlite(step);
}

// Fills the tree from the key downwards, calling itself once per child. The caller holds the lock
// and an open transaction, and has made sure that the tables exist. The name of the topmost tree
// is left as it was; only children receive theirs.
LONG RegistryStore::readTree(RegKeyId key, RegTree* tree)
{
    // The security of a layout 1 store is simply left empty.
    if (m_version >= 2) {
        Statement own(m_db, "SELECT security FROM reg_key WHERE id = ?1");
        own.bind(1, key);
        const int step = own.step();
        if (step != SQLITE_ROW)
            return step == SQLITE_DONE ? ERROR_KEY_DELETED : errorFromSqlite(step);
        tree->security = own.bytes(0);
    }
    Statement values(m_db, "SELECT name, type, data FROM reg_value WHERE key = ?1 ORDER BY rowid");
    values.bind(1, key);
    int step = SQLITE_ROW;
    while ((step = values.step()) == SQLITE_ROW)
        tree->values.push_back(RegTreeValue{values.bytes(0), columnValue(values, 1)});
    if (step != SQLITE_DONE)
        return errorFromSqlite(step);
    // The children are collected first so that their query is finished before the recursion, and
    // does not stay open at each level of a deep tree.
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
    std::lock_guard lock(m_mutex);
    LONG rc = acquireKey(Need::Read, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    *tree = RegTree();
    // Only a root can get here without tables, and it exports as an empty tree.
    if (!m_hasSchema)
        return ERROR_SUCCESS;
    rc = exec("BEGIN"); // the whole tree from one state of the file
    if (rc == ERROR_SUCCESS)
        rc = readTree(key, tree);
    exec(rc == ERROR_SUCCESS ? "COMMIT" : "ROLLBACK");
    return rc;
}

// Deletes the key's values and every key below it, with their values. Runs inside the
// caller's transaction.
LONG RegistryStore::removeBelow(RegKeyId key)
{
    static const char* const kRemovals[] = {
        "WITH RECURSIVE below(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM reg_key k JOIN below b ON k.parent = b.id) "
        "DELETE FROM reg_value WHERE key IN below",
        "WITH RECURSIVE below(id) AS (SELECT id FROM reg_key WHERE parent = ?1 UNION ALL "
        "SELECT k.id FROM reg_key k JOIN below b ON k.parent = b.id) DELETE FROM reg_hive WHERE key IN below",
        "WITH RECURSIVE below(id) AS (SELECT id FROM reg_key WHERE parent = ?1 UNION ALL "
        "SELECT k.id FROM reg_key k JOIN below b ON k.parent = b.id) DELETE FROM reg_key WHERE id IN below",
    };
    // The order matters: the queries find the subtree through the parent links in reg_key, so
    // those rows go last. The first query starts at the key itself, the other two at its children.
    // With key 10, child 11 and grandchild 12, the values of all three go, but only the rows of 11
    // and 12 do; key 10 and its own hive link remain.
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
    // The security column exists only from layout 2 on; restoreTree and loadHive ensure that by
    // acquiring with WriteCreate.
    Statement security(m_db, "UPDATE reg_key SET security = ?2 WHERE id = ?1");
    security.bind(1, key);
    if (tree.security.empty())
        security.bindNull(2);
    else
        security.bindBlob(2, tree.security);
    LONG rc = errorFromSqlite(security.step());
    // Names that fold alike meet in one row: for values the last one in the tree wins, and
    // children are merged into one key.
    for (size_t i = 0; rc == ERROR_SUCCESS && i < tree.values.size(); ++i)
        rc = upsertValue(key, tree.values[i].name, tree.values[i].value);
    for (size_t i = 0; rc == ERROR_SUCCESS && i < tree.children.size(); ++i) {
        RegKeyId child = 0;
        bool created = false;
        rc = childOrNew(key, tree.children[i].name, &child, &created);
        if (rc == ERROR_SUCCESS)
            rc = insertTree(child, tree.children[i]);
    }
    return rc;
}

// Replaces everything below a key and keeps its own row, so ids held for the key stay valid while
// those of its former sub-keys do not. If any step fails, the old contents come back with the
// rollback.
LONG RegistryStore::restoreTree(RegKeyId key, const RegTree& tree)
{
    std::lock_guard lock(m_mutex);
    if (isHive(key))
        return ERROR_ACCESS_DENIED;
    const LONG rc = acquire(Need::WriteCreate);
    if (rc != ERROR_SUCCESS)
        return rc;
    return inTransaction([&] {
        LONG done = keyExists(key);
        if (done == ERROR_SUCCESS)
            done = removeBelow(key);
        if (done == ERROR_SUCCESS)
            done = insertTree(key, tree);
        // Values, sub-keys and security may all differ now, so watchers of any kind are notified.
        for (const Change change : {Change::Names, Change::Values, Change::Security}) {
            if (done == ERROR_SUCCESS)
                done = touch(key, change);
        }
        return done;
    });
}

// Looks up the file a key was loaded from; ERROR_FILE_NOT_FOUND means that the key is not a loaded
// one. It takes no lock and expects the caller to have acquired the store.
LONG RegistryStore::hiveFile(RegKeyId key, std::string* file)
{
    if (!m_hasSchema || m_version < 2)
        return ERROR_FILE_NOT_FOUND;
    Statement query(m_db, "SELECT file FROM reg_hive WHERE key = ?1");
    query.bind(1, key);
    const int step = query.step();
    if (step == SQLITE_ROW)
        *file = query.bytes(0);
    return step == SQLITE_ROW ? ERROR_SUCCESS : (step == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : errorFromSqlite(step));
}

// Copies an already read tree into a new key directly below hive and remembers its file. From then
// on the rows are what counts; the file is written again by unloadHive.
LONG RegistryStore::loadHive(RegKeyId hive, const std::string& name, const RegTree& tree, const std::string& file)
{
    std::lock_guard lock(m_mutex);
    const LONG rc = acquire(Need::WriteCreate);
    if (rc != ERROR_SUCCESS)
        return rc;
    return inTransaction([&] {
        LONG done = keyExists(hive);
        if (done != ERROR_SUCCESS)
            return done;
        RegKeyId key = 0;
        done = findChild(hive, foldRegistryName(name), &key);
        // Here "not found" is the good case. An existing key of that name is never merged with the
        // loaded tree.
        if (done != ERROR_FILE_NOT_FOUND)
            return done == ERROR_SUCCESS ? ERROR_ALREADY_EXISTS : done;
        {
            Statement loaded(m_db, "SELECT 1 FROM reg_hive WHERE file = ?1");
            loaded.bind(1, file);
            const int step = loaded.step();
            // One file may back one key only, since two keys would overwrite each other's contents
            // on unloading. The UNIQUE column enforces the same, but this check gives a distinct
            // error.
            if (step == SQLITE_ROW)
                return ERROR_SHARING_VIOLATION;
            if (step != SQLITE_DONE)
                return errorFromSqlite(step);
        }
        bool created = false;
        // This also stamps the names serial of hive, so no separate touch is needed for the new
        // key.
        done = childOrNew(hive, name, &key, &created);
        if (done == ERROR_SUCCESS)
            done = insertTree(key, tree);
        if (done == ERROR_SUCCESS) {
            Statement remember(m_db, "INSERT INTO reg_hive(key, file) VALUES (?1, ?2)");
            remember.bind(1, key);
            remember.bind(2, file);
            done = errorFromSqlite(remember.step());
        }
        return done;
    });
}

// Writes a loaded key back to its file and removes it from the store. Here hive is the parent and
// name the loaded key directly below it.
LONG RegistryStore::unloadHive(RegKeyId hive, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    LONG rc = acquireKey(Need::Write, hive);
    if (rc != ERROR_SUCCESS)
        return rc;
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
        // The key exists but did not come from a file, so it is an unsuitable argument, not a
        // missing key.
        if (done != ERROR_SUCCESS)
            return done == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_PARAMETER : done;
        RegTree tree;
        done = readTree(key, &tree);
        // The file has to be written before any row is deleted: if writing fails, the rollback
        // leaves the key loaded with all its data.
        if (done == ERROR_SUCCESS)
            done = writeHiveFile(file, tree, true);
        if (done == ERROR_SUCCESS)
            done = removeBelow(key);
        // removeBelow spares the key's own row and its hive link, so both are deleted here.
        for (const char* sql : {"DELETE FROM reg_key WHERE id = ?1", "DELETE FROM reg_hive WHERE key = ?1"}) {
            if (done != ERROR_SUCCESS)
                break;
            Statement remove(m_db, sql);
            remove.bind(1, key);
            done = errorFromSqlite(remove.step());
        }
        return done == ERROR_SUCCESS ? touch(hive, Change::Names) : done;
    });
}

// Saves the key's present contents to oldFile, writes the new tree to the file the key was loaded
// from, and links the key to oldFile. The rows themselves do not change, so the key still shows
// its present contents, nothing is stamped, and a later unload writes to oldFile instead of over
// the new tree.
LONG RegistryStore::replaceHive(RegKeyId key, const RegTree& tree, const std::string& oldFile)
{
    std::lock_guard lock(m_mutex);
    LONG rc = acquireKey(Need::Write, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!m_hasSchema)
        return ERROR_INVALID_PARAMETER;
    return inTransaction([&] {
        std::string file;
        LONG done = hiveFile(key, &file);
        if (done != ERROR_SUCCESS)
            return done == ERROR_FILE_NOT_FOUND ? ERROR_INVALID_PARAMETER : done;
        RegTree current;
        done = readTree(key, &current);
        // The present contents are saved first. If that fails, the call ends with the key's own
        // file still untouched and without removing oldFile.
        if (done == ERROR_SUCCESS)
            done = writeHiveFile(oldFile, current, false);
        if (done != ERROR_SUCCESS)
            return done;
        done = writeHiveFile(file, tree, true);
        if (done == ERROR_SUCCESS) {
            Statement update(m_db, "UPDATE reg_hive SET file = ?2 WHERE key = ?1");
            update.bind(1, key);
            update.bind(2, oldFile);
            done = errorFromSqlite(update.step());
        }
        // From here on oldFile was written by this call. After a failure the link to it is rolled
        // back, so the copy is removed as well.
        if (done != ERROR_SUCCESS)
            platform::fs::env().removeFile(oldFile);
        return done;
    });
}

} // namespace platform
