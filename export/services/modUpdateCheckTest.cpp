/*
 * Tests the version check from end to end against a loopback HTTP server, with scripted answers to
 * message boxes and a recorder in place of the browser. The fixture points the web site setting at
 * the server, catches opened addresses and can write a start-up hook script that records its
 * arguments. Expected results rest on the program's own version being 4.2.17 in this set-up. The
 * site must be set before HomePageURL is called, since that address is built from the setting.
 */
#include "export/services/modUpdateCheck.h"
#include "export/base/App.h"
#include "export/base/Prompt.h"
#include "export/services/RegistryAPI.h"
#include "export/testing/CoreTestFixture.h"
#include "export/testing/TestHttpServer.h"
#include "export/windows/frmMain.h"
#include "platform/process/Process.h"

#include <QAction>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const kSettingsKey = "Software\\Zorva Systems\\VELKAR_Backup";
const char* const kUpToDate = "You have the most up to date version of this tool installed";
// The key as GetPublishedVersion builds it: title, "^", the url without the site's address, then
// the suffix. It must change together with kUpdateCheckTitle and the home page path.
const std::string kTool = "VELKAR Export for Olvane^/Applications/General/VELKAR/VELKAR.html^ifram_a";

// The download list with one entry for another tool and one for this tool.
std::string downloadList(const std::string& entry)
{
    // The other tool stands first with the high version 9.9.999, so a lookup that took the first
    // cell in the list instead of the keyed entry would wrongly offer an update.
    return "<?xml version=\"1.0\"?>\n<AllDownloads>\n"
           "<row><cell>Other Tool^/Applications/General/Other/Other.html^ifram_a</cell><cell>9.9.999</cell></row>\n" +
           entry + "\n</AllDownloads>\n";
}

std::string toolRow(const std::string& version)
{
    return "<row><cell>" + kTool + "</cell><cell>" + version + "</cell></row>";
}

// Each test starts with an empty record of opened addresses. The changes made here outside the
// object, the browser hook and no_proxy, are undone in TearDown.
class modUpdateCheckTest : public CoreTestFixture
{
protected:
    void SetUp() override
    {
        CoreTestFixture::SetUp();
        // The old value is copied before setenv replaces it, because the pointer from getenv may
        // not outlive that change.
        if (const char* v = std::getenv("no_proxy"))
            m_noProxy = v;
        // The loopback server is reached directly, whatever proxy the machine names.
        setenv("no_proxy", "127.0.0.1,localhost", 1);
        setOpenUrlForTesting([this](const std::string& url) { opened.push_back(url); });
    }

    void TearDown() override
    {
        // The hook holds a pointer to this fixture, so it has to go before the fixture is
        // destroyed.
        setOpenUrlForTesting(nullptr);
        if (m_noProxy)
            setenv("no_proxy", m_noProxy->c_str(), 1);
        else
            unsetenv("no_proxy");
        CoreTestFixture::TearDown();
    }

    // The tool's web site setting.
    static void setWebSite(const std::string& site)
    {
        // The key is created first so that the value has a place to be stored.
        CreateRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKey);
        SetRegistryValue(HKEY_LOCAL_MACHINE, kSettingsKey, "WebSite", kRegistryText, db::Value(site));
    }

    static std::string unableText(const std::string& host)
    {
        return "Unable to contact application home page to check for version.  You can access the home page and "
               "check for updated versions of all Zorva Olvane tools by going to " +
               host;
    }

    static std::vector<std::string> shownTexts()
    {
        std::vector<std::string> texts;
        for (const prompt::Shown& s : prompt::shown())
            texts.push_back(s.text);
        return texts;
    }

    // An executable start-up hook that writes its arguments, one a line, to args.txt.
    void writeHook() const
    {
        const std::string hook = programFolder + "/test.bat";
        // The script writes to args.tmp and renames it at the end, so args.txt appears only with
        // its full content. The unnamed stream closes at the end of this statement, which leaves
        // the script complete and no longer open for writing when it is started.
        std::ofstream(hook) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << programFolder << "/args.tmp\"\nmv \""
                            << programFolder << "/args.tmp\" \"" << programFolder << "/args.txt\"\n";
        chmod(hook.c_str(), 0755);
    }

    std::vector<std::string> hookArguments() const
    {
        // A missing args.txt gives an empty list, which then fails the comparison with the
        // expected arguments.
        std::vector<std::string> lines;
        std::ifstream in(programFolder + "/args.txt");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    std::vector<std::string> opened;

private:
    // Empty optional means the variable was not set at all, which TearDown restores with unsetenv;
    // a variable set to an empty text is kept apart from that.
    std::optional<std::string> m_noProxy;
};

