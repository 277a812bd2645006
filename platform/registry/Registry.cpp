/*
 * Implements the Windows registry functions on top of RegistryStore. The A and W entry points turn
 * their names into UTF-8 and share one set of helpers, which resolve the handle, check its rights
 * where the operation asks for them, split the path into levels and then call the store. Opened
 * keys live in one process-wide handle table that records key, granted rights and machine folder,
 * while the predefined hives are recognised by value and need no entry. Errors are returned as
 * Win32 codes, and a handle from opening or creating a key stays in the table until RegCloseKey
 * removes it.
 */
#include "platform/registry/Registry.h"

#include "platform/kernel/SecurityDescriptor.h"
#include "platform/registry/NetApi.h"
#include "platform/registry/RegistryHandles.h"
#include "platform/registry/RegistryStore.h"
#include "platform/registry/TimeZoneKeys.h"
#include "platform/text/Cp1252.h"

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

// Rights that change the registry; a store that cannot be written refuses them.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x0020 /* create link */ |
                                0x00010000 /* delete */ | 0x00040000 /* write DAC */ | 0x00080000 /* write owner */;

// Chooses how text data passes between caller and store: code page 1252 or UTF-16. Names are
// already UTF-8 by the time this matters, and REG_DWORD and REG_BINARY data ignore it.
enum class Encoding { Ansi, Wide };

// Maps handle values to open keys. Handles are numbers and not pointers, so a stale or made-up one
// is simply not found instead of being dereferenced.
class HandleTable
{
public:
    HKEY add(const KeyHandle& key)
    {
        std::lock_guard lock(m_mutex);
        // The counter only goes up, so a closed handle's value is not given to a later key. The
        // first handle is 0x1004.
        m_next += 4;
        m_handles.emplace(m_next, key);
        return reinterpret_cast<HKEY>(m_next);
    }

    // Copies the entry out under the lock, so the caller's KeyHandle stays usable even if another
    // thread closes the handle meanwhile.
    bool find(HKEY handle, KeyHandle* key)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_handles.find(reinterpret_cast<uintptr_t>(handle));
        if (it == m_handles.end())
            return false;
        *key = it->second;
        return true;
    }

    // False when the handle was not in the table, which is how RegCloseKey notices a second close.
    bool remove(HKEY handle)
    {
        std::lock_guard lock(m_mutex);
        return m_handles.erase(reinterpret_cast<uintptr_t>(handle)) == 1;
    }

private:
    // Guards both the map and the counter.
    std::mutex m_mutex;
    std::unordered_map<uintptr_t, KeyHandle> m_handles;
    uintptr_t m_next = 0x1000;
};

// A function-local static is built on first use, so registry calls made during static
// initialisation find it ready.
HandleTable& handles()
{
    static HandleTable table;
    return table;
}

} // namespace

bool isPredefined(HKEY handle, RegKeyId* hive)
{
    const auto value = reinterpret_cast<uintptr_t>(handle);
    // The four predefined handles are consecutive, and the hive ids must follow in the same order:
    // 0x80000002 becomes kHiveClassesRoot + 2.
    if (value < 0x80000000u || value > 0x80000003u)
        return false;
    *hive = kHiveClassesRoot + static_cast<RegKeyId>(value - 0x80000000u);
    return true;
}

// Turns a handle into its key without looking at rights. A predefined hive gets KEY_ALL_ACCESS and
// an empty store, which marks it as valid in whichever machine folder is current. On failure *key
// may already have been overwritten.
LONG resolveHandle(HKEY handle, KeyHandle* key)
{
    RegKeyId hive = 0;
    if (isPredefined(handle, &hive)) {
        *key = KeyHandle{hive, KEY_ALL_ACCESS, {}};
        return ERROR_SUCCESS;
    }
    if (handle == nullptr || !handles().find(handle, key))
        return ERROR_INVALID_HANDLE;
    // A key opened in another machine folder means nothing in this one.
    if (!key->store.empty() && key->store != RegistryStore::currentPath())
        return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}

