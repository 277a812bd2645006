/*
 * Reads the directory connection settings from the registry and the bind password from a separate
 * file. readDirectorySettings starts from the defaults of DirectorySettings, and a missing key or
 * value is no error but leaves the default in force. SettingsKey keeps the key open for one such
 * read and closes it afterwards. readBindPassword is a separate step that takes a path and hands
 * out a password only after checking the opened file.
 */
#include "platform/ldap/DirectorySettings.h"

#include "platform/registry/Registry.h"
#include "platform/text/Cp1252.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <vector>

namespace platform::ldap {

namespace {

class SettingsKey
{
public:
    SettingsKey()
    {
        // A key that cannot be opened leaves m_key null, and text and number then answer as they
        // do for a missing value.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, utf8ToUtf16(kDirectorySettingsKey).c_str(), 0, KEY_READ, &m_key) !=
            ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~SettingsKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;

    std::string text(const char* name) const
    {
        DWORD type = 0;
        DWORD size = 0;
        const std::u16string wideName = utf8ToUtf16(name);
        // The first query has no buffer and fetches only the type and the size in bytes, which
        // then sizes the buffer for the second.
        if (!m_key || RegQueryValueExW(m_key, wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return {};
        std::vector<BYTE> data(size);
        if (RegQueryValueExW(m_key, wideName.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            return {};
        std::u16string value(reinterpret_cast<const char16_t*>(data.data()), size / sizeof(char16_t));
        // "LDAPS" stored with its terminator takes 12 bytes, which are six units, and the cut at
        // the first NUL leaves five. Without a terminator, find gives npos and the whole value
        // stays.
        return utf16ToUtf8(value.substr(0, value.find(u'\0')));
    }

    DWORD number(const char* name) const
    {
        DWORD type = 0;
        DWORD value = 0;
        DWORD size = sizeof value;
        if (!m_key ||
            RegQueryValueExW(m_key, utf8ToUtf16(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value),
                             &size) != ERROR_SUCCESS ||
            type != REG_DWORD)
            return 0;
        return value;
    }

private:
    HKEY m_key = nullptr;
};

bool named(const std::string& value, const char* name)
{
    return strcasecmp(value.c_str(), name) == 0;
}

} // namespace

DirectorySettings readDirectorySettings()
{
    const SettingsKey key;
    DirectorySettings settings;
    const std::string security = key.text("Security");
    if (named(security, "LDAPS"))
        settings.security = DirectorySecurity::Ldaps;
    else if (named(security, "StartTLS"))
        settings.security = DirectorySecurity::StartTls;
    settings.bindDn = key.text("BindDN");
    settings.bindPasswordFile = key.text("BindPasswordFile");
    settings.saslMechanism = key.text("SaslMechanism");
    settings.caCertFile = key.text("CACertFile");
    // number answers 0 for a missing value or one of another type, so the default of 10 stands. It
    // also stands for 3600 and above; 3599 is the longest time accepted.
    if (const DWORD seconds = key.number("TimeoutSeconds"); seconds > 0 && seconds < 3600)
        settings.timeoutSeconds = static_cast<int32_t>(seconds);
    // This rule depends on both the account and the chosen security, so it must follow the reading
    // of both.
    if (!settings.bindDn.empty() && settings.security == DirectorySecurity::None)
        settings.security = DirectorySecurity::StartTls;
    return settings;
}

bool readBindPassword(const std::string& path, std::string& password)
{
    password.clear();
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st = {};
    // fstat looks at the open descriptor, so the file checked is the file read even if the path is
    // replaced meanwhile. Under the mask, mode 0640 leaves 0040 and is refused, while 0600 leaves
    // 0.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    std::string content;
    char buffer[256];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0)
            ok = false;
        // The size is tested before appending, so content holds at most 4096 + 256 = 4352 bytes.
        if (n <= 0 || content.size() > 4096)
            break;
        content.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!ok)
        return false;
    password = content.substr(0, content.find_first_of("\r\n"));
    return true;
}

} // namespace platform::ldap
