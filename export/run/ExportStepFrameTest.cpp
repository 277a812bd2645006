/*
 * Runs the step frame against a small server view of three rows and a SQLite backup file, and
 * checks what reaches the backup table, the log box and the error counters. The fixture prepares
 * the server, the backup database, an open log and a server version for each test. The field tests
 * go through copyRows, which stores the rows as a step would and reads them back as text; the
 * others call the row walk, the mode runners, the labels and the recording lookup directly. Mode
 * switches, counters and dbBackup are globals shared with the code under test, so a test that
 * loops over cases sets or resets them per case.
 */
#include "export/run/ExportStepFrame.h"
#include "export/base/ErrorHandling.h"
#include "export/base/Globals.h"
#include "export/base/ProcessExit.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/services/OlvaneVersion.h"
#include "export/services/RegistryAPI.h"
#include "export/testing/CoreTestFixture.h"
#include "platform/db/Ado.h"
#include "platform/db/Dao.h"

#include <QCoreApplication>
#include <QTimer>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A server with one view of three rows and a backup table to copy them into.
class ExportStepFrameTest : public CoreTestFixture
{
protected:
    void SetUp() override
    {
        CoreTestFixture::SetUp();
        // Each row has its part: row 1 brings padding, slashes and a Null Note, row 2 brings Nulls
        // in Name, Alias and Count, and row 3 brings 40000, which is above the 16-bit limit of
        // 32767.
        makeServerDatabase("CREATE TABLE vw_Thing (Id INTEGER, Name TEXT, Alias TEXT, Count INTEGER, Note TEXT, "
                           "StreamPath TEXT);"
                           "INSERT INTO vw_Thing VALUES (1, '  padded  ', 'a/b/c', 7, NULL, NULL);"
                           "INSERT INTO vw_Thing VALUES (2, NULL, NULL, NULL, 'kept', NULL);"
                           "INSERT INTO vw_Thing VALUES (3, 'three', 'x', 40000, 'n', NULL);");
        backupPath = programFolder + "/backup.mdb";
        sqlite3* db = nullptr;
        sqlite3_open(backupPath.c_str(), &db);
        // The defaults make skipped fields visible: Note reads 'untouched' when no rule assigned
        // it, while Name, without a default, reads Null. Strict has a default so that rows whose
        // rules leave it out can still be stored; only an assigned Null makes it fail.
        sqlite3_exec(db,
                     "CREATE TABLE Things (Id INTEGER, Name TEXT, Alias TEXT, Count INTEGER, Note TEXT DEFAULT "
                     "'untouched', Recording BLOB, Strict TEXT NOT NULL DEFAULT 'x')",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
        dbBackup = db::dao::Database::OpenDatabase(backupPath);
        OpenLogFile(GenerateNewLogFileName());
        // The high word comes first in both numbers, so this is version 5.0(0.1), which is above
        // the 4.1(0.1) gate used below.
        setServerVersion(0x00050000, 1);
    }

    // The server's stream-files folder, with its "Greetings" sub-folder; ends with "/".
    std::string makeStreamFilesFolder() const
    {
        // The trailing slash matters: the sub-folder name is appended directly, here and in the
        // returned path. The recording tests expect relative paths to be resolved against this
        // folder.
        const std::string install = machineFolder + "/Olvane/";
        fs::create_directories(install + "Stream Files/Greetings");
        CreateRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrel\\Corvent\\1.0");
        SetRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrel\\Corvent\\1.0", "Root Path", kRegistryText,
                         db::Value(install));
        return install + "Stream Files/";
    }