LONG resolveHandle(HKEY handle, REGSAM needed, KeyHandle* key)
{
    const LONG rc = resolveHandle(handle, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    // All the needed rights must be present; having some of them is not enough.
    return (key->access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// Records the rights as requested. An opening with an empty path can lead to a hive itself, and
// such a handle gets an empty store so that, like the predefined ones, it outlives a change of
// machine folder.
HKEY addHandle(RegKeyId id, REGSAM access)
{
    const bool hive = id >= kHiveClassesRoot && id <= kHiveUsers;
    return handles().add(KeyHandle{id, access, hive ? std::string() : RegistryStore::currentPath()});
}

// Splits at backslashes. "A\B" and "A\B\" both give A and B, since the loop ends once start
// reaches the end of the path; "\A" and "A\\B" contain an empty level and are refused. On failure
// the levels found so far remain in the vector.
LONG splitPath(const std::string& path, std::vector<std::string>* levels)
{
    levels->clear();
    // No levels means the base key itself.
    if (path.empty())
        return ERROR_SUCCESS;
    size_t start = 0;
    while (start < path.size()) {
        const size_t end = path.find('\\', start);
        const std::string level = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (level.empty())
            return ERROR_BAD_PATHNAME;
        levels->push_back(level);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return ERROR_SUCCESS;
}

// Null gives an empty string, which stands for the base key when used as a path and for the
// unnamed value when used as a value name.
std::string fromWide(const WCHAR* text)
{
    if (text == nullptr)
        return {};
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    return utf16ToUtf8(std::u16string(text, length));
}

// Finds a sub-key without adding a handle. Only the id in *key moves on to the sub-key; the access
// and store fields remain those of the base handle, so a caller that checks rights checks the
// base's.
LONG resolveSubKey(HKEY base, const WCHAR* subKey, KeyHandle* key)
{
    LONG rc = resolveHandle(base, key);
    std::vector<std::string> levels;
    if (rc == ERROR_SUCCESS)
        rc = splitPath(fromWide(subKey), &levels);
    // Leaves with either the error or, for an empty path, the base key already resolved.
    if (rc != ERROR_SUCCESS || levels.empty())
        return rc;
    return RegistryStore::instance().openKey(key->id, levels, false, &key->id);
}

namespace {

std::string fromAnsi(const char* text)
{
    return text == nullptr ? std::string() : cp1252ToUtf8(text);
}

// Each success adds a new table entry, even for a key that is already open, so each result needs
// its own RegCloseKey. The base handle only has to be valid; its rights are not checked here, and
// the new handle carries those asked for in access.
LONG openKey(HKEY base, const std::string& subKey, REGSAM access, HKEY* result)
{
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyHandle key;
    LONG rc = resolveHandle(base, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> levels;
    rc = splitPath(subKey, &levels);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Must come before the lookup, which could otherwise miss these keys. It applies only to paths
    // that start at the hive, as levels are then complete from the top.
    if (key.id == kHiveLocalMachine)
        ensureTimeZoneKeys(levels);
    RegKeyId id = 0;
    // The flag tells the store whether any changing right is wanted, so a plain KEY_READ opening
    // does not ask for a writable store.
    rc = RegistryStore::instance().openKey(key.id, levels, (access & kWriteRights) != 0, &id);
    if (rc != ERROR_SUCCESS)
        return rc;
    *result = addHandle(id, access);
    return ERROR_SUCCESS;
}

// Tries to open first and creates only when the key is missing, so calling it for an existing key
// returns a handle to that key and reports REG_OPENED_EXISTING_KEY.
LONG createKey(HKEY base, const std::string& subKey, REGSAM access, HKEY* result, DWORD* disposition)
{
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    KeyHandle key;
    LONG rc = resolveHandle(base, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> levels;
    rc = splitPath(subKey, &levels);
    if (rc != ERROR_SUCCESS)
        return rc;
    for (const std::string& level : levels) {
        // Measured in UTF-16 units, as the limit counts characters and not UTF-8 bytes: an "é" is
        // two bytes here but counts once.
        if (utf8ToUtf16(level).size() > kMaxKeyNameLength)
            return ERROR_INVALID_PARAMETER;
    }
    if (key.id == kHiveLocalMachine)
        ensureTimeZoneKeys(levels);
    RegistryStore& store = RegistryStore::instance();
    RegKeyId id = 0;
    bool created = false;
    rc = store.openKey(key.id, levels, (access & kWriteRights) != 0, &id);
    if (rc == ERROR_FILE_NOT_FOUND) {
        // The right to create is asked of the base handle, and only now: an existing key is opened
        // without it.
        if ((key.access & KEY_CREATE_SUB_KEY) == 0)
            return ERROR_ACCESS_DENIED;
        rc = store.createKey(key.id, levels, &id, &created);
    }
    if (rc != ERROR_SUCCESS)
        return rc;
    *result = addHandle(id, access);
    if (disposition != nullptr)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// The value's data as the A or W functions give it.
std::string valueBytes(const RegValue& value, Encoding encoding)
{
    // The store holds text as UTF-8 without a terminator, so one is added here. "CORP" becomes 5
    // bytes for the A functions and 10 for the W functions; other types are passed on byte for
    // byte.
    if (value.type == REG_SZ && encoding == Encoding::Ansi)
        return utf8ToCp1252(value.data) + '\0';
    if (value.type == REG_SZ) {
        const std::u16string wide = utf8ToUtf16(value.data) + u'\0';
        return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(char16_t));
    }
    return value.data;
}

// Copies data into the caller's buffer of *size bytes; with data null only the size is
// told. ERROR_MORE_DATA, with the size needed, when the buffer is too small.
LONG copyData(const std::string& bytes, BYTE* data, DWORD* size)
{
    const auto needed = static_cast<DWORD>(bytes.size());
    // *size is read here, so callers make sure it is not null. With 10 bytes needed and *size 8,
    // nothing is copied, *size becomes 10 and the caller can retry.
    if (data != nullptr && *size < needed) {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    // The value's bytes; a text's hold its terminator (valueBytes).
    if (data != nullptr)
        std::memcpy(data, bytes.data(), bytes.size()); // NOLINT(bugprone-not-null-terminated-result): see above
    *size = needed;
    return ERROR_SUCCESS;
}

// Serves three kinds of call: with neither data nor size it tests existence or asks the type, with
// size alone it asks the length, and with both it fetches the data.
LONG queryValue(HKEY handle, const std::string& name, Encoding encoding, DWORD* type, BYTE* data, DWORD* size)
{
    if (data != nullptr && size == nullptr)
        return ERROR_INVALID_PARAMETER;
    KeyHandle key;
    LONG rc = resolveHandle(handle, KEY_QUERY_VALUE, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    RegValue value;
    rc = RegistryStore::instance().queryValue(key.id, name, &value);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Set before the copy, so the type is known even when the buffer turns out too small.
    if (type != nullptr)
        *type = value.type;
    if (size == nullptr)
        return ERROR_SUCCESS;
    return copyData(valueBytes(value, encoding), data, size);
}

// Converts the caller's bytes to the stored form, the reverse of valueBytes. The type decides
// which sizes are accepted, and nothing reaches the store until the data has passed.
LONG setValue(HKEY handle, const std::string& name, Encoding encoding, DWORD type, const BYTE* data, DWORD size)
{
    if (data == nullptr && size != 0)
        return ERROR_INVALID_PARAMETER;
    KeyHandle key;
    LONG rc = resolveHandle(handle, KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    RegValue value;
    value.type = type;
    const char* bytes = reinterpret_cast<const char*>(data);
    switch (type) {
    case REG_SZ:
        // Text ends at its first NUL, whether or not the size counted it.
        if (encoding == Encoding::Ansi) {
            const std::string ansi(bytes, size);
            value.data = cp1252ToUtf8(ansi.substr(0, ansi.find('\0')));
        } else {
            // The size is in bytes, and an odd last byte is dropped: 5 bytes give 2 characters.
            // Copying with memcpy avoids relying on the alignment of the caller's buffer.
            std::u16string wide(size / sizeof(char16_t), u'\0');
            if (!wide.empty())
                std::memcpy(wide.data(), bytes, wide.size() * sizeof(char16_t));
            value.data = utf16ToUtf8(wide.substr(0, wide.find(u'\0')));
        }
        break;
    case REG_DWORD:
        // Exactly four bytes; a shorter or longer number is refused, not padded or cut.
        if (size != sizeof(DWORD))
            return ERROR_INVALID_PARAMETER;
        value.data.assign(bytes, size);
        break;
    case REG_BINARY:
        // An empty binary value is allowed, and data may be null then, so it is not touched.
        if (size != 0)
            value.data.assign(bytes, size);
        break;
    // Types other than these three are refused, so valueBytes meets no further text type written
    // through here.
    default:
        return ERROR_INVALID_PARAMETER;
    }
    return RegistryStore::instance().setValue(key.id, name, value);
}

LONG enumKey(HKEY handle, DWORD index, std::string* name, FILETIME* written)
{
    KeyHandle key;
    LONG rc = resolveHandle(handle, KEY_ENUMERATE_SUB_KEYS, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    uint64_t time = 0;
    rc = RegistryStore::instance().subKey(key.id, index, name, &time);
    if (rc == ERROR_SUCCESS && written != nullptr) {
        // A FILETIME holds the 64-bit time in two halves: 0x0000000200000001 gives low 1 and high
        // 2.
        written->dwLowDateTime = static_cast<DWORD>(time & 0xFFFFFFFFu);
        written->dwHighDateTime = static_cast<DWORD>(time >> 32);
    }
    return rc;
}

// Copies a sub-key name into the caller's buffer of *count characters (NUL included).
template <typename Char, typename Text> LONG copyName(const Text& text, Char* buffer, DWORD* count)
{
    // The buffer must hold the NUL as well, but the count returned leaves it out: "CORP" needs
    // *count of at least 5 and gives back 4. Unlike copyData, a buffer that is too small leaves
    // *count unchanged, so the caller is not told the length needed.
    if (text.size() + 1 > *count)
        return ERROR_MORE_DATA;
    std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
    buffer[text.size()] = 0;
    *count = static_cast<DWORD>(text.size());
    return ERROR_SUCCESS;
}

// Keys have no class here, so the answer is an empty string of length 0. The old *count is tested
// before it is reset, as it tells whether there is room for the NUL.
template <typename Char> void clearClass(Char* cls, DWORD* count)
{
    if (cls != nullptr && count != nullptr && *count > 0)
        cls[0] = 0;
    if (count != nullptr)
        *count = 0;
}

// Only the validity of the base handle is checked, not its rights; the outcome is then the
// store's.
LONG deleteKey(HKEY base, const std::string& subKey)
{
    KeyHandle key;
    LONG rc = resolveHandle(base, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::vector<std::string> levels;
    rc = splitPath(subKey, &levels);
    if (rc != ERROR_SUCCESS)
        return rc;
    return RegistryStore::instance().deleteKey(key.id, levels);
}

LONG deleteValue(HKEY handle, const std::string& name)
{
    KeyHandle key;
    // Removing a value counts as changing the key's values, so it needs the same right as
    // setValue.
    LONG rc = resolveHandle(handle, KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    return RegistryStore::instance().deleteValue(key.id, name);
}

} // namespace
} // namespace platform

using platform::Encoding;

// The unnamed options parameter is ignored, here and in the W form.
LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD, REGSAM samDesired, HKEY* phkResult)
{
    return platform::openKey(hKey, platform::fromAnsi(lpSubKey), samDesired, phkResult);
}

LONG RegCreateKeyExA(HKEY hKey, const char* lpSubKey, DWORD, const char*, DWORD, REGSAM samDesired, void*,
                     HKEY* phkResult, DWORD* lpdwDisposition)
{
    return platform::createKey(hKey, platform::fromAnsi(lpSubKey), samDesired, phkResult, lpdwDisposition);
}

LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD*, DWORD* lpType, BYTE* lpData, DWORD* lpcbData)
{
    return platform::queryValue(hKey, platform::fromAnsi(lpValueName), Encoding::Ansi, lpType, lpData, lpcbData);
}

// cbData counts bytes. Text is cut at its first NUL, so counting the terminator or leaving it out
// stores the same value.
LONG RegSetValueExA(HKEY hKey, const char* lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    return platform::setValue(hKey, platform::fromAnsi(lpValueName), Encoding::Ansi, dwType, lpData, cbData);
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName, DWORD*, char* lpClass, DWORD* lpcchClass,
                   FILETIME* lpftLastWriteTime)
{
    if (lpName == nullptr || lpcchName == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::string name;
    const LONG rc = platform::enumKey(hKey, dwIndex, &name, lpftLastWriteTime);
    if (rc != ERROR_SUCCESS)
        return rc;
    // Done before the name is copied, so class and write time are already filled in when the name
    // buffer proves too small.
    platform::clearClass(lpClass, lpcchClass);
    // The length is measured after conversion, so the A form counts code page 1252 bytes and the W
    // form UTF-16 units.
    return platform::copyName(platform::utf8ToCp1252(name), lpName, lpcchName);
}

LONG RegDeleteKeyA(HKEY hKey, const char* lpSubKey)
{
    return platform::deleteKey(hKey, platform::fromAnsi(lpSubKey));
}

LONG RegDeleteValueA(HKEY hKey, const char* lpValueName)
{
    return platform::deleteValue(hKey, platform::fromAnsi(lpValueName));
}

LONG RegOpenKeyExW(HKEY hKey, const WCHAR* lpSubKey, DWORD, REGSAM samDesired, HKEY* phkResult)
{
    return platform::openKey(hKey, platform::fromWide(lpSubKey), samDesired, phkResult);
}

LONG RegCreateKeyExW(HKEY hKey, const WCHAR* lpSubKey, DWORD, const WCHAR*, DWORD, REGSAM samDesired, void*,
                     HKEY* phkResult, DWORD* lpdwDisposition)
{
    return platform::createKey(hKey, platform::fromWide(lpSubKey), samDesired, phkResult, lpdwDisposition);
}

LONG RegQueryValueExW(HKEY hKey, const WCHAR* lpValueName, DWORD*, DWORD* lpType, BYTE* lpData, DWORD* lpcbData)
{
    return platform::queryValue(hKey, platform::fromWide(lpValueName), Encoding::Wide, lpType, lpData, lpcbData);
}

// cbData is in bytes, not characters: "CORP" with its terminator is 10.
LONG RegSetValueExW(HKEY hKey, const WCHAR* lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    return platform::setValue(hKey, platform::fromWide(lpValueName), Encoding::Wide, dwType, lpData, cbData);
}

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, WCHAR* lpName, DWORD* lpcchName, DWORD*, WCHAR* lpClass, DWORD* lpcchClass,
                   FILETIME* lpftLastWriteTime)
{
    if (lpName == nullptr || lpcchName == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::string name;
    const LONG rc = platform::enumKey(hKey, dwIndex, &name, lpftLastWriteTime);
    if (rc != ERROR_SUCCESS)
        return rc;
    platform::clearClass(lpClass, lpcchClass);
    return platform::copyName(platform::utf8ToUtf16(name), lpName, lpcchName);
}

LONG RegDeleteKeyW(HKEY hKey, const WCHAR* lpSubKey)
{
    return platform::deleteKey(hKey, platform::fromWide(lpSubKey));
}

LONG RegDeleteValueW(HKEY hKey, const WCHAR* lpValueName)
{
    return platform::deleteValue(hKey, platform::fromWide(lpValueName));
}

// Answers in the order name, type, data. A name buffer that is too small therefore ends the call
// before type and data are touched, while a short data buffer is reported after name and type have
// been written.
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, WCHAR* lpValueName, DWORD* lpcchValueName, DWORD*, DWORD* lpType,
                   BYTE* lpData, DWORD* lpcbData)
{
    if (lpValueName == nullptr || lpcchValueName == nullptr || (lpData != nullptr && lpcbData == nullptr))
        return ERROR_INVALID_PARAMETER;
    platform::KeyHandle key;
    LONG rc = platform::resolveHandle(hKey, KEY_QUERY_VALUE, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    std::string name;
    platform::RegValue value;
    rc = platform::RegistryStore::instance().value(key.id, dwIndex, &name, &value);
    if (rc != ERROR_SUCCESS)
        return rc;
    rc = platform::copyName(platform::utf8ToUtf16(name), lpValueName, lpcchValueName);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (lpType != nullptr)
        *lpType = value.type;
    if (lpcbData == nullptr)
        return ERROR_SUCCESS;
    return platform::copyData(platform::valueBytes(value, Encoding::Wide), lpData, lpcbData);
}

// Needs KEY_QUERY_VALUE even when only sub-key figures are wanted. Each output pointer may be
// null, and the store is asked once, so the figures come from a single keyInfo call.
LONG RegQueryInfoKeyW(HKEY hKey, WCHAR* lpClass, DWORD* lpcchClass, DWORD*, DWORD* lpcSubKeys, DWORD* lpcbMaxSubKeyLen,
                      DWORD* lpcbMaxClassLen, DWORD* lpcValues, DWORD* lpcbMaxValueNameLen, DWORD* lpcbMaxValueLen,
                      DWORD* lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime)
{
    platform::KeyHandle key;
    LONG rc = platform::resolveHandle(hKey, KEY_QUERY_VALUE, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    platform::RegKeyInfo info;
    rc = platform::RegistryStore::instance().keyInfo(key.id, &info);
    if (rc != ERROR_SUCCESS)
        return rc;
    platform::clearClass(lpClass, lpcchClass);
    // Pairs each optional output with its answer, so one loop does the null checks. The class
    // length is 0 to agree with clearClass, and a key without a recorded descriptor size reports
    // kEmptyDescriptorSize.
    const std::pair<DWORD*, DWORD> answers[] = {
        {lpcSubKeys, info.subKeys},
        {lpcbMaxSubKeyLen, info.maxSubKeyLength},
        {lpcbMaxClassLen, 0},
        {lpcValues, info.values},
        {lpcbMaxValueNameLen, info.maxValueNameLength},
        {lpcbMaxValueLen, info.maxValueLength},
        {lpcbSecurityDescriptor, info.securitySize != 0 ? info.securitySize : platform::kEmptyDescriptorSize},
    };
    for (const auto& [out, answer] : answers) {
        if (out != nullptr)
            *out = answer;
    }
    if (lpftLastWriteTime != nullptr) {
        lpftLastWriteTime->dwLowDateTime = static_cast<DWORD>(info.written & 0xFFFFFFFFu);
        lpftLastWriteTime->dwHighDateTime = static_cast<DWORD>(info.written >> 32);
    }
    return ERROR_SUCCESS;
}

LONG RegConnectRegistryW(const WCHAR* lpMachineName, HKEY hKey, HKEY* phkResult)
{
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    // A null name means the local computer, and isThisComputer accepts an empty one too.
    if (lpMachineName != nullptr && !platform::isThisComputer(lpMachineName))
        return ERROR_BAD_NETPATH;
    // HKEY_CLASSES_ROOT is refused, though isPredefined knows it. On success the caller gets the
    // predefined handle itself, so no table entry is made and closing it has no effect.
    if (hKey != HKEY_LOCAL_MACHINE && hKey != HKEY_USERS && hKey != HKEY_CURRENT_USER)
        return ERROR_INVALID_HANDLE;
    *phkResult = hKey;
    return ERROR_SUCCESS;
}

// Does not compare the machine folder, so a handle can still be closed after the folder has
// changed, when resolveHandle would already refuse it.
LONG RegCloseKey(HKEY hKey)
{
    platform::RegKeyId hive = 0;
    // Closing a hive succeeds any number of times and leaves it usable.
    if (platform::isPredefined(hKey, &hive))
        return ERROR_SUCCESS;
    if (!platform::handles().remove(hKey))
        return ERROR_INVALID_HANDLE;
    // Called only for a handle that really was open, and after remove has released the table's
    // lock, so the callee may use the table without a deadlock.
    platform::keyHandleClosed(hKey);
    return ERROR_SUCCESS;
}
