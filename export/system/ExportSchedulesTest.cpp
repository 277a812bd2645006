/*
 * Feeds schedules to the step and checks both backup tables after its two passes. The fixture's
 * helpers write the server rows, and the tests then compare stored text, row counts and error
 * lines. An empty or missing view must stop the run before either table has a row, whereas a
 * single missing column must cost no more than that field. The run modes must make no difference
 * to the number of rows.
 */
#include "export/system/ExportSchedules.h"

#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/RunLog.h"
#include "export/testing/SystemObjectTestSupport.h"
#include "platform/db/Dao.h"

#include <string>
#include <vector>

namespace {

using TextRows = std::vector<std::vector<std::string>>;

// ObjectID stands first here, unlike in the Schedules comparison, so the expected rows of the two
// tables start with different fields.
const std::vector<std::string> kOlvaneColumns = {"ObjectID", "DisplayName", "IgnoreHolidays", "Sunday", "Monday",
                                                 "Tuesday",  "Wednesday",   "Thursday",       "Friday", "Saturday"};

const char* const kEmptyMessage = "No schedules found in the local database!  Run Tallyscan prior to running export.";

class ExportSchedulesTest : public SystemObjectTest
{
protected:
    // The sunday value also fills Saturday, and weekday fills Monday to Friday; a Null sunday
    // therefore leaves two Null columns in the expected row.
    void addSchedule(const std::string& id, const db::Value& name, int ignoreHolidays, const db::Value& sunday,
                     const db::Value& weekday) const
    {
        addServerRow("vw_Schedule", {{"ScheduleObjectID", db::Value(id)},
                                     {"DisplayName", name},
                                     {"IgnoreHolidays", db::Value(int32_t{ignoreHolidays})},
                                     {"Sunday", sunday},
                                     {"Monday", weekday},
                                     {"Tuesday", weekday},
                                     {"Wednesday", weekday},
                                     {"Thursday", weekday},
                                     {"Friday", weekday},
                                     {"Saturday", sunday}});
    }

    void addThreeSchedules() const
    {
        // 16 zeros, 18 ones and 14 zeros make 48 characters, the same length as the all-zero and
        // all-one strings used for the other days.
        const std::string office = std::string(16, '0') + std::string(18, '1') + std::string(14, '0');
        const std::string longName(1500, 's');
        addSchedule("SCH-B", db::Value("Weekdays"), 0, db::Value(std::string(48, '0')), db::Value(office));
        addSchedule("SCH-A", db::Value(" All Hours "), 1, db::Value(std::string(48, '1')),
                    db::Value(std::string(48, '1')));
        // A weekend never set up, and a name far longer than the server's tools allow.
        addSchedule("SCH-C", db::Value(longName), 0, db::Value::null(), db::Value(office));
    }
};

TEST_F(ExportSchedulesTest, EverySchedulesNameThenTheWholeSchedule)
{
    addThreeSchedules();
    ExportSchedules();

    const std::string office = std::string(16, '0') + std::string(18, '1') + std::string(14, '0');
    const std::string all(48, '1');
    const std::string none(48, '0');
    const std::string longName(1500, 's');
    // Rows are expected in insertion order, B, A, C, and the blanks around " All Hours " must
    // survive, so neither sorting nor trimming is allowed in the copy.
    EXPECT_EQ(rowsOf("Schedules", {"DisplayName", "ObjectID"}),
              (TextRows{{"Weekdays", "SCH-B"}, {" All Hours ", "SCH-A"}, {longName, "SCH-C"}}));
    // A day that was Null on the server stays "<null>" and is kept apart from the day of 48 zeros
    // in the first row.
    EXPECT_EQ(rowsOf("OlvaneSchedules", kOlvaneColumns),
              (TextRows{
                  {"SCH-B", "Weekdays", "0", none, office, office, office, office, office, none},
                  {"SCH-A", " All Hours ", "1", all, all, all, all, all, all, all},
                  {"SCH-C", longName, "0", "<null>", office, office, office, office, office, "<null>"},
              }));
    EXPECT_EQ(lErrorCount, 0);
    EXPECT_EQ(lRuntimeErrorCount, 0);
}

TEST_F(ExportSchedulesTest, HotModeAndLimitedBackupStillExportEverySchedule)
{
    // Both flags are set together, along with a listed subscriber, so that either kind of
    // selection would show as fewer than 3 rows.
    bHotMode = true;
    bLimitedBackup = true;
    listSubscriber(db::Value("SUB-1"), true);
    addThreeSchedules();
    ExportSchedules();
    EXPECT_EQ(rowsOf("Schedules", {"ObjectID"}).size(), 3u);
    EXPECT_EQ(rowsOf("OlvaneSchedules", {"ObjectID"}).size(), 3u);
}

TEST_F(ExportSchedulesTest, AServerWithoutSchedulesEndsTheProgramWithBothTablesEmpty)
{
    struct Case
    {
        const char* name;
        bool dropView;
        bool silent;
    };
    // The empty cases first: a dropped view stays dropped.
    const Case kCases[] = {
        {"empty view, interactive", false, false},
        {"empty view, silent", false, true},
        {"no view, interactive", true, false},
        {"no view, silent", true, true},
    };
    // The cases share one server and one backup database. That works because each run must end
    // with both tables empty, leaving nothing behind for the next.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The fourth case finds the view already dropped by the third, so a plain DROP TABLE would
        // fail there.
        if (c.dropView)
            runOnServerDatabase("DROP TABLE IF EXISTS vw_Schedule");
        const std::string log = expectEndsTheProgram(ExportSchedules, kEmptyMessage, c.silent);
        // An empty view is a successful read and logs nothing; a missing one fails in the guarded
        // read and logs a line before the same message ends the program.
        EXPECT_EQ(log.find(") in procedure ExportSchedules of Form frmMain") != std::string::npos, c.dropView);
        EXPECT_TRUE(rowsOf("Schedules", {"ObjectID"}).empty());
        EXPECT_TRUE(rowsOf("OlvaneSchedules", {"ObjectID"}).empty());
    }
}

