#include "platform/registry/RegistryStore.h"

#include "platform/files/MachineFolder.h"
#include "platform/files/OwnerFile.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryStoreSql.h"
#include "platform/text/Cp1252.h"

#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kStoreFileName = kRegistryStoreFileName;
// "VKRG": tells our store apart from any other SQLite file.
constexpr int kApplicationId = 0x564B5247;
constexpr int kSchemaVersion = 2;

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

// The current time as a file time.
uint64_t nowAsFileTime()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

// Upper case of one UTF-16 unit for the letters that have one in the Latin-1,
// Latin Extended-A, Greek and Cyrillic blocks; Windows compares registry names this way.
char16_t upperUnit(char16_t c)
{
    if (c >= u'a' && c <= u'z')
        return c - 0x20;
    if (c < 0xE0)
        return c;
    if (c <= 0xFE)
        return c == 0xF7 ? c : c - 0x20;
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Pairs: even upper/odd lower, except 0x139-0x148 and 0x179-0x17E (odd upper/even lower).
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        if (oddUpper)
            return (c % 2 == 0) ? c - 1 : c;
        return (c % 2 == 1) ? c - 1 : c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2)
        return c - 0x20;
    if (c >= 0x430 && c <= 0x44F)
        return c - 0x20;
    if (c >= 0x450 && c <= 0x45F)
        return c - 0x50;
    return c;
}

} // namespace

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
    if (m_pid != getpid())
        m_db.release(); // one inherited through fork() is left to its parent
    close();
}

std::string RegistryStore::currentPath()
{
    return machinePath(kStoreFileName);
}

void RegistryStore::close()
{
    m_read.reset();
    m_db.close();
    m_path.clear();
    m_hasSchema = false;
}

LONG RegistryStore::exec(const char* sql)
{
    return errorFromSqlite(m_db.exec(sql));
}

