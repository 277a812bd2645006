#pragma once
// CKxRegKey: the common library's wrapper of one registry key. It keeps a root key and
// a path below it (by default HKEY_LOCAL_MACHINE "Software\Tavrel", read and write
// access), opens the key on demand (creating it where an operation asks to), reads and
// writes typed values, enumerates sub-keys and values, deletes keys with their whole
// subtree, saves, loads, replaces, restores and unloads hive files, keeps the key's
// security descriptor, watches the key for changes, and connects to the registry of a
// machine after checking its remote registry service (this machine only: any other
// gives ERROR_BAD_NETPATH and an event 103 of "ZorvaOlvane_KxQm").
//
// Every operation that talks to the registry returns the Windows status as it is
// (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS, ...); the
// class adds ERROR_INVALID_HANDLE (6) when there is no root, no path, no open key or an
// empty file name to work on, and ERROR_OUTOFMEMORY (14) when a string buffer cannot be
// had. Failures are returned, never thrown, and the object stays usable.

#include "Common/Src/KxString.h"
#include "Common/Src/MfcString.h"
#include "platform/kernel/Event.h"
#include "platform/registry/Registry.h"

class CKxRegKey
{
public:
    // The defaults; with bOpen, Open(TRUE).
    explicit CKxRegKey(BOOL bOpen = FALSE);
    // The defaults, then root and path; with bOpen, Open(TRUE).
    CKxRegKey(HKEY hRoot, const OLECHAR* pszPath, BOOL bOpen = FALSE);
    // The defaults, then the other key's root and path (not its access or handles).
    CKxRegKey(const CKxRegKey& other, BOOL bOpen);
    // The defaults, then root, path and access; with bOpen, Open(TRUE) and
    // SetKeySecurity(si, psd).
    CKxRegKey(HKEY hRoot, const OLECHAR* pszPath, REGSAM samDesired, DWORD si, const void* psd, BOOL bOpen);
    // As the one before, with the default root.
    CKxRegKey(const OLECHAR* pszPath, REGSAM samDesired, DWORD si, const void* psd, BOOL bOpen);
    // Takes an open key handle; the object owns it from then on.
    explicit CKxRegKey(HKEY hKey);
    virtual ~CKxRegKey();

    CKxRegKey(const CKxRegKey&) = delete;
    // CopyFrom: closes an open key, takes the other key's root and path and opens them.
    CKxRegKey& operator=(const CKxRegKey& other);
    // SetPath(pszPath, TRUE).
    CKxRegKey& operator=(const OLECHAR* pszPath);

    void Init();
    void CopyFrom(const CKxRegKey& other);
    // Closes an open key, then keeps hKey as the open key.
    void Attach(HKEY hKey);

    BOOL IsOpen() const { return m_hKey != nullptr; }
    BOOL IsRemote() const { return m_bRemote; }
    HKEY GetRoot() const { return m_hRoot; }
    HKEY GetKey() const { return m_hKey; }
    const OLECHAR* GetPath() const { return m_strPath; }
    REGSAM GetAccess() const { return m_samDesired; }
    void SetAccess(REGSAM samDesired) { m_samDesired = samDesired; }

    // Closes an open key, then opens the root's path; on failure with bCreate, Create.
    LONG Open(BOOL bCreate = TRUE);
    // Opens or creates the key with its missing parents.
    LONG Create();
    LONG Close();
    LONG Flush();
    LONG SetRoot(HKEY hRoot, BOOL bOpen = TRUE);
    LONG SetPath(const OLECHAR* pszPath, BOOL bOpen = TRUE);
    // Adds "\" (unless the path ends in one already) and the part; an empty path becomes
    // the part.
    LONG AppendPath(const OLECHAR* pszPart, BOOL bOpen = TRUE);
    // Cuts the path at its last "\" and opens the result.
    LONG ParentPath();
    // Deletes the key of the path with everything below it. A missing key is created
    // first and then deleted.
    LONG DeleteKey();

    // RegSetKeySecurity / RegGetKeySecurity on the (opened or created) key; *pcbSize in
    // bytes, in and out.
    LONG SetKeySecurity(DWORD si, const void* psd);
    LONG GetKeySecurity(DWORD si, void* psd, DWORD* pcbSize);
    // RegNotifyChangeKeyValue on the (opened or created) key: with bAsync, hEvent is
    // signalled at the first change of a kind dwFilter names; otherwise the call returns
    // then.
    LONG NotifyChange(BOOL bWatchSubtree, DWORD dwFilter, HANDLE hEvent, BOOL bAsync);

    // Hive files. SaveKey, ReplaceKey and RestoreKey work on the open key (6 when none is
    // open); LoadKey and UnLoadKey on the root with the path as the loaded key's name (6
    // without root or path). A null file means "KXKey"; an empty one gives 6.
    LONG SaveKey(const OLECHAR* pszFile = nullptr);
    LONG SaveKey(const OLECHAR* pszFile, void* pSecurityAttributes);
    LONG ReplaceKey(const OLECHAR* pszNewFile, const OLECHAR* pszOldFile);
    LONG RestoreKey(const OLECHAR* pszFile);
    LONG LoadKey(const OLECHAR* pszFile = nullptr);
    LONG UnLoadKey();