// The first pass names just the two columns it needs, both present, so it runs without an error.
// The second selects all columns, so its query succeeds as well and the gap shows up only when
// IgnoreHolidays is looked up, once per row. Naming the columns in that select would make the
// whole query fail instead.
TEST_F(ExportSchedulesTest, AColumnTheServerLacksCostsThatFieldOnlyInTheSecondPass)
{
    // A server whose schedules have no holiday setting.
    runOnServerDatabase("DROP TABLE vw_Schedule");
    runOnServerDatabase("CREATE TABLE vw_Schedule (ScheduleObjectID TEXT, DisplayName TEXT, Sunday TEXT, Monday TEXT, "
                        "Tuesday TEXT, Wednesday TEXT, Thursday TEXT, Friday TEXT, Saturday TEXT)");
    runOnServerDatabase("INSERT INTO vw_Schedule VALUES ('S1', 'One', '0', '1', '1', '1', '1', '1', '0')");
    runOnServerDatabase("INSERT INTO vw_Schedule VALUES ('S2', 'Two', '1', '1', '1', '1', '1', '1', '1')");
    ExportSchedules();

    EXPECT_EQ(rowsOf("Schedules", {"DisplayName", "ObjectID"}), (TextRows{{"One", "S1"}, {"Two", "S2"}}));
    // The skipped field reads "0" and not "<null>", since the assignment never happened and the
    // new row kept its default. Saturday, set after the failure, is still copied.
    EXPECT_EQ(rowsOf("OlvaneSchedules", {"ObjectID", "IgnoreHolidays", "Saturday"}),
              (TextRows{{"S1", "0", "0"}, {"S2", "0", "1"}}))
        << "the holiday setting keeps the table's default";
    const auto lines = errorLines();
    // Two schedules with one missing field each give two lines; a line from the first pass would
    // make it more.
    ASSERT_EQ(lines.size(), 2u);
    // rfind with position 0 tests that the line starts with this text. Two spaces come before the
    // number, as in the step's usual error format.
    EXPECT_EQ(lines[0].rfind("(error)  3265 (", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(") in procedure ExportSchedules of Form frmMain"), std::string::npos) << lines[0];
}

} // namespace
