/*
 * Checks which greetings ExportMessagingRules selects, how their fields are copied, and when a
 * recording is packed into the Greeting column. Selection depends on expiry, StreamPath and the
 * owner; packing depends on two checkboxes of the main form, on the owner's kind and on the file
 * itself. SetUp therefore clears both checkboxes, and the tests about recordings turn them on
 * again. Recordings are real files written under streamFiles before the export runs. Most outcomes
 * show in the run log as well as in the table, so the tests compare both.
 */
#include "export/handlers/ExportMessagingRules.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/testing/ProgressRecorder.h"
#include "export/testing/RuleTestFixture.h"
#include "export/windows/frmMain.h"
#include "platform/db/Dao.h"

#include <QAction>
#include <QCheckBox>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Both constants carry their SQL quotes and can be used as column literals directly. They lie
// centuries apart, so the comparison with the server's clock does not depend on the day of the
// test run.
const char* const kExpired = "'2001-02-03 04:05:06'";
const char* const kInForce = "'2999-12-31 23:59:00'";

class ExportMessagingRulesTest : public RuleTestFixture
{
protected:
    // The base fixture is set up first, then both checkboxes are cleared, so a test that does not
    // call greetings() stores no recording.
    void SetUp() override
    {
        RuleTestFixture::SetUp();
        greetings(false, false);
    }

    // The first option covers greetings of system handlers, the second those of subscribers'
    // primary handlers.
    static void greetings(bool handlers, bool subscribers)
    {
        forms::frmMain().chkIncludeHandlerGreetings->setChecked(handlers);
        forms::frmMain().chkIncludeSubscriberGreetings->setChecked(subscribers);
    }

    // A greeting of the handler, without expiry or recording unless changed.
    void addGreeting(const std::string& parent, const std::string& alias, const Literals& changes = {}) const
    {
        // A TimeExpires of NULL means no expiry, so an unchanged greeting is in force and gets
        // exported.
        addRow("vw_MessagingRule",
               {{"MessagingRuleObjectID", sqlText("MR-" + parent + "-" + alias)},
                {"ParentObjectID", sqlText(parent)},
                {"ParentAlias", sqlText("alias-" + parent)},
                {"Alias", sqlText(alias)},
                {"Action", "1"},
                {"ConversationName", "'PHGreeting'"},
                {"DestinationObjectID", "'GOODBYE'"},
                {"DestinationObjectIDType", "3"},
                {"IgnoreDigits", "1"},
                {"PlayWhat", "2"},
                {"RepromptDelay", "2000"},
                {"Reprompts", "1"},
                {"PlayPleaseRecordPrompt", "1"},
                {"TimeExpires", "NULL"},
                {"StreamPath", "NULL"}},
               changes);
    }

    // Writes size bytes that run through A to Z again and again; byte 26 is an A once more.
    // Shifted or shortened content thus differs from the original.
    void writeStreamFile(const std::string& name, size_t size) const
    {
        // An output stream does not create folders, so a name such as "Greetings/busy.wav" needs
        // its folder first. The name is appended without a separator, so streamFiles has to end in
        // one.
        fs::create_directories(fs::path(streamFiles + name).parent_path());
        std::ofstream out(streamFiles + name, std::ios::binary);
        for (size_t i = 0; i < size; ++i)
            out.put(static_cast<char>('A' + i % 26));
    }

    // Greetings as (owner, alias) in storage order, with the size of the recording stored.
    Rows stored() const { return rowsOf("MessagingRules", {"ParentObjectID", "Alias", "Greeting"}, true); }
};