    // Connects to the machine's registry (predefined key hPredefined) and hands out a new
    // object of its root and "Software\Tavrel", opened or created; the caller owns it.
    // On failure *ppKey is not set and CheckRemoteRegistryService tells the event log
    // why. ERROR_INVALID_PARAMETER for a null ppKey.
    static LONG ConnectRemote(const OLECHAR* pszMachine, HKEY hPredefined, CKxRegKey** ppKey);
    // Writes event 103 (a step of the check failed, with its message) or 104 (the remote
    // registry service is not running) of "ZorvaOlvane_KxQm" to this machine's event
    // log, with the machine name and the message as its strings; nothing when the
    // service runs.
    static void CheckRemoteRegistryService(const OLECHAR* pszMachine);

    // 1 when the value exists on the (opened or created) key, else 0.
    BOOL ValueExists(const OLECHAR* pszName);
    // The setters write only when bOverwrite is true or the value does not exist yet; a
    // value left alone gives 0.
    LONG SetDWORD(const OLECHAR* pszName, DWORD dwValue, BOOL bOverwrite = TRUE);
    LONG SetString(const OLECHAR* pszName, const OLECHAR* pszValue, BOOL bOverwrite = TRUE);
    LONG SetString(const OLECHAR* pszName, const CKxString& strValue, BOOL bOverwrite = TRUE);
    LONG SetBinary(const OLECHAR* pszName, const BYTE* pData, DWORD cbData, BOOL bOverwrite = TRUE);
    LONG QueryValue(const OLECHAR* pszName, DWORD* pdwType, BYTE* pData, DWORD* pcbData, BOOL bCreate = FALSE);
    LONG GetDWORD(const OLECHAR* pszName, DWORD* pdwValue, BOOL bCreate = FALSE);
    // Reads a text into the caller's buffer of *pcbSize bytes (in and out); with bExpand,
    // %NAME% references are expanded and the result cut to fit the buffer.
    LONG GetString(const OLECHAR* pszName, OLECHAR* pszBuffer, DWORD* pcbSize, BOOL bCreate = FALSE,
                   BOOL bExpand = FALSE);
    // Reads a text of any length, expanded whole with bExpand; strValue is changed only
    // on success.
    LONG GetString(const OLECHAR* pszName, CKxString& strValue, BOOL bCreate = FALSE, BOOL bExpand = FALSE);
    // The same into a CMfcString; 14 when its buffer cannot be had.
    LONG GetString(const OLECHAR* pszName, CMfcString& strValue, BOOL bCreate = FALSE, BOOL bExpand = FALSE);
    // ERROR_INVALID_HANDLE when the key cannot be opened.
    LONG DeleteValue(const OLECHAR* pszName);

    void ResetEnum() { m_nSubKeyIndex = 0, m_nValueIndex = 0; }
    void ResetValueEnum() { m_nValueIndex = 0; }
    // The sub-key at the enumeration index (which then grows by one, whatever the
    // result); *pcchName in characters, in and out.
    LONG EnumNextKey(OLECHAR* pszName, DWORD* pcchName);
    // EnumNextKey into a 256-character buffer; strName receives its text (empty past the
    // last sub-key, with ERROR_NO_MORE_ITEMS).
    LONG EnumKey(CKxString& strName);
    LONG EnumKey(LONG nIndex, CKxString& strName);
    // The value at the value enumeration index (which then grows by one, whatever the
    // result): RegEnumValueW with *pcchName in characters and *pcbData in bytes, in and
    // out.
    LONG EnumNextValue(OLECHAR* pszName, DWORD* pcchName, DWORD* pdwType, BYTE* pData, DWORD* pcbData);
    // The name and type of the value at nIndex, without its data; the index is not used
    // or changed.
    LONG EnumValue(LONG nIndex, OLECHAR* pszName, DWORD* pcchName, DWORD* pdwType);
    // RegQueryInfoKeyW of the (opened or created) key; every out-parameter may be null.
    LONG QueryInfo(OLECHAR* pszClass, DWORD* pcchClass, DWORD* pcSubKeys, DWORD* pcchMaxSubKey, DWORD* pcchMaxClass,
                   DWORD* pcValues, DWORD* pcchMaxValueName, DWORD* pcbMaxValue, DWORD* pcbSecurity,
                   FILETIME* pftLastWrite);
    // The number of sub-keys or values, or -1 when QueryInfo fails.
    LONG GetSubKeyCount();
    LONG GetValueCount();

private:
    LONG DeleteKeyRecursive(const CKxString& strSubKey);
    // 6 unless a key is open and the file name is not empty.
    LONG checkKeyAndFile(const OLECHAR* pszFile) const;
    LONG openForUse();
    LONG setValue(const OLECHAR* pszName, DWORD dwType, const BYTE* pData, DWORD cbData, BOOL bOverwrite);

    BOOL m_bRemote;
    HKEY m_hRoot;
    HKEY m_hKey;
    CKxString m_strPath;
    REGSAM m_samDesired;
    LONG m_nSubKeyIndex;
    LONG m_nValueIndex;
};
