/*
 * Runs ExportRoutingRules against small server databases built in SQL and checks what lands in the
 * backup table RoutingRules, in the log and in the list of message boxes shown. A test fills
 * vw_Rule, calls the step and reads the table back through rules(), whose cells follow the order
 * of kColumns, so expected rows and indexes such as rows[0][2] depend on that order. Flags,
 * counters and dbBackup are globals shared with the step, so a flag has to be set before the call.
 */
#include "export/handlers/ExportRoutingRules.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/ProcessExit.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/testing/HandlerTestFixture.h"
#include "platform/db/Dao.h"

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Backup names, not server names: the cell for ObjectID is filled from RoutingRuleObjectID. Moving
// a name here shifts the cells of every expected row below.
const std::vector<std::string> kColumns = {"Action",      "ActionObjectID", "ActionObjectType", "Condition",
                                           "DisplayName", "Flags",          "Language",         "ObjectID",
                                           "RuleIndex",   "State",          "Target",           "Type"};

const char* const kEmptyMessage =
    "No routing rules found in the local database!  Run Tallyscan prior to running export.";

// A plain table stands in for the view, since the step only selects from the name. INSERT
// statements without a column list must give their twelve values in this order, which differs from
// kColumns.
const char* const kRuleView = "CREATE TABLE vw_Rule (RoutingRuleObjectID TEXT, DisplayName TEXT, RuleIndex INTEGER, "
                              "Type INTEGER, State INTEGER, Condition TEXT, Action INTEGER, ActionObjectID TEXT, "
                              "ActionObjectType INTEGER, Target TEXT, Language TEXT, flags INTEGER);";

class ExportRoutingRulesTest : public HandlerTestFixture
{
protected:
    Rows rules() const { return backupRows("RoutingRules", kColumns); }
};

TEST_F(ExportRoutingRulesTest, EveryRuleIsCopiedWithItsActionObjectInBraces)
{
    // Far longer than an ordinary name, so a copy that cut the text would fail the comparison of
    // R4.
    const std::string longName(3000, 'n');
    // The ids cover the branches of the brace rule: ABC-1 gains braces, the padded {ABC-2} is
    // trimmed and kept, AB{C-3 is kept because of its inner brace, and Null and three blanks both
    // end as empty text without braces.
    makeServerDatabase(std::string(kRuleView) +
                       "INSERT INTO vw_Rule VALUES ('R0', 'Plain id', 0, 1, 1, 'Schedule=Weekdays', 2, 'ABC-1', 3, "
                       "'PHGreeting', ' 1033 ', 4);"
                       "INSERT INTO vw_Rule VALUES ('R1', 'Braced and padded', 1, 2, 0, '', 2, '  {ABC-2}  ', 3, "
                       "'PHTransfer', '1031', 0);"
                       "INSERT INTO vw_Rule VALUES ('R2', 'Brace inside', 2, 1, 1, '', 2, 'AB{C-3', 1, 'x', NULL, 1);"
                       "INSERT INTO vw_Rule VALUES ('R3', NULL, 3, 1, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL);"
                       "INSERT INTO vw_Rule VALUES ('R4', '" +
                       longName +
                       "', 4, 2, 1, '', 2, '   ', NULL, "
                       "'AttemptSignIn', '', 0);");

    ExportRoutingRules();

    // The rows are expected in the order in which they were inserted. Language ' 1033 ' comes back
    // as 1033 because that field is read as trimmed text.
    const Rows expected = {
        {"2", "{ABC-1}", "3", "Schedule=Weekdays", "Plain id", "4", "1033", "R0", "0", "1", "PHGreeting", "1"},
        {"2", "{ABC-2}", "3", "", "Braced and padded", "0", "1031", "R1", "1", "0", "PHTransfer", "2"},
        {"2", "AB{C-3", "1", "", "Brace inside", "1", "", "R2", "2", "1", "x", "1"},
        // A Null stays Null in a plain copy; the action object and the language become empty texts.
        {"<null>", "", "<null>", "<null>", "<null>", "<null>", "", "R3", "3", "1", "<null>", "1"},
        {"2", "", "<null>", "", longName, "0", "", "R4", "4", "1", "AttemptSignIn", "2"},
    };
    EXPECT_EQ(rules(), expected);
    EXPECT_EQ(lErrorCount, 0);
    EXPECT_EQ(lRuntimeErrorCount, 0);
    EXPECT_TRUE(prompt::shown().empty());
    EXPECT_EQ(logLinesWith("Rule").size(), 0u) << "the step writes no lines of its own";
}

