#pragma once
// The network-management queries of a Windows workstation: its computer name and
// domain, the logged-on user, and the domain's primary domain controller. Answered
// from this machine (host name, account) and from the machine folder's registry, so
// that tests and the demo can describe a domain member:
//   HKLM\SYSTEM\CurrentControlSet\Control\ComputerName\ComputerName  "ComputerName"
//   HKLM\SYSTEM\CurrentControlSet\Services\Tcpip\Parameters           "Domain" (LAN group)
//   HKLM\SYSTEM\CurrentControlSet\Services\Netlogon\Parameters        "DCName" ("\\NAME")
// Without those values the computer name is the host name in capitals (up to its first
// ".", 15 characters at most), the LAN group "WORKGROUP", and the domain-controller query
// fails with ERROR_NO_SUCH_DOMAIN. The user is the account of the effective user id (its
// number when the account has no name); the logon domain is the LAN group and the logon
// server "\\" followed by the computer name.

#include "platform/kernel/WinTypes.h"

#include <string>

namespace platform {

constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr DWORD PLATFORM_ID_NT = 500;

struct OsVersionInfo
{
    DWORD dwOSVersionInfoSize = 0; // must be 148 before the call
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
    DWORD dwPlatformId = 0;
};

// False unless info->dwOSVersionInfoSize is 148.
bool GetVersionExA(OsVersionInfo* info);

struct WkstaInfo102
{
    DWORD platformId = 0;
    std::u16string computerName;
    std::u16string lanGroup;
    DWORD verMajor = 0;
    DWORD verMinor = 0;
    std::u16string lanRoot;
    DWORD loggedOnUsers = 0;
};

struct WkstaUserInfo1
{
    std::u16string userName;
    std::u16string logonDomain;
    std::u16string otherDomains;
    std::u16string logonServer;
};

// ERROR_SUCCESS or a Win32 error code.
LONG NetWkstaGetInfo102(WkstaInfo102* out);
LONG NetWkstaUserGetInfo1(WkstaUserInfo1* out);
// server and domain may be empty (the local computer, its own domain). A server other
// than this computer (with or without its leading "\\") gives ERROR_BAD_NETPATH; a
// domain other than the LAN group (compared without case, blanks included)
// ERROR_NO_SUCH_DOMAIN. On success *dcName starts with "\\"; on failure it is empty.
LONG NetGetDCName(const std::u16string& server, const std::u16string& domain, std::u16string* dcName);

// True when the name means this computer: empty, ".", the computer name or the host
// name, without case and with or without a leading "\\".
bool isThisComputer(const std::u16string& name);

} // namespace platform
