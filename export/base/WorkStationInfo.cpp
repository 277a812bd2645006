/*
 * Fills the workstation properties from two network queries and looks up domain controllers on
 * request. The constructor finds out whether the platform is of the NT family and only then runs
 * Refresh, which copies the answers into the members as UTF-8. GetPDCName stores nothing and asks
 * anew at each call.
 */
#include "export/base/WorkStationInfo.h"

#include "export/base/VbRuntime.h"
#include "platform/registry/NetApi.h"
#include "platform/text/Cp1252.h"

namespace {

constexpr DWORD kOsVersionInfoSize = 148;

// Trim serves only for the test; a name that has other characters is converted with its blanks.
std::u16string queryName(const std::string& name)
{
    return vb::Trim(name).empty() ? std::u16string() : platform::utf8ToUtf16(name);
}

// Removes every pair of adjacent backslashes, left to right.
std::string withoutDoubleBackslashes(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Skips both characters of a pair, so of three backslashes in a row the last one stays.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\')
            ++i;
        else
            result += text[i];
    }
    return result;
}

} // namespace

WorkStationInfo::WorkStationInfo()
{
    platform::OsVersionInfo version;
    // GetVersionExA expects the caller to state the structure's size before the call.
    version.dwOSVersionInfoSize = kOsVersionInfoSize;
    if (platform::GetVersionExA(&version) && version.dwPlatformId == platform::VER_PLATFORM_WIN32_NT) {
        // Must be set before Refresh, which returns at once while it is false.
        m_bIsNT = true;
        Refresh();
    }
}

// The two queries are independent: when one fails, the other still updates its own members.
void WorkStationInfo::Refresh()
{
    if (!m_bIsNT)
        return;

    platform::WkstaInfo102 workstation;
    if (platform::NetWkstaGetInfo102(&workstation) == ERROR_SUCCESS) {
        m_PlatformId = static_cast<int32_t>(workstation.platformId);
        m_ComputerName = platform::utf16ToUtf8(workstation.computerName);
        m_Domain = platform::utf16ToUtf8(workstation.lanGroup);
        m_VerMajor = static_cast<int32_t>(workstation.verMajor);
        m_VerMinor = static_cast<int32_t>(workstation.verMinor);
        m_LanRoot = platform::utf16ToUtf8(workstation.lanRoot);
        m_LoggedOnUsers = static_cast<int32_t>(workstation.loggedOnUsers);
    }

    platform::WkstaUserInfo1 user;
    if (platform::NetWkstaUserGetInfo1(&user) == ERROR_SUCCESS) {
        m_UserName = platform::utf16ToUtf8(user.userName);
        m_LogonDomain = platform::utf16ToUtf8(user.logonDomain);
        m_OtherDomains = platform::utf16ToUtf8(user.otherDomains);
        m_LogonServer = platform::utf16ToUtf8(user.logonServer);
    }
}

std::string WorkStationInfo::GetPDCName(const std::string& ComputerName, const std::string& DomainName) const
{
    std::u16string dcName;
    if (platform::NetGetDCName(queryName(ComputerName), queryName(DomainName), &dcName) != ERROR_SUCCESS)
        return {};
    return withoutDoubleBackslashes(platform::utf16ToUtf8(dcName));
}

// The queries run at the first call, not at program start; later callers see those values until
// somebody calls Refresh on the instance.
WorkStationInfo& objWorkStationInfo()
{
    static WorkStationInfo instance;
    return instance;
}
