#pragma once
// The Windows registry, answered from the registry store in the machine folder
// (an SQLite file, mode 0600). The functions keep the Win32 contracts: status codes,
// buffer sizes in bytes, ERROR_MORE_DATA for a buffer that is too small, the
// disposition of a created key; value enumeration, key information and security,
// change notifications, hive files. Key paths use "\" between levels; key and value names
// match without case. Supported value types: REG_SZ, REG_DWORD, REG_BINARY.
//
// The narrow (A) functions take and give text in the ANSI code page, Windows-1252;
// the wide (W) functions UTF-16. Inside the store text is UTF-8.
//
// A missing store reads as an empty registry and is created on the first write. A
// store that cannot be read (not a database, no permission) makes every open fail with
// ERROR_BADDB or ERROR_ACCESS_DENIED; nothing crashes and nothing is overwritten. A
// store the process may not write (no write permission, or the owner's write bit
// cleared, as by chmod 0400) serves reads and refuses writes with ERROR_ACCESS_DENIED.
//
// Handles come from a process-wide table (safe to use from several threads) and stay
// valid until RegCloseKey; a handle belongs to the machine folder it was opened in and
// answers ERROR_INVALID_HANDLE in another. The predefined hive handles need no opening
// and every function accepts them with all rights. A path level may not be empty
// (a leading or doubled "\": ERROR_BAD_PATHNAME); a trailing "\" is allowed.
//
// The machine's Windows time-zone keys below HKEY_LOCAL_MACHINE are written into the
// store when a path into them is first opened or created (TimeZoneKeys.h).

#include "platform/kernel/WinTypes.h"

#include <cstdint>

struct HKeyTag;
using HKEY = HKeyTag*;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u));
inline HKEY const HKEY_USERS = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM WRITE_DAC = 0x00040000;
constexpr REGSAM WRITE_OWNER = 0x00080000;
constexpr REGSAM ACCESS_SYSTEM_SECURITY = 0x01000000;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NOTIFY_CHANGE_NAME = 0x1;
constexpr DWORD REG_NOTIFY_CHANGE_ATTRIBUTES = 0x2;
constexpr DWORD REG_NOTIFY_CHANGE_LAST_SET = 0x4;
constexpr DWORD REG_NOTIFY_CHANGE_SECURITY = 0x8;
constexpr DWORD REG_NOTIFY_THREAD_AGNOSTIC = 0x10000000;

constexpr DWORD REG_FORCE_RESTORE = 0x8;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens hKey's sub-key (empty or null: a new handle to hKey itself). ERROR_FILE_NOT_FOUND
// for a missing key; ERROR_ACCESS_DENIED when samDesired asks to write and the store
// cannot be written. *phkResult is null on failure.
LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult);
// Opens the key, creating it and its missing parents in one step; *lpdwDisposition
// (when given) tells REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. samDesired may be
// 0 (a handle that is only closed again). Creating below a handle opened without
// KEY_CREATE_SUB_KEY, or in a store that cannot be written: ERROR_ACCESS_DENIED. A level
// longer than 255 characters: ERROR_INVALID_PARAMETER.
LONG RegCreateKeyExA(HKEY hKey, const char* lpSubKey, DWORD reserved, const char* lpClass, DWORD dwOptions,
                     REGSAM samDesired, void* lpSecurityAttributes, HKEY* phkResult, DWORD* lpdwDisposition);
