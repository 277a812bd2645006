/*
 * Ties a registry location (root, path and access mask) to one handle that is opened when first
 * needed. Value, enumeration and security calls get their handle through openForUse or QueryValue,
 * while the hive-file calls either demand an open key or work on root and path alone. SetRoot and
 * SetPath close the handle before they change the location, so an old handle does not outlive its
 * path. Registry status codes are passed on to the caller, but constructors and assignments drop
 * them.
 */
#include "Common/Src/KxRegKey.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr const OLECHAR* kDefaultPath = u"Software\\Tavrel";
constexpr const OLECHAR* kKeyClass = u"Ostrel";
constexpr REGSAM kDefaultAccess = 0x2001F; // KEY_READ | KEY_WRITE
// Registry key names have at most 255 characters; one more holds the terminator.
constexpr DWORD kEnumNameChars = 256;
constexpr const OLECHAR* kDefaultHiveFile = u"KXKey";
constexpr LONG kOutOfMemory = 14; // ERROR_OUTOFMEMORY
constexpr int kFirstMfcChars = 512;

bool isEmptyText(const OLECHAR* text)
{
    return text == nullptr || *text == 0;
}

} // namespace

// With bOpen set, a missing key is created, so constructing an object can write to the registry.
CKxRegKey::CKxRegKey(BOOL bOpen)
{
    Init();
    if (bOpen)
        Open(TRUE);
}

CKxRegKey::CKxRegKey(HKEY hRoot, const OLECHAR* pszPath, BOOL bOpen)
{
    Init();
    m_hRoot = hRoot;
    m_strPath = pszPath;
    if (bOpen)
        Open(TRUE);
}

// Copies the location, not the handle: the new object opens its own. The access mask starts again
// at the default, and the remote flag stays off, so this object will not close the root.
CKxRegKey::CKxRegKey(const CKxRegKey& other, BOOL bOpen)
{
    Init();
    m_hRoot = other.m_hRoot;
    m_strPath = other.m_strPath;
    if (bOpen)
        Open(TRUE);
}

CKxRegKey::CKxRegKey(HKEY hRoot, const OLECHAR* pszPath, REGSAM samDesired, DWORD si, const void* psd, BOOL bOpen)
{
    Init();
    m_hRoot = hRoot;
    m_strPath = pszPath;
    m_samDesired = samDesired;
    // The security descriptor is applied to the open key and is not kept, so without bOpen, si and
    // psd have no effect.
    if (bOpen) {
        Open(TRUE);
        SetKeySecurity(si, psd);
    }
}

CKxRegKey::CKxRegKey(const OLECHAR* pszPath, REGSAM samDesired, DWORD si, const void* psd, BOOL bOpen)
    : CKxRegKey(HKEY_LOCAL_MACHINE, pszPath, samDesired, si, psd, bOpen)
{
}

// Takes the handle over; the destructor closes it. Root and path stay at their defaults, so a
// later Open closes this handle and goes to Software\Tavrel, not back to the same key.
CKxRegKey::CKxRegKey(HKEY hKey)
{
    Init();
    m_hKey = hKey;
}

CKxRegKey::~CKxRegKey()
{
    if (IsOpen())
        Close();
    // A remote root belongs to the object. It is closed after the key, because Close compares the
    // two handles.
    if (m_bRemote && m_hRoot != nullptr) {
        RegCloseKey(m_hRoot);
        m_hRoot = nullptr;
    }
}

