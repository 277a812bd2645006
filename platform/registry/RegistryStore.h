#pragma once
// The registry store: the keys and values of the four hives in one SQLite file,
// registry.db in the machine folder, mode 0600. The Win32 registry functions
// (Registry.cpp) sit on top of it; besides them only the platform's own keys
// (TimeZoneKeys.cpp, through seedValues) use it directly.
//
// The process keeps one connection, reopened when the machine folder or the file
// changes; a read call runs its statements in one read transaction of its own, so it
// sees what other processes committed before it began. Every call checks the file first: a missing file is an empty
// registry (and is created, mode 0600, by the first write); a file that is not this store, or cannot be read, fails the
// call with ERROR_BADDB or ERROR_ACCESS_DENIED and is never written; a file the process may not write (no write
// permission, or the owner's write bit cleared) serves reads and refuses writes with ERROR_ACCESS_DENIED.
//
// Names are UTF-8 and match without case (foldRegistryName); a key or value keeps the
// spelling it was first written with. Sub-keys enumerate in order of creation.

#include "platform/db/sqlite/SqliteDatabase.h"
#include "platform/db/sqlite/SqliteTransaction.h"
#include "platform/kernel/WinTypes.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

struct SecurityParts;
using RegKeyId = int64_t;

// The ids of the hive keys, the same in every store.
constexpr RegKeyId kHiveClassesRoot = 1;
constexpr RegKeyId kHiveCurrentUser = 2;
constexpr RegKeyId kHiveLocalMachine = 3;
constexpr RegKeyId kHiveUsers = 4;

// A value as the store keeps it: REG_SZ data is UTF-8 text without a NUL, REG_DWORD
// data 4 bytes little-endian, REG_BINARY data the bytes as written.
struct RegValue
{
    DWORD type = 0;
    std::string data;
};

// A key with everything below it, as hive files carry it: the key's security
// descriptor (empty: none set), its values and its sub-keys, each in the order the
// store enumerates them. The name of the top key is not part of it.
struct RegTreeValue
{
    std::string name;
    RegValue value;
};

struct RegTree
{
    std::string name;
    std::string security;
    std::vector<RegTreeValue> values;
    std::vector<RegTree> children;
};

// What RegQueryInfoKey tells of a key: lengths in UTF-16 units without the NUL, the
// longest value in bytes as the wide functions give it.
struct RegKeyInfo
{
    DWORD subKeys = 0;
    DWORD maxSubKeyLength = 0;
    DWORD values = 0;
    DWORD maxValueNameLength = 0;
    DWORD maxValueLength = 0;
    DWORD securitySize = 0;
    uint64_t written = 0;
};

// Where the last change of each kind happened in a key (or below it): serial numbers
// the store hands out in increasing order, one per change, across processes.
struct RegChangeStamp
{
    int64_t names = 0;    // sub-keys added or deleted
    int64_t values = 0;   // values written or deleted
    int64_t security = 0; // security descriptor set
};

// How seedValues treats a value.
enum class SeedMode {
    IfMissing, // written only when the key has no value of that name
    Replace,   // written unless it holds exactly this already
    Remove,    // deleted when present
};

// A value the platform supplies itself, at path below the seeded hive.
struct SeedValue
{
    std::vector<std::string> path;
    std::string name;
    RegValue value;
    SeedMode mode = SeedMode::IfMissing;
};

// The longest key name a level may have, in UTF-16 units.
constexpr size_t kMaxKeyNameLength = 255;

// The name in the form used for matching without case: upper case for the Latin,
// Greek and Cyrillic letters, everything else unchanged.
std::string foldRegistryName(const std::string& utf8);

class RegistryStore
{
public:
    // The process's one store.
    static RegistryStore& instance();

    // The path of the store file for the current machine folder.
    static std::string currentPath();

    // Opens the key at path below base (path empty: base itself). forWrite asks that the
    // store accept writes. ERROR_FILE_NOT_FOUND when a level is missing,
    // ERROR_KEY_DELETED when base no longer exists.
    LONG openKey(RegKeyId base, const std::vector<std::string>& path, bool forWrite, RegKeyId* id);

    // Opens the key, creating it and its missing parents (one transaction). created
    // tells whether the last level was new.
    LONG createKey(RegKeyId base, const std::vector<std::string>& path, RegKeyId* id, bool* created);

    // Deletes the key at path below base with its values. ERROR_ACCESS_DENIED for a
    // hive or a key that still has sub-keys.
    LONG deleteKey(RegKeyId base, const std::vector<std::string>& path);

    // ERROR_FILE_NOT_FOUND when the key has no such value.
    LONG queryValue(RegKeyId key, const std::string& name, RegValue* value);
    LONG setValue(RegKeyId key, const std::string& name, const RegValue& value);
    LONG deleteValue(RegKeyId key, const std::string& name);