LONG RegistryStore::acquire(Need need)
{
    // A connection inherited through fork() belongs to the parent: leave it alone (kept
    // reachable, never used or closed here).
    if (m_db && m_pid != getpid()) {
        static std::vector<sqlite3*> inherited;
        inherited.push_back(m_db.release());
        m_path.clear();
    }
    const std::string path = currentPath();
    if (m_db && m_path != path)
        close();

    struct stat st = {};
    if (stat(path.c_str(), &st) != 0) {
        const int error = errno;
        close();
        if (error == EACCES)
            return ERROR_ACCESS_DENIED;
        if (error != ENOENT)
            return ERROR_PATH_NOT_FOUND;
        if (need == Need::Read)
            return ERROR_SUCCESS; // no store: an empty registry
        struct stat folder = {};
        if (stat(folderOf(path).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
            return ERROR_PATH_NOT_FOUND;
        if (!ownerMayWrite(folderOf(path)))
            return ERROR_ACCESS_DENIED;
        if (need == Need::Write)
            return ERROR_SUCCESS;
        // A program that needs an existing machine folder makes none.
        if (!machineFilesMayBeMade())
            return ERROR_PATH_NOT_FOUND;
        const LONG created = createFile(path);
        if (created != ERROR_SUCCESS)
            return created;
        if (stat(path.c_str(), &st) != 0)
            return ERROR_ACCESS_DENIED;
    }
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
    if (need != Need::Read && !writable)
        return ERROR_ACCESS_DENIED;

    if (m_db && (m_device != st.st_dev || m_inode != st.st_ino || (m_readOnly && need != Need::Read)))
        close();
    if (!m_db) {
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
    if (need == Need::WriteCreate && !m_hasSchema) {
        const LONG created = createSchema();
        if (created != ERROR_SUCCESS)
            return created;
    }
    if (m_hasSchema && m_version < kSchemaVersion && writable) {
        const LONG upgraded = upgradeSchema();
        if (upgraded != ERROR_SUCCESS) {
            close();
            return upgraded;
        }
    }
    if (need != Need::Read)
        keepOwnerOnly(path, st);
    // A read's statements share one read transaction (ended by withStore): one shared lock
    // of the file, not one per statement. One that cannot begin leaves them to run alone.
    if (need == Need::Read && m_db) {
        m_read.emplace(m_db.get(), SqliteTransaction::Lock::Deferred);
        if (m_read->began() != SQLITE_OK)
            m_read.reset();
    }
    return ERROR_SUCCESS;
}

LONG RegistryStore::createFile(const std::string& path)
{
    const int error = createOwnerOnlyFile(path);
    if (error == 0)
        return ERROR_SUCCESS;
    return error == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
}

LONG RegistryStore::openConnection(const std::string& path, bool writable)
{
    // Never SQLITE_OPEN_CREATE: a file that vanished in between is not made here.
    const int rc = m_db.open(path, {writable ? SqliteOpenMode::ReadWrite : SqliteOpenMode::ReadOnly,
                                    SqliteThreading::NoMutex, kSqliteBusyTimeoutMs});
    if (rc != SQLITE_OK)
        return errorFromSqlite(rc);
    m_path = path;
    m_pid = getpid();
    m_readOnly = !writable;
    m_hasSchema = false;
    return ERROR_SUCCESS;
}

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

LONG RegistryStore::createSchema()
{
    const LONG rc = inTransaction([&] {
        // Another process may have made the schema while we waited for the lock.
        LONG done = inspect();
        if (done == ERROR_SUCCESS && !m_hasSchema)
            done = exec(kSchema);
        if (done == ERROR_SUCCESS && m_version < kSchemaVersion)
            done = exec(kUpgradeToVersion2);
        return done;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    m_hasSchema = true;
    m_version = kSchemaVersion;
    return ERROR_SUCCESS;
}

LONG RegistryStore::upgradeSchema()
{
    const LONG rc = inTransaction([&] {
        LONG done = inspect(); // another process may have upgraded it while we waited
        if (done == ERROR_SUCCESS && m_version < kSchemaVersion)
            done = exec(kUpgradeToVersion2);
        return done;
    });
    if (rc != ERROR_SUCCESS)
        return rc;
    m_version = kSchemaVersion;
    return ERROR_SUCCESS;
}

LONG RegistryStore::keyExists(RegKeyId key)
{
    if (!m_hasSchema)
        return isHive(key) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    Statement query(m_db, "SELECT 1 FROM reg_key WHERE id = ?1");
    query.bind(1, key);
    const int rc = query.step();
    if (rc == SQLITE_ROW)
        return ERROR_SUCCESS;
    return rc == SQLITE_DONE ? ERROR_KEY_DELETED : errorFromSqlite(rc);
}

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

LONG RegistryStore::resolve(RegKeyId base, const std::vector<std::string>& path, RegKeyId* id)
{
    LONG rc = keyExists(base);
    if (rc != ERROR_SUCCESS)
        return rc;
    RegKeyId current = base;
    for (const std::string& level : path) {
        if (!m_hasSchema)
            return ERROR_FILE_NOT_FOUND;
        rc = findChild(current, foldRegistryName(level), &current);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    *id = current;
    return ERROR_SUCCESS;
}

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
        sql = "UPDATE reg_key SET security_serial = (SELECT serial FROM reg_serial) WHERE id = ?1";
        break;
    }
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
    if (rc != ERROR_FILE_NOT_FOUND)
        return rc;
    Statement insert(m_db, "INSERT INTO reg_key(parent, name, fold, written) VALUES (?1, ?2, ?3, ?4)");
    insert.bind(1, parent);
    insert.bind(2, name);
    insert.bind(3, fold);
    insert.bind(4, static_cast<int64_t>(nowAsFileTime()));
    rc = errorFromSqlite(insert.step());
    *child = sqlite3_last_insert_rowid(m_db.get());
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
    upsert.bind(1, key);
    upsert.bind(2, name);
    upsert.bind(3, foldRegistryName(name));
    upsert.bind(4, static_cast<int64_t>(value.type));
    if (value.type == REG_SZ) {
        upsert.bind(5, value.data);
    } else if (value.type == REG_DWORD) {
        uint32_t number = 0;
        for (size_t i = 0; i < 4 && i < value.data.size(); ++i)
            number |= static_cast<uint32_t>(static_cast<unsigned char>(value.data[i])) << (8 * i);
        upsert.bind(5, static_cast<int64_t>(number));
    } else {
        upsert.bindBlob(5, value.data);
    }
    return errorFromSqlite(upsert.step());
}

} // namespace platform
