// What the three rule steps of the call handlers (menu entries, greetings, transfer rules)
// share, shown for all three at once: how an empty source ends them, the wording of
// their error lines, version gates, and Null and over-long values in every column.

#include "demo/DemoServerSql.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/handlers/ExportContactRules.h"
#include "export/handlers/ExportMenuEntries.h"
#include "export/handlers/ExportMessagingRules.h"
#include "export/testing/RuleTestFixture.h"
#include "platform/db/Dao.h"

#include <functional>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Decides both the SQL literal a test puts into a column and the text it expects back: a YesNo
// goes in as 1 and is read back as True.
enum class Kind { Text, Number, YesNo, Date };

// One copied field under its two names. Rows are inserted by the server name and read back by the
// backup name, which differ for some transfer fields: TransferRings becomes XFerRings.
struct Column
{
    const char* server;
    const char* backup;
    Kind kind;
};

// Describes a step as data, so that one test body can run all three. The position in columns is
// also the position of the cell in a row read back, because backupColumns keeps the order.
struct RuleStep
{
    const char* name;
    void (*run)();
    // Test rows are inserted here, so for a step whose view is a real view this names the table
    // underneath.
    const char* view;  // what the step reads (the view, or the table behind it)
    const char* table; // what it writes
    Literals owner;    // the columns that tie a row to its handler S1
    std::vector<Column> columns;
};

// Action needs a value other than 0 for the full export to take the row, so tests that fill the
// columns must not leave it Null here.
const RuleStep kMenuEntries = {"menu entries",
                               ExportMenuEntries,
                               "vw_MenuEntry",
                               "MenuEntries",
                               {{"ParentObjectID", "'S1'"}},
                               {{"Alias", "Alias", Kind::Text},
                                {"Action", "Action", Kind::Number},
                                {"ConversationName", "ConversationName", Kind::Text},
                                {"DestinationObjectID", "DestinationObjectID", Kind::Text},
                                {"DestinationObjectIDType", "DestinationObjectIDType", Kind::Number},
                                {"Locked", "Locked", Kind::YesNo}}};

// Its rows carry the handler's alias beside its id. PlayPleaseRecordPrompt depends on the server
// version, so a test that expects its value needs a version of 4.1(0.1) or later.
const RuleStep kGreetings = {"greetings",
                             ExportMessagingRules,
                             "vw_MessagingRule",
                             "MessagingRules",
                             {{"ParentObjectID", "'S1'"}, {"ParentAlias", "'s1'"}},
                             {{"PlayPleaseRecordPrompt", "PlayPleaseRecordPrompt", Kind::YesNo},
                              {"Alias", "Alias", Kind::Text},
                              {"Action", "Action", Kind::Number},
                              {"ConversationName", "ConversationName", Kind::Text},
                              {"DestinationObjectID", "DestinationObjectID", Kind::Text},
                              {"DestinationObjectIDType", "DestinationObjectIDType", Kind::Number},
                              {"IgnoreDigits", "IgnoreDigits", Kind::YesNo},
                              {"PlayWhat", "PlayWhat", Kind::Number},
                              {"RepromptDelay", "RepromptDelay", Kind::Number},
                              {"Reprompts", "Reprompts", Kind::Number},
                              {"TimeExpires", "TimeExpires", Kind::Date}}};