// lpcbData is in bytes; REG_SZ data read through the A function ends with its NUL.
// With lpData null, *lpcbData receives the size. A buffer that is too small gives
// ERROR_MORE_DATA with the size needed in *lpcbData (the buffer's content is then
// undefined); a missing value ERROR_FILE_NOT_FOUND; a handle without KEY_QUERY_VALUE
// ERROR_ACCESS_DENIED. *lpType receives the stored type whenever the value exists.
LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData);
// Writes (or replaces) the value; the name keeps the spelling it was first written
// with. REG_SZ text ends at its first NUL whether or not cbData counts it; REG_DWORD
// needs cbData 4. Another type or size: ERROR_INVALID_PARAMETER. A handle without
// KEY_SET_VALUE, or a store that cannot be written: ERROR_ACCESS_DENIED.
LONG RegSetValueExA(HKEY hKey, const char* lpValueName, DWORD reserved, DWORD dwType, const BYTE* lpData, DWORD cbData);
// Sub-keys come in order of creation; ERROR_NO_MORE_ITEMS past the last. A name that
// does not fit gives ERROR_MORE_DATA and leaves *lpcchName unchanged. lpClass, when
// given, receives the empty text; lpftLastWriteTime the key's last write (UTC).
// lpcchName is in characters, the NUL included on input and excluded on output.
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName, DWORD* lpReserved, char* lpClass,
                   DWORD* lpcchClass, FILETIME* lpftLastWriteTime);
// Deletes a key without sub-keys, with its values (lpSubKey empty: hKey's own key).
// ERROR_ACCESS_DENIED for a key that has sub-keys or a hive. Handles still open on the
// deleted key answer ERROR_KEY_DELETED.
LONG RegDeleteKeyA(HKEY hKey, const char* lpSubKey);
// ERROR_FILE_NOT_FOUND for a missing value; needs KEY_SET_VALUE.
LONG RegDeleteValueA(HKEY hKey, const char* lpValueName);

// The wide forms: the same contracts, with names and REG_SZ data in UTF-16 and
// lpcchName counted in UTF-16 units.

LONG RegOpenKeyExW(HKEY hKey, const WCHAR* lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult);
LONG RegCreateKeyExW(HKEY hKey, const WCHAR* lpSubKey, DWORD reserved, const WCHAR* lpClass, DWORD dwOptions,
                     REGSAM samDesired, void* lpSecurityAttributes, HKEY* phkResult, DWORD* lpdwDisposition);
LONG RegQueryValueExW(HKEY hKey, const WCHAR* lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData);
LONG RegSetValueExW(HKEY hKey, const WCHAR* lpValueName, DWORD reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, WCHAR* lpName, DWORD* lpcchName, DWORD* lpReserved, WCHAR* lpClass,
                   DWORD* lpcchClass, FILETIME* lpftLastWriteTime);
LONG RegDeleteKeyW(HKEY hKey, const WCHAR* lpSubKey);
LONG RegDeleteValueW(HKEY hKey, const WCHAR* lpValueName);

// Values come in order of first writing; ERROR_NO_MORE_ITEMS past the last. The name
// goes into lpValueName of *lpcchValueName characters (the NUL included on input,
// excluded on output; ERROR_MORE_DATA when it does not fit). lpType, lpData and
// lpcbData as for RegQueryValueExW. Needs KEY_QUERY_VALUE.
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, WCHAR* lpValueName, DWORD* lpcchValueName, DWORD* lpReserved,
                   DWORD* lpType, BYTE* lpData, DWORD* lpcbData);
// The number of sub-keys and values, the longest sub-key and value names (UTF-16 units
// without the NUL), the longest value data (bytes, as RegQueryValueExW gives it), the
// size of the key's security descriptor and its last write time; each out-parameter may
// be null. The class is always empty: the store keeps none. Needs KEY_QUERY_VALUE.
LONG RegQueryInfoKeyW(HKEY hKey, WCHAR* lpClass, DWORD* lpcchClass, DWORD* lpReserved, DWORD* lpcSubKeys,
                      DWORD* lpcbMaxSubKeyLen, DWORD* lpcbMaxClassLen, DWORD* lpcValues, DWORD* lpcbMaxValueNameLen,
                      DWORD* lpcbMaxValueLen, DWORD* lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime);

