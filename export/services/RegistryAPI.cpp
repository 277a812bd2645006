/*
 * Wraps the Win32 registry calls so that callers pass a hive, a path and db::Value objects and
 * never hold a key handle. Each procedure converts its texts to the ANSI code page, opens or
 * creates the key in a local OpenKey and does its one task. OpenKey closes the handle on every way
 * out, including a thrown conversion error. Failures of the registry itself become a default, a
 * silent return, nullopt or a VbError, depending on the procedure.
 */
#include "export/services/RegistryAPI.h"

#include "platform/text/Cp1252.h"

#include <cstring>

namespace {

constexpr DWORD kTextBufferChars = 1024;
constexpr DWORD kBinaryBufferBytes = 4096;
constexpr DWORD kNameBufferChars = 260;
// The last index tried, so at most 1,000,000 names are read.
constexpr DWORD kMaxEnumIndex = 999999;
constexpr size_t kFirstListSlots = 101; // indexes 0 to 100
// Added to the index that no longer fits, plus one: index 101 makes the list 101 + 99 + 1 = 201
// long and index 201 makes it 301, so it grows by 100 slots each time.
constexpr size_t kListGrowth = 99;

// Closes the key it holds when it goes out of scope, also when a conversion throws.
class OpenKey
{
public:
    OpenKey() = default;
    ~OpenKey() { close(); }
    // Two copies would close the same handle twice.
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    // Hand this out only while no key is held: the registry call overwrites the handle, and one
    // already there would never be closed.
    HKEY* out() { return &m_key; }
    HKEY get() const { return m_key; }
    // Clearing the handle lets a procedure close early and the destructor run afterwards without a
    // second RegCloseKey.
    void close()
    {
        if (m_key != nullptr) {
            RegCloseKey(m_key);
            m_key = nullptr;
        }
    }

private:
    HKEY m_key = nullptr;
};

// Returns a temporary; where c_str() is taken directly in a registry call, it lives until that
// call has returned.
std::string ansi(const std::string& utf8)
{
    return platform::utf8ToCp1252(utf8);
}

} // namespace

bool bRegistryKeyExists(HKEY hKey, const std::string& strPath)
{
    OpenKey key;
    return RegOpenKeyExA(hKey, ansi(strPath).c_str(), 0, KEY_READ, key.out()) == ERROR_SUCCESS;
}

bool CreateRegistryKey(HKEY hKey, const std::string& strPath)
{
    OpenKey key;
    DWORD disposition = 0;
    // No access right is asked for: the handle is only closed again.
    const LONG status = RegCreateKeyExA(hKey, ansi(strPath).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, 0, nullptr,
                                        key.out(), &disposition);
    if (status != ERROR_SUCCESS)
        throw VbError(1001, "Unable to create the registry key");
    return disposition == REG_OPENED_EXISTING_KEY;
}

db::Value GetRegistryValue(HKEY hKey, const std::string& strPath, const std::string& strValueName, int16_t iType,
                           const db::Value& vDefault)
{
    // Starts as the default and is replaced only after a successful read, so each failure below
    // needs no code of its own.
    db::Value result = vDefault;
    OpenKey key;
    if (RegOpenKeyExA(hKey, ansi(strPath).c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS)
        return result;

    const std::string name = ansi(strValueName);
    DWORD type = 0;
    switch (iType) {
    case kRegistryText: {
        std::string buffer(kTextBufferChars, '\0');
        // Capacity on the way in, bytes read on the way out. 1,023 characters and their NUL just
        // fit; 1,024 need 1,025 bytes, the query fails and the default stays. A value without data
        // reports 0, which is tested first because 0 - 1 would wrap around.
        DWORD length = kTextBufferChars;
        if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                             &length) == ERROR_SUCCESS) {
            // The reported length counts the terminating NUL, which is dropped.
            result = length < 1 ? std::string() : platform::cp1252ToUtf8(buffer.substr(0, length - 1));
        }
        break;
    }
    case kRegistryBytes: {
        db::Bytes buffer(kBinaryBufferBytes);
        DWORD length = kBinaryBufferBytes;
        if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, buffer.data(), &length) == ERROR_SUCCESS) {
            // Cuts off the unused rest, so 4 stored bytes come back as 4 and not as 4,096.
            buffer.resize(length);
            result = db::Value(std::move(buffer));
        }
        break;
    }
    case kRegistryNumber: {
        // Zeroed first, so a stored value shorter than four bytes leaves the remaining bytes 0.
        BYTE buffer[4] = {};
        DWORD length = sizeof buffer;
        if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, buffer, &length) == ERROR_SUCCESS) {
            int32_t number = 0;
            std::memcpy(&number, buffer, sizeof number);
            result = db::Value(number);
        }
        break;
    }
    default:
        key.close();
        throw VbError(1001, "Unsupported value type");
    }
    return result;
}

void SetRegistryValue(HKEY hKey, const std::string& strPath, const std::string& strValueName, int16_t iType,
                      const db::Value& vValue)
{
    OpenKey key;
    // Leaves before the value is converted, so with a missing key even an unconvertible value
    // raises nothing.
    if (RegOpenKeyExA(hKey, ansi(strPath).c_str(), 0, KEY_WRITE, key.out()) != ERROR_SUCCESS)
        return;

    const std::string name = ansi(strValueName);
    switch (iType) {
    case kRegistryText: {
        // Converted before the write, so an error here leaves the stored value as it was. The size
        // passed on counts the NUL: "abc" is written as 4 bytes.
        const std::string text = ansi(vValue.toText());
        RegSetValueExA(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        break;
    }
    case kRegistryBytes: {
        const db::Bytes& bytes = vValue.bytes();
        RegSetValueExA(key.get(), name.c_str(), 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
        break;
    }
    case kRegistryNumber: {
        const int32_t number = vValue.toLong();
        RegSetValueExA(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
        break;
    }
    default:
        break;
    }
}

std::optional<std::vector<std::string>> EnumRegistrySubKeys(HKEY hKey, const std::string& strPath)
{
    std::vector<std::string> names(kFirstListSlots);
    OpenKey key;
    HKEY enumerated = hKey; // an empty path enumerates the hive, which is never closed
    if (!strPath.empty()) {
        if (RegOpenKeyExA(hKey, ansi(strPath).c_str(), 0, KEY_READ, key.out()) != ERROR_SUCCESS)
            return std::nullopt;
        enumerated = key.get();
    }

    DWORD count = 0;
    for (DWORD index = 0; index <= kMaxEnumIndex; ++index) {
        if (index >= names.size())
            names.resize(index + kListGrowth + 1);
        char buffer[kNameBufferChars] = {};
        // The call replaces this with the length of the name, so it must be set again for each
        // index; otherwise a short name would leave too little room for a longer one after it.
        DWORD length = kNameBufferChars;
        // Any failure ends the loop, whether the names have run out or one does not fit; the names
        // read before it are kept.
        if (RegEnumKeyExA(enumerated, index, buffer, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names[index] = platform::cp1252ToUtf8(std::string(buffer, strnlen(buffer, kNameBufferChars)));
        count = index + 1;
    }
    key.close();

    // Cutting the list to no names at all is the subscript error an empty list gives.
    if (count == 0)
        throw VbError(9, "Subscript out of range");
    // Drops the slots never filled: 3 sub-keys leave 3 of the first 101.
    names.resize(count);
    return names;
}