TEST_F(ExportRoutingRulesTest, UnsetActionObjectTypeKeepsTheTablesDefault)
{
    // A template whose table gives new rows a type of its own shows the field untouched.
    dbBackup->Execute("DROP TABLE RoutingRules");
    // The default of 7 tells a field that was never assigned from one that was set to Null, which
    // the usual table cannot show.
    dbBackup->Execute("CREATE TABLE RoutingRules (Action INTEGER, ActionObjectID TEXT, ActionObjectType INTEGER "
                      "DEFAULT 7, Condition TEXT, DisplayName TEXT, Flags INTEGER, Language TEXT, ObjectID TEXT, "
                      "RuleIndex INTEGER, State INTEGER, Target TEXT, Type INTEGER)");
    makeServerDatabase(std::string(kRuleView) +
                       "INSERT INTO vw_Rule VALUES ('R0', 'n', 0, 1, 1, '', 2, 'A', NULL, 't', '', 0);"
                       "INSERT INTO vw_Rule VALUES ('R1', 'n', 1, 1, 1, '', 2, 'A', 3, 't', '', 0);");
    ExportRoutingRules();
    const Rows rows = rules();
    ASSERT_EQ(rows.size(), 2u);
    // Cell 2 is ActionObjectType. The Null of R0 is not written, so the default 7 stays, while the
    // 3 of R1 replaces it.
    EXPECT_EQ(rows[0][2], "7");
    EXPECT_EQ(rows[1][2], "3");
}

TEST_F(ExportRoutingRulesTest, HotModeRunExportsEveryRule)
{
    bHotMode = true;
    // Only R1 is on the selection list, so a step that filtered by it would store one row instead
    // of two.
    listObject("R1", 3, true);
    makeServerDatabase(std::string(kRuleView) +
                       "INSERT INTO vw_Rule VALUES ('R0', 'a', 0, 1, 1, '', 2, 'A', 3, 't', '', 0);"
                       "INSERT INTO vw_Rule VALUES ('R1', 'b', 1, 1, 1, '', 2, 'B', 3, 't', '', 0);");
    ExportRoutingRules();
    EXPECT_EQ(rules().size(), 2u);
}

TEST_F(ExportRoutingRulesTest, MissingServerColumnCostsThatFieldOnlyAndNoRowIsLost)
{
    // A server without Target and flags.
    makeServerDatabase("CREATE TABLE vw_Rule (RoutingRuleObjectID TEXT, DisplayName TEXT, RuleIndex INTEGER, "
                       "Type INTEGER, State INTEGER, Condition TEXT, Action INTEGER, ActionObjectID TEXT, "
                       "ActionObjectType INTEGER, Language TEXT);"
                       "INSERT INTO vw_Rule VALUES ('R0', 'a', 0, 1, 1, '', 2, 'A', 3, '');"
                       "INSERT INTO vw_Rule VALUES ('R1', 'b', 1, 1, 1, '', 2, 'B', 3, '');");
    ExportRoutingRules();

    const Rows rows = rules();
    ASSERT_EQ(rows.size(), 2u);
    // The row is still added and updated when two of its fields fail: Flags and Target stay Null
    // and the fields around them are filled.
    EXPECT_EQ(rows[1],
              (std::vector<std::string>{"2", "{B}", "3", "", "b", "<null>", "", "R1", "1", "1", "<null>", "1"}));
    const auto lines = logLinesWith(") in procedure ExportRoutingRules of Form frmMain");
    ASSERT_EQ(lines.size(), 4u) << "two missing columns in each of two rows";
    EXPECT_EQ(lines[0].rfind("(error)  3265 (Item cannot be found in the collection", 0), 0u) << lines[0];
}

// One way for the source to yield no rows, run with and without message boxes.
struct EmptyCase
{
    const char* name;
    const char* serverSql;
    bool silent;
    size_t errorLines; // the query's own failure
};

// A view without rows logs no error line. A missing view logs one for the failed query, and the
// check for rows that follows adds no second one.
const EmptyCase kEmpty[] = {
    {"no rule, interactive", kRuleView, false, 0},
    {"no rule, silent", kRuleView, true, 0},
    {"no view, interactive", "CREATE TABLE Other (A INTEGER);", false, 1},
    {"no view, silent", "CREATE TABLE Other (A INTEGER);", true, 1},
};

TEST_F(ExportRoutingRulesTest, ServerWithoutRulesEndsTheProgramAndLogsNoReason)
{
    // The cases share one fixture, so the list of boxes, the silent flag, the log and the server
    // database are set anew for each.
    for (const EmptyCase& c : kEmpty) {
        SCOPED_TRACE(c.name);
        prompt::clearShown();
        bSilentMode = c.silent;
        // The step closes the log when it ends the program, so each case needs an open one of its
        // own, which also keeps the line counts apart.
        logPath = GenerateNewLogFileName();
        OpenLogFile(logPath);
        makeServerDatabase(c.serverSql);

        // Here the end of the program arrives as an exception, so the statements after the check
        // for rows, which open RoutingRules, are not reached.
        EXPECT_THROW(ExportRoutingRules(), ProcessExit);

        if (c.silent) {
            EXPECT_TRUE(prompt::shown().empty());
        } else {
            // ASSERT rather than EXPECT, because the next line reads element 0.
            ASSERT_EQ(prompt::shown().size(), 1u);
            EXPECT_EQ(prompt::shown()[0].text, kEmptyMessage);
        }
        EXPECT_FALSE(IsLogFileOpen()) << "the program ends";
        EXPECT_EQ(logText().find("No routing rules") != std::string::npos, c.silent)
            << "only a silent run, whose box nobody sees, logs the message";
        EXPECT_EQ(logLinesWith("in procedure ExportRoutingRules of Form frmMain").size(), c.errorLines);
        EXPECT_EQ(rules().size(), 0u);
    }
}

} // namespace