    // Writes the values below the hive in one transaction, creating missing keys, each as
    // its mode says; a key and its parents are touched only when something in them
    // changed. Creates the store like any write. On failure nothing is written.
    LONG seedValues(RegKeyId hive, const std::vector<SeedValue>& values);

    // The index-th sub-key in order of creation; ERROR_NO_MORE_ITEMS past the last.
    // written is the key's last write time as a file time.
    LONG subKey(RegKeyId key, DWORD index, std::string* name, uint64_t* written);

    // The index-th value in order of creation; ERROR_NO_MORE_ITEMS past the last.
    LONG value(RegKeyId key, DWORD index, std::string* name, RegValue* value);

    LONG keyInfo(RegKeyId key, RegKeyInfo* info);

    // The key's stored security descriptor (self-relative); empty when none was set.
    LONG security(RegKeyId key, std::string* descriptor);
    // Takes the parts the information names (SecurityDescriptor.h) into the key's
    // descriptor, in one transaction.
    LONG setSecurity(RegKeyId key, const SecurityParts& parts, DWORD information);

    // The latest changes in the key, or in it and every key below it. ERROR_KEY_DELETED
    // once the key is gone.
    LONG changeStamp(RegKeyId key, bool subtree, RegChangeStamp* stamp);

    // The key with everything below it.
    LONG exportTree(RegKeyId key, RegTree* tree);

    // Replaces the key's values, security and sub-keys by the tree's, in one
    // transaction; on failure nothing changed. ERROR_ACCESS_DENIED for a hive.
    LONG restoreTree(RegKeyId key, const RegTree& tree);

    // Creates the key `name` below hive holding the tree and remembers it as loaded from
    // file. ERROR_ALREADY_EXISTS when the key exists, ERROR_SHARING_VIOLATION when the
    // file is loaded already. Nothing changes on failure.
    LONG loadHive(RegKeyId hive, const std::string& name, const RegTree& tree, const std::string& file);

    // Writes the loaded key's tree back into its file and deletes the key, as one step:
    // when the file cannot be written the key stays loaded. ERROR_INVALID_PARAMETER for a
    // key that was not loaded.
    LONG unloadHive(RegKeyId hive, const std::string& name);

    // For a loaded key: saves its tree into oldFile (which must not exist), writes the
    // tree into the file it was loaded from, and has oldFile take that file's place,
    // so that the key, when unloaded, goes to oldFile and a later load of the file gives
    // the new tree. ERROR_INVALID_PARAMETER for a key that was not loaded.
    LONG replaceHive(RegKeyId key, const RegTree& tree, const std::string& oldFile);

private:
    enum class Need { Read, Write, WriteCreate };

    RegistryStore() = default;
    // Closes this process's connection, so that a server library that is unloaded
    // leaves none behind; one inherited through fork() is left to its parent.
    ~RegistryStore();
    LONG acquire(Need need);
    LONG openConnection(const std::string& path, bool writable);
    LONG inspect();
    LONG createSchema();
    LONG createFile(const std::string& path);
    void close();
    LONG keyExists(RegKeyId key);
    LONG findChild(RegKeyId parent, const std::string& fold, RegKeyId* child);
    LONG resolve(RegKeyId base, const std::vector<std::string>& path, RegKeyId* id);
    enum class Change { Names, Values, Security };
    LONG touch(RegKeyId key, Change change);
    LONG upgradeSchema();
    LONG readTree(RegKeyId key, RegTree* tree);
    LONG insertTree(RegKeyId key, const RegTree& tree);
    LONG removeBelow(RegKeyId key);
    LONG hiveFile(RegKeyId key, std::string* file);
    template <typename Work> LONG withStore(Need need, Work work);
    template <typename Work> LONG withKey(Need need, RegKeyId key, Work work);
    template <typename Read> LONG readNth(RegKeyId key, DWORD index, const char* sql, Read read);
    template <typename Work> LONG inTransaction(Work work);
    template <typename Work> LONG inTransaction(SqliteTransaction::Lock lock, Work work);
    LONG childOrNew(RegKeyId parent, const std::string& name, RegKeyId* child, bool* created);
    LONG upsertValue(RegKeyId key, const std::string& name, const RegValue& value);
    LONG seedOne(RegKeyId hive, const SeedValue& seed, std::map<std::string, RegKeyId>* resolved);
    LONG exec(const char* sql);

    std::mutex m_mutex;
    SqliteDatabase m_db; // none open: no store file (an empty registry)
    // The transaction a read call runs in: the file's shared lock is taken once for all
    // of the call's statements, and the call sees every change committed before it.
    std::optional<SqliteTransaction> m_read;
    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    pid_t m_pid = 0;
    bool m_readOnly = true;
    bool m_hasSchema = false;
    int m_version = 0;
};

} // namespace platform