    static void setServerVersion(int32_t versionNumber, int32_t buildNumber)
    {
        CreateRegistryKey(HKEY_LOCAL_MACHINE, "Software\\Tavrel");
        SetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Tavrel", "Version Number", kRegistryNumber,
                         db::Value(versionNumber));
        SetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Tavrel", "Build Number", kRegistryNumber,
                         db::Value(buildNumber));
        // Comes after both values are written, so that the gates are tested against the new pair
        // and not a mix of old and new.
        getVersion();
    }

    // Copies every server row with the rules; the backup rows as text, "<null>" for Null.
    std::vector<std::vector<std::string>> copyRows(std::span<const FieldRule> rules)
    {
        // AddNew, each field and Update are guarded separately, so one failure is counted and the
        // row loop goes on. The moves are not guarded: a failure there leaves the helper and fails
        // the test.
        StatementGuard guard = StepGuard("ExportThings");
        db::ado::Recordset rs;
        OpenServerQuery(rs, "SELECT * FROM vw_Thing ORDER BY Id");
        auto table = dbBackup->OpenRecordset("Things");
        for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
            guard([&] { table->AddNew(); });
            WriteFields(rs, *table, rules, guard);
            guard([&] { table->Update(); });
        }
        return backupRows();
    }

    // Reads the table through a recordset of its own, in the order the rows were stored. The
    // unguarded MoveFirst needs at least one stored row, as an empty table makes it fail.
    std::vector<std::vector<std::string>> backupRows()
    {
        std::vector<std::vector<std::string>> rows;
        auto table = dbBackup->OpenRecordset("Things");
        for (table->MoveFirst(); !table->Eof(); table->MoveNext()) {
            std::vector<std::string> row;
            // This order fixes the column indexes the tests use: 0 Id, 1 Name, 2 Alias, 3 Count, 4
            // Note. Strict and Recording are not returned.
            for (const char* f : {"Id", "Name", "Alias", "Count", "Note"}) {
                const db::Value v = table->Fields(f).Value();
                row.push_back(v.isNull() ? "<null>" : v.toText());
            }
            rows.push_back(row);
        }
        return rows;
    }

    std::string backupPath;
};

TEST_F(ExportStepFrameTest, EachFieldKindTakesItsValueItsOwnWay)
{
    const FieldRule rules[] = {
        {"Id", "Id"},
        {"Name", "Name", FieldKind::NullSafeText},
        {"Alias", "Alias", FieldKind::AliasText},
        {"Count", "Count", FieldKind::Copy},
        {"Note", "Note", FieldKind::GuardedCopy},
    };
    const auto rows = copyRows(rules);
    ASSERT_EQ(rows.size(), 3u);
    // The server's Note is Null here, so GuardedCopy assigns nothing and the column default stays.
    // A plain Copy would have stored Null.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "padded", "a_b_c", "7", "untouched"}));
    // The same Null ends differently by kind: NullSafeText and AliasText store "", while Copy
    // keeps Count as Null. None of them costs an error.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"2", "", "", "<null>", "kept"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"3", "three", "x", "40000", "n"}));
    EXPECT_EQ(lErrorCount, 0);
}

TEST_F(ExportStepFrameTest, NullSafeIntegerLogsWhatDoesNotFitAndStoresZero)
{
    const FieldRule rules[] = {{"Id", "Id"}, {"Count", "Count", FieldKind::NullSafeInt}};
    const auto rows = copyRows(rules);
    // Row 2 has a Null Count, which becomes 0 without an error; row 3 also ends at 0, but its
    // 40000 is logged. The count of 1 below tells the two apart.
    EXPECT_EQ(rows[1][3], "0");
    EXPECT_EQ(rows[2][3], "0");
    EXPECT_EQ(lErrorCount, 1) << "40000 is no 16-bit integer";
}

TEST_F(ExportStepFrameTest, FailingFieldLeavesTheRestOfTheRowStored)
{
    // The second rule fails on reading, as the server has no such column, and the fourth on
    // storing, as the backup table has no such field. The good rule between them shows that the
    // row goes on after a failure.
    const FieldRule rules[] = {{"Id", "Id"}, {"Name", "NoSuchColumn"}, {"Alias", "Alias"}, {"Nowhere", "Note"}};
    const auto rows = copyRows(rules);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "1");
    EXPECT_EQ(rows[0][2], "a/b/c");
    EXPECT_EQ(rows[0][1], "<null>");
    EXPECT_EQ(lRuntimeErrorCount, 6) << "two failing fields in each of three rows";
    EXPECT_NE(logBoxText().find(") in procedure ExportThings of Form frmMain"), std::string::npos);
}

