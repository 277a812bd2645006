/*
 * Turns a class description into registry keys below HKEY_CLASSES_ROOT and takes them out again.
 * Registration first builds a full list of key, value name and text, then clears the old class
 * key, then writes the list in order. Unregistration gathers the top keys and deletes each with
 * its whole subtree. The path written for the library must be absolute, and modulePathOf obtains
 * one from an address inside that library.
 */
#include "platform/com/ComRegistration.h"

#include "platform/ole/Guid.h"
#include "platform/registry/Registry.h"
#include "platform/text/Cp1252.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

std::string typeLibVersion(const ComTypeLibInfo& lib)
{
    // Serves both as a key name below TypeLib and as the Version value below Interface, so the two
    // always agree; major 1 and minor 0 give "1.0".
    return std::to_string(lib.major) + "." + std::to_string(lib.minor);
}

std::string folderOf(const std::string& path)
{
    // "/usr/lib/x.so" gives "/usr/lib". "/x.so" has its only slash at 0, where substr would give
    // an empty text, so "/" is returned.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

LONG setComRegistryText(const std::string& path, const std::string& name, const std::string& text)
{
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, utf8ToUtf16(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_WRITE, nullptr, &key, nullptr);
    if (rc != ERROR_SUCCESS)
        return rc;
    const std::u16string wide = utf8ToUtf16(text);
    // The size is in bytes and includes the terminating zero: "Both" is 4 + 1 units, so 10 bytes.
    rc = RegSetValueExW(key, utf8ToUtf16(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                        static_cast<DWORD>((wide.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
    return rc;
}

LONG deleteRegistryTree(HKEY root, const std::string& path)
{
    HKEY key = nullptr;
    const std::u16string wide = utf8ToUtf16(path);
    LONG rc = RegOpenKeyExW(root, wide.c_str(), 0, KEY_READ, &key);
    if (rc == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS)
        return rc;
    // The names are collected before anything is deleted, because deleting during the enumeration
    // would shift the indexes and skip sub-keys.
    std::vector<std::string> children;
    for (DWORD index = 0;; ++index) {
        char16_t name[256];
        // Reset on each round: the call takes the buffer size here and returns the name's length
        // without its zero.
        DWORD length = 256;
        rc = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS)
            break;
        children.push_back(utf16ToUtf8(std::u16string(name, length)));
    }
    RegCloseKey(key);
    // Running out of items is the normal end of the loop; another code means the list may be
    // incomplete, so nothing is deleted.
    if (rc != ERROR_NO_MORE_ITEMS)
        return rc;
    const std::string parent = path + "\\";
    // Depth first, since RegDeleteKeyW refuses a key that still has sub-keys. A failure stops here
    // and leaves the remaining keys in place.
    for (const std::string& child : children) {
        rc = deleteRegistryTree(root, parent + child);
        if (rc != ERROR_SUCCESS)
            return rc;
    }
    rc = RegDeleteKeyW(root, wide.c_str());
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
}

HRESULT registerComClass(const ComClassInfo& info, const std::string& modulePath)
{
    // modulePathOf reports failure as an empty path, which ends here before the registry is
    // touched.
    if (modulePath.empty() || modulePath[0] != '/')
        return E_INVALIDARG;
    const std::string clsid = guidToString(info.clsid);
    const std::string classKey = "CLSID\\" + clsid;
    const std::string description = info.description != nullptr ? info.description : "";
    // One value to write; an empty name means the key's default value.
    struct Entry
    {
        std::string path, name, text;
    };
    std::vector<Entry> entries = {{classKey, "", description}};
    if (info.localServer) {
        entries.push_back({classKey + "\\LocalServer32", "", modulePath});
    } else {
        entries.push_back({classKey + "\\InprocServer32", "", modulePath});
        entries.push_back({classKey + "\\InprocServer32", "ThreadingModel",
                           info.threadingModel != nullptr ? info.threadingModel : "Both"});
    }
    if (info.programmable)
        entries.push_back({classKey + "\\Programmable", "", ""});
    if (info.progId != nullptr) {
        entries.push_back({classKey + "\\ProgID", "", info.progId});
        entries.push_back({info.progId, "", description});
        entries.push_back({std::string(info.progId) + "\\CLSID", "", clsid});
    }
    if (info.versionIndependentProgId != nullptr) {
        const std::string vi = info.versionIndependentProgId;
        entries.push_back({classKey + "\\VersionIndependentProgID", "", vi});
        entries.push_back({vi, "", description});
        entries.push_back({vi + "\\CLSID", "", clsid});
        // CLSIDFromProgID can follow this value to the versioned ProgID when the CLSID key here
        // cannot be read.
        if (info.progId != nullptr)
            entries.push_back({vi + "\\CurVer", "", info.progId});
    }
    if (const ComTypeLibInfo* lib = info.typeLib) {
        const std::string libid = guidToString(lib->libid);
        const std::string libKey = "TypeLib\\" + libid + "\\" + typeLibVersion(*lib);
        const std::string interfaceKey = "Interface\\" + guidToString(lib->interfaceId);
        entries.push_back({classKey + "\\TypeLib", "", libid});
        entries.push_back({libKey, "", lib->name != nullptr ? lib->name : ""});
        entries.push_back({libKey + "\\0\\linux64", "", modulePath});
        entries.push_back({libKey + "\\FLAGS", "", "0"});
        entries.push_back({libKey + "\\HELPDIR", "", folderOf(modulePath)});
        entries.push_back({interfaceKey, "", lib->interfaceName != nullptr ? lib->interfaceName : ""});
        entries.push_back({interfaceKey + "\\TypeLib", "", libid});
        entries.push_back({interfaceKey + "\\TypeLib", "Version", typeLibVersion(*lib)});
    }
    // The class key is written anew, so nothing of an earlier registration stays below it.
    if (deleteRegistryTree(HKEY_CLASSES_ROOT, classKey) != ERROR_SUCCESS)
        return SELFREG_E_CLASS;
    // The ProgID, TypeLib and Interface keys were not cleared, so their values are overwritten in
    // place.
    for (const Entry& entry : entries)
        if (setComRegistryText(entry.path, entry.name, entry.text) != ERROR_SUCCESS)
            return SELFREG_E_CLASS;
    return S_OK;
}

HRESULT unregisterComClass(const ComClassInfo& info)
{
    std::vector<std::string> keys = {"CLSID\\" + guidToString(info.clsid)};
    if (info.progId != nullptr)
        keys.push_back(info.progId);
    if (info.versionIndependentProgId != nullptr)
        keys.push_back(info.versionIndependentProgId);
    if (const ComTypeLibInfo* lib = info.typeLib) {
        // Deletes at the libid level, so every version registered below it goes too.
        keys.push_back("TypeLib\\" + guidToString(lib->libid));
        keys.push_back("Interface\\" + guidToString(lib->interfaceId));
    }
    HRESULT hr = S_OK;
    // A failure does not stop the loop, so the other keys are still removed. An empty key is
    // refused because an empty path opens the root itself, and its whole content would be deleted.
    for (const std::string& key : keys)
        if (key.empty() || deleteRegistryTree(HKEY_CLASSES_ROOT, key) != ERROR_SUCCESS)
            hr = SELFREG_E_CLASS;
    return hr;
}

std::string modulePathOf(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return {};
    char resolved[PATH_MAX];
    // The loader may report a relative name or a symbolic link; resolving it gives a path that
    // stays valid when the working directory changes.
    if (realpath(info.dli_fname, resolved) == nullptr)
        return {};
    return resolved;
}

} // namespace platform