struct PadCase
{
    const char* version;
    const char* padded;
};

TEST_F(modUpdateCheckTest, PadVersionString)
{
    // The limit counts characters, not parts: "7.0" has three and gives "", while "7.00" has four
    // and gives "0007.0000". "007.00.0128" shows that zeros already there do not add width.
    const PadCase cases[] = {
        {"7.0.128", "0007.0000.0128"},
        {"7.00", "0007.0000"},
        {"7.0", ""}, // fewer than four characters: no version
        {"4.2.17", "0004.0002.0017"},
        {"12345.6", "12345.0006"},
        {"007.00.0128", "0007.0000.0128"},
        {"7.1", ""},
        {"", ""},
    };
    for (const PadCase& c : cases)
        EXPECT_EQ(PadVersionString(c.version), c.padded) << c.version;
    // Checked before the "7130" call below, which does add a box: the short and empty versions
    // above must give "" silently.
    EXPECT_TRUE(prompt::shown().empty());
    // Compared as texts: a shorter version sorts first.
    EXPECT_LT(PadVersionString("7.00"), PadVersionString("7.0.128"));
    EXPECT_LT(PadVersionString("7.0.128"), PadVersionString("7.0.130"));

    // Four or more characters without a "." cannot be split.
    EXPECT_EQ(PadVersionString("7130"), "");
    EXPECT_EQ(shownTexts(),
              std::vector<std::string>{
                  "(error): 9 (Subscript out of range) in procedure PadVersionString of Module modUpdateCheck"});
}

struct CheckCase
{
    const char* what;
    TestHttpServer::Reply reply;
    prompt::Answer answer;
    // The boxes expected; "unable" and "offer" stand for the texts with the host name.
    std::vector<std::string> boxes;
    // Whether the home page address is expected in opened, which needs both an offer and the
    // answer OK.
    bool opensHomePage;
};

TEST_F(modUpdateCheckTest, InteractiveCheckAgainstADownloadList)
{
    // Two mebibytes of blanks, twice the cap. They follow a list with a valid newer entry, so the
    // "unable" result comes from the size and not from a missing tool.
    const std::string filler(2 * kMaxDownloadListSize, ' ');
    // The program's own version pads to "0004.0002.0017". "4.10.0" and "4.2.9" prove the padding:
    // as plain texts they would sort the wrong way round. "4.2" has three characters and so counts
    // as no version, and "<cell>4.9" has nine, one short of the smallest list accepted. The
    // lower-case entry ends right after "5.0.1", so there the end of the text stops the version
    // scan.
    const CheckCase cases[] = {
        {"newer, OK", {downloadList(toolRow("4.2.18"))}, prompt::Answer::OK, {"offer"}, true},
        {"newer, Cancel", {downloadList(toolRow("4.2.18"))}, prompt::Answer::Cancel, {"offer"}, false},
        {"newer minor", {downloadList(toolRow("4.10.0"))}, prompt::Answer::OK, {"offer"}, true},
        {"same", {downloadList(toolRow("4.2.17"))}, prompt::Answer::OK, {kUpToDate}, false},
        {"older", {downloadList(toolRow("4.2.9"))}, prompt::Answer::OK, {kUpToDate}, false},
        // 0004.0002 sorts before 0004.0002.0017.
        {"fewer parts", {downloadList(toolRow("4.02"))}, prompt::Answer::OK, {kUpToDate}, false},
        {"shorter and older", {downloadList(toolRow("4.2"))}, prompt::Answer::OK, {"unable"}, false},
        {"key and marker in other case",
         {"<CELL>velkar export for olvane^/applications/general/velkar/velkar.HTML^IFRAM_A</CELL><CELL>5.0.1"},
         prompt::Answer::OK,
         {"offer"},
         true},
        {"no dot",
         {downloadList(toolRow("42180"))},
         prompt::Answer::OK,
         {"(error): 9 (Subscript out of range) in procedure PadVersionString of Module modUpdateCheck", "unable"},
         false},
        {"tool missing", {downloadList("")}, prompt::Answer::OK, {"unable"}, false},
        {"no cell after the tool", {downloadList("<row>" + kTool + "</row>")}, prompt::Answer::OK, {"unable"}, false},
        {"not a list", {"<html>Service unavailable</html>"}, prompt::Answer::OK, {"unable"}, false},
        {"shorter than 10", {"<cell>4.9"}, prompt::Answer::OK, {"unable"}, false},
        {"error status", {downloadList(toolRow("4.2.18")), 404}, prompt::Answer::OK, {"unable"}, false},
        {"beyond the cap, length given",
         {downloadList(toolRow("4.2.18")) + filler},
         prompt::Answer::OK,
         {"unable"},
         false},
        {"beyond the cap, no length",
         {downloadList(toolRow("4.2.18")) + filler, 200, false},
         prompt::Answer::OK,
         {"unable"},
         false},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each case keeps the request count below to this case alone.
        TestHttpServer server(c.reply);
        setWebSite(server.baseUrl());
        const std::string host = server.baseUrl().substr(7);
        // Boxes and opened addresses of the previous case are dropped, so the comparisons see this
        // case only.
        prompt::clearShown();
        prompt::scriptAnswers({c.answer});
        opened.clear();

        checkForUpdatedVersion_Foreground(HomePageURL(), kUpdateCheckTitle);

        std::vector<std::string> expected;
        for (const std::string& box : c.boxes)
            expected.push_back(box == "unable"  ? unableText(host)
                               : box == "offer" ? "An updated version of this tool is available on " + host +
                                                      ".  Click OK to open the application home page now"
                                                : box);
        EXPECT_EQ(shownTexts(), expected);
        for (const prompt::Shown& s : prompt::shown()) {
            // A match of rfind at position 0 means the text starts with these words; only the
            // offer has OK and Cancel and a title of its own.
            const bool offer = s.text.rfind("An updated version", 0) == 0;
            EXPECT_EQ(s.buttons, offer ? prompt::Buttons::OKCancel : prompt::Buttons::OK);
            EXPECT_EQ(s.title, offer ? "Updated version is available" : prompt::kProgramTitle);
        }
        EXPECT_EQ(opened, c.opensHomePage
                              ? std::vector<std::string>{server.baseUrl() + "/Applications/General/VELKAR/VELKAR.html"}
                              : std::vector<std::string>{});
        // One fetch of the download list, as the generic agent.
        const std::vector<std::string> requests = server.requests();
        // An assertion that stops the test here, because the next lines read requests[0].
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].rfind("GET /SiteList/AllDownloads/AllDownloads.XML HTTP/1.1\r\n", 0), 0u) << requests[0];
        EXPECT_NE(requests[0].find("\r\nUser-Agent: HTTP Generic"), std::string::npos);
    }
}

