/*
 * Runs the step against a small server database and compares what lands in the two backup tables,
 * text for text. The fixture's helpers insert server rows, the step copies them, and rowsOf reads
 * them back as strings with a Null shown as "<null>". Besides the plain copy, the tests cover a
 * hot-mode run, sources that are empty or gone, and a backup table that lacks a column. The
 * counters and the log show whether a failure was noticed.
 */
#include "export/system/ExportRestrictionTables.h"

#include "demo/DemoServerSql.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/testing/SystemObjectTestSupport.h"
#include "platform/db/Dao.h"

#include <string>
#include <vector>

namespace {

using TextRows = std::vector<std::vector<std::string>>;

// The order of these names is the order of the strings in each expected row, so reordering them
// means reordering the expectations too.
const std::vector<std::string> kTableColumns = {"DefaultBlocked", "DisplayName", "MaxDigits", "MinDigits", "ObjectID"};
const std::vector<std::string> kPatternColumns = {"Blocked", "NumberPattern", "RestrictionTableObjectID",
                                                  "SequenceNumber"};

// Repeated from the step letter for letter, with two spaces after the exclamation mark; a change
// of wording there must be made here as well.
const char* const kNoTables =
    "No restriction tables found in the local database!  Run Tallyscan prior to running export.";
const char* const kNoPatterns =
    "No restriction patterns found in the local database!  Run Tallyscan prior to running export.";

class ExportRestrictionTablesTest : public SystemObjectTest
{
protected:
    // name and maxDigits are db::Value so that a test can pass a Null. MinDigits is fixed at 1,
    // which is why the fourth string of each expected table row is "1".
    void addTable(const std::string& id, const db::Value& name, int blocked, const db::Value& maxDigits) const
    {
        addServerRow("vw_RestrictionTable", {{"RestrictionObjectID", db::Value(id)},
                                             {"TextName", name},
                                             {"DefaultBlocked", db::Value(int32_t{blocked})},
                                             {"MaxDigits", maxDigits},
                                             {"MinDigits", db::Value(int32_t{1})}});
    }

    // index goes into the server's Index column and comes back as SequenceNumber; only pattern can
    // be Null here.
    void addPattern(const std::string& table, int index, const db::Value& pattern, int blocked) const
    {
        addServerRow("vw_RestrictionPattern", {{"ParentObjectID", db::Value(table)},
                                               {"Index", db::Value(int32_t{index})},
                                               {"NumberPattern", pattern},
                                               {"Blocked", db::Value(int32_t{blocked})}});
    }