// Rows go into the table ContactRule, while the step reads vw_ContactRule, as the case that drops
// that view shows. PlayTransferWaitPrompt depends on the server version in the same way as the
// greeting's prompt setting.
const RuleStep kTransferRules = {"transfer rules",
                                 ExportContactRules,
                                 "ContactRule",
                                 "ContactRules",
                                 {{"ParentObjectID", "'S1'"}},
                                 {{"PlayTransferWaitPrompt", "PlayTransferWaitPrompt", Kind::YesNo},
                                  {"Alias", "Alias", Kind::Text},
                                  {"Action", "Action", Kind::Number},
                                  {"Extension", "Extension", Kind::Text},
                                  {"PlayWhat", "PlayWhat", Kind::Number},
                                  {"RNAAction", "RNAAction", Kind::Number},
                                  {"SwitchID", "SwitchID", Kind::Number},
                                  {"TimeExpires", "TimeExpires", Kind::Date},
                                  {"TransferAnnounce", "XferAnnounce", Kind::YesNo},
                                  {"TransferConfirm", "XferConfirm", Kind::YesNo},
                                  {"TransferDtDetect", "XFerDTDetect", Kind::YesNo},
                                  {"TransferHoldingMode", "XFerHoldingMode", Kind::Number},
                                  {"TransferIntroduce", "XferIntroduce", Kind::YesNo},
                                  {"TransferRings", "XFerRings", Kind::Number},
                                  {"TransferScreening", "XFerScreening", Kind::YesNo},
                                  {"TransferType", "XFerType", Kind::Number}}};

// Adds helpers that work from a RuleStep, so the tests need no branch per step to fill a source,
// name the backup columns or find the error lines.
class RuleStepsTest : public RuleTestFixture
{
protected:
    // One row of the step's source owned by handler S1 (a system handler), every column
    // given by value(column); the rest Null.
    void addSourceRow(const RuleStep& step, const std::function<std::string(const Column&)>& value) const
    {
        // A copy, since the owner columns of the shared constant must stay as they are for the
        // next call.
        Literals row = step.owner;
        for (const Column& column : step.columns)
            row.emplace_back(column.server, value(column));
        addRow(step.view, row);
    }

    // Keeps the order of columns, which lets a test compare cell i with columns[i].
    std::vector<std::string> backupColumns(const RuleStep& step) const
    {
        std::vector<std::string> names;
        for (const Column& column : step.columns)
            names.emplace_back(column.backup);
        return names;
    }

    // The lines of the step's own error form, and of its row writer.
    static std::vector<std::string> procedureLines(const std::string& procedure)
    {
        // Two wordings are gathered because a greeting's row writer reports under its own name and
        // not under the step's. Its lines come after the procedure's lines, whatever their order
        // in the log, so the result is fit for counting but not for checking sequence.
        std::vector<std::string> lines = logLinesWith("in procedure " + procedure + " of Form frmMain");
        for (const std::string& line : logLinesWith(" on frmMain:"))
            lines.push_back(line);
        return lines;
    }
};

// One step in one mode, with the line it must log and the counts it must leave. Finding nothing is
// a warning for two of the full exports and an error for the greetings; in hot mode it is neither.
struct EmptyCase
{
    const RuleStep* step;
    bool hot;
    const char* line;
    int warnings;
    int errors;
};