TEST_F(modUpdateCheckTest, AnUnreachableSiteGivesTheUnableMessage)
{
    // Nothing listens on this port, so the connection is refused and HttpGetText gives "". That is
    // shorter than ten characters, and the check ends with the "unable" box.
    const std::string site = "http://127.0.0.1:" + std::to_string(TestHttpServer::unusedPort());
    setWebSite(site);
    checkForUpdatedVersion_Foreground(HomePageURL(), kUpdateCheckTitle);
    EXPECT_EQ(shownTexts(), std::vector<std::string>{unableText(site.substr(7))});
    EXPECT_TRUE(opened.empty());
}

TEST_F(modUpdateCheckTest, TheMenuCommandRunsTheCheck)
{
    TestHttpServer server({downloadList(toolRow("4.2.17"))});
    setWebSite(server.baseUrl());
    // Triggering the action takes the same way as a user's click on the menu, and the title and
    // address come from the program instead of the test.
    forms::frmMain().mnuCheckForUpdatedVersion->trigger();
    EXPECT_EQ(shownTexts(), std::vector<std::string>{kUpToDate});
    // The form must show the plain arrow again once the command has returned.
    EXPECT_EQ(forms::frmMain().cursor().shape(), Qt::ArrowCursor);
}

TEST_F(modUpdateCheckTest, TheKeyUsesTheTitleOnlyWhenLongerThanOneCharacter)
{
    // The entry has no title before the first "^". The titles "V" and "" both build this key,
    // whereas the full title builds a longer one that is not in the list.
    TestHttpServer server({downloadList("<cell>^/Applications/General/VELKAR/VELKAR.html^ifram_a<cell>4.3.0")});
    setWebSite(server.baseUrl());
    EXPECT_EQ(GetPublishedVersion(HomePageURL(), "V"), "0004.0003.0000");
    EXPECT_EQ(GetPublishedVersion(HomePageURL(), ""), "0004.0003.0000");
    EXPECT_EQ(GetPublishedVersion(HomePageURL(), kUpdateCheckTitle), "");
    // A url shorter than the site's address asks nothing.
    EXPECT_EQ(GetPublishedVersion("http://x", kUpdateCheckTitle), "");
    // The first three calls each fetch the list, even the one that finds no entry; the call with
    // the short url returns before any request.
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(modUpdateCheckTest, OnlyWebAddressesAreFetched)
{
    // The file really exists and holds a valid list, so an empty result shows that the scheme was
    // refused and not that there was nothing to read.
    const std::string file = programFolder + "/list.xml";
    std::ofstream(file) << downloadList(toolRow("9.9.9"));
    const std::vector<std::string> urls = {"file://" + file, "ftp://127.0.0.1/list.xml", "gopher://127.0.0.1/",
                                           "not a url"};
    for (const std::string& url : urls)
        EXPECT_EQ(HttpGetText(url, 0), "") << url;
    // The single byte E9 is "é" in Windows-1252 and has to come back as the two bytes C3 A9 of
    // UTF-8, with either access type.
    TestHttpServer server({"caf\xE9 list text"});
    EXPECT_EQ(HttpGetText(server.baseUrl() + "/x", 0), "caf\u00e9 list text"); // read as Windows-1252
    EXPECT_EQ(HttpGetText(server.baseUrl() + "/x", 1), "caf\u00e9 list text");
}

// The home page opens only when it is a web address.
TEST_F(modUpdateCheckTest, OnlyAWebHomePageIsOpened)
{
    TestHttpServer server({downloadList(toolRow("4.2.18"))});
    setWebSite(server.baseUrl());
    checkForUpdatedVersion_Foreground(server.baseUrl() + "/Applications/General/VELKAR/VELKAR.html",
                                      "VELKAR Export for Olvane");
    EXPECT_EQ(opened.size(), 1u);
    // Cleared so that the address opened by the first check does not count for the second.
    opened.clear();
    checkForUpdatedVersion_Foreground("file:///Applications/General/VELKAR/VELKAR.html", "VELKAR Export for Olvane");
    EXPECT_TRUE(opened.empty());
}

// --- The start-up hook ---

TEST_F(modUpdateCheckTest, WithoutAHookNothingHappens)
{
    // No test.bat has been written in this test, so the existence check ends the call with 0
    // before anything is started.
    EXPECT_EQ(StartVersionCheckHook(HomePageURL(), kUpdateCheckTitle), 0u);
    StartBackgroundVersionCheck(HomePageURL(), kUpdateCheckTitle);
    EXPECT_TRUE(prompt::shown().empty());
}

struct HookCase
{
    const char* what;
    std::string url;
    std::string title;
    std::vector<std::string> arguments;
};

TEST_F(modUpdateCheckTest, TheHookGetsVersionUrlAndTitleAsArguments)
{
    writeHook();
    const HookCase cases[] = {
        {"title",
         "https://site/Applications/General/VELKAR/VELKAR.html",
         "VELKAR Export for Olvane",
         {"4.2.17", "https://site/Applications/General/VELKAR/VELKAR.html", "VELKAR Export for Olvane"}},
        {"one-character title", "https://site/x", "V", {"4.2.17", "https://site/x"}},
        {"no title", "https://site/x", "", {"4.2.17", "https://site/x"}},
        // Passed as they are: no shell sees them.
        {"shell characters",
         "https://site/a;touch pwned&b=$(id)",
         "T \"q\" `x`",
         {"4.2.17", "https://site/a;touch pwned&b=$(id)", "T \"q\" `x`"}},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Arguments left by the previous case must not pass for those of this one.
        std::filesystem::remove(programFolder + "/args.txt");
        const uint32_t pid = StartVersionCheckHook(c.url, c.title);
        // 0 means nothing was started, and then there is no process to wait for.
        ASSERT_NE(pid, 0u);
        // The script runs on its own, so args.txt may be read only after it has ended; ten seconds
        // is the limit for that.
        ASSERT_EQ(platform::waitForProcess(pid, 10000), WAIT_OBJECT_0);
        // The script prints one argument a line, so spaces, quotes and semicolons that come back
        // within one line show that each argument arrived whole.
        EXPECT_EQ(hookArguments(), c.arguments);
    }
    EXPECT_FALSE(std::filesystem::exists(programFolder + "/pwned"));
    EXPECT_TRUE(prompt::shown().empty());
}

// A hook that cannot be started (not executable) is passed over.
TEST_F(modUpdateCheckTest, AHookThatCannotStartIsPassedOver)
{
    std::ofstream(programFolder + "/test.bat") << "@echo off\n";
    // Without the execute bit the file still passes the existence check, so this covers the
    // attempt to start it, unlike the test without a hook.
    chmod((programFolder + "/test.bat").c_str(), 0644);
    StartBackgroundVersionCheck(HomePageURL(), kUpdateCheckTitle);
    EXPECT_TRUE(prompt::shown().empty());
}

} // namespace