CKxRegKey& CKxRegKey::operator=(const CKxRegKey& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

CKxRegKey& CKxRegKey::operator=(const OLECHAR* pszPath)
{
    SetPath(pszPath, TRUE);
    return *this;
}

// Overwrites m_hKey without closing it, so a caller that may hold a handle has to close it first,
// as CopyFrom and Attach do.
void CKxRegKey::Init()
{
    m_bRemote = 0;
    m_hRoot = HKEY_LOCAL_MACHINE;
    m_hKey = nullptr;
    m_strPath = kDefaultPath;
    m_samDesired = kDefaultAccess;
    m_nSubKeyIndex = 0;
    m_nValueIndex = 0;
}

void CKxRegKey::CopyFrom(const CKxRegKey& other)
{
    if (IsOpen())
        Close();
    const HKEY root = other.m_hRoot;
    const CKxString path = other.m_strPath;
    Init();
    m_hRoot = root;
    m_strPath = path;
    // Assignment opens the key, creating it if missing, whether or not the other object had it
    // open.
    Open(TRUE);
}

void CKxRegKey::Attach(HKEY hKey)
{
    if (IsOpen())
        Close();
    Init();
    m_hKey = hKey;
}

LONG CKxRegKey::Open(BOOL bCreate)
{
    if (IsOpen())
        Close();
    if (m_hRoot == nullptr || m_strPath.IsEmpty())
        return ERROR_INVALID_HANDLE;
    const LONG status = RegOpenKeyExW(m_hRoot, m_strPath, 0, m_samDesired, &m_hKey);
    // Any failure leads here, not just a missing key. RegCreateKeyExW opens a key that exists, so
    // its status replaces the first one.
    if (status != ERROR_SUCCESS && bCreate)
        return Create();
    return status;
}

LONG CKxRegKey::Create()
{
    if (m_hRoot == nullptr || m_strPath.IsEmpty())
        return ERROR_INVALID_HANDLE;
    // Stores the new handle over m_hKey, so no handle may be held at this point; Open has closed
    // it before it calls here.
    return RegCreateKeyExW(m_hRoot, m_strPath, 0, kKeyClass, REG_OPTION_NON_VOLATILE, m_samDesired, nullptr, &m_hKey,
                           nullptr);
}

LONG CKxRegKey::Close()
{
    // Here key and root are one handle, which the destructor closes through m_hRoot. Closing it
    // now would close it twice, so it is only forgotten.
    if (m_bRemote && m_hKey == m_hRoot) {
        m_hKey = nullptr;
        return ERROR_INVALID_HANDLE;
    }
    const LONG status = RegCloseKey(m_hKey);
    m_hKey = nullptr;
    return status;
}

LONG CKxRegKey::Flush()
{
    // The registry store commits every write at once; there is nothing left to flush.
    return IsOpen() ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG CKxRegKey::SetRoot(HKEY hRoot, BOOL bOpen)
{
    if (IsOpen())
        Close();
    m_hRoot = hRoot;
    return bOpen ? Open(TRUE) : ERROR_SUCCESS;
}

LONG CKxRegKey::SetPath(const OLECHAR* pszPath, BOOL bOpen)
{
    if (IsOpen())
        Close();
    m_strPath = pszPath;
    return bOpen ? Open(TRUE) : ERROR_SUCCESS;
}

LONG CKxRegKey::AppendPath(const OLECHAR* pszPart, BOOL bOpen)
{
    CKxString path = m_strPath;
    if (path.IsEmpty()) {
        path = pszPart;
    } else {
        // "Software\Tavrel\" has its last backslash at 15, which is 16 - 1, so no second one is
        // added. A path without any backslash gets one, since the path is not empty here.
        if (path.ReverseFind(u'\\') != path.NumChars() - 1)
            path += CKxString(u"\\");
        path += CKxString(pszPart);
    }
    return SetPath(path, bOpen);
}

LONG CKxRegKey::ParentPath()
{
    if (IsOpen())
        Close();
    const int separator = m_strPath.ReverseFind(u'\\');
    // "Software\Tavrel" has its separator at 8 and becomes "Software"; a path without a separator
    // stays as it is and is opened again.
    CKxString path = separator >= 0 ? m_strPath.Left(separator) : m_strPath;
    return SetPath(path, TRUE);
}

LONG CKxRegKey::DeleteKey()
{
    // Creates the key if it is missing, so deleting a key that was not there still succeeds.
    LONG status = Open(TRUE);
    if (status != ERROR_SUCCESS)
        return status;
    if (m_hRoot == nullptr || m_strPath.IsEmpty() || m_hKey == m_hRoot)
        return ERROR_SUCCESS;
    Close();
    // The plain call refuses a key that has subkeys; its failure is what starts the recursive
    // deletion.
    status = RegDeleteKeyW(m_hRoot, m_strPath);
    if (status != ERROR_SUCCESS)
        return DeleteKeyRecursive(m_strPath);
    return status;
}

// Deletes the children before the key itself. With children B and C, index 0 gives B, then C once
// B is gone, and then the end of the list stops the loop. A child that cannot be deleted stops it
// as well, which keeps it from meeting the same name forever.
LONG CKxRegKey::DeleteKeyRecursive(const CKxString& strSubKey)
{
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(m_hRoot, strSubKey, 0, m_samDesired, &key);
    while (status == ERROR_SUCCESS) {
        // Always index 0: the child handled last is gone.
        OLECHAR name[kEnumNameChars] = {};
        DWORD length = kEnumNameChars;
        status = RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_SUCCESS)
            status = DeleteKeyRecursive(strSubKey + u"\\" + CKxString(name));
    }
    if (key != nullptr && key != m_hRoot)
        RegCloseKey(key);
    // This status alone reaches the caller; how the loop ended is not passed on.
    return RegDeleteKeyW(m_hRoot, strSubKey);
}

// Creates a missing key, so even a question such as ValueExists or GetSubKeyCount can add one.
// QueryValue leaves that choice to its caller.
LONG CKxRegKey::openForUse()
{
    return IsOpen() ? ERROR_SUCCESS : Open(TRUE);
}

BOOL CKxRegKey::ValueExists(const OLECHAR* pszName)
{
    if (openForUse() != ERROR_SUCCESS)
        return 0;
    DWORD type = 0;
    DWORD size = 0;
    // Without a data buffer only type and size are asked for, so the length of the value does not
    // matter.
    return RegQueryValueExW(m_hKey, pszName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS ? 1 : 0;
}

LONG CKxRegKey::setValue(const OLECHAR* pszName, DWORD dwType, const BYTE* pData, DWORD cbData, BOOL bOverwrite)
{
    const LONG status = openForUse();
    if (status != ERROR_SUCCESS)
        return status;
    // A value left alone also counts as success; the status does not tell the caller whether
    // anything was written.
    if (!bOverwrite && ValueExists(pszName))
        return ERROR_SUCCESS;
    return RegSetValueExW(m_hKey, pszName, 0, dwType, pData, cbData);
}

LONG CKxRegKey::SetDWORD(const OLECHAR* pszName, DWORD dwValue, BOOL bOverwrite)
{
    return setValue(pszName, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), sizeof dwValue, bOverwrite);
}

LONG CKxRegKey::SetString(const OLECHAR* pszName, const OLECHAR* pszValue, BOOL bOverwrite)
{
    const OLECHAR* text = pszValue != nullptr ? pszValue : u"";
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    // The size is in bytes and includes the terminator: "abc" is stored as (3 + 1) * 2 = 8 bytes,
    // a null text as the 2 of an empty one.
    return setValue(pszName, REG_SZ, reinterpret_cast<const BYTE*>(text),
                    static_cast<DWORD>((length + 1) * sizeof(OLECHAR)), bOverwrite);
}

LONG CKxRegKey::SetString(const OLECHAR* pszName, const CKxString& strValue, BOOL bOverwrite)
{
    return SetString(pszName, strValue.GetText(), bOverwrite);
}

LONG CKxRegKey::SetBinary(const OLECHAR* pszName, const BYTE* pData, DWORD cbData, BOOL bOverwrite)
{
    return setValue(pszName, REG_BINARY, pData, cbData, bOverwrite);
}

LONG CKxRegKey::QueryValue(const OLECHAR* pszName, DWORD* pdwType, BYTE* pData, DWORD* pcbData, BOOL bCreate)
{
    if (!IsOpen()) {
        const LONG status = Open(bCreate);
        if (status != ERROR_SUCCESS)
            return status;
    }
    // *pcbData goes in as the buffer's size and comes back as the value's. With ERROR_MORE_DATA it
    // is the size needed, on which the growing GetString overloads rely.
    return RegQueryValueExW(m_hKey, pszName, nullptr, pdwType, pData, pcbData);
}

LONG CKxRegKey::GetDWORD(const OLECHAR* pszName, DWORD* pdwValue, BOOL bCreate)
{
    DWORD type = REG_DWORD;
    // Limits the copy to the caller's four bytes; a longer value gives ERROR_MORE_DATA.
    DWORD size = sizeof(DWORD);
    return QueryValue(pszName, &type, reinterpret_cast<BYTE*>(pdwValue), &size, bCreate);
}

LONG CKxRegKey::GetString(const OLECHAR* pszName, OLECHAR* pszBuffer, DWORD* pcbSize, BOOL bCreate, BOOL bExpand)
{
    if (pszBuffer == nullptr || pcbSize == nullptr)
        return ERROR_INVALID_PARAMETER;
    // Saved because the query overwrites *pcbSize with the size of the value.
    const DWORD bufferBytes = *pcbSize;
    DWORD type = REG_SZ;
    const LONG status = QueryValue(pszName, &type, reinterpret_cast<BYTE*>(pszBuffer), pcbSize, bCreate);
    if (status != ERROR_SUCCESS || !bExpand)
        return status;
    // The text read need not end inside the buffer (a binary value); read no further than it.
    const DWORD chars = bufferBytes / sizeof(OLECHAR);
    DWORD length = 0;
    while (length < chars && pszBuffer[length] != 0)
        ++length;
    CKxString text(pszBuffer, static_cast<int>(length));
    text.ExpandEnvironmentReferences();
    // Keeps a place for the terminator and cuts what does not fit. A 10-byte buffer holds 5
    // characters, so an expansion of 8 is cut to 4 and *pcbSize becomes (4 + 1) * 2 = 10.
    const DWORD fit = chars == 0 ? 0 : std::min<DWORD>(static_cast<DWORD>(text.NumChars()), chars - 1);
    if (chars != 0) {
        std::memcpy(pszBuffer, text.GetText(), fit * sizeof(OLECHAR));
        pszBuffer[fit] = 0;
    }
    *pcbSize = (fit + 1) * sizeof(OLECHAR);
    return status;
}

LONG CKxRegKey::GetString(const OLECHAR* pszName, CKxString& strValue, BOOL bCreate, BOOL bExpand)
{
    // One terminator more than the registry is told of, so that a value stored without
    // one (a binary value) still reads as a terminated text.
    DWORD size = 1024;
    std::vector<OLECHAR> buffer(size / sizeof(OLECHAR) + 1, 0);
    LONG status = GetString(pszName, buffer.data(), &size, bCreate, FALSE);
    // size now holds the bytes needed: 3000 make a buffer of 1501 characters. There is one retry,
    // so a value that grows again in between ends with ERROR_MORE_DATA.
    if (status == ERROR_MORE_DATA) {
        buffer.assign(size / sizeof(OLECHAR) + 1, 0);
        status = GetString(pszName, buffer.data(), &size, bCreate, FALSE);
    }
    if (status != ERROR_SUCCESS)
        return status;
    // Expanded after the whole text is read: sized by the raw value, an expansion longer
    // than the raw text would be cut off.
    CKxString text(buffer.data());
    if (bExpand)
        text.ExpandEnvironmentReferences();
    strValue = text;
    return status;
}

LONG CKxRegKey::GetString(const OLECHAR* pszName, CMfcString& strValue, BOOL bCreate, BOOL bExpand)
{
    try {
        CMfcString text;
        int chars = kFirstMfcChars;
        LONG status = ERROR_MORE_DATA;
        // The second pass runs only when the first buffer was too small, with the length the
        // registry asked for.
        for (int pass = 0; pass < 2 && status == ERROR_MORE_DATA; ++pass) {
            // The block has room for one character more, the terminator, which the
            // registry is not told of.
            OLECHAR* buffer = text.GetBuffer(chars);
            // The zeros end the text even if the value has no terminator, so ReleaseBuffer can
            // find its length.
            std::fill(buffer, buffer + chars + 1, OLECHAR(0));
            DWORD size = static_cast<DWORD>(chars) * sizeof(OLECHAR);
            status = GetString(pszName, buffer, &size, bCreate, FALSE);
            text.ReleaseBuffer();
            // Rounds up, so an odd size is covered: 1501 bytes give 751 characters, which offer
            // 1502.
            chars = static_cast<int>((size + 1) / sizeof(OLECHAR));
        }
        if (status != ERROR_SUCCESS)
            return status;
        if (bExpand) {
            CKxString expanded(static_cast<const WCHAR*>(text));
            expanded.ExpandEnvironmentReferences();
            text = expanded.GetText();
        }
        // Reached only on success, so a failed read leaves the caller's string alone.
        strValue = text;
        return status;
    } catch (HRESULT) {
        // Turns a thrown HRESULT into a registry status, the kind of result callers test for.
        return kOutOfMemory;
    }
}

LONG CKxRegKey::DeleteValue(const OLECHAR* pszName)
{
    // The reason the open failed is not passed on here, unlike in the enumeration calls.
    if (openForUse() != ERROR_SUCCESS)
        return ERROR_INVALID_HANDLE;
    return RegDeleteValueW(m_hKey, pszName);
}

LONG CKxRegKey::EnumNextKey(OLECHAR* pszName, DWORD* pcchName)
{
    const LONG status = openForUse();
    if (status != ERROR_SUCCESS)
        return status;
    // The position moves on whatever the status, so a call repeated after an error asks for the
    // next subkey. It returns to the start through Init or the EnumKey that takes an index.
    return RegEnumKeyExW(m_hKey, static_cast<DWORD>(m_nSubKeyIndex++), pszName, pcchName, nullptr, nullptr, nullptr,
                         nullptr);
}

LONG CKxRegKey::EnumKey(CKxString& strName)
{
    OLECHAR name[kEnumNameChars] = {};
    DWORD length = kEnumNameChars;
    const LONG status = EnumNextKey(name, &length);
    // The buffer starts out zeroed, so strName comes out empty when there is no further key.
    strName = name;
    return status;
}

LONG CKxRegKey::EnumKey(LONG nIndex, CKxString& strName)
{
    // Moves the shared position: EnumKey(0, name) reads the first subkey, and EnumKey(name) then
    // goes on with the second.
    m_nSubKeyIndex = nIndex;
    return EnumKey(strName);
}

LONG CKxRegKey::EnumNextValue(OLECHAR* pszName, DWORD* pcchName, DWORD* pdwType, BYTE* pData, DWORD* pcbData)
{
    const LONG status = openForUse();
    if (status != ERROR_SUCCESS)
        return status;
    // Values have a position of their own, so walking them does not disturb a walk over the
    // subkeys.
    return RegEnumValueW(m_hKey, static_cast<DWORD>(m_nValueIndex++), pszName, pcchName, nullptr, pdwType, pData,
                         pcbData);
}

LONG CKxRegKey::EnumValue(LONG nIndex, OLECHAR* pszName, DWORD* pcchName, DWORD* pdwType)
{
    const LONG status = openForUse();
    if (status != ERROR_SUCCESS)
        return status;
    // Reads at the given index and leaves m_nValueIndex alone, so it can be used in the middle of
    // an EnumNextValue walk.
    return RegEnumValueW(m_hKey, static_cast<DWORD>(nIndex), pszName, pcchName, nullptr, pdwType, nullptr, nullptr);
}

LONG CKxRegKey::QueryInfo(OLECHAR* pszClass, DWORD* pcchClass, DWORD* pcSubKeys, DWORD* pcchMaxSubKey,
                          DWORD* pcchMaxClass, DWORD* pcValues, DWORD* pcchMaxValueName, DWORD* pcbMaxValue,
                          DWORD* pcbSecurity, FILETIME* pftLastWrite)
{
    const LONG status = openForUse();
    if (status != ERROR_SUCCESS)
        return status;
    return RegQueryInfoKeyW(m_hKey, pszClass, pcchClass, nullptr, pcSubKeys, pcchMaxSubKey, pcchMaxClass, pcValues,
                            pcchMaxValueName, pcbMaxValue, pcbSecurity, pftLastWrite);
}

LONG CKxRegKey::GetSubKeyCount()
{
    DWORD count = 0;
    if (QueryInfo(nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
        return -1;
    return static_cast<LONG>(count);
}

LONG CKxRegKey::GetValueCount()
{
    DWORD count = 0;
    if (QueryInfo(nullptr, nullptr, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
        return -1;
    return static_cast<LONG>(count);
}

LONG CKxRegKey::SetKeySecurity(DWORD si, const void* psd)
{
    const LONG status = openForUse();
    return status != ERROR_SUCCESS ? status : RegSetKeySecurity(m_hKey, si, psd);
}

LONG CKxRegKey::GetKeySecurity(DWORD si, void* psd, DWORD* pcbSize)
{
    const LONG status = openForUse();
    return status != ERROR_SUCCESS ? status : RegGetKeySecurity(m_hKey, si, psd, pcbSize);
}

LONG CKxRegKey::NotifyChange(BOOL bWatchSubtree, DWORD dwFilter, HANDLE hEvent, BOOL bAsync)
{
    const LONG status = openForUse();
    // The watch is set on m_hKey, so the object has to keep this handle open for as long as
    // changes are awaited.
    return status != ERROR_SUCCESS ? status : RegNotifyChangeKeyValue(m_hKey, bWatchSubtree, dwFilter, hEvent, bAsync);
}

// Does not open the key itself: saving, replacing and restoring need one that is open already. A
// missing file name gives the same ERROR_INVALID_HANDLE as a closed key.
LONG CKxRegKey::checkKeyAndFile(const OLECHAR* pszFile) const
{
    return IsOpen() && !isEmptyText(pszFile) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG CKxRegKey::SaveKey(const OLECHAR* pszFile)
{
    // Only null selects the default file; an empty name goes through and is refused by the check.
    return SaveKey(pszFile != nullptr ? pszFile : kDefaultHiveFile, nullptr);
}

LONG CKxRegKey::SaveKey(const OLECHAR* pszFile, void* pSecurityAttributes)
{
    const LONG status = checkKeyAndFile(pszFile);
    return status != ERROR_SUCCESS ? status : RegSaveKeyW(m_hKey, pszFile, pSecurityAttributes);
}

LONG CKxRegKey::ReplaceKey(const OLECHAR* pszNewFile, const OLECHAR* pszOldFile)
{
    LONG status = checkKeyAndFile(pszNewFile);
    if (status == ERROR_SUCCESS)
        status = checkKeyAndFile(pszOldFile);
    return status != ERROR_SUCCESS ? status : RegReplaceKeyW(m_hKey, nullptr, pszNewFile, pszOldFile);
}

LONG CKxRegKey::RestoreKey(const OLECHAR* pszFile)
{
    const LONG status = checkKeyAndFile(pszFile);
    return status != ERROR_SUCCESS ? status : RegRestoreKeyW(m_hKey, pszFile, 0);
}

LONG CKxRegKey::LoadKey(const OLECHAR* pszFile)
{
    const OLECHAR* file = pszFile != nullptr ? pszFile : kDefaultHiveFile;
    if (m_hRoot == nullptr || m_strPath.IsEmpty() || isEmptyText(file))
        return ERROR_INVALID_HANDLE;
    // Mounts the file at root and path and does not use m_hKey, so the key need not be open.
    return RegLoadKeyW(m_hRoot, m_strPath, file);
}

LONG CKxRegKey::UnLoadKey()
{
    if (m_hRoot == nullptr || m_strPath.IsEmpty())
        return ERROR_INVALID_HANDLE;
    // Finds the mounted hive by root and path, so both must still be what they were at LoadKey.
    return RegUnLoadKeyW(m_hRoot, m_strPath);
}