// The sources are not bare: they hold rows that each step has to pass over, so this checks the
// selection as well as the ending. The same data serves both modes, and only bHotMode changes
// between the cases.
TEST_F(RuleStepsTest, AnEmptySourceEndsOnlyTheStep)
{
    const EmptyCase cases[] = {
        {&kMenuEntries, false, "(warning) No configured menu entry values found in database", 1, 0},
        {&kGreetings, false, "(error) Could not find any active messaging rules in the local database", 0, 1},
        {&kTransferRules, false, "(warning) No active transfer rules found in local database.", 1, 0},
        {&kMenuEntries, true, "    No subscribers or call handlers found in the hot mode dependency list.", 0, 0},
        {&kGreetings, true,
         "    No call handlers or users found in the hot mode dependency list so there's no messaging rule data to "
         "include.",
         0, 0},
        {&kTransferRules, true,
         "    No subscribers or call handlers set to be backed up in hot mode - skipping contact rules.", 0, 0},
    };
    // What the full export passes over: an unconfigured key, an expired greeting without
    // a recording, and any row of a subscriber without a mailbox or of a deleted handler.
    addSystemHandler("S1");
    // Action 0 is what makes this key unconfigured. The greeting on the next line is passed over
    // for its TimeExpires in 2001, which lies in the past.
    addRow("vw_MenuEntry", {{"ParentObjectID", "'S1'"}, {"Alias", "'1'"}, {"Action", "0"}, {"Locked", "0"}});
    addRow("vw_MessagingRule", {{"ParentObjectID", "'S1'"}, {"Alias", "'Alternate'"}, {"TimeExpires", "'2001-01-01'"}});
    addSubscriber("P0", 0);
    addRow("ContactRule", {{"ParentObjectID", "'P0'"}, {"Alias", "'Standard'"}});
    addRow("ContactRule", {{"ParentObjectID", "'GONE'"}, {"Alias", "'Standard'"}});
    // The hot-mode list has dependencies and other kinds of objects only.
    listObject("S1", 3, false);
    // The hot-mode selection needs Selected set and type 1 or 3. The first two entries have a
    // fitting type but are not selected; the third is selected but has type 5. Each fails one half
    // of the condition, so no handler is chosen.
    listObject("P0", 1, false);
    listObject("S1", 5, true);
    for (const EmptyCase& c : cases) {
        SCOPED_TRACE(std::string(c.step->name) + (c.hot ? ", hot mode" : ""));
        bHotMode = c.hot;
        // The expected counts are per case, while the counters are globals that would otherwise
        // add up over the loop.
        lErrorCount = lWarningCount = lRuntimeErrorCount = 0;
        // The log is shared by the cases, so the line is counted before and after the run and only
        // the difference has to be 1.
        const size_t before = logLinesWith(c.line).size();
        c.step->run();
        EXPECT_EQ(logLinesWith(c.line).size() - before, 1u);
        EXPECT_EQ(lWarningCount, c.warnings);
        EXPECT_EQ(lErrorCount, c.errors);
        EXPECT_EQ(lRuntimeErrorCount, 0);
        // Shows that the rows set up above were passed over and not stored in part.
        EXPECT_TRUE(backupRows(c.step->table, {"Alias"}).empty());
    }
    EXPECT_TRUE(prompt::shown().empty()) << "never the end of the run";
}

// One kind of damage to the server or the backup, with the single error line it must cause. An
// empty serverSql or backupSql means that this side is left whole.
struct ErrorCase
{
    const char* name;
    const RuleStep* step;
    const char* procedure;
    bool hot;
    std::string serverSql; // run on the server before the step
    std::string backupSql; // run on the backup before the step
    std::string lineStart; // the one error line of the procedure starts so
    std::string lineEnd;   // and ends so
    int errorLines;        // lines the run log counts as error lines
    // Not looked at when the case drops the step's own table, as there is nothing left to count.
    size_t rowsStored;
};