// Key security (SecurityDescriptor.h). The key keeps one self-relative descriptor;
// setting merges the parts that SecurityInformation names, getting gives those parts
// only. A key that never had one gives a descriptor without any part. Setting the owner
// or group needs WRITE_OWNER on the handle, the DACL WRITE_DAC, the SACL
// ACCESS_SYSTEM_SECURITY; getting needs READ_CONTROL (ACCESS_SYSTEM_SECURITY for the
// SACL): else ERROR_ACCESS_DENIED. A malformed descriptor gives
// ERROR_INVALID_SECURITY_DESCR, a buffer too small ERROR_INSUFFICIENT_BUFFER with the
// size needed in *lpcbSecurityDescriptor.
LONG RegSetKeySecurity(HKEY hKey, DWORD SecurityInformation, const void* pSecurityDescriptor);
LONG RegGetKeySecurity(HKEY hKey, DWORD SecurityInformation, void* pSecurityDescriptor, DWORD* lpcbSecurityDescriptor);

// A change notification on the key (and, with bWatchSubtree, every key below it) for
// the kinds of change dwNotifyFilter names (REG_NOTIFY_CHANGE_...), made by any thread
// or process. With fAsynchronous the event hEvent (Event.h) is signalled once, at the
// first such change after the call, and the call returns at once; otherwise the call
// returns at that change. The event is signalled too when the key is deleted or the
// handle closed. Needs KEY_NOTIFY; a filter with other bits, or fAsynchronous without
// an event, gives ERROR_INVALID_PARAMETER, an hEvent that is not an event
// ERROR_INVALID_HANDLE.
LONG RegNotifyChangeKeyValue(HKEY hKey, BOOL bWatchSubtree, DWORD dwNotifyFilter, void* hEvent, BOOL fAsynchronous);

// Hive files (RegistryHive.h): a key with everything below it in a file of its own.
// lpFile null or empty gives ERROR_INVALID_PARAMETER; a file that is missing
// ERROR_FILE_NOT_FOUND; one that is damaged or not a hive file ERROR_BADDB, with nothing
// changed in the registry.
//
// Saves the key to a new file; ERROR_ALREADY_EXISTS when the file exists.
LONG RegSaveKeyW(HKEY hKey, const WCHAR* lpFile, void* lpSecurityAttributes);
// Replaces the key's values, security and sub-keys by the file's, in one step. dwFlags
// 0 or REG_FORCE_RESTORE; the four hives themselves cannot be restored
// (ERROR_ACCESS_DENIED). Handles open below the key answer ERROR_KEY_DELETED after.
LONG RegRestoreKeyW(HKEY hKey, const WCHAR* lpFile, DWORD dwFlags);
// Loads the file as the new key lpSubKey (one level) of HKEY_LOCAL_MACHINE or
// HKEY_USERS (others: ERROR_INVALID_PARAMETER). Changes to the loaded key go back into
// the file when it is unloaded. ERROR_ALREADY_EXISTS when the key exists,
// ERROR_SHARING_VIOLATION when the file is loaded already.
LONG RegLoadKeyW(HKEY hKey, const WCHAR* lpSubKey, const WCHAR* lpFile);
// Writes a loaded key back into its file and removes it from the registry; when the
// file cannot be written the key stays loaded. ERROR_INVALID_PARAMETER for a key that
// was not loaded.
LONG RegUnLoadKeyW(HKEY hKey, const WCHAR* lpSubKey);
// For a loaded key: saves it to lpOldFile (which must not exist), makes lpNewFile's
// content the content of the file it was loaded from, and lets lpOldFile take that
// file's place while the key stays loaded (the key's content is unchanged until it is
// loaded again). lpNewFile itself stays. ERROR_INVALID_PARAMETER for a key that was not
// loaded.
LONG RegReplaceKeyW(HKEY hKey, const WCHAR* lpSubKey, const WCHAR* lpNewFile, const WCHAR* lpOldFile);

// The registry of a machine: only this one exists here. lpMachineName null or naming
// this computer (NetApi.h isThisComputer) gives hKey itself, which must be
// HKEY_LOCAL_MACHINE, HKEY_USERS or HKEY_CURRENT_USER (else ERROR_INVALID_HANDLE); any
// other machine gives ERROR_BAD_NETPATH.
LONG RegConnectRegistryW(const WCHAR* lpMachineName, HKEY hKey, HKEY* phkResult);

// ERROR_SUCCESS for an open handle or a predefined hive; ERROR_INVALID_HANDLE for
// anything else, a handle closed before included.
LONG RegCloseKey(HKEY hKey);