    // Besides ordinary values, the rows hold a 1,100-character name, a Null MaxDigits, a
    // 300-character pattern and a Null pattern. A copy that cut long text or replaced a Null with
    // a default would fail the comparison.
    void addTablesAndPatterns() const
    {
        addTable("RT-X", db::Value("Default Transfer"), 1, db::Value(int32_t{30}));
        addTable("RT-L", db::Value(std::string(1100, 'L')), 0, db::Value::null());
        // Patterns come in no order: tables interleaved, each table's not by Index.
        addPattern("RT-X", 2, db::Value("*"), 0);
        addPattern("RT-L", 0, db::Value::null(), 1);
        addPattern("RT-X", 0, db::Value("9011*"), 1);
        addPattern("RT-X", 3, db::Value(std::string(300, '9')), 0);
    }
};

TEST_F(ExportRestrictionTablesTest, EveryTableThenEveryPatternWithTheirRenames)
{
    addTablesAndPatterns();
    ExportRestrictionTables();

    // Blocked flags and digit counts come back as decimal text: 30 reads as "30", while the
    // missing limit of RT-L reads as "<null>" and not "0".
    EXPECT_EQ(
        rowsOf("RestrictionTables", kTableColumns),
        (TextRows{{"1", "Default Transfer", "30", "1", "RT-X"}, {"0", std::string(1100, 'L'), "<null>", "1", "RT-L"}}));
    // The expected order is that of insertion: index 2 of RT-X, then RT-L, then indexes 0 and 3 of
    // RT-X. Sorting by table or by index in the copy would break this.
    EXPECT_EQ(rowsOf("RestrictionPatterns", kPatternColumns), (TextRows{
                                                                  {"0", "*", "RT-X", "2"},
                                                                  {"1", "<null>", "RT-L", "0"},
                                                                  {"1", "9011*", "RT-X", "0"},
                                                                  {"0", std::string(300, '9'), "RT-X", "3"},
                                                              }));
    EXPECT_EQ(lErrorCount, 0);
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

TEST_F(ExportRestrictionTablesTest, HotModeStillExportsEveryTableAndPattern)
{
    bHotMode = true;
    // One listed subscriber gives the hot-mode run a selection, so a step that narrowed its rows
    // by it would return fewer than 2 tables and 4 patterns.
    listSubscriber(db::Value("SUB-1"), true);
    addTablesAndPatterns();
    ExportRestrictionTables();
    EXPECT_EQ(rowsOf("RestrictionTables", {"ObjectID"}).size(), 2u);
    EXPECT_EQ(rowsOf("RestrictionPatterns", {"SequenceNumber"}).size(), 4u);
}

TEST_F(ExportRestrictionTablesTest, AServerWithoutTablesOrPatternsEndsTheProgram)
{
    struct Case
    {
        const char* name;
        bool tables;      // the server has restriction tables
        bool dropPattern; // vw_RestrictionPattern is missing
        bool silent;
        const char* message;
        // The count is 2 whenever the pattern copy is what fails, because the table copy has
        // finished by then, and 0 when the table copy itself ends the program.
        size_t tablesWritten;
    };
    const Case kCases[] = {
        {"no table, interactive", false, false, false, kNoTables, 0},
        {"no table, silent", false, false, true, kNoTables, 0},
        {"tables but no pattern, interactive", true, false, false, kNoPatterns, 2},
        {"tables but no pattern, silent", true, false, true, kNoPatterns, 2},
        {"tables but no pattern view, silent", true, true, true, kNoPatterns, 2},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // Both databases are made anew for each case. Otherwise the two tables of one case would
        // still be there in the next, giving 4 rows where 2 are expected. The cases without tables
        // also rely on the demo server holding no restriction table of its own.
        makeServerDatabase(demo::demoServerSql());
        openBackupFromTemplate();
        if (c.tables) {
            addTable("RT-X", db::Value("Default Transfer"), 1, db::Value(int32_t{30}));
            addTable("RT-F", db::Value("Default Fax"), 0, db::Value(int32_t{30}));
        }
        // The tables were added first, so the step gets past its first copy and meets the missing
        // view in the second.
        if (c.dropPattern)
            runOnServerDatabase("DROP TABLE vw_RestrictionPattern");
        const std::string log = expectEndsTheProgram(ExportRestrictionTables, c.message, c.silent);
        EXPECT_EQ(rowsOf("RestrictionTables", {"ObjectID"}).size(), c.tablesWritten);
        EXPECT_TRUE(rowsOf("RestrictionPatterns", {"SequenceNumber"}).empty());
        // A view that cannot be read is one error line of the step's own form.
        EXPECT_EQ(log.find("(error) (") != std::string::npos, c.dropPattern) << log;
    }
}

// The missing column makes one assignment fail in each of the four pattern rows. The table copy is
// not affected, so four failures are expected in all.
TEST_F(ExportRestrictionTablesTest, ErrorLinesCarryNoNumberAndCountAsErrors)
{
    // A template whose RestrictionPatterns lacks SequenceNumber.
    dbBackup->Execute("DROP TABLE RestrictionPatterns");
    dbBackup->Execute(
        "CREATE TABLE RestrictionPatterns (Blocked BIT, NumberPattern TEXT, RestrictionTableObjectID TEXT)");
    addTablesAndPatterns();
    ExportRestrictionTables();

    // A failed field does not stop the rest of its row: the other three fields are set and the row
    // is saved.
    EXPECT_EQ(rowsOf("RestrictionPatterns", {"NumberPattern"}).size(), 4u) << "every row is still stored";
    const auto lines = errorLines();
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : lines)
        EXPECT_EQ(line, "(error) (Item not found in this collection.) in procedure ExportRestrictionTables of Form "
                        "frmMain");
    // Both counters rise once per failed field, although the step uses its own handler in place of
    // the usual step guard.
    EXPECT_EQ(lErrorCount, 4);
    EXPECT_EQ(lRuntimeErrorCount, 4);
}

} // namespace