TEST_F(RuleStepsTest, ErrorLinesTakeTheWordingOfTheirProcedure)
{
    // The server side's wording for a missing column. The backup side says "Item not found in this
    // collection." instead, so the text tells on which side the field was missing.
    const std::string missing =
        "Item cannot be found in the collection corresponding to the requested name or ordinal.";
    // Lines that start with "Error " do not raise lErrorCount, which is why the menu cases expect
    // 0, whereas the row writer's "(error)" line does. The last two cases lose a single column and
    // still store their row; the others lose a whole table or view and store none.
    const ErrorCase cases[] = {
        {"server without vw_menuentry", &kMenuEntries, "ExportMenuEntries", false, "DROP TABLE vw_MenuEntry", "",
         "Error ", ") in procedure ExportMenuEntries of Form frmMain", 0, 0},
        {"server without vw_messagingrule", &kGreetings, "ExportMessagingRules", false, "DROP TABLE vw_MessagingRule",
         "", "Error ", ") in procedure ExportMessagingRules of Form frmMain", 1, 0},
        {"server without vw_contactrule", &kTransferRules, "ExportContactRules", false, "DROP VIEW vw_ContactRule", "",
         "Error ", ") in procedure ExportContactRules of Form frmMain", 0, 0},
        {"hot mode, server without vw_menuentry", &kMenuEntries, "ExportMenuEntries", true, "DROP TABLE vw_MenuEntry",
         "", "Error ", ") in procedure ExportMenuEntries of Form frmMain", 0, 0},
        {"backup without MenuEntries", &kMenuEntries, "ExportMenuEntries", false, "", "DROP TABLE MenuEntries",
         "Error  3265 (Item not found in this collection.)", ") in procedure ExportMenuEntries of Form frmMain", 0, 0},
        {"backup without MessagingRules", &kGreetings, "ExportMessagingRules", false, "", "DROP TABLE MessagingRules",
         "Error  3265 (Item not found in this collection.)", ") in procedure ExportMessagingRules of Form frmMain", 0,
         0},
        {"backup without ContactRules", &kTransferRules, "ExportContactRules", false, "", "DROP TABLE ContactRules",
         "Error  3265 (Item not found in this collection.)", ") in procedure ExportContactRules of Form frmMain", 0, 0},
        {"hot mode, backup without ObjectsToBackup", &kTransferRules, "ExportContactRules", true, "",
         "DROP TABLE ObjectsToBackup", "Error ", ") in procedure ExportContactRules of Form frmMain", 0, 0},
        {"greeting view without IgnoreDigits", &kGreetings, "ExportMessagingRules", false,
         "ALTER TABLE vw_MessagingRule DROP COLUMN IgnoreDigits", "",
         "(error) in AddMessagingRuleToMDBFile on frmMain:", missing, 1, 1},
        {"backup without XFerRings", &kTransferRules, "ExportContactRules", false, "",
         "ALTER TABLE ContactRules DROP COLUMN XFerRings", "Error  3265 (Item not found in this collection.)",
         ") in procedure ExportContactRules of Form frmMain", 0, 1},
    };
    // The damage of one case would carry over to the next, so both databases are built anew each
    // time.
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        makeServerDatabase(demo::demoServerSql());
        openBackupFromTemplate();
        lErrorCount = lWarningCount = lRuntimeErrorCount = 0;
        // A new log per case lets procedureLines find this case's lines only.
        logPath = GenerateNewLogFileName();
        OpenLogFile(logPath);
        // One row per step that would be stored if nothing were damaged, so a rowsStored of 0
        // comes from the damage and not from a source that was empty anyway.
        addSystemHandler("S1");
        addRow("vw_MenuEntry", {{"ParentObjectID", "'S1'"}, {"Alias", "'0'"}, {"Action", "2"}, {"Locked", "0"}});
        addRow("vw_MessagingRule", {{"ParentObjectID", "'S1'"}, {"Alias", "'Standard'"}, {"ParentAlias", "'s1'"}});
        addRow("ContactRule", {{"ParentObjectID", "'S1'"}, {"Alias", "'Standard'"}});
        listObject("S1", 3, true);
        // Runs after the rows are added, because adding a row to a dropped table would fail in the
        // setup. The step then meets the damage on its first read.
        if (!c.serverSql.empty())
            runOnServerDatabase(c.serverSql);
        if (!c.backupSql.empty())
            dbBackup->Execute(c.backupSql);
        bHotMode = c.hot;

        c.step->run();

        const std::vector<std::string> lines = procedureLines(c.procedure);
        // Exactly one line: the failure must not set off further errors in the statements that
        // follow it. The assertion also stops the test before lines[0] is read from an empty list.
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix.
        EXPECT_EQ(lines[0].rfind(c.lineStart, 0), 0u) << lines[0];
        EXPECT_TRUE(lines[0].ends_with(c.lineEnd)) << lines[0];
        EXPECT_EQ(lErrorCount, c.errorLines);
        EXPECT_EQ(lRuntimeErrorCount, 1);
        // Counting rows in a table that the case has dropped would itself fail. The case that
        // drops ObjectsToBackup does not match this prefix, so its ContactRules are still checked
        // for 0 rows.
        if (c.backupSql.rfind("DROP TABLE " + std::string(c.step->table), 0) != 0) {
            EXPECT_EQ(backupRows(c.step->table, {"Alias"}).size(), c.rowsStored);
        }
        EXPECT_TRUE(prompt::shown().empty()) << "the run goes on";
    }
}