TEST_F(ExportStepFrameTest, FailingRowIsNotStoredAndTheNextRowStartsAfresh)
{
    // A Null into a NOT NULL column makes the first row's update fail.
    const FieldRule rules[] = {{"Id", "Id"}, {"Strict", "Note"}};
    const auto rows = copyRows(rules);
    // Only row 1 has a Null Note, so only its Update fails. Rows 2 and 3 store 'kept' and 'n' in
    // Strict, which shows that the pending row left by the failure does not spoil the next AddNew.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], "2");
    EXPECT_EQ(rows[1][0], "3");
}

struct GateCase
{
    int32_t versionNumber;
    int32_t buildNumber;
    bool assigned;
};

TEST_F(ExportStepFrameTest, GatedFieldIsAssignedOnlyFromItsVersionOn)
{
    const FieldRule rules[] = {{"Id", "Id"}, {"Name", "Name", FieldKind::NullSafeText, {4, 1, 0, 1}}};
    // The parts are compared from major down to build, and the first difference decides. 4.0(5.0)
    // fails against 4.1(0.1) because its minor is lower, whatever its release; 5.0(0.0) passes
    // because its major is higher, though its minor and build are lower.
    const GateCase cases[] = {
        {0x00040001, 0x00000001, true},  // 4.1(0.1)
        {0x00040001, 0x00000000, false}, // 4.1(0.0)
        {0x00040000, 0x00050000, false}, // 4.0(5.0)
        {0x00050000, 0x00000000, true},  // 5.0(0.0)
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.versionNumber);
        setServerVersion(c.versionNumber, c.buildNumber);
        // Without emptying the table, row 0 below would still be the one stored by the first case.
        dbBackup->Execute("DELETE FROM Things");
        EXPECT_EQ(copyRows(rules)[0][1], c.assigned ? "padded" : "<null>");
    }
}

struct WordingCase
{
    ErrorForm form;
    const char* line;
};

TEST_F(ExportStepFrameTest, ErrorLinesTakeTheProceduresWording)
{
    const WordingCase cases[] = {
        {ErrorForm::Error, "(error)  3021 (No current record.) in procedure ExportThings of Form frmMain"},
        {ErrorForm::Plain, "Error  3021 (No current record.) in procedure ExportThings of Form frmMain"},
        {ErrorForm::RowWriter, "(error) in ExportThings on frmMain:No current record."},
    };
    for (const WordingCase& c : cases) {
        StepGuard("ExportThings", c.form)([] { throw VbError(3021, "No current record."); });
        // The box is searched for the whole line and by case, so the "(error)  3021" line of the
        // first case cannot pass for the "Error  3021" line of the second.
        EXPECT_NE(logBoxText().find(c.line), std::string::npos) << c.line;
    }
    // The two counters differ by the Plain form: all three failures go to HandleExportError, but
    // its line lacks the "(error)" mark that the log counts.
    EXPECT_EQ(lRuntimeErrorCount, 3) << "every wording counts in the run's budget";
    EXPECT_EQ(lErrorCount, 2) << "only the \"(error)\" lines count as error lines of the log";
}

TEST_F(ExportStepFrameTest, ErrorBudgetEndsASilentRunInTheMiddleOfAStep)
{
    bSilentMode = true;
    StatementGuard guard = StepGuard("ExportThings");
    int statements = 0;
    EXPECT_THROW(
        {
            for (int i = 0; i < 200; ++i)
                guard([&] {
                    ++statements;
                    throw VbError(5, "Invalid procedure call or argument");
                });
        },
        ProcessExit);
    // A hundred failures are absorbed; the 101st ends the run. ProcessExit has to pass through the
    // guard rather than be caught as one more failed statement, otherwise all 200 calls would run.
    EXPECT_EQ(statements, 101);
}

