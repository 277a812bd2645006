/*
 * Answers workstation queries from fixed version numbers, registry values under HKEY_LOCAL_MACHINE
 * and the host's own name and account. The name and group helpers read the registry first through
 * readText and fall back when it gives an empty text; the domain-controller query has no fallback
 * and fails instead. Nothing is cached, so a changed registry value shows in the next call. Names
 * are compared through sameName, which ignores the case of ASCII letters only.
 */
#include "platform/registry/NetApi.h"

#include "platform/registry/Registry.h"
#include "platform/text/Cp1252.h"

#include <algorithm>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr const char16_t* kComputerNameKey = u"SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
constexpr const char16_t* kTcpipKey = u"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
constexpr const char16_t* kNetlogonKey = u"SYSTEM\\CurrentControlSet\\Services\\Netlogon\\Parameters";
constexpr const char16_t* kDefaultWorkgroup = u"WORKGROUP";
// The version the suite is told it runs on: Windows 10.
constexpr DWORD kMajorVersion = 10;
constexpr DWORD kMinorVersion = 0;
constexpr DWORD kBuildNumber = 19045;
constexpr DWORD kVersionInfoSize = 148;
// A NetBIOS computer name has at most 15 characters.
constexpr size_t kMaxComputerName = 15;

// A REG_SZ value of HKLM, empty when the key or the value is missing or not text.
std::u16string readText(const char16_t* keyPath, const char16_t* valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    std::u16string text;
    DWORD type = 0;
    DWORD size = 0;
    // The first call passes no buffer and learns only type and size; the second fetches the data.
    // If the value grows in between, the second call fails and the text stays empty.
    if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
        std::vector<BYTE> data(size);
        if (RegQueryValueExW(key, valueName, nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
            text.assign(reinterpret_cast<const char16_t*>(data.data()), size / sizeof(char16_t));
            // The size counts the terminator: "CORP" arrives as 10 bytes, so 5 characters, and the
            // cut at the first NUL leaves 4.
            text.erase(std::find(text.begin(), text.end(), u'\0'), text.end());
        }
    }
    RegCloseKey(key);
    return text;
}

char16_t upper(char16_t c)
{
    // Only a to z change, for example 0x61 to 0x41; accented letters pass as they are and so must
    // match exactly in sameName.
    return c >= u'a' && c <= u'z' ? c - 0x20 : c;
}

bool sameName(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper(a[i]) != upper(b[i]))
            return false;
    }
    return true;
}

std::u16string computerName()
{
    // A name from the registry is returned as stored; the capitals and the 15-character cut apply
    // only to the host name.
    std::u16string name = readText(kComputerNameKey, u"ComputerName");
    if (!name.empty())
        return name;
    // One byte is held back from gethostname, so the zeroed buffer ends in a NUL even if a long
    // name is cut.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return u"LOCALHOST";
    std::string shortName(host);
    shortName.erase(std::find(shortName.begin(), shortName.end(), '.'), shortName.end());
    name = utf8ToUtf16(shortName.substr(0, kMaxComputerName));
    for (char16_t& c : name)
        c = upper(c);
    return name;
}

std::u16string lanGroup()
{
    std::u16string group = readText(kTcpipKey, u"Domain");
    return group.empty() ? std::u16string(kDefaultWorkgroup) : group;
}

std::u16string userName()
{
    // The strings of the passwd entry lie in this buffer, so it must live until pw_name has been
    // converted.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r also returns 0 when there is no such account, and then only the null result
    // tells.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return utf8ToUtf16(found->pw_name);
    // An account without a passwd entry (a container's arbitrary uid) is named by number.
    return utf8ToUtf16(std::to_string(geteuid()));
}

} // namespace

bool GetVersionExA(OsVersionInfo* info)
{
    // The field must equal 148 exactly. It is not compared with sizeof(OsVersionInfo), as the
    // structure declared here has just five DWORD fields.
    if (info == nullptr || info->dwOSVersionInfoSize != kVersionInfoSize)
        return false;
    info->dwMajorVersion = kMajorVersion;
    info->dwMinorVersion = kMinorVersion;
    info->dwBuildNumber = kBuildNumber;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    return true;
}

LONG NetWkstaGetInfo102(WkstaInfo102* out)
{
    if (out == nullptr)
        return ERROR_INVALID_PARAMETER;
    WkstaInfo102 info;
    info.platformId = PLATFORM_ID_NT;
    info.computerName = computerName();
    info.lanGroup = lanGroup();
    info.verMajor = kMajorVersion;
    info.verMinor = kMinorVersion;
    info.loggedOnUsers = 1;
    *out = std::move(info);
    return ERROR_SUCCESS;
}

LONG NetWkstaUserGetInfo1(WkstaUserInfo1* out)
{
    if (out == nullptr)
        return ERROR_INVALID_PARAMETER;
    WkstaUserInfo1 info;
    info.userName = userName();
    info.logonDomain = lanGroup();
    info.logonServer = u"\\\\" + computerName();
    *out = std::move(info);
    return ERROR_SUCCESS;
}

bool isThisComputer(const std::u16string& name)
{
    const std::u16string bare = name.rfind(u"\\\\", 0) == 0 ? name.substr(2) : name;
    if (bare.empty() || bare == u"." || sameName(bare, computerName()))
        return true;
    // The full host name counts too, so a dotted name matches here even though computerName() cuts
    // it at the first dot.
    char host[256] = {};
    return gethostname(host, sizeof host - 1) == 0 && sameName(bare, utf8ToUtf16(host));
}

LONG NetGetDCName(const std::u16string& server, const std::u16string& domain, std::u16string* dcName)
{
    if (dcName == nullptr)
        return ERROR_INVALID_PARAMETER;
    // Cleared before the checks below, so that each later failure leaves it empty.
    dcName->clear();
    // Only this computer can be asked; its name may carry the leading "\\".
    if (!server.empty()) {
        const std::u16string name = server.rfind(u"\\\\", 0) == 0 ? server.substr(2) : server;
        if (!sameName(name, computerName()))
            return ERROR_BAD_NETPATH;
    }
    // Without a "Domain" value, "WORKGROUP" passes this test, and the query then fails at the
    // missing controller with the same code.
    if (!domain.empty() && !sameName(domain, lanGroup()))
        return ERROR_NO_SUCH_DOMAIN;
    std::u16string controller = readText(kNetlogonKey, u"DCName");
    if (controller.empty())
        return ERROR_NO_SUCH_DOMAIN;
    if (controller.rfind(u"\\\\", 0) != 0)
        controller.insert(0, u"\\\\");
    *dcName = controller;
    return ERROR_SUCCESS;
}

} // namespace platform
