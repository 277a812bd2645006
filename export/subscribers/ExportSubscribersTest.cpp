// Step 12: which subscribers are exported in each mode, with which lines and progress
// labels, the system's clock default, and how the step ends on an empty or unreadable
// server.

#include "export/subscribers/ExportSubscribers.h"
#include "demo/DemoServerSql.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/ProcessExit.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/testing/FileSizeLimit.h"
#include "export/testing/SubscriberTestFixture.h"
#include "platform/db/Dao.h"
#include "platform/db/SqliteConnection.h"
#include "platform/eventlog/EventLog.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

namespace {

// The whole line as logged, compared exactly in the missing-table test. It spells the parameter
// with a capital H, while the server rows these tests add use "@Use24hourClock", so neither
// spelling can be copied over the other.
const char* const kClockDefaultMissing = "(error) system wide default value for clock mode not found in the "
                                         "vw_OlvaneSetupParameters table using name=@Use24HourClock";

// Each test fills the server database, sets the mode through globals such as bHotMode and
// bSilentMode, runs ExportSubscribers in this process, and then judges the step by the backup
// rows, the run log, the prompts and the progress labels it left behind.
class ExportSubscribersTest : public SubscriberTestFixture
{
protected:
    // The ids keep the order in which the backup rows are read, so comparing against a list checks
    // the export's order as well as its selection.
    std::vector<std::string> exportedIds() const
    {
        std::vector<std::string> ids;
        for (const Row& row : backupRows("Subscribers"))
            ids.push_back(shown(valueOf(row, "ObjectID")));
        return ids;
    }