// With both options off, this test is about selection and plain fields; no recording is stored
// even where a path is given.
TEST_F(ExportMessagingRulesTest, GreetingsInForceOrRecordedAreCopiedFieldByField)
{
    forms::frmMain().mnuIncludeDebugInfo->setChecked(true);
    addSystemHandler("S1");
    addGreeting("S1", "Standard");
    addGreeting("S1", "Alternate", {{"TimeExpires", kExpired}});                                    // left out
    // Expired like the one above, but its StreamPath is set, and that alone keeps it in the
    // export. The file need not exist, because nothing is packed here.
    addGreeting("S1", "Busy", {{"TimeExpires", kExpired}, {"StreamPath", "'Greetings/busy.wav'"}}); // recorded
    // The alias is replaced by a padded one, which must be stored with its spaces. The three Null
    // columns must stay Null.
    addGreeting("S1", "Off Hours",
                {{"TimeExpires", kInForce},
                 {"ConversationName", "NULL"},
                 {"DestinationObjectID", "NULL"},
                 {"DestinationObjectIDType", "NULL"},
                 {"Alias", "' Off Hours '"}});
    for (const int type : {0, 1, 3, 10}) {
        const std::string id = "P" + std::to_string(type);
        addSubscriber(id, type);
        addGreeting(id, "Standard");
    }
    addGreeting("GONE", "Standard"); // its handler was deleted
    ProgressRecorder progress;

    ExportMessagingRules();

    const Rows rows = rowsOf("MessagingRules",
                             {"ParentObjectID", "Alias", "PlayPleaseRecordPrompt", "Action", "ConversationName",
                              "DestinationObjectID", "DestinationObjectIDType", "IgnoreDigits", "PlayWhat",
                              "RepromptDelay", "Reprompts", "Greeting"},
                             true);
    // Three greetings of S1 and one each of P1 and P3. The padded alias sorts before "Busy",
    // because a space comes before letters.
    const Rows expected = {
        {"P1", "Standard", "True", "1", "PHGreeting", "GOODBYE", "3", "True", "2", "2000", "1", "<null>"},
        {"P3", "Standard", "True", "1", "PHGreeting", "GOODBYE", "3", "True", "2", "2000", "1", "<null>"},
        {"S1", " Off Hours ", "True", "1", "<null>", "<null>", "<null>", "True", "2", "2000", "1", "<null>"},
        {"S1", "Busy", "True", "1", "PHGreeting", "GOODBYE", "3", "True", "2", "2000", "1", "<null>"},
        {"S1", "Standard", "True", "1", "PHGreeting", "GOODBYE", "3", "True", "2", "2000", "1", "<null>"},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(
        logLinesWith("active messaging rule entries found"),
        std::vector<std::string>{"       5 active messaging rule entries found in the local database - exporting"});
    EXPECT_EQ(logLinesWith("    Greeting: Busy greeting owner alias=alias-S1").size(), 1u);
    // The double spaces around the name are the alias's own padding next to the line's separators.
    EXPECT_EQ(logLinesWith("    Greeting:  Off Hours  greeting owner alias=alias-S1").size(), 1u);
    // One line for each exported greeting, including Busy, which has a recording path.
    EXPECT_EQ(logLinesWith("        Skipping greeting").size(), 5u);
    EXPECT_EQ(logLinesWith("[debug] Exporting message rules in briefcase mode").size(), 1u);
    EXPECT_EQ(progress.shownTexts(), (std::vector<std::string>{"[ 20% complete]", "[ 40% complete]", "[ 60% complete]",
                                                               "[ 80% complete]", "[ 100% complete]"}));
    EXPECT_EQ(lErrorCount + lWarningCount + lRuntimeErrorCount, 0);
}

TEST_F(ExportMessagingRulesTest, ExpiryIsKeptAsTheServerGivesIt)
{
    addSystemHandler("S1");
    addGreeting("S1", "Alternate", {{"TimeExpires", kInForce}});
    ExportMessagingRules();
    const Rows rows = rowsOf("MessagingRules", {"TimeExpires"});
    // Stops the test here if the row is absent, since the checks below read rows[0].
    ASSERT_EQ(rows.size(), 1u);
    // Looks for the year and the time separately, so the order in which day, month and year are
    // written does not matter.
    EXPECT_NE(rows[0][0].find("2999"), std::string::npos) << rows[0][0];
    EXPECT_NE(rows[0][0].find("23:59"), std::string::npos) << rows[0][0];
}

TEST_F(ExportMessagingRulesTest, EachOwnerKindHasItsOwnGreetingOption)
{
    // One combination of the two checkboxes and the owners expected to have a recording
    // afterwards.
    struct OptionCase
    {
        bool handlers;
        bool subscribers;
        std::vector<std::string> packed; // owners whose greeting carries its recording
    };
    const OptionCase cases[] = {
        {false, false, {}},
        {true, false, {"S1"}},
        {false, true, {"P1"}},
        {true, true, {"P1", "S1"}},
    };
    // 300 bytes is well above the 100-byte minimum, so the options and the owner's kind alone
    // decide about packing.
    writeStreamFile("greeting.wav", 300);
    addSystemHandler("S1");
    addGreeting("S1", "Standard", {{"StreamPath", "'greeting.wav'"}});
    addSubscriber("P1", 1);
    addGreeting("P1", "Standard", {{"StreamPath", "'greeting.wav'"}});
    // An owner whose kind is unknown is neither.
    addSubscriber("PN", 1, {{"IsPrimary", "NULL"}});
    addGreeting("PN", "Standard", {{"StreamPath", "'greeting.wav'"}});
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.handlers) + std::to_string(c.subscribers));
        // The cases share one database, so the rows of the previous case have to go before the
        // next export.
        dbBackup->Execute("DELETE FROM MessagingRules");
        greetings(c.handlers, c.subscribers);
        // The log keeps growing over the cases, so the lines of this run are counted as a
        // difference.
        const size_t before = logLinesWith("        Skipping greeting").size();
        ExportMessagingRules();
        std::vector<std::string> packed;
        for (const auto& row : rowsOf("MessagingRules", {"ParentObjectID", "Greeting"}, true)) {
            if (row[1] != "<null>") {
                EXPECT_EQ(row[1], "<300 bytes>");
                packed.push_back(row[0]);
            }
        }
        EXPECT_EQ(packed, c.packed);
        // Three greetings are exported in each case, and those not packed are logged as skipped.
        // With both options on, P1 and S1 are packed and 3 - 2 = 1 line remains, the one for PN.
        EXPECT_EQ(logLinesWith("        Skipping greeting").size() - before, 3 - c.packed.size());
    }
    EXPECT_EQ(lErrorCount + lWarningCount + lRuntimeErrorCount, 0);
}

