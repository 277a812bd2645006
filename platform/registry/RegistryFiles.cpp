// The hive-file calls of the registry: save, restore, load, unload and replace, over
// the store's key trees and the hive file layout of RegistryHive.h.

#include "platform/registry/Registry.h"
#include "platform/registry/RegistryHandles.h"
#include "platform/registry/RegistryHive.h"
#include "platform/text/Cp1252.h"

#include <filesystem>

namespace platform {
namespace {

// The file's path, absolute and without "." or ".." levels, so that a file loaded
// already is known whatever way it is named. Empty for a null or empty name.
std::string filePath(const WCHAR* file)
{
    const std::string path = fromWide(file);
    if (path.empty())
        return {};
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::weakly_canonical(path, error);
    return error ? std::filesystem::absolute(path, error).lexically_normal().string() : absolute.string();
}

// The hive a key is loaded under, and the key's one-level name.
LONG loadTarget(HKEY hKey, const WCHAR* lpSubKey, RegKeyId* hive, std::string* name)
{
    if (hKey != HKEY_LOCAL_MACHINE && hKey != HKEY_USERS)
        return ERROR_INVALID_PARAMETER;
    isPredefined(hKey, hive);
    std::vector<std::string> levels;
    const LONG rc = splitPath(fromWide(lpSubKey), &levels);
    if (rc != ERROR_SUCCESS)
        return rc;
    if (levels.size() != 1 || utf8ToUtf16(levels[0]).size() > kMaxKeyNameLength)
        return ERROR_INVALID_PARAMETER;
    *name = levels[0];
    return ERROR_SUCCESS;
}

} // namespace
} // namespace platform

LONG RegSaveKeyW(HKEY hKey, const WCHAR* lpFile, void*)
{
    const std::string path = platform::filePath(lpFile);
    if (path.empty())
        return ERROR_INVALID_PARAMETER;
    platform::KeyHandle key;
    LONG rc = platform::resolveHandle(hKey, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    platform::RegTree tree;
    rc = platform::RegistryStore::instance().exportTree(key.id, &tree);
    return rc == ERROR_SUCCESS ? platform::writeHiveFile(path, tree, false) : rc;
}

LONG RegRestoreKeyW(HKEY hKey, const WCHAR* lpFile, DWORD dwFlags)
{
    const std::string path = platform::filePath(lpFile);
    if (path.empty() || (dwFlags & ~REG_FORCE_RESTORE) != 0)
        return ERROR_INVALID_PARAMETER;
    platform::KeyHandle key;
    LONG rc = platform::resolveHandle(hKey, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    // The whole file is read and checked before the key is touched.
    platform::RegTree tree;
    rc = platform::readHiveFile(path, &tree);
    return rc == ERROR_SUCCESS ? platform::RegistryStore::instance().restoreTree(key.id, tree) : rc;
}

LONG RegLoadKeyW(HKEY hKey, const WCHAR* lpSubKey, const WCHAR* lpFile)
{
    const std::string path = platform::filePath(lpFile);
    if (path.empty())
        return ERROR_INVALID_PARAMETER;
    platform::RegKeyId hive = 0;
    std::string name;
    LONG rc = platform::loadTarget(hKey, lpSubKey, &hive, &name);
    if (rc != ERROR_SUCCESS)
        return rc;
    platform::RegTree tree;
    rc = platform::readHiveFile(path, &tree);
    return rc == ERROR_SUCCESS ? platform::RegistryStore::instance().loadHive(hive, name, tree, path) : rc;
}

LONG RegUnLoadKeyW(HKEY hKey, const WCHAR* lpSubKey)
{
    platform::RegKeyId hive = 0;
    std::string name;
    const LONG rc = platform::loadTarget(hKey, lpSubKey, &hive, &name);
    return rc == ERROR_SUCCESS ? platform::RegistryStore::instance().unloadHive(hive, name) : rc;
}

LONG RegReplaceKeyW(HKEY hKey, const WCHAR* lpSubKey, const WCHAR* lpNewFile, const WCHAR* lpOldFile)
{
    const std::string newPath = platform::filePath(lpNewFile);
    const std::string oldPath = platform::filePath(lpOldFile);
    if (newPath.empty() || oldPath.empty())
        return ERROR_INVALID_PARAMETER;
    platform::KeyHandle key;
    LONG rc = platform::resolveSubKey(hKey, lpSubKey, &key);
    if (rc != ERROR_SUCCESS)
        return rc;
    platform::RegTree tree;
    rc = platform::readHiveFile(newPath, &tree);
    return rc == ERROR_SUCCESS ? platform::RegistryStore::instance().replaceHive(key.id, tree, oldPath) : rc;
}