TEST_F(ExportStepFrameTest, FatalEmptySourceShowsItsMessageUnlessSilentAndEnds)
{
    EXPECT_THROW(EndOnEmptySource("No things found!  Exiting backup."), ProcessExit);
    ASSERT_EQ(prompt::shown().size(), 1u);
    EXPECT_EQ(prompt::shown()[0].text, "No things found!  Exiting backup.");
    EXPECT_FALSE(IsLogFileOpen());

    // The message of the first ending is cleared so that the empty check below speaks for the
    // silent ending alone. That first ending also closed the log, so a new one is opened, and its
    // path is kept to read the file afterwards.
    prompt::clearShown();
    bSilentMode = true;
    const std::string path = GenerateNewLogFileName();
    OpenLogFile(path);
    EXPECT_THROW(EndOnEmptySource("No things found!  Exiting backup."), ProcessExit);
    EXPECT_TRUE(prompt::shown().empty());
    EXPECT_NE(
        readLogFile(path).find("(error) The run ended without a complete backup: No things found!  Exiting backup."),
        std::string::npos)
        << "a silent run logs why it ended";
}

struct WalkCase
{
    const char* label;
    const char* query;
    bool closeOnFirstRow; // the row closes the result set, so it cannot move on
    std::vector<int> visited;
    int errors;
};

TEST_F(ExportStepFrameTest, ARowWalkVisitsEachRowOnceAndAlwaysEnds)
{
    const WalkCase cases[] = {
        {"three rows", "SELECT * FROM vw_Thing ORDER BY Id", false, {1, 2, 3}, 0},
        {"no row: the MoveFirst fails", "SELECT * FROM vw_Thing WHERE Id > 9", false, {}, 1},
        {"a result set that cannot move on", "SELECT * FROM vw_Thing ORDER BY Id", true, {1}, 1},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The counter runs on across cases, so it is reset to compare each case's errors by
        // itself.
        lRuntimeErrorCount = 0;
        StatementGuard guard = StepGuard("ExportThings");
        db::ado::Recordset rs;
        OpenServerQuery(rs, c.query);
        std::vector<int> visited;
        ForEachRow(rs, guard, Yield::Never, [&] {
            visited.push_back(static_cast<int>(rs.Fields("Id").Value().toLong()));
            // Closing from inside the row makes the following move fail. The walk must then stop
            // with one error after visiting {1}; trying again on the same row would never end.
            if (c.closeOnFirstRow)
                rs.Close();
        });
        EXPECT_EQ(visited, c.visited);
        EXPECT_EQ(lRuntimeErrorCount, c.errors);
        CloseQuietly(rs);
    }
}

TEST_F(ExportStepFrameTest, ARowWalkLetsTheWindowRunAfterEachRowOnlyWhenAsked)
{
    for (const Yield yield : {Yield::EachRow, Yield::Never}) {
        StatementGuard guard = StepGuard("ExportThings");
        db::ado::Recordset rs;
        OpenServerQuery(rs, "SELECT * FROM vw_Thing ORDER BY Id");
        bool eventRan = false;
        // A zero timer fires only when events are processed, so eventRan turns true at the first
        // yield. The yield follows the row, which is why the first row sees false even with
        // Yield::EachRow.
        QTimer::singleShot(0, [&] { eventRan = true; });
        std::vector<bool> seen;
        ForEachRow(rs, guard, yield, [&] { seen.push_back(eventRan); });
        EXPECT_EQ(seen, (yield == Yield::EachRow ? std::vector<bool>{false, true, true}
                                                 : std::vector<bool>{false, false, false}));
        // With Yield::Never the timer is still pending here. It must fire before eventRan, which
        // it captures by reference, goes out of scope.
        QCoreApplication::processEvents();
        CloseQuietly(rs);
    }
}

struct ModeCase
{
    bool hotMode;
    bool tableOpened;
    const char* ran;
};

