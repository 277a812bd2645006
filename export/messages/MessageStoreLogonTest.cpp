// The attachment to the demo message store: the log-on on each back end, each way it
// fails (through the stand-ins' failure switches), and the first message database.

#include "export/messages/MessageStoreLogon.h"

#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/messages/MessageDatabase.h"
#include "export/services/RegistryAPI.h"
#include "export/testing/MessageStoreTestFixture.h"
#include "platform/com/ComRuntime.h"
#include "platform/olvane/KxQmMgr.h"
#include "platform/olvane/KxTeskStream.h"
#include "platform/olvane/OlvaneSwitches.h"
#include "platform/olvane/testing/OlvaneTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Values for the registry entry IDCProgID, from which the program tells its back end.
constexpr const char* kDominoConnector = "KXDsDomino.KxIDCDomino.1";
constexpr const char* kExchangeConnector = "KXDsExchange.KxIDCExchange.1";

// Sets up a small demo store, the registered store libraries and a template, so that
// InitMessageExport can run its whole course on either back end.
class MessageStoreLogonTest : public MessageStoreTestFixture
{
protected:
    void SetUp() override
    {
        MessageStoreTestFixture::SetUp();
        // Without the registration the ProgIDs could not be resolved, and every attachment would
        // end in error 429.
        registerLibraries({"TeskBridge.so", "KxQmMgr.so", "KxTeskManager.so"});
        olvane::writeSmallStore();
        fs::copy_file(std::string(VELKAR_PROGRAM_DIR) + "/EmptyMessages.mdb", programFolder + "/EmptyMessages.mdb");
        path = programFolder + "/OlvaneMessage_Backup_261217_10_00_00.MDB";
    }

    // Switches the back end by writing the connector's name to the registry, so InitMessageExport
    // takes its route just as in a real run. The key is created first, since a test may start
    // without it.
    static void useBackEnd(const char* connector)
    {
        CreateRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrel\\SystemParameters\\1.0");
        SetRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrel\\SystemParameters\\1.0", "IDCProgID", kRegistryText,
                         db::Value(std::string(connector)));
    }

    // The log lines from the first that names the back end, without their time stamps.
    static std::vector<std::string> logonLines()
    {
        // Matches a stamp such as "12/17/2026 10:00:00 AM: " with one space after the colon, so
        // the four spaces that indent a progress line stay. It is static so that the expression is
        // compiled once.
        static const std::regex stamp(R"(^\d+/\d+/\d+ \d+:\d+:\d+ [AP]M: )");
        std::vector<std::string> lines;
        std::istringstream text(logText());
        bool started = false;
        for (std::string line; std::getline(text, line);) {
            // getline splits at the line feed, which leaves the carriage return of a CR LF ending
            // on the line.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            line = std::regex_replace(line, stamp, "");
            // Once set it stays set: everything from the back-end line on is kept, whatever was
            // logged before it is dropped.
            started = started || line.find("Back end is") != std::string::npos;
            if (started)
                lines.push_back(line);
        }
        return lines;
    }

    // The expected database path. InitMessageExport takes a non-const reference, so the tests hand
    // it a copy and compare with this one.
    std::string path;
};