    // Adds a row and replaces none: calling it twice leaves two rows of the same name, which is
    // how the "two rows" case below is built.
    void setClockDefault(const char* value) const
    {
        addServerRow("vw_OlvaneSetupParameters", {{"Name", db::Value("@Use24hourClock")}, {"Value", db::Value(value)}});
    }
};

TEST_F(ExportSubscribersTest, FullExportWritesSubscribersOfTypesOneAndThreeWithTheirLines)
{
    setClockDefault("0");
    // Subscriber n gets types[n], so only numbers 0, 2 and 5 qualify. Type 10 is there because it
    // starts with the digit 1 and must still be left out.
    const int types[] = {1, 0, 3, 2, 10, 1};
    for (int n = 0; n < 6; ++n)
        addServerRow("vw_Subscriber", subscriberRow(n, {{"SubscriberType", db::Value(int32_t{types[n]})}}));

    ExportSubscribers();

    EXPECT_EQ(exportedIds(), (std::vector<std::string>{subscriberId(0), subscriberId(2), subscriberId(5)}));
    const std::string log = logText();
    // The expected text runs on into the header of the next subscriber, which proves that exactly
    // one blank line, and nothing else, separates the two blocks.
    const std::string first = "   Text Name=Anna Schmidt, Alias=anna.schmidt\r\n"
                              "      Exporting Base User Data\r\n"
                              "      Skipping voice name\r\n"
                              "      User Complete.\r\n"
                              "\r\n"
                              "   Text Name=";
    EXPECT_NE(log.find(first), std::string::npos) << log;
    EXPECT_EQ(logLinesWith("   Text Name=").size(), 3u);
    EXPECT_EQ(lErrorCount, 0);
}

TEST_F(ExportSubscribersTest, ASubscriberWithoutDisplayNameIsExportedAsEmpty)
{
    setClockDefault("0");
    // Both fields are null, yet only one error 94 line is expected, and the row is still stored.
    // In the log the missing name reads {Empty} and the missing alias is simply blank.
    addServerRow("vw_Subscriber", subscriberRow(0, {{"DisplayName", db::Value::null()}, {"Alias", db::Value::null()}}));

    ExportSubscribers();

    EXPECT_EQ(exportedIds(), std::vector<std::string>{subscriberId(0)});
    EXPECT_EQ(logLinesWith("Text Name="), std::vector<std::string>{"   Text Name={Empty}, Alias="});
    EXPECT_EQ(
        logLinesWith("in procedure ExportSubscribers"),
        std::vector<std::string>{"(error)  94 (Invalid use of Null) in procedure ExportSubscribers of Form frmMain"});
}

TEST_F(ExportSubscribersTest, ProgressLabelRunsFromZeroToOneHundredPercent)
{
    setClockDefault("0");
    // With 300 subscribers, each one is a third of a percent: the first gives 1/300, shown as 0,
    // the third gives 3/300, shown as 1, and the last gives 300/300, shown as 100.
    for (int n = 0; n < 300; ++n)
        addServerRow("vw_Subscriber", subscriberRow(n));

    ProgressRecorder progress;
    ExportSubscribers();

    ASSERT_EQ(backupRows("Subscribers").size(), 300u);
    std::vector<std::string> labels = progress.texts();
    std::erase(labels, ""); // before the first subscriber
    // One label per subscriber lets an index into the labels stand for the subscriber's number;
    // the assertion also guards the indexing that follows.
    ASSERT_EQ(labels.size(), 300u);
    EXPECT_EQ(labels.front(), "[ 0% complete] - Anna Schmidt");
    EXPECT_EQ(labels[2], "[ 1% complete] - " + shown(valueOf(subscriberRow(2), "DisplayName")));
    EXPECT_EQ(labels.back(), "[ 100% complete] - " + shown(valueOf(subscriberRow(299), "DisplayName")));
}

struct ClockDefaultCase
{
    const char* label;
    // The number of entries is the number of parameter rows. Each entry has to hold a string,
    // because the loop dereferences it unchecked.
    std::vector<std::optional<std::string>> values; // rows of "@Use24hourClock"
    int16_t expected;
    size_t errorLineCount;
};

// A single row counts by its leading number, blanks skipped, and text without a number gives 0
// without an error. No row, or two rows even when they agree, gives 0 and one error line.
TEST_F(ExportSubscribersTest, ClockDefaultComesFromExactlyOneSetupParameter)
{
    const ClockDefaultCase cases[] = {
        {"one row", {"1"}, 1, 0},
        {"blanks around", {"  1  "}, 1, 0},
        {"a number first", {"1 (24-hour)"}, 1, 0},
        {"no number", {"yes"}, 0, 0},
        {"no row", {}, 0, 1},
        {"two rows", {"1", "1"}, 0, 1},
    };
    for (const ClockDefaultCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one server database, so the rows of the case before have to go first, or
        // "no row" would still find one.
        runOnServerDatabase("DELETE FROM vw_OlvaneSetupParameters; DELETE FROM vw_Subscriber");
        // A parameter of another name is always present. A lookup that ignored the name would find
        // its 5 in the "no row" case.
        addServerRow("vw_OlvaneSetupParameters", {{"Name", db::Value("@MaxLoginAttempts")}, {"Value", db::Value("5")}});
        for (const auto& value : c.values)
            setClockDefault(value->c_str());
        // A null ClockMode makes this subscriber depend on the system default, so the stored
        // IsClockMode24Hour shows which default the export applied.
        addServerRow("vw_Subscriber", subscriberRow(1, {{"ClockMode", db::Value::null()}}));
        dbBackup->Execute("DELETE FROM Subscribers");
        // No case expects 7, so a default left unassigned by the step cannot pass for a result of
        // 0 or 1.
        Use24HourDefault = 7;
        // The log keeps growing from case to case; only the difference belongs to this one.
        const size_t linesBefore = logLinesWith(kClockDefaultMissing).size();

        ExportSubscribers();

        EXPECT_EQ(Use24HourDefault, c.expected);
        EXPECT_EQ(logLinesWith(kClockDefaultMissing).size() - linesBefore, c.errorLineCount);
        EXPECT_EQ(shown(valueOf(backupRows("Subscribers").at(0), "IsClockMode24Hour")), std::to_string(c.expected));
    }
}

TEST_F(ExportSubscribersTest, ServerWithoutSetupParametersStillExportsItsSubscribers)
{
    // The failed query is logged first, then the missing default is reported as if no row had been
    // found, and the export carries on. Hence two error lines in this order and one exported
    // subscriber.
    runOnServerDatabase("DROP TABLE vw_OlvaneSetupParameters");
    addServerRow("vw_Subscriber", subscriberRow(1));

    ExportSubscribers();

    EXPECT_EQ(exportedIds(), std::vector<std::string>{subscriberId(1)});
    const std::vector<std::string> errors = errorLines();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("vw_OlvaneSetupParameters"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(") in procedure ExportSubscribers of Form frmMain"), std::string::npos) << errors[0];
    EXPECT_EQ(errors[1], kClockDefaultMissing);
}

struct EmptyServerCase
{
    const char* label;
    bool silent;
    const char* serverSql; // makes the server empty or unreadable
    size_t errorLineCount;
};

TEST_F(ExportSubscribersTest, ServerWithoutSubscribersEndsTheProgram)
{
    const EmptyServerCase cases[] = {
        {"interactive, only other types", false, "DELETE FROM vw_Subscriber WHERE SubscriberType IN (1,3)", 0},
        {"silent, only other types", true, "DELETE FROM vw_Subscriber WHERE SubscriberType IN (1,3)", 0},
        {"interactive, no subscriber view", false, "DROP TABLE vw_Subscriber", 1},
    };
    for (const EmptyServerCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Rebuilt for every case, because the last one drops the view and the others delete from
        // it.
        makeServerDatabase(demo::demoServerSql());
        setClockDefault("0");
        addServerRow("vw_Subscriber", subscriberRow(1, {{"SubscriberType", db::Value(int32_t{0})}}));
        // The deleting cases remove this type 1 row and leave the type 0 row above, so the view is
        // not empty but holds nobody to export.
        addServerRow("vw_Subscriber", subscriberRow(2, {{"SubscriberType", db::Value(int32_t{1})}}));
        runOnServerDatabase(c.serverSql);
        bSilentMode = c.silent;
        prompt::clearShown();
        // The exit in the previous case closed the run log, so it must be opened again for the
        // check after the throw to mean anything.
        OpenLogFile(logPath);

        // The program's end arrives here as an exception, which lets the test go on to inspect the
        // log and the prompts.
        EXPECT_THROW(ExportSubscribers(), ProcessExit);

        EXPECT_FALSE(IsLogFileOpen()) << "the run log is closed on the way out";
        if (c.silent) {
            EXPECT_TRUE(prompt::shown().empty());
        } else {
            ASSERT_EQ(prompt::shown().size(), 1u);
            EXPECT_EQ(prompt::shown()[0].text, "No subscribers found on the local install!  Exiting backup.");
        }
        EXPECT_EQ(logLinesWith("No subscribers found").size(), c.silent ? 1u : 0u)
            << "only a silent run, whose box nobody sees, logs the message";
        // An unreadable view logs its own error and then ends the same way as a server without
        // subscribers.
        EXPECT_EQ(logLinesWith("in procedure ExportSubscribers of Form frmMain").size(), c.errorLineCount) << logText();
        EXPECT_TRUE(backupRows("Subscribers").empty());
    }
}

TEST_F(ExportSubscribersTest, HotModeExportsEveryListedSubscriberAndNoOther)
{
    bHotMode = true;
    setClockDefault("1");
    for (int n = 0; n < 5; ++n)
        addServerRow("vw_Subscriber", subscriberRow(n, {{"SubscriberType", db::Value(int32_t{n == 3 ? 0 : 1})}}));
    // Chosen, added as a dependency, of another type, of another object type, and
    // ids the server does not hold (one with a quote, one missing).
    listSubscriber(db::Value(subscriberId(3)), true);
    // Subscriber 3 has type 0 and is still exported, since the list decides in hot mode and not
    // the type. The result follows the list, 3 before 1, and not the server's order.
    listSubscriber(db::Value(subscriberId(1)), false);
    listSubscriber(db::Value(subscriberId(4)), true, "", 3);
    // Put into the query unescaped, this id would match every subscriber; the expected message
    // repeats it unchanged and no extra row appears.
    listSubscriber(db::Value("x' OR '1'='1"), true);
    listSubscriber(db::Value::null(), true);

    ProgressRecorder progress;
    ExportSubscribers();

    EXPECT_EQ(exportedIds(), (std::vector<std::string>{subscriberId(3), subscriberId(1)}));
    ASSERT_EQ(prompt::shown().size(), 2u);
    EXPECT_EQ(prompt::shown()[0].text, "No subscriber found in hot mode lookup using objectid=x' OR '1'='1");
    EXPECT_EQ(prompt::shown()[1].text, "No subscriber found in hot mode lookup using objectid=");
    EXPECT_TRUE(logLinesWith("No subscriber found").empty());
    EXPECT_TRUE(logLinesWith("User Complete.").empty());
    EXPECT_EQ(logLinesWith("      Exporting Base User Data").size(), 2u);
    EXPECT_EQ(progress.texts().back(), shown(valueOf(subscriberRow(1), "DisplayName"))) << "the name alone";
    EXPECT_EQ(Use24HourDefault, 1) << "the clock default is read in hot mode too";
    EXPECT_EQ(lErrorCount, 0);
}

TEST_F(ExportSubscribersTest, AFullDiskIsReportedAndLeavesNoRowHalfWritten)
{
    setClockDefault("0");
    constexpr int kSubscribers = 300;
    for (int n = 0; n < kSubscribers; ++n)
        addServerRow("vw_Subscriber", subscriberRow(n));
    bSilentMode = true;
    // Stays empty when the step returns normally, which keeps "did not exit" apart from "exited
    // with status 0".
    std::optional<int> status;
    testing::internal::CaptureStderr();
    {
        // Leaves 262144 bytes of growth for 300 subscribers, about 870 bytes each, so that some
        // rows fit but not all. The inner block confines the limit to the export, as the later
        // steps have to write again.
        FileSizeLimit full(std::filesystem::file_size(backupPath) + 256 * 1024);
        try {
            ExportSubscribers();
        } catch (const ProcessExit& e) {
            status = e.status;
        }
    }
    const std::string standardError = testing::internal::GetCapturedStderr();

    // The run reports it and ends without a backup reported as made.
    ASSERT_TRUE(status.has_value()) << "a full disk ends a silent run";
    EXPECT_NE(*status, 0);
    EXPECT_EQ(logLinesWith("A disk or file system error has been encountered").size(), 1u) << logText();
    // The log, standard error and event 3 name the cause in the system's words.
    const std::string reason = std::strerror(EFBIG);
    // A write past a file size limit fails with EFBIG, not with the error of a full device, so the
    // expected wording is taken from that code.
    EXPECT_FALSE(logLinesWith(reason).empty()) << logText();
    EXPECT_NE(standardError.find(reason), std::string::npos) << standardError;
    const auto events = platform::readEventLog();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().eventId, 3u);
    EXPECT_NE(events.back().text.find(reason), std::string::npos) << events.back().text;
    // The file is made one sound file once there is room again.
    EXPECT_TRUE(db::foldBackAllDatabases());
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open_v2(backupPath.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* check = nullptr;
        sqlite3_prepare_v2(raw, "PRAGMA integrity_check", -1, &check, nullptr);
        ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
        sqlite3_finalize(check);
        sqlite3_close(raw);
    }
    // The rows stored are the first subscribers, each whole: as the same step stores
    // them with room enough.
    const std::vector<Row> stored = backupRows("Subscribers");
    // At least one row and fewer than all: outside these bounds the comparison below would prove
    // nothing about an interrupted export.
    ASSERT_GT(stored.size(), 0u);
    ASSERT_LT(stored.size(), static_cast<size_t>(kSubscribers)) << "the disk never filled";
    dbBackup->Execute("DELETE FROM Subscribers");
    // A second run over the unchanged server data, now with room, supplies the reference rows.
    ExportSubscribers();
    const std::vector<Row> whole = backupRows("Subscribers");
    ASSERT_EQ(whole.size(), static_cast<size_t>(kSubscribers));
    // The ID key is left out of the comparison because it numbers rows of the backup table and may
    // differ between the two runs.
    const auto withoutKey = [](Row row) {
        std::erase_if(row, [](const auto& cell) { return cell.first == "ID"; });
        return row;
    };
    for (size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(shown(valueOf(stored[i], "ObjectID")), subscriberId(static_cast<int>(i)));
        EXPECT_TRUE(withoutKey(stored[i]) == withoutKey(whole[i]));
    }
}

TEST_F(ExportSubscribersTest, HotModeWithoutListedSubscribersWritesNothing)
{
    bHotMode = true;
    addServerRow("vw_Subscriber", subscriberRow(1));
    // The server holds this subscriber, but it is listed under object type 3, so the list counts
    // as empty. Unlike a full export that finds nobody, the step then logs one line and returns,
    // without a prompt or an exit.
    listSubscriber(db::Value(subscriberId(1)), true, "", 3);

    ExportSubscribers();

    EXPECT_TRUE(backupRows("Subscribers").empty());
    EXPECT_EQ(logLinesWith("(hot mode)"), std::vector<std::string>{"(hot mode) no subscribers selected to backup"});
    EXPECT_TRUE(prompt::shown().empty());
}

} // namespace