TEST_F(ExportStepFrameTest, TwoModesRunTheOneOfTheRunOnlyWithTheTableAndCloseBoth)
{
    const ModeCase cases[] = {
        {false, true, "all"},
        {true, true, "selected"},
        {false, false, ""},
        {true, false, ""},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(std::string(c.hotMode ? "hot mode" : "full run") + (c.tableOpened ? "" : ", no table"));
        bHotMode = c.hotMode;
        StatementGuard guard = StepGuard("ExportThings");
        db::ado::Recordset rs;
        OpenServerQuery(rs, "SELECT * FROM vw_Thing");
        std::unique_ptr<db::dao::Recordset> table;
        if (c.tableOpened)
            table = dbBackup->OpenRecordset("Things");
        // Kept to look at the table after the run. This relies on the runner closing the recordset
        // but leaving it owned by table; if it released the object, the pointer would dangle.
        db::dao::Recordset* const opened = table.get();
        std::string ran;
        const auto mode = [&](const char* name) {
            return [&ran, &rs, opened, name](db::ado::Recordset& source, db::dao::Recordset& target, StatementGuard&) {
                EXPECT_EQ(&source, &rs);
                EXPECT_EQ(&target, opened);
                // Names are appended, so running both modes, or one twice, would show up as a
                // longer text such as "allselected".
                ran += name;
            };
        };
        ExportInTwoModes(rs, table, mode("all"), mode("selected"), guard);
        EXPECT_EQ(ran, c.ran);
        // Holds for the cases without a table too: the query is closed even though no mode ran.
        EXPECT_FALSE(rs.IsOpen());
        if (opened) {
            EXPECT_THROW(opened->Eof(), VbError) << "the table is closed";
        }
    }
    // The flag is global; left set, it would carry hot mode beyond this test.
    bHotMode = false;
}

TEST_F(ExportStepFrameTest, TwoTablesAreBothNeededAndATableTheModeOpensIsClosedWhenOpened)
{
    for (const bool hotMode : {false, true}) {
        SCOPED_TRACE(hotMode ? "hot mode" : "full run");
        bHotMode = hotMode;
        StatementGuard guard = StepGuard("ExportThings");
        db::ado::Recordset rs;

        std::string ran;
        const auto twoTables = [&](const char* name) {
            return [&ran, name](db::ado::Recordset&, db::dao::Recordset&, db::dao::Recordset&, StatementGuard&) {
                ran += name;
            };
        };
        std::unique_ptr<db::dao::Recordset> first = dbBackup->OpenRecordset("Things");
        std::unique_ptr<db::dao::Recordset> missing;
        // rs has not been opened at this point, so closing it must be harmless as well.
        ExportInTwoModes(rs, first, missing, twoTables("all"), twoTables("selected"), guard);
        EXPECT_EQ(ran, "") << "one table missing: no mode runs";
        std::unique_ptr<db::dao::Recordset> second = dbBackup->OpenRecordset("Things");
        db::dao::Recordset* const opened = second.get();
        // The call above closed the first table although no mode ran, so it is opened again for
        // the run with both tables.
        first = dbBackup->OpenRecordset("Things");
        ExportInTwoModes(rs, first, second, twoTables("all"), twoTables("selected"), guard);
        EXPECT_EQ(ran, hotMode ? "selected" : "all");
        EXPECT_THROW(opened->Eof(), VbError) << "the second table is closed";

        db::dao::Recordset* openedByMode = nullptr;
        const auto opening = [&](const char* name) {
            return [&, name](db::ado::Recordset& source, std::unique_ptr<db::dao::Recordset>& table, StatementGuard&) {
                // This mode opens the query and the table itself, yet closes neither: the runner
                // has to do so through the two references it passed in.
                OpenServerQuery(source, "SELECT * FROM vw_Thing");
                table = dbBackup->OpenRecordset("Things");
                openedByMode = table.get();
                ran = name;
            };
        };
        std::unique_ptr<db::dao::Recordset> table;
        ExportInTwoModesOpeningTable(rs, table, opening("all"), opening("selected"), guard);
        EXPECT_EQ(ran, hotMode ? "selected" : "all");
        EXPECT_FALSE(rs.IsOpen());
        // Asserted first because the next line dereferences the pointer, which stays null if no
        // mode ran.
        ASSERT_NE(openedByMode, nullptr);
        EXPECT_THROW(openedByMode->Eof(), VbError) << "the table the mode opened is closed";
    }
    bHotMode = false;
}

