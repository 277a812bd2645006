#pragma once
// The registry keys of an in-process COM server, as DllRegisterServer writes them and
// DllUnregisterServer removes them, all below HKEY_CLASSES_ROOT:
//
//   CLSID\{clsid}                       (default) description; written anew on each registration
//     InprocServer32                    (default) the library's absolute path, ThreadingModel as the class says
//     (or LocalServer32                 (default) the library's absolute path, for a local server's class)
//     Programmable                      empty, when the class says so
//     ProgID / VersionIndependentProgID (default) the two ProgIDs
//     TypeLib                           (default) {libid}, when the class has a type library
//   <ProgID>                            (default) description; CLSID {clsid}
//   <VersionIndependentProgID>          (default) description; CLSID {clsid}; CurVer <ProgID>
//   TypeLib\{libid}\<major>.<minor>     (default) name; 0\linux64 the library; FLAGS "0"; HELPDIR its folder
//   Interface\{iid}                     (default) name; TypeLib {libid} with Version
//
// There are no type-library files: the library itself stands in for its type library,
// and the dispatch tables (DispatchTable.h) answer what a type library would.

#include "platform/ole/Unknown.h"

#include <string>

struct HKeyTag;

constexpr HRESULT SELFREG_E_CLASS = static_cast<HRESULT>(0x80040201);

namespace platform {

struct ComTypeLibInfo
{
    GUID libid;
    WORD major = 1;
    WORD minor = 0;
    const char* name = nullptr;
    IID interfaceId; // the dual interface the library describes
    const char* interfaceName = nullptr;
};

struct ComClassInfo
{
    CLSID clsid;
    const char* progId = nullptr;                   // "Library.Class.1"
    const char* versionIndependentProgId = nullptr; // "Library.Class"
    const char* description = nullptr;
    const ComTypeLibInfo* typeLib = nullptr; // null: none
    // Makes a new object and asks it for riid; *ppv is null on failure.
    HRESULT (*create)(REFIID riid, void** ppv) = nullptr;
    const char* threadingModel = "Both"; // "Apartment", "Free", "Both"
    bool programmable = false;           // writes the empty key Programmable
    // A class of a local server (a service of its own on Windows): registered under
    // LocalServer32 and served by its library in the caller's process (ComRuntime.h).
    bool localServer = false;
};

// Writes the keys of the class for the library at modulePath (absolute). Returns S_OK,
// SELFREG_E_CLASS when a key cannot be written (what was written stays, as on Windows),
// E_INVALIDARG for a path that is not absolute.
HRESULT registerComClass(const ComClassInfo& info, const std::string& modulePath);

// Removes the class's keys with everything below them; keys that are missing already
// count as removed. SELFREG_E_CLASS when a key stays.
HRESULT unregisterComClass(const ComClassInfo& info);

// The absolute path of the shared library that holds address (resolved with realpath);
// empty when none is found.
std::string modulePathOf(const void* address);

// Sets the text value name (empty: the default value) of the key at path below
// HKEY_CLASSES_ROOT, making the key when needed; the Windows status code.
LONG setComRegistryText(const std::string& path, const std::string& name, const std::string& text);

// Deletes the key at path below root with all its sub-keys and values. ERROR_SUCCESS
// also when the key is missing.
LONG deleteRegistryTree(HKeyTag* root, const std::string& path);

} // namespace platform