// The version as the server states it and as the two numbers the step compares. Each number packs
// two parts of 16 bits: 4.1 is 0x00040001, and build 5.100 is 0x00050064, as 0x64 is 100.
struct GateCase
{
    const char* version;
    int32_t versionNumber;
    int32_t buildNumber;
    const char* stored; // PlayPleaseRecordPrompt and PlayTransferWaitPrompt
};

// The limit is 4.1(0.1), and the build counts only when the version is 4.1. So 4.0(5.100) stays
// below it despite its high build, and 4.2(0.0) is above it although its build is 0.
TEST_F(RuleStepsTest, PromptSettingsAreWrittenFromFourOneZeroOneOn)
{
    const GateCase cases[] = {
        {"4.0(5.100)", 0x00040000, 0x00050064, "False"}, {"4.1(0.0)", 0x00040001, 0x00000000, "False"},
        {"4.1(0.1)", 0x00040001, 0x00000001, "True"},    {"4.2(0.0)", 0x00040002, 0x00000000, "True"},
        {"5.0(0.1)", 0x00050000, 0x00000001, "True"},
    };
    addSystemHandler("S1");
    // Both prompt columns hold 1 on the server in every case, so a stored False can come only from
    // the version check. The date is Null, so the greeting has no expiry that could keep it out.
    const auto value = [](const Column& c) {
        return c.kind == Kind::Text ? "'x'" : c.kind == Kind::Date ? "NULL" : "1";
    };
    addSourceRow(kGreetings, value);
    addSourceRow(kTransferRules, value);
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.version);
        setServerVersion(c.versionNumber, c.buildNumber);
        // The source row is exported again for each version, and rows left from the case before
        // would break the comparison with a single row.
        dbBackup->Execute("DELETE FROM MessagingRules");
        dbBackup->Execute("DELETE FROM ContactRules");
        ExportMessagingRules();
        ExportContactRules();
        // The alias beside the prompt shows that an older version loses this one setting and not
        // the row.
        EXPECT_EQ(rowsOf("MessagingRules", {"PlayPleaseRecordPrompt", "Alias"}), (Rows{{c.stored, "x"}}));
        EXPECT_EQ(rowsOf("ContactRules", {"PlayTransferWaitPrompt", "Alias"}), (Rows{{c.stored, "x"}}));
    }
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

// A step and the mode it runs in. Both modes are tried because they need not store a value alike:
// a Null conversation name of a menu entry stays Null in the full export and becomes an empty text
// in hot mode.
struct ValueCase
{
    const RuleStep* step;
    bool hot;
};

const ValueCase kValueCases[] = {
    {&kMenuEntries, false}, {&kMenuEntries, true},    {&kGreetings, false},
    {&kGreetings, true},    {&kTransferRules, false}, {&kTransferRules, true},
};