TEST_F(ExportStepFrameTest, PercentageIsRoundedDownWithItsLeadingBlank)
{
    EXPECT_EQ(PercentComplete(1, 3), "[ 33% complete]");
    EXPECT_EQ(PercentComplete(3, 3), "[ 100% complete]");
    // 2 / 27 * 100 is 7.4 and is cut to 7. The blank is there whatever the number of digits, and 1
    // of 300 gives 0, not an empty figure.
    EXPECT_EQ(PercentComplete(2, 27), "[ 7% complete]");
    EXPECT_EQ(PercentComplete(1, 300), "[ 0% complete]");
}

TEST_F(ExportStepFrameTest, RecordingsComeOnlyFromInsideTheStreamFilesFolder)
{
    const std::string streams = makeStreamFilesFolder();
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before anything opens it.
    std::ofstream(streams + "Greetings/hello.wav") << std::string(500, 'a');
    std::ofstream(programFolder + "/outside.wav") << std::string(500, 'b');
    fs::create_symlink(programFolder + "/outside.wav", streams + "link.wav");

    // A directory with a recording's name: it exists, but is no file to pack, so it is expected as
    // Missing.
    fs::create_directories(streams + "folder.wav");
    struct Case
    {
        std::string streamPath;
        RecordingPlace place;
        std::string path;
    };
    // The place follows from where the file really lies, not from how the path is written: an
    // absolute path into the folder is Inside, while link.wav lies in the folder by name but leads
    // out of it. The returned path is not normalised, so ".." stays in it. An empty StreamPath
    // gives the bare folder and counts as Missing.
    const Case cases[] = {
        {"Greetings/hello.wav", RecordingPlace::Inside, streams + "Greetings/hello.wav"},
        {streams + "Greetings/hello.wav", RecordingPlace::Inside, streams + "Greetings/hello.wav"},
        {"Greetings/missing.wav", RecordingPlace::Missing, streams + "Greetings/missing.wav"},
        {programFolder + "/outside.wav", RecordingPlace::Outside, programFolder + "/outside.wav"},
        {"../../../program/outside.wav", RecordingPlace::Outside, streams + "../../../program/outside.wav"},
        {"link.wav", RecordingPlace::Outside, streams + "link.wav"},
        {"folder.wav", RecordingPlace::Missing, streams + "folder.wav"},
        {"", RecordingPlace::Missing, streams},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.streamPath);
        const OpenedRecording recording = OpenRecording(c.streamPath);
        EXPECT_EQ(recording.place, c.place);
        EXPECT_EQ(recording.path, c.path);
        // A descriptor exists only for Inside; in the other two places there is nothing a caller
        // could pack by mistake.
        EXPECT_EQ(recording.fd >= 0, c.place == RecordingPlace::Inside);
    }
}

TEST_F(ExportStepFrameTest, ARecordingSwappedForALinkAfterOpeningIsReadAsOpened)
{
    const std::string streams = makeStreamFilesFolder();
    std::ofstream(streams + "name.wav") << std::string(500, 'a');
    std::ofstream(programFolder + "/secret.txt") << std::string(500, 's');

    const OpenedRecording recording = OpenRecording("name.wav");
    ASSERT_EQ(recording.place, RecordingPlace::Inside);
    // The name now leads to another file, but the descriptor still refers to the one opened
    // before. Reading 'a' and not 's' shows that packing from the descriptor uses the file that
    // was checked; opening the path again would not.
    fs::remove(streams + "name.wav");
    fs::create_symlink(programFolder + "/secret.txt", streams + "name.wav");
    char first = 0;
    ASSERT_EQ(::pread(recording.fd, &first, 1, 0), 1);
    EXPECT_EQ(first, 'a');
}

} // namespace
