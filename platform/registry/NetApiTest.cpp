/*
 * Checks the workstation queries against a machine folder with no registry values and against one
 * set up as a domain member. Values are written through the A registry functions and read back by
 * the queries through the W functions, so the text conversion between the two is exercised as
 * well. Expected host and account names are worked out from the running system, which lets the
 * tests pass on any machine whose user has a passwd entry.
 */
#include "platform/registry/NetApi.h"

#include "platform/registry/Registry.h"
#include "platform/testing/TempMachineFolder.h"
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

#include <cctype>
#include <pwd.h>
#include <unistd.h>

namespace platform {
namespace {

class NetApiTest : public ::testing::Test
{
protected:
    // The ASSERT macros return from this helper only, so a failed write is reported but the
    // calling test goes on.
    static void setText(const char* keyPath, const char* name, const std::string& text)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The added 1 stores the terminator along with the text: "CORP" is written as 5 bytes.
        ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    static void describeDomainMember()
    {
        setText("SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName", "ComputerName", "VMS01");
        setText("SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters", "Domain", "CORP");
        setText("SYSTEM\\CurrentControlSet\\Services\\Netlogon\\Parameters", "DCName", "\\\\DC01");
    }

    // Repeats the fallback rule of computerName() on its own, so that the expected value does not
    // come from the code under test.
    static std::u16string hostNameInCapitals()
    {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        std::string name(host);
        // Without a dot, find gives npos and the first substr keeps the whole name.
        name = name.substr(0, name.find('.')).substr(0, 15);
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return utf8ToUtf16(name);
    }

    // GoogleTest builds a new fixture for each test, so each has its own TempMachineFolder; the
    // workgroup test relies on the values written by other tests being absent.
    TempMachineFolder m_machine;
};

TEST_F(NetApiTest, VersionOnlyForTheRightStructureSize)
{
    OsVersionInfo info;
    // The size field starts at 0, which is refused just like 156 below.
    EXPECT_FALSE(GetVersionExA(&info));
    info.dwOSVersionInfoSize = 156;
    EXPECT_FALSE(GetVersionExA(&info));
    info.dwOSVersionInfoSize = 148;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.dwMajorVersion, 10u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
}

TEST_F(NetApiTest, WorkgroupMachineWithoutRegistryValues)
{
    WkstaInfo102 workstation;
    ASSERT_EQ(NetWkstaGetInfo102(&workstation), ERROR_SUCCESS);
    EXPECT_EQ(workstation.platformId, PLATFORM_ID_NT);
    EXPECT_EQ(workstation.computerName, hostNameInCapitals());
    EXPECT_EQ(workstation.lanGroup, u"WORKGROUP");

    WkstaUserInfo1 user;
    ASSERT_EQ(NetWkstaUserGetInfo1(&user), ERROR_SUCCESS);
    const passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(user.userName, utf8ToUtf16(account->pw_name));
    EXPECT_EQ(user.logonDomain, u"WORKGROUP");
    EXPECT_EQ(user.logonServer, u"\\\\" + hostNameInCapitals());

    // Starts non-empty to prove that a failing query clears it.
    std::u16string dc = u"stale";
    EXPECT_EQ(NetGetDCName(u"", u"", &dc), ERROR_NO_SUCH_DOMAIN);
    EXPECT_EQ(dc, u"");
    // The domain matches the default group here, so the error comes from the missing "DCName" and
    // not from the comparison.
    EXPECT_EQ(NetGetDCName(u"", u"WORKGROUP", &dc), ERROR_NO_SUCH_DOMAIN);
}

TEST_F(NetApiTest, DomainMemberDescribedByTheRegistry)
{
    describeDomainMember();
    WkstaInfo102 workstation;
    ASSERT_EQ(NetWkstaGetInfo102(&workstation), ERROR_SUCCESS);
    EXPECT_EQ(workstation.computerName, u"VMS01");
    EXPECT_EQ(workstation.lanGroup, u"CORP");
    WkstaUserInfo1 user;
    ASSERT_EQ(NetWkstaUserGetInfo1(&user), ERROR_SUCCESS);
    EXPECT_EQ(user.logonDomain, u"CORP");
    EXPECT_EQ(user.logonServer, u"\\\\VMS01");

    struct DcCase
    {
        std::u16string server;
        std::u16string domain;
        LONG result;
    };
    // The server is checked before the domain, and both ignore case. An empty entry skips its
    // check.
    const DcCase cases[] = {
        {u"", u"", ERROR_SUCCESS},
        {u"", u"CORP", ERROR_SUCCESS},
        {u"", u"corp", ERROR_SUCCESS},
        {u"VMS01", u"CORP", ERROR_SUCCESS},
        {u"\\\\vms01", u"", ERROR_SUCCESS},
        {u"", u" CORP ", ERROR_NO_SUCH_DOMAIN}, // blanks are part of the name asked for
        {u"", u"OTHER", ERROR_NO_SUCH_DOMAIN},
        {u"ELSEWHERE", u"", ERROR_BAD_NETPATH},
    };
    for (const DcCase& c : cases) {
        SCOPED_TRACE(utf16ToUtf8(c.server) + "/" + utf16ToUtf8(c.domain));
        std::u16string dc;
        EXPECT_EQ(NetGetDCName(c.server, c.domain, &dc), c.result);
        // A refused query must leave the name empty, though "DCName" is set for all of these
        // cases.
        EXPECT_EQ(dc, c.result == ERROR_SUCCESS ? u"\\\\DC01" : u"");
    }
}

TEST_F(NetApiTest, ControllerNameGetsItsBackslashes)
{
    // Only this value is set. The empty domain argument below skips the comparison with the LAN
    // group, so the missing "Domain" does not matter.
    setText("SYSTEM\\CurrentControlSet\\Services\\Netlogon\\Parameters", "DCName", "DC02");
    std::u16string dc;
    ASSERT_EQ(NetGetDCName(u"", u"", &dc), ERROR_SUCCESS);
    EXPECT_EQ(dc, u"\\\\DC02");
}

} // namespace
} // namespace platform
