#include "platform/win/RegistryStore.h"

#include "platform/win/Cp1252.h"
#include "platform/win/MachineFolder.h"
#include "platform/win/OwnerFile.h"
#include "platform/win/Registry.h"

#include <sqlite3.h>

#include <cerrno>
#include <ctime>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kStoreFileName = "registry.db";
// "VKRG": tells our store apart from any other SQLite file.
constexpr int kApplicationId = 0x564B5247;
constexpr int kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 5000;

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

bool isHive(RegKeyId id)
{
    return id >= kHiveClassesRoot && id <= kHiveUsers;
}

LONG errorFromSqlite(int rc)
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

// The current time as a file time.
uint64_t nowAsFileTime()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100;
}

// A prepared statement that finalizes itself.
class Statement
{
public:
    Statement(sqlite3* db, const char* sql) { m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepared() const { return m_rc; }
    void bind(int index, int64_t value) { sqlite3_bind_int64(m_stmt, index, value); }
    void bind(int index, const std::string& text)
    {
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    void bindBlob(int index, const std::string& bytes)
    {
        sqlite3_bind_blob(m_stmt, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    int step() { return m_rc == SQLITE_OK ? sqlite3_step(m_stmt) : m_rc; }
    int64_t integer(int column) { return sqlite3_column_int64(m_stmt, column); }
    std::string bytes(int column)
    {
        const void* data = sqlite3_column_blob(m_stmt, column);
        const int size = sqlite3_column_bytes(m_stmt, column);
        return data == nullptr ? std::string() : std::string(static_cast<const char*>(data), static_cast<size_t>(size));
    }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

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
    if (m_db != nullptr && m_pid == getpid())
        sqlite3_close_v2(m_db);
}

std::string RegistryStore::currentPath()
{
    return machinePath(kStoreFileName);
}

void RegistryStore::close()
{
    if (m_db != nullptr)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_path.clear();
    m_hasSchema = false;
}

LONG RegistryStore::exec(const char* sql)
{
    return errorFromSqlite(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr));
}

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
    const std::string path = currentPath();
    if (m_db != nullptr && m_path != path)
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
    if (need == Need::WriteCreate && !m_hasSchema) {
        const LONG created = createSchema();
        if (created != ERROR_SUCCESS)
            return created;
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
    return error == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
}

LONG RegistryStore::openConnection(const std::string& path, bool writable)
{
    // Never SQLITE_OPEN_CREATE: a file that vanished in between is not made here.
    const int flags = (writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY) | SQLITE_OPEN_NOMUTEX;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        return errorFromSqlite(rc);
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    m_db = db;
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
    if (applicationId == kApplicationId && version == kSchemaVersion) {
        m_hasSchema = true;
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
    LONG rc = exec("BEGIN IMMEDIATE");
    if (rc != ERROR_SUCCESS)
        return rc;
    // Another process may have made the schema while we waited for the lock.
    rc = inspect();
    if (rc == ERROR_SUCCESS && !m_hasSchema)
        rc = exec(kSchema);
    if (rc == ERROR_SUCCESS)
        rc = exec("COMMIT");
    if (rc != ERROR_SUCCESS) {
        exec("ROLLBACK");
        return rc;
    }
    m_hasSchema = true;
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

LONG RegistryStore::touch(RegKeyId key)
{
    Statement update(m_db, "UPDATE reg_key SET written = ?2 WHERE id = ?1");
    update.bind(1, key);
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
    if (rc == ERROR_SUCCESS)
        rc = touch(parent);
    *child = sqlite3_last_insert_rowid(m_db);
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
    rc = exec("BEGIN IMMEDIATE");
    if (rc != ERROR_SUCCESS)
        return rc;
    bool madeLast = false;
    RegKeyId current = base;
    rc = keyExists(base);
    for (size_t i = 0; rc == ERROR_SUCCESS && i < path.size(); ++i)
        rc = childOrNew(current, path[i], &current, &madeLast);
    if (rc == ERROR_SUCCESS)
        rc = exec("COMMIT");
    if (rc != ERROR_SUCCESS) {
        exec("ROLLBACK");
        return rc;
    }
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
    rc = resolve(base, path, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (isHive(key))
        return ERROR_ACCESS_DENIED;
    rc = exec("BEGIN IMMEDIATE");
    if (rc != ERROR_SUCCESS)
        return rc;
    int64_t parent = 0;
    {
        Statement children(m_db, "SELECT count(*) FROM reg_key WHERE parent = ?1");
        children.bind(1, key);
        rc = errorFromSqlite(children.step());
        if (rc == ERROR_SUCCESS && children.integer(0) != 0)
            rc = ERROR_ACCESS_DENIED; // a key with sub-keys is not deleted
    }
    if (rc == ERROR_SUCCESS) {
        Statement query(m_db, "SELECT parent FROM reg_key WHERE id = ?1");
        query.bind(1, key);
        const int step = query.step();
        if (step == SQLITE_ROW)
            parent = query.integer(0);
        else
            rc = step == SQLITE_DONE ? ERROR_KEY_DELETED : errorFromSqlite(step);
    }
    if (rc == ERROR_SUCCESS) {
        Statement values(m_db, "DELETE FROM reg_value WHERE key = ?1");
        values.bind(1, key);
        rc = errorFromSqlite(values.step());
    }
    if (rc == ERROR_SUCCESS) {
        Statement remove(m_db, "DELETE FROM reg_key WHERE id = ?1");
        remove.bind(1, key);
        rc = errorFromSqlite(remove.step());
    }
    if (rc == ERROR_SUCCESS)
        rc = touch(parent);
    if (rc == ERROR_SUCCESS)
        rc = exec("COMMIT");
    if (rc != ERROR_SUCCESS)
        exec("ROLLBACK");
    return rc;
}

LONG RegistryStore::queryValue(RegKeyId key, const std::string& name, RegValue* value)
{
    std::lock_guard lock(m_mutex);
    LONG rc = acquire(Need::Read);
    if (rc == ERROR_SUCCESS)
        rc = keyExists(key);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!m_hasSchema)
        return ERROR_FILE_NOT_FOUND;
    Statement query(m_db, "SELECT type, data FROM reg_value WHERE key = ?1 AND fold = ?2");
    query.bind(1, key);
    query.bind(2, foldRegistryName(name));
    const int step = query.step();
    if (step == SQLITE_DONE)
        return ERROR_FILE_NOT_FOUND;
    if (step != SQLITE_ROW)
        return errorFromSqlite(step);
    value->type = static_cast<DWORD>(query.integer(0));
    if (value->type == REG_DWORD) {
        const auto number = static_cast<uint32_t>(query.integer(1));
        value->data.clear();
        for (int i = 0; i < 4; ++i)
            value->data += static_cast<char>((number >> (8 * i)) & 0xFF);
    } else {
        value->data = query.bytes(1);
    }
    return ERROR_SUCCESS;
}

LONG RegistryStore::setValue(RegKeyId key, const std::string& name, const RegValue& value)
{
    std::lock_guard lock(m_mutex);
    LONG rc = acquire(Need::WriteCreate);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = exec("BEGIN IMMEDIATE");
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = keyExists(key);
    if (rc == ERROR_SUCCESS)
        rc = upsertValue(key, name, value);
    if (rc == ERROR_SUCCESS)
        rc = touch(key);
    if (rc == ERROR_SUCCESS)
        rc = exec("COMMIT");
    if (rc != ERROR_SUCCESS)
        exec("ROLLBACK");
    return rc;
}

LONG RegistryStore::deleteValue(RegKeyId key, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    LONG rc = acquire(Need::Write);
    if (rc == ERROR_SUCCESS)
        rc = keyExists(key);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!m_hasSchema)
        return ERROR_FILE_NOT_FOUND;
    Statement remove(m_db, "DELETE FROM reg_value WHERE key = ?1 AND fold = ?2");
    remove.bind(1, key);
    remove.bind(2, foldRegistryName(name));
    rc = errorFromSqlite(remove.step());
    if (rc != ERROR_SUCCESS)
        return rc;
    if (sqlite3_changes(m_db) == 0)
        return ERROR_FILE_NOT_FOUND;
    return touch(key);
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
        return rc == ERROR_SUCCESS ? touch(key) : rc;
    }
    rc = upsertValue(key, seed.name, seed.value);
    return rc == ERROR_SUCCESS ? touch(key) : rc;
}

LONG RegistryStore::seedValues(RegKeyId hive, const std::vector<SeedValue>& values)
{
    std::lock_guard lock(m_mutex);
    LONG rc = acquire(Need::WriteCreate);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = exec("BEGIN IMMEDIATE");
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = keyExists(hive);
    std::map<std::string, RegKeyId> resolved;
    for (size_t i = 0; rc == ERROR_SUCCESS && i < values.size(); ++i)
        rc = seedOne(hive, values[i], &resolved);
    if (rc == ERROR_SUCCESS)
        rc = exec("COMMIT");
    if (rc != ERROR_SUCCESS)
        exec("ROLLBACK");
    return rc;
}

LONG RegistryStore::subKey(RegKeyId key, DWORD index, std::string* name, uint64_t* written)
{
    std::lock_guard lock(m_mutex);
    LONG rc = acquire(Need::Read);
    if (rc == ERROR_SUCCESS)
        rc = keyExists(key);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (!m_hasSchema)
        return ERROR_NO_MORE_ITEMS;
    Statement query(m_db, "SELECT name, written FROM reg_key WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2");
    query.bind(1, key);
    query.bind(2, static_cast<int64_t>(index));
    const int step = query.step();
    if (step == SQLITE_DONE)
        return ERROR_NO_MORE_ITEMS;
    if (step != SQLITE_ROW)
        return errorFromSqlite(step);
    *name = query.bytes(0);
    *written = static_cast<uint64_t>(query.integer(1));
    return ERROR_SUCCESS;
}

} // namespace platform
