/*
 * Checks WorkStationInfo by writing registry values and comparing what the queries then report,
 * for a machine in a workgroup and for a member of a domain. Order matters in these tests: the
 * properties are read when an object is created or refreshed, so a value must be written before
 * that moment to be seen.
 */
#include "export/base/WorkStationInfo.h"
#include "export/base/VbRuntime.h"
#include "export/services/RegistryAPI.h"
#include "export/testing/CoreTestFixture.h"

#include <pwd.h>
#include <unistd.h>

namespace {

const char* const kComputerNameKey = "SYSTEM\\CurrentControlSet\\Control\\ComputerName\\ComputerName";
const char* const kTcpipKey = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
const char* const kNetlogonKey = "SYSTEM\\CurrentControlSet\\Services\\Netlogon\\Parameters";

// Creates the key first, so that the value has a place to go in a registry where the key does not
// exist yet.
void writeText(const std::string& key, const std::string& name, const std::string& value)
{
    CreateRegistryKey(HKEY_LOCAL_MACHINE, key);
    SetRegistryValue(HKEY_LOCAL_MACHINE, key, name, kRegistryText, value);
}

// The name of the effective user, or the user number as text when the user database has no entry
// for it.
std::string loginName()
{
    const passwd* entry = getpwuid(geteuid());
    return entry != nullptr ? entry->pw_name : std::to_string(geteuid());
}

class WorkStationInfoTest : public CoreTestFixture
{
};

TEST_F(WorkStationInfoTest, StandaloneMachineIsInAWorkgroupWithoutDomainController)
{
    // Zero-filled and offered one byte short, so the name is terminated even if it is cut off.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    // The expected computer name is the host name up to its first dot, cut to 15 characters, the
    // limit of a NetBIOS name; the check then compares it in upper case.
    const std::string shortHost = std::string(host).substr(0, std::string(host).find('.')).substr(0, 15);

    const WorkStationInfo info;
    EXPECT_EQ(info.ComputerName(), vb::UCase(shortHost));
    EXPECT_EQ(info.Domain(), "WORKGROUP");
    EXPECT_EQ(info.UserName(), loginName());
    EXPECT_EQ(info.PlatformId(), 500);
    EXPECT_EQ(info.GetPDCName("", info.Domain()), "");
}

TEST_F(WorkStationInfoTest, DomainMemberNamesItsDomainController)
{
    writeText(kComputerNameKey, "ComputerName", "OLVANE-DEMO");
    writeText(kTcpipKey, "Domain", "ZORVADEMO");

    // The controller name as stored in the registry, the two arguments of GetPDCName, and the name
    // expected back; "" expects a failed lookup.
    struct Case
    {
        const char* stored;
        const char* computer;
        const char* domain;
        const char* pdc;
    };
    // The backslashes are doubled by the C++ literals: the third row stores three of them, of
    // which one pair goes and one stays.
    const Case cases[] = {
        {"\\\\DC01", "", "ZORVADEMO", "DC01"},
        // Every pair of adjacent backslashes goes, wherever it stands.
        {"\\\\\\\\DC01", "", "ZORVADEMO", "DC01"},
        {"\\\\\\DC01", "", "ZORVADEMO", "\\DC01"},
        {"\\\\DC\\\\01", "", "ZORVADEMO", "DC01"},
        // Names of blanks only ask for this computer and its own domain ...
        {"\\\\DC01", "   ", "   ", "DC01"},
        // ... while blanks around a name go to the query, which knows no such domain.
        {"\\\\DC01", "", " ZORVADEMO ", ""},
        {"\\\\DC01", "OLVANE-DEMO", "", "DC01"},
        {"\\\\DC01", "", "OTHERDOMAIN", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " [" << c.computer << "] [" << c.domain << "]");
        // Each case overwrites the same value and builds a new object, so no answer carries over
        // from the case before.
        writeText(kNetlogonKey, "DCName", c.stored);
        const WorkStationInfo info;
        EXPECT_EQ(info.ComputerName(), "OLVANE-DEMO");
        EXPECT_EQ(info.Domain(), "ZORVADEMO");
        EXPECT_EQ(info.GetPDCName(c.computer, c.domain), c.pdc);
    }
}

TEST_F(WorkStationInfoTest, ValuesDescribeTheMomentOfCreationUntilRefresh)
{
    // Created before the domain is written, so it still reports the workgroup until Refresh runs
    // both queries again.
    WorkStationInfo info;
    writeText(kTcpipKey, "Domain", "ZORVADEMO");
    EXPECT_EQ(info.Domain(), "WORKGROUP");
    info.Refresh();
    EXPECT_EQ(info.Domain(), "ZORVADEMO");
    EXPECT_EQ(info.LogonDomain(), "ZORVADEMO");
}

TEST_F(WorkStationInfoTest, OneSharedInstance)
{
    EXPECT_EQ(&objWorkStationInfo(), &objWorkStationInfo());
    // The shared instance may have been created by an earlier test in the same process, so the
    // check uses the user name, which these tests do not change.
    EXPECT_EQ(objWorkStationInfo().UserName(), loginName());
}

} // namespace