TEST_F(ExportMessagingRulesTest, GreetingsArePackedOnlyFromInsideTheStreamFilesFolder)
{
    greetings(true, true);
    writeStreamFile("Greetings/found.wav", 7000);
    // 99 and 100 bytes stand on the two sides of the minimum: the first is refused, the second
    // packed.
    writeStreamFile("Greetings/short.wav", 99);
    writeStreamFile("Greetings/edge.wav", 100);
    // Long enough to be packed, so its place outside the folder is what keeps it out. The unnamed
    // stream is closed at the end of the statement, before the export reads the file.
    std::ofstream(programFolder + "/outside.wav") << std::string(4000, 'x');
    // By its name the link lies inside the folder, but its target does not. The case passes only
    // if the path is resolved before it is compared.
    fs::create_symlink(programFolder + "/outside.wav", streamFiles + "Greetings/link.wav");

    // The alias names the case, identifies its row in the table, and marks the start of its lines
    // in the log.
    struct RecordingCase
    {
        const char* alias;
        std::string streamPath; // SQL literal
        size_t packedBytes;     // 0: no recording stored
        // Lines that must occur among those of the greeting; others may stand beside them.
        std::vector<std::string> lines;
    };
    const std::string exported = "        Greeting exported to blob:";
    const std::string notFound = "(error) WAV file for greeting not found at path=";
    const std::string storedAs = "        StreamPath property set to:";
    const std::string outside =
        "(warning) recording lies outside the stream-files folder " + streamFiles + " and was not packed: path=";
    // The first two cases lead to the same file, which shows that the path is trimmed and that a
    // relative path starts at streamFiles. "outside" and "escaping" aim at the same outer file,
    // once by its full path and once by climbing up with "..". The log shows the climbing path as
    // it was joined, not shortened.
    const RecordingCase cases[] = {
        {"relative", "'Greetings/found.wav'", 7000, {exported + streamFiles + "Greetings/found.wav"}},
        {"padded", "'  Greetings/found.wav '", 7000, {exported + streamFiles + "Greetings/found.wav"}},
        {"absolute", sqlText(streamFiles + "Greetings/edge.wav"), 100, {exported + streamFiles + "Greetings/edge.wav"}},
        {"missing",
         "'Greetings/gone.wav'",
         0,
         {notFound + streamFiles + "Greetings/gone.wav", storedAs + "Greetings/gone.wav"}},
        {"outside",
         sqlText(programFolder + "/outside.wav"),
         0,
         {outside + programFolder + "/outside.wav", storedAs + programFolder + "/outside.wav"}},
        {"escaping",
         "'../../../program/outside.wav'",
         0,
         {outside + streamFiles + "../../../program/outside.wav", storedAs + "../../../program/outside.wav"}},
        {"link out", "'Greetings/link.wav'", 0, {outside + streamFiles + "Greetings/link.wav"}},
        {"99 bytes",
         "'Greetings/short.wav'",
         0,
         {"(warning) WAV file referenced in PackWAV file is less than 100 bytes long which cannot be a valid message.  "
          "Skipping pack."}},
        {"none", "NULL", 0, {"       No voice recording for this greeting"}},
    };
    addSystemHandler("S1");
    for (const RecordingCase& c : cases)
        addGreeting("S1", c.alias, {{"StreamPath", c.streamPath}});

    ExportMessagingRules();

    const Rows rows = backupRows("MessagingRules", {"Alias", "Greeting"});
    // No case may lose its row: a greeting whose recording is refused or not found is still
    // exported.
    ASSERT_EQ(rows.size(), std::size(cases));
    const std::string log = logText();
    for (const RecordingCase& c : cases) {
        SCOPED_TRACE(c.alias);
        // Looks the row up by alias, because backupBytes takes a position in the table and that
        // need not match the order of cases.
        int row = 0;
        while (rows[static_cast<size_t>(row)][0] != c.alias)
            ++row;
        const std::string bytes = backupBytes("MessagingRules", "Greeting", row);
        EXPECT_EQ(bytes.size(), c.packedBytes);
        // Both spellings of found.wav have to deliver the same bytes as the file, not just the
        // same number.
        if (c.packedBytes == 7000) {
            EXPECT_EQ(bytes, readFile(streamFiles + "Greetings/found.wav"));
        }
        // The greeting's lines, from its progress line to the next greeting's.
        const size_t from = log.find("    Greeting: " + std::string(c.alias) + " greeting");
        // Without a match, from would be npos and the substr below would throw, so the test stops
        // here.
        ASSERT_NE(from, std::string::npos);
        // For the last greeting the inner find returns npos. The length is then larger than the
        // rest of the log, and substr stops at its end.
        const std::string own = log.substr(from, log.find("    Greeting: ", from + 1) - from);
        // The added line end makes the match reach to the end of the line, so a longer path with
        // the same start does not pass.
        for (const std::string& line : c.lines)
            EXPECT_NE(own.find(line + "\r\n"), std::string::npos) << line << "\n in:\n" << own;
        if (c.packedBytes == 0) {
            EXPECT_EQ(own.find(exported), std::string::npos) << "no recording, no exported line:\n" << own;
        }
    }
    EXPECT_EQ(lErrorCount, 1) << "the missing file";
    // "outside", "escaping" and "link out" give three and the 99-byte file the fourth. A greeting
    // without a path is logged but counted nowhere.
    EXPECT_EQ(lWarningCount, 4) << "three outside the folder, one too short";
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

// The handler query keeps the expiry condition, so choosing S1 brings its Standard greeting but
// not the expired Alternate one.
TEST_F(ExportMessagingRulesTest, HotModeExportsTheGreetingsOfChosenHandlersOnly)
{
    bHotMode = true;
    addSystemHandler("S1");
    addGreeting("S1", "Standard");
    addGreeting("S1", "Alternate", {{"TimeExpires", kExpired}}); // expired, not recorded: left out
    addSubscriber("P0", 0);
    addGreeting("P0", "Standard");
    addSystemHandler("S2");
    addGreeting("S2", "Standard");
    addSystemHandler("S3"); // no greeting
    addSystemHandler("Q'1");
    addGreeting("Q'1", "Standard");

    listObject("S1", 3, true);
    listObject("P0", 1, true);
    listObject("S2", 3, false); // a dependency only
    listObject("S3", 3, true);
    // Passed as a parameter, this id matches no handler. As part of the SQL text it would also
    // bring in S2, which must stay out.
    listObject("S1' OR '1'='1", 3, true);
    listObject("Q'1", 3, true);
    ProgressRecorder progress;

    ExportMessagingRules();

    EXPECT_EQ(stored(),
              (Rows{{"P0", "Standard", "<null>"}, {"Q'1", "Standard", "<null>"}, {"S1", "Standard", "<null>"}}));
    // Five of the six list entries are chosen. S3 and the unmatched id get their line without any
    // greeting below it, which leaves three greeting lines.
    EXPECT_EQ(logLinesWith("        Exporting greetings for:").size(), 5u);
    EXPECT_EQ(logLinesWith("        Exporting greetings for:listed S3").size(), 1u);
    EXPECT_EQ(logLinesWith("    Greeting: ").size(), 3u);
    // The debug switch is not turned on in this test.
    EXPECT_EQ(logLinesWith("[debug]").size(), 0u);
    EXPECT_TRUE(progress.shownTexts().empty()) << "no progress text in hot mode";
    EXPECT_EQ(lErrorCount + lWarningCount + lRuntimeErrorCount, 0);
}

// Covers a Null in either of the two names that the progress line joins: the greeting's own alias
// for S1, the owner's alias for S2.
TEST_F(ExportMessagingRulesTest, AGreetingWithoutANameIsStillExported)
{
    addSystemHandler("S1");
    addGreeting("S1", "Standard", {{"Alias", "NULL"}});
    addSystemHandler("S2");
    addGreeting("S2", "Standard", {{"ParentAlias", "NULL"}});
    ExportMessagingRules();
    // Both rows arrive, and the Null alias is stored as Null. The failed log line did not stop the
    // copy.
    EXPECT_EQ(stored(), (Rows{{"S1", "<null>", "<null>"}, {"S2", "Standard", "<null>"}}));
    EXPECT_EQ(logLinesWith("Error  94 (Invalid use of Null) in procedure ExportMessagingRules of Form frmMain").size(),
              2u);
    // The line is missing as a whole; no part of it was written before the failure.
    EXPECT_TRUE(logLinesWith("    Greeting: ").empty());
    EXPECT_EQ(lErrorCount, 0) << "the step's own error lines are not counted as error lines";
    // The two failures show up in this counter, one for each greeting, and not in lErrorCount.
    EXPECT_EQ(lRuntimeErrorCount, 2);
}

} // namespace