// The columns that tie the row to S1 keep their values, since without an owner the row would not
// be exported.
TEST_F(RuleStepsTest, NullInEveryColumnIsStoredAsNull)
{
    addSystemHandler("S1");
    // Only the action of the menu entry is set: the full export takes configured keys only.
    for (const RuleStep* step : {&kMenuEntries, &kGreetings, &kTransferRules})
        addSourceRow(*step, [&](const Column& c) {
            // The server name alone does not single out the menu entry, because greetings and
            // transfer rules have an Action too; theirs stays Null.
            return step == &kMenuEntries && c.kind == Kind::Number && std::string(c.server) == "Action" ? "2" : "NULL";
        });
    // Needed by the hot-mode cases only: S1 has to be selected with type 3 to be found there.
    listObject("S1", 3, true);
    for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE(std::string(c.step->name) + (c.hot ? ", hot mode" : ""));
        bHotMode = c.hot;
        // Reset per case, because each greeting run is expected to leave 1 here. lErrorCount is
        // left to run on and is checked once after the loop.
        lRuntimeErrorCount = 0;
        dbBackup->Execute(std::string("DELETE FROM ") + c.step->table);
        c.step->run();
        const Rows rows = rowsOf(c.step->table, backupColumns(*c.step));
        ASSERT_EQ(rows.size(), 1u) << "no row is dropped";
        // The row has one cell for each entry of columns, in the same order, so a single index
        // serves both.
        for (size_t i = 0; i < c.step->columns.size(); ++i) {
            const std::string column = c.step->columns[i].backup;
            // A hot-mode menu entry keeps its conversation and destination as text.
            const bool asText =
                c.hot && c.step == &kMenuEntries && (column == "ConversationName" || column == "DestinationObjectID");
            const bool action = c.step == &kMenuEntries && column == "Action";
            EXPECT_EQ(rows[0][i], asText ? "" : action ? "2" : "<null>") << column;
        }
        // A greeting without a name cannot be named in its progress line.
        EXPECT_EQ(lRuntimeErrorCount, c.step == &kGreetings ? 1 : 0);
    }
    EXPECT_EQ(lErrorCount, 0);
}

// No version is set here, yet the prompt settings are expected as True, so the test relies on the
// fixture starting with a version of 4.1(0.1) or later.
TEST_F(RuleStepsTest, LongValuesInEveryColumnAreStoredWhole)
{
    // The server name in front shows a value that landed in the wrong column, and the "end" shows
    // one that was cut. For Alias that makes 5 + 100000 + 3 = 100008 characters.
    const auto longText = [](const Column& c) { return std::string(c.server) + std::string(100000, '-') + "end"; };
    const auto value = [&](const Column& c) -> std::string {
        switch (c.kind) {
        case Kind::Text:
            return sqlText(longText(c));
        case Kind::Number:
            // This is 2 to the power of 40, too large for 32 bits, so a copy through a 32-bit
            // integer would change it.
            return "1099511627776";
        case Kind::YesNo:
            return "1";
        case Kind::Date:
            // Far in the future, so the greeting does not count as expired and the full export
            // takes it.
            return "'2999-12-31 23:59:59'";
        }
        // Not reached for the four kinds, which all return above; it gives the lambda a result on
        // the path after the switch.
        return "NULL";
    };
    addSystemHandler("S1");
    for (const RuleStep* step : {&kMenuEntries, &kGreetings, &kTransferRules})
        addSourceRow(*step, value);
    listObject("S1", 3, true);
    for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE(std::string(c.step->name) + (c.hot ? ", hot mode" : ""));
        bHotMode = c.hot;
        // The full and the hot-mode run of a step write to the same table, so it is emptied to
        // leave exactly one row to compare.
        dbBackup->Execute(std::string("DELETE FROM ") + c.step->table);
        c.step->run();
        const Rows rows = rowsOf(c.step->table, backupColumns(*c.step));
        ASSERT_EQ(rows.size(), 1u);
        for (size_t i = 0; i < c.step->columns.size(); ++i) {
            const Column& column = c.step->columns[i];
            SCOPED_TRACE(column.backup);
            // Dates are checked for their year only, which leaves the format of the text open. The
            // other kinds must match exactly.
            if (column.kind == Kind::Text)
                EXPECT_EQ(rows[0][i], longText(column));
            else if (column.kind == Kind::Number)
                EXPECT_EQ(rows[0][i], "1099511627776");
            else if (column.kind == Kind::YesNo)
                EXPECT_EQ(rows[0][i], "True");
            else
                EXPECT_NE(rows[0][i].find("2999"), std::string::npos) << rows[0][i];
        }
    }
    // The counters are not reset in this test, so the sum covers all six runs. The greeting has a
    // name this time, so the runtime error seen with Null values must not appear.
    EXPECT_EQ(lRuntimeErrorCount + lErrorCount + lWarningCount, 0) << logText();
}

} // namespace
