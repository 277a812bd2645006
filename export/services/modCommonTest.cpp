/*
 * Runs the helpers for command-line cleaning, account names, the service account, process waits
 * and priority against a registry, the main window's log box and real child processes. The tables
 * pair one input with its expected result, and SCOPED_TRACE names the row that failed. The service
 * account test shares the registry key and the log box between its rows, so both are put back to a
 * known state before each call. The process tests work with short real time limits.
 */
#include "export/services/modCommon.h"
#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/base/WorkStationInfo.h"
#include "export/services/RegistryAPI.h"
#include "export/testing/CoreTestFixture.h"
#include "export/windows/frmMain.h"
#include "platform/process/Process.h"

#include <QTextEdit>

#include <algorithm>
#include <csignal>
#include <optional>

namespace {

const char* const kCoreServiceKey = "SYSTEM\\CurrentControlSet\\Services\\KxQmMgr";

// The size test comes first because the subtraction is unsigned: with a suffix longer than the
// text it would wrap, and compare would throw out_of_range.
bool endsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

class modCommonTest : public CoreTestFixture
{
};

// One call of CleanCliLine has two results: the returned text (cleaned) and what is left in the
// argument, which the call changes (trimmed).
struct CleanCase
{
    const char* what;
    const char* line;
    bool returnRest;
    bool removeQuotes;
    const char* cleaned;
    const char* trimmed; // what the caller's line holds afterwards
};

TEST_F(modCommonTest, CleanCliLine)
{
    // The two results can differ. For "  a b\t " the caller's line loses only the blanks at its
    // ends and keeps the tab, while the returned text loses the tab too. With returnRest, dropping
    // stops at the first kept character: after the leading tab and quote, the later tab, quote and
    // line end all come back.
    const CleanCase cases[] = {
        {"quoted fields with tabs and a line end", "\"CN=Sales\"\t\"Sales\"\t\"Group\"\r", false, true,
         "CN=SalesSalesGroup", "\"CN=Sales\"\t\"Sales\"\t\"Group\"\r"},
        {"quotes kept", "\"CN=Sales\"\t\"Sales\"\r\n", false, false, "\"CN=Sales\"\"Sales\"",
         "\"CN=Sales\"\t\"Sales\"\r\n"},
        {"blanks around are trimmed, inner blanks stay", "  a b\t ", false, true, "a b", "a b\t"},
        {"rest from the first kept character, quotes included", "\t\"quoted\ttext\"\r", true, false,
         "\"quoted\ttext\"\r", "\t\"quoted\ttext\"\r"},
        {"rest after dropped quotes", "\t\"quoted\ttext\"\r", true, true, "quoted\ttext\"\r", "\t\"quoted\ttext\"\r"},
        {"blanks only", "     ", false, true, "", ""},
        {"empty", "", true, true, "", ""},
        {"nothing but dropped characters", "\t\"\r\n\"", true, true, "", "\t\"\r\n\""},
    };
    for (const CleanCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string line = c.line;
        EXPECT_EQ(CleanCliLine(line, c.returnRest, c.removeQuotes), c.cleaned);
        EXPECT_EQ(line, c.trimmed);
    }
}

TEST_F(modCommonTest, AccountNameMatchesUser)
{
    struct Case
    {
        const char* user;
        const char* account;
        bool match;
    };
    // The rows "operator2" and "operatorx" lengthen one side each, so a match on only part of a
    // name fails in both directions.
    const Case cases[] = {
        {"operator", ".\\operator", true},
        {"operator", "DOMAIN\\operator", true},
        {"OPERATOR", "DOMAIN\\operator", true},
        {"operator", "operator@zorva.example", true},
        {"operator", "DOMAIN\\operator2", false},
        {"operatorx", ".\\operator", false},
        {"operator", "", false},
        {"", "", false},
        // Known behaviour kept on purpose: an equal name is no match, an empty user
        // name matches any account.
        {"operator", "operator", false},
        {"", ".\\operator", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.user << "] [" << c.account << "]");
        EXPECT_EQ(bAccountNameMatchesUser(c.user, c.account), c.match);
    }
}

TEST_F(modCommonTest, ServiceAccountCheckReadsTheServiceKeyAndLogs)
{
    // The account rows are built from the name of the user running the test. It must not be empty,
    // since an empty user name matches an account such as ".\operator" and the no-match rows would
    // then prove nothing.
    const std::string user = vb::Trim(objWorkStationInfo().UserName());
    ASSERT_FALSE(user.empty());

    struct Case
    {
        std::optional<std::string> account; // nothing: no service key at all
        bool match;
    };
    const Case cases[] = {
        {".\\" + user, true},
        {"DOMAIN\\" + vb::UCase(user), true},
        {user + "@zorva.example", true},
        {"DOMAIN\\" + user + "2", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const Case& c : cases) {
        // A missing key and an empty account must read the same in the details and the log, so
        // both become "" here.
        const std::string account = c.account.value_or("");
        SCOPED_TRACE(account);
        // Deleted for each row, so that no ObjectName of the row before survives and the row
        // without an account really has no key.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, kCoreServiceKey);
        if (c.account) {
            CreateRegistryKey(HKEY_LOCAL_MACHINE, kCoreServiceKey);
            SetRegistryValue(HKEY_LOCAL_MACHINE, kCoreServiceKey, "ObjectName", kRegistryText, account);
        }
        forms::frmMain().txtLogOutput->clear();
        // Filled beforehand to show that the call replaces the text and does not append to it.
        std::string details = "left over";
        EXPECT_EQ(bIsLoggedInAccountKxQmMgrServiceAccount(details), c.match);
        EXPECT_EQ(details, "Local user=[" + user + "], KxQmMgr service account=[" + account + "]");
        const std::string log = logBoxText();
        // The first line end splits the log into the user line and the account line. Only their
        // ends are compared, because other text stands before the ": ".
        const size_t firstEnd = log.find('\n');
        ASSERT_NE(firstEnd, std::string::npos) << log;
        EXPECT_TRUE(endsWith(log.substr(0, firstEnd), ": " + std::string("    Local user=") + user)) << log;
        EXPECT_TRUE(endsWith(log, ": " + std::string("    KxQmMgr account=") + account + "\n")) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
    }
    EXPECT_TRUE(prompt::shown().empty());
}

TEST_F(modCommonTest, WaitForProcessExit)
{
    // The program ends after 0.1 seconds, far inside the limit of 30,000 ms, so true means that it
    // ended and not that the wait ran out.
    const DWORD quick = platform::spawnProcess({"/bin/sleep", "0.1"});
    ASSERT_NE(quick, 0u);
    EXPECT_TRUE(WaitForProcessExit(static_cast<int32_t>(quick), 30000));

    const DWORD slow = platform::spawnProcess({"/bin/sleep", "30"});
    ASSERT_NE(slow, 0u);
    EXPECT_FALSE(WaitForProcessExit(static_cast<int32_t>(slow), 100));
    // Has to come before the wait without limit, which would otherwise last for the rest of the 30
    // seconds.
    kill(static_cast<pid_t>(slow), SIGKILL);
    // Without limit it returns as soon as the program ends.
    EXPECT_TRUE(WaitForProcessExit(static_cast<int32_t>(slow), -1));

    // An id above the largest process id the system hands out names no process.
    EXPECT_FALSE(WaitForProcessExit(4194305, 100));
}

TEST_F(modCommonTest, SetOwnProcessPriority)
{
    EXPECT_TRUE(SetOwnProcessPriority(0x4000));
    // Read back from the system, so the test does not rest on the return value alone.
    EXPECT_EQ(platform::priorityClass(platform::currentProcessId()), platform::BELOW_NORMAL_PRIORITY_CLASS);
    EXPECT_FALSE(SetOwnProcessPriority(0x12345));
}

} // namespace
