#include "Common/Src/KxRegKey.h"

#include <cstring>
#include <vector>

namespace {

constexpr const OLECHAR* kDefaultPath = u"Software\\Tavrel";
constexpr const OLECHAR* kKeyClass = u"Ostrel";
constexpr REGSAM kDefaultAccess = 0x2001F; // KEY_READ | KEY_WRITE
constexpr DWORD kEnumNameChars = 256;

} // namespace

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

CKxRegKey::CKxRegKey(const CKxRegKey& other, BOOL bOpen)
{
    Init();
    m_hRoot = other.m_hRoot;
    m_strPath = other.m_strPath;
    if (bOpen)
        Open(TRUE);
}

CKxRegKey::CKxRegKey(HKEY hKey)
{
    Init();
    m_hKey = hKey;
}

CKxRegKey::~CKxRegKey()
{
    if (IsOpen())
        Close();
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
    if (status != ERROR_SUCCESS && bCreate)
        return Create();
    return status;
}

LONG CKxRegKey::Create()
{
    if (m_hRoot == nullptr || m_strPath.IsEmpty())
        return ERROR_INVALID_HANDLE;
    return RegCreateKeyExW(m_hRoot, m_strPath, 0, kKeyClass, REG_OPTION_NON_VOLATILE, m_samDesired, nullptr, &m_hKey,
                           nullptr);
}

LONG CKxRegKey::Close()
{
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
    CKxString path = separator >= 0 ? m_strPath.Left(separator) : m_strPath;
    return SetPath(path, TRUE);
}

LONG CKxRegKey::DeleteKey()
{
    LONG status = Open(TRUE);
    if (status != ERROR_SUCCESS)
        return status;
    if (m_hRoot == nullptr || m_strPath.IsEmpty() || m_hKey == m_hRoot)
        return ERROR_SUCCESS;
    Close();
    status = RegDeleteKeyW(m_hRoot, m_strPath);
    if (status != ERROR_SUCCESS)
        return DeleteKeyRecursive(m_strPath);
    return status;
}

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
    return RegDeleteKeyW(m_hRoot, strSubKey);
}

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
    return RegQueryValueExW(m_hKey, pszName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS ? 1 : 0;
}

LONG CKxRegKey::setValue(const OLECHAR* pszName, DWORD dwType, const BYTE* pData, DWORD cbData, BOOL bOverwrite)
{
    const LONG status = openForUse();
    if (status != ERROR_SUCCESS)
        return status;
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
    return RegQueryValueExW(m_hKey, pszName, nullptr, pdwType, pData, pcbData);
}

LONG CKxRegKey::GetDWORD(const OLECHAR* pszName, DWORD* pdwValue, BOOL bCreate)
{
    DWORD type = REG_DWORD;
    DWORD size = sizeof(DWORD);
    return QueryValue(pszName, &type, reinterpret_cast<BYTE*>(pdwValue), &size, bCreate);
}

LONG CKxRegKey::GetString(const OLECHAR* pszName, OLECHAR* pszBuffer, DWORD* pcbSize, BOOL bCreate, BOOL bExpand)
{
    if (pszBuffer == nullptr || pcbSize == nullptr)
        return ERROR_INVALID_PARAMETER;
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
    LONG status = GetString(pszName, buffer.data(), &size, bCreate, bExpand);
    if (status == ERROR_MORE_DATA) {
        buffer.assign(size / sizeof(OLECHAR) + 1, 0);
        status = GetString(pszName, buffer.data(), &size, bCreate, bExpand);
    }
    if (status == ERROR_SUCCESS)
        strValue = buffer.data();
    return status;
}

LONG CKxRegKey::DeleteValue(const OLECHAR* pszName)
{
    if (openForUse() != ERROR_SUCCESS)
        return ERROR_INVALID_HANDLE;
    return RegDeleteValueW(m_hKey, pszName);
}

LONG CKxRegKey::EnumNextKey(OLECHAR* pszName, DWORD* pcchName)
{
    const LONG status = openForUse();
    if (status != ERROR_SUCCESS)
        return status;
    return RegEnumKeyExW(m_hKey, static_cast<DWORD>(m_nSubKeyIndex++), pszName, pcchName, nullptr, nullptr, nullptr,
                         nullptr);
}

LONG CKxRegKey::EnumKey(CKxString& strName)
{
    OLECHAR name[kEnumNameChars] = {};
    DWORD length = kEnumNameChars;
    const LONG status = EnumNextKey(name, &length);
    strName = name;
    return status;
}

LONG CKxRegKey::EnumKey(LONG nIndex, CKxString& strName)
{
    m_nSubKeyIndex = nIndex;
    return EnumKey(strName);
}

LONG CKxRegKey::GetSubKeyCount()
{
    if (openForUse() != ERROR_SUCCESS)
        return -1;
    LONG count = 0;
    for (;;) {
        OLECHAR name[kEnumNameChars];
        DWORD length = kEnumNameChars;
        const LONG status =
            RegEnumKeyExW(m_hKey, static_cast<DWORD>(count), name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            return count;
        if (status != ERROR_SUCCESS)
            return -1;
        ++count;
    }
}