// Compares the whole log of a good run, line by line, which fixes both the wording and the order
// of the steps. The routes differ up to the log-on and share the last four lines.
TEST_F(MessageStoreLogonTest, LogsOnAndMakesAFreshMessageDatabaseOnEitherBackEnd)
{
    struct Case
    {
        const char* connector;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {kDominoConnector,
         {"    Back end is Domino - attaching to TESK for message extraction services.",
          "    Creating instance of TeskBridge object", "    Creatting TESK Manager", "    Creating TESK Session",
          "    Logging onto TESK Session", "    Log on complete", "    Creating TESK Sender object",
          "    Creating TESK Message", "    Creating the message backup target database:"}},
        {kExchangeConnector,
         {"    Back end is Exchange - attaching to TESK for message extraction services.", "    Creating TESK Manager",
          "    Creating TESK Session", "    Logging on to TESK session", "    Log on complete",
          "    Creating TESK Sender object", "    Creating TESK Message",
          "    Creating the message backup target database:"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connector);
        useBackEnd(c.connector);
        strLogFilePath = programFolder + "/run.log";
        OpenLogFile(strLogFilePath);
        // A file already at the path is replaced by a fresh copy of the template.
        std::ofstream(path) << "an earlier file";
        // Emptied so that the comparison below proves this call set it, not the case before.
        strMessageDBPath.clear();
        std::string target = path;
        ASSERT_TRUE(InitMessageExport(target));
        std::vector<std::string> expected = c.lines;
        // The last line ends with the path, which is known only at run time.
        expected.back() += path;
        EXPECT_EQ(logonLines(), expected) << logText();
        EXPECT_EQ(strMessageDBPath, path);
        ASSERT_TRUE(objTeskManager);
        ASSERT_TRUE(objTeskSession);
        IKxTeskMailUser* user = nullptr;
        // Asks the session itself, as a non-null pointer alone would not show that the log-on took
        // place.
        EXPECT_EQ(objTeskSession->get_CurrentUser(&user), S_OK) << "the session is logged on";
        ASSERT_NE(user, nullptr);
        user->Release();
        ASSERT_TRUE(dbMessageBackup);
        // No rows: the table comes from the template and not from the text written to the path
        // above.
        EXPECT_EQ(dbMessageBackup->OpenRecordset("Messages")->RecordCount(), 0);
        EXPECT_EQ(lErrorCount, 0);
        // The next case replaces the file at the same path, so this one must not stay open.
        dbMessageBackup->Close();
        dbMessageBackup.reset();
    }
}

// Makes one step fail per case by a switch of the demo store. The line before the error shows how
// far the attachment came, and the error line itself must name InitMessageExport, wherever the
// failure arose.
TEST_F(MessageStoreLogonTest, EachFailureOfTheAttachmentIsAnErrorLineAndFalse)
{
    struct Case
    {
        const char* name;
        const char* connector;
        // The registry key that holds the switch: some failures are set in the core service,
        // others in the store's own library.
        const char* switchesKey;
        const char* switchName;
        DWORD value;
        std::string lastLineBefore; // the line just before the error line
        // How the error line must begin. Where a case gives the bare prefix, the error number is
        // left open.
        std::string errorStart;
    };
    // Ends in one space. A positive number brings another from vb::Str, so error 91 stands after
    // two; E_ACCESSDENIED is -2147024891 as a signed number and its minus sign takes that place,
    // so it stands after one.
    const std::string prefix = "(error) attaching to TESK message store ";
    const std::vector<Case> cases = {
        {"the core service refuses the bridge", kDominoConnector, kKxQmMgrSwitchesKey, "RefuseCookie", 1,
         "    Creatting TESK Manager", prefix},
        {"the core service answers with something else", kDominoConnector, kKxQmMgrSwitchesKey, "ResultNotAManager", 1,
         "    Creatting TESK Manager", prefix},
        {"the core service gives no object", kDominoConnector, kKxQmMgrSwitchesKey, "ResultNullElement", 1,
         "    Creatting TESK Manager", prefix},
        {"the log-on fails", kDominoConnector, olvane::kKxTeskSwitchesKey, "LogonFails",
         static_cast<DWORD>(E_ACCESSDENIED), "    Logging onto TESK Session",
         prefix + vb::Str(static_cast<int32_t>(E_ACCESSDENIED)) + " ("},
        {"the Exchange log-on fails", kExchangeConnector, olvane::kKxTeskSwitchesKey, "LogonFails",
         static_cast<DWORD>(E_FAIL), "    Logging on to TESK session", prefix},
        {"the session has no mail user", kDominoConnector, olvane::kKxTeskSwitchesKey, "NoCurrentUser", 1,
         "    Creating TESK Message", prefix + " 91 (Object variable or With block variable not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useBackEnd(c.connector);
        olvane::setSwitchValue(c.switchesKey, c.switchName, c.value);
        strLogFilePath = programFolder + "/run.log";
        OpenLogFile(strLogFilePath);
        std::string target = path;
        EXPECT_FALSE(InitMessageExport(target));
        // Cleared before the assertions below, since one that ends the test early would otherwise
        // leave the switch on.
        olvane::clearSwitchValue(c.switchesKey, c.switchName);
        const std::vector<std::string> lines = logonLines();
        // Guards the index size() - 2 below, which would wrap round on a shorter list.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], c.lastLineBefore);
        EXPECT_EQ(lines.back().rfind(c.errorStart, 0), 0u) << lines.back();
        EXPECT_NE(lines.back().find(") in procedure InitMessageExport of Module modOlvaneMessages"), std::string::npos);
        // checkSession logs the missing sender and goes on to the next progress line before error
        // 91 arises, so this line is third from the end.
        if (std::string(c.switchName) == "NoCurrentUser") {
            EXPECT_EQ(lines[lines.size() - 3], "    Sender is nothing!");
        }
        EXPECT_EQ(lErrorCount, 1);
        // The database is made after the checks, so a failed attachment must not create a file.
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST_F(MessageStoreLogonTest, AnUnregisteredManagerClassCannotBeCreated)
{
    useBackEnd(kExchangeConnector);
    // Takes back the registration made in SetUp, so the manager's ProgID no longer leads to a
    // class.
    ASSERT_TRUE(olvane::registerProgramLibrary("KxTeskManager.so", true));
    strLogFilePath = programFolder + "/run.log";
    OpenLogFile(strLogFilePath);
    std::string target = path;
    EXPECT_FALSE(InitMessageExport(target));
    // This route creates the manager directly, so the 429 from createObject reaches the log as it
    // is.
    EXPECT_EQ(logonLines().back(), "(error) attaching to TESK message store  429 (ActiveX component can't create "
                                   "object) in procedure InitMessageExport of Module modOlvaneMessages");
}

// The attachment succeeds here; the false comes from bCreateMessageDatabase, which returns it
// instead of throwing. The handler that writes the error line is therefore not entered, and the
// box is the one sign of the failure.
TEST_F(MessageStoreLogonTest, AMissingTemplateShowsItsBoxLogsNothingAndGivesFalse)
{
    useBackEnd(kDominoConnector);
    fs::remove(programFolder + "/EmptyMessages.mdb");
    strLogFilePath = programFolder + "/run.log";
    OpenLogFile(strLogFilePath);
    std::string target = path;
    EXPECT_FALSE(InitMessageExport(target));
    ASSERT_EQ(prompt::shown().size(), 1u);
    EXPECT_EQ(prompt::shown()[0].text, "Can't find the empty messages MDB file - try reinstalling VELKAR Export.");
    EXPECT_EQ(lErrorCount, 0);
    // The template is checked before the copy starts, so nothing is written at the path.
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
