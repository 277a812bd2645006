/*
 * Runs ExportData against a temporary program folder and a fake registry, then checks what the run
 * leaves behind: exit status, run log, event log, message boxes, folders and the VersionInfo row.
 * The fixture swaps the export steps for lambdas that record their names in order, so a test sees
 * which steps ran without exporting anything. The usual path is to set options on the main window,
 * set the mode flags, call runExport() and read the results. Options, mode flags and paths are
 * globals shared with the driver, so they must be set before the run and reset between runs made
 * in one test.
 */
#include "export/run/ExportData.h"
#include "export/base/CommandLine.h"
#include "export/base/ErrorHandling.h"
#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/ProcessExit.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/base/WorkStationInfo.h"
#include "export/run/BackupFolders.h"
#include "export/run/ExportSteps.h"
#include "export/services/OlvaneVersion.h"
#include "export/services/RegistryAPI.h"
#include "export/testing/CoreTestFixture.h"
#include "export/testing/EndedRunMark.h"
#include "export/windows/frmMain.h"
#include "platform/db/Dao.h"
#include "platform/db/FaultInjection.h"
#include "platform/eventlog/EventLog.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace fs = std::filesystem;

namespace {

// The driver with fake steps that record their calls, on a server of version 5.0(0.1)
// and a backup location in the program folder.
class ExportDataTest : public CoreTestFixture
{
protected:
    // The registry values must exist before getVersion() is called. The version number packs major
    // and minor into two 16-bit halves: 0x00050000 has 5 in the high half and 0 in the low half,
    // which a later test reads back as OlvaneVersionMajor 5, and the build number 1 comes back as
    // OlvaneVersionBuild. The template database is copied into the program folder because a run
    // takes its empty backup from there.
    void SetUp() override
    {
        CoreTestFixture::SetUp();
        fs::copy_file(std::string(VELKAR_PROGRAM_DIR) + "/emptydb.mdb", programFolder + "/emptydb.mdb");
        CreateRegistryKey(HKEY_LOCAL_MACHINE, "Software\\Tavrel");
        SetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Tavrel", "Version Number", kRegistryNumber,
                         db::Value(int32_t{0x00050000}));
        SetRegistryValue(HKEY_LOCAL_MACHINE, "Software\\Tavrel", "Build Number", kRegistryNumber,
                         db::Value(int32_t{1}));
        getVersion();
        // The trailing slash matters to path checks: parent_path() of ".../Backups/" is
        // ".../Backups", which is what SilentRunCallsEveryStepAndEndsWithItsBackupComplete
        // compares with the grandparent of the backup database.
        location = programFolder + "/Backups/";
        fs::create_directories(location);
        forms::frmMain().txtDatabasePath->setText(QString::fromStdString(location));
        resetOptions();
        strCommandLine.clear();
        strSubscriberFilterFile = programFolder + "/SubscriberMessageBackupFilterTable.velkar.txt";
        strDLFilterFile = programFolder + "/DistributionListMembershipFilterTable.velkar.txt";
        exportProcedures() = fakeSteps();
        forgetRunFolderForTesting();
    }

    // The fake steps hold a pointer to this fixture, so they are replaced by an empty set before
    // the object goes away. Without that, a later call through exportProcedures() would write to a
    // destroyed calls list.
    void TearDown() override
    {
        exportProcedures() = ExportProcedures{};
        strCommandLine.clear();
        CoreTestFixture::TearDown();
    }

    // Gives a known starting point: all subscribers and all lists selected, private lists on,
    // messages, membership, age limit and secure messages off. EnableControls() is needed because
    // a run that reached its steps leaves the inputs off. Tests that run several cases call this
    // again before arranging the next one.
    static void resetOptions()
    {
        frmMain& w = forms::frmMain();
        EnableControls();
        w.chkIncludeSubscriberMessages->setChecked(false);
        w.chkIncludeSubscriberPrivateDLs->setChecked(true);
        w.chkIncludeDLMembershipInfo->setChecked(false);
        w.chkMessageTimeLimit->setChecked(false);
        w.chkIncludeSecureMessages->setChecked(false);
        w.optIncludeMessagesForAllSubscribers->setChecked(true);
        w.optIncludeMembershipForAllLists->setChecked(true);
        w.mnuProcSpeedHigh->setChecked(true);
        w.mnuProcSpeedMedium->setChecked(false);
        w.mnuProcSpeedLow->setChecked(false);
    }

    ExportProcedures fakeSteps()
    {
        ExportProcedures p;
        // A lambda that makes lambdas: record("ExportCOS") returns a step which appends
        // "ExportCOS" to calls when the driver runs it. Only the pointer to the name is kept, so
        // the argument has to be a string literal or something else that outlives the run.
        const auto record = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
        p.ExportRoutingRules = record("ExportRoutingRules");
        p.ExportSwitchInfo = record("ExportSwitchInfo");
        p.ExportCOS = record("ExportCOS");
        p.ExportLocations = record("ExportLocations");
        p.ExportSchedules = record("ExportSchedules");
        p.ExportPublicDLs = record("ExportPublicDLs");
        p.ExportInterviewers = record("ExportInterviewers");
        p.ExportNameLookupHandlers = record("ExportNameLookupHandlers");
        p.ExportAlternateExtensions = record("ExportAlternateExtensions");
        // One procedure serves two steps and the flag tells them apart, so the flag becomes part
        // of the recorded name. Step 10 is recorded with false and step 11 with true.
        p.ExportCallHandlers = [this](bool& primary) {
            calls.push_back(primary ? "ExportCallHandlers(true)" : "ExportCallHandlers(false)");
        };
        p.ExportSubscribers = record("ExportSubscribers");
        p.ExportNotificationDeviceInfo = record("ExportNotificationDeviceInfo");
        p.ExportMenuEntries = record("ExportMenuEntries");
        p.ExportMessagingRules = record("ExportMessagingRules");
        p.ExportContactRules = record("ExportContactRules");
        p.ExportMWIDevices = record("ExportMWIDevices");
        p.ExportRestrictionTables = record("ExportRestrictionTables");
        p.ExportMRU = record("ExportMRU");
        p.ExportPrivateDLs = record("ExportPrivateDLs");
        p.ExportSubscriberMessages_Olvane = record("ExportSubscriberMessages_Olvane");
        p.ExportSubscriberMessagesBasedOnFilterFile = record("ExportSubscriberMessagesBasedOnFilterFile");
        p.ExportDLMembership_Domino = record("ExportDLMembership_Domino");
        p.ExportDLMembership_AD = record("ExportDLMembership_AD");
        p.ExportPublicDLMembership_Domino_BasedOnFilterFile = record("Domino_BasedOnFilterFile");
        p.ExportPublicDLMembership_AD_BasedOnFilterFile = record("AD_BasedOnFilterFile");
        // The two connection checks succeed without being recorded, so they do not appear in calls
        // and cannot disturb the comparison with kAllSteps. A test that wants the attachment to
        // fail replaces InitMessageExport.
        p.InitMessageExport = [](std::string&) { return true; };
        p.bCanConnectToADForDLMembershipWalk = [] { return true; };
        return p;
    }

    // Runs the export; the exit status when it ended the process, nothing when it returned.
    std::optional<int> runExport()
    {
        // Under test the end of the process arrives as a ProcessExit exception, which carries the
        // status. An interactive run stopped by an option check returns normally and gives
        // nothing, while the same kind of stop in a silent run gives 1. Other exceptions are not
        // caught here and so fail the test.
        try {
            ExportData();
            return std::nullopt;
        } catch (const ProcessExit& exit) {
            return exit.status;
        }
    }

    // The run log as written so far (a log left open by a stopped run is flushed first).
    static std::string logText()
    {
        if (IsLogFileOpen())
            FlushLogFile();
        // With no log path set there is no file to read, and the empty string lets a failed search
        // show up as an ordinary failed expectation.
        return strLogFilePath.empty() ? std::string() : readLogFile(strLogFilePath);
    }

    // Reduces the event records to id and text, in the order the log returns them, so tests can
    // compare whole sequences or look at the first and last entry.
    static std::vector<std::pair<DWORD, std::string>> events()
    {
        std::vector<std::pair<DWORD, std::string>> out;
        for (const auto& r : platform::readEventLog())
            out.emplace_back(r.eventId, r.text);
        return out;
    }

    // One value of the VersionInfo row of the run's backup database.
    static std::string versionInfo(const std::string& column)
    {
        // Opens the database that strBackupDBPath names at the time of the call, so it reads the
        // latest run's backup. The row count is checked on every read, which means a test asking
        // for one column also proves that the table has a single row. A null becomes "<null>" and
        // binary data only its size, such as "812 bytes".
        auto db = db::dao::Database::OpenDatabase(strBackupDBPath);
        auto rs = db->OpenRecordset("VersionInfo");
        EXPECT_EQ(rs->RecordCount(), 1);
        rs->MoveFirst();
        const db::Value v = rs->Fields(column).Value();
        return v.isNull() ? "<null>" : v.isBytes() ? std::to_string(v.bytes().size()) + " bytes" : v.toText();
    }

    std::string location;
    // Step names in call order. The list is not emptied by a run, so a test that makes several
    // runs and looks at it must clear it in between.
    std::vector<std::string> calls;
};

// The calls of a run with the options of resetOptions(). The index is the step number less one:
// ExportMRU at index 18 is step 19. Steps 21 and 22, membership and voice messages, are missing
// because both options are off by default; the log then has a "Skipping" line for each.
const std::vector<std::string> kAllSteps = {
    "ExportRoutingRules",
    "ExportSwitchInfo",
    "ExportCOS",
    "ExportLocations",
    "ExportSchedules",
    "ExportPublicDLs",
    "ExportInterviewers",
    "ExportNameLookupHandlers",
    "ExportAlternateExtensions",
    "ExportCallHandlers(false)",
    "ExportCallHandlers(true)",
    "ExportSubscribers",
    "ExportNotificationDeviceInfo",
    "ExportMenuEntries",
    "ExportMessagingRules",
    "ExportContactRules",
    "ExportMWIDevices",
    "ExportRestrictionTables",
    "ExportMRU",
    "ExportPrivateDLs",
};

TEST_F(ExportDataTest, SilentRunCallsEveryStepAndEndsWithItsBackupComplete)
{
    bSilentMode = true;
    EXPECT_EQ(runExport(), 0);
    EXPECT_EQ(calls, kAllSteps);

    const std::string log = logText();
    for (const char* line : {"[1 of 22] Export Routing Rules", "[12 of 22] Export Susbscribers",
                             "Skipping distribution list membership export", "Skipping voice mail export",
                             "Backing up in silent mode", "Database connection OK.", "Export complete.  Done at:"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_NE(log.find("Export complete.  Done at:"), std::string::npos);
    // The search starts at the "Export complete" line, so a blank line earlier in the log cannot
    // satisfy it.
    EXPECT_NE(log.find("\r\n\r\n", log.find("Export complete.  Done at:")), std::string::npos)
        << "the last line ends with a line break of its own";

    // Compares the complete list, so an additional event fails the test as well as a missing one.
    // The text of event 1 is empty when preparation had nothing to report;
    // SilentOptionChecksEndOrDropTheOption shows the other case.
    EXPECT_EQ(events(), (std::vector<std::pair<DWORD, std::string>>{
                            {1, ""},
                            {2, "Exit status 0: the backup " + fs::path(strBackupDBPath).parent_path().string() +
                                    " is complete, with no error line and nothing left out."}}));
    EXPECT_EQ(fs::path(strBackupDBPath).parent_path().parent_path(), fs::path(location).parent_path());
    EXPECT_EQ(versionInfo("OlvaneVersionMajor"), "5");
    EXPECT_EQ(versionInfo("OlvaneVersionBuild"), "1");
    EXPECT_EQ(versionInfo("BackedUpServerName"), versionInfo("OlvaneServerName"));
    EXPECT_NE(versionInfo("LogFileZIP"), "<null>");
    // The throttle follows the processor speed menu, where resetOptions() checks the high setting.
    EXPECT_EQ(lThrottleMs, 5);
}

TEST_F(ExportDataTest, JustGetUsersLeavesNoTraceOfStepsSixToNine)
{
    bSilentMode = true;
    strCommandLine = "Silent /justgetusers";
    EXPECT_EQ(runExport(), 0);
    std::vector<std::string> expected = kAllSteps;
    // Removes indexes 5 to 8, the end being exclusive, which are steps 6 to 9: public lists,
    // interviewers, name lookup handlers and alternate extensions. Their captions must be missing
    // from the log too, unlike in a limited backup, where the caption is written and only the work
    // is skipped.
    expected.erase(expected.begin() + 5, expected.begin() + 9);
    EXPECT_EQ(calls, expected);
    const std::string log = logText();
    EXPECT_EQ(log.find("[6 of 22]"), std::string::npos);
    EXPECT_EQ(log.find("[9 of 22]"), std::string::npos);
    EXPECT_NE(log.find("[10 of 22] Export System Call Handlers"), std::string::npos);
}

TEST_F(ExportDataTest, LimitedBackupShowsButSkipsItsFourSteps)
{
    bSilentMode = true;
    bHotMode = bLimitedBackup = true;
    // Membership is switched on so that step 21 is skipped by the limited backup and not by its
    // own option. That is why the "Skipping distribution list membership export" line must be
    // absent further down.
    forms::frmMain().chkIncludeDLMembershipInfo->setChecked(true);
    // A hot run works on a database and log chosen beforehand, so the target, its copy and the
    // open log must be in place before runExport(). The same three preparations recur in the other
    // hot mode tests.
    strBackupDBPath = programFolder + "/limited.mdb";
    fs::copy_file(programFolder + "/emptydb.mdb", strBackupDBPath);
    OpenLogFile(GenerateNewLogFileName());
    EXPECT_EQ(runExport(), 0);
    for (const char* skipped : {"ExportRoutingRules", "ExportPublicDLs", "ExportRestrictionTables"})
        EXPECT_EQ(std::count(calls.begin(), calls.end(), skipped), 0) << skipped;
    const std::string log = logText();
    for (const char* caption : {"[1 of 22]", "[6 of 22]", "[18 of 22]", "[21 of 22]"})
        EXPECT_NE(log.find(caption), std::string::npos) << caption;
    EXPECT_EQ(log.find("Skipping distribution list membership export"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(location)) << "a limited backup makes no run folder of its own";
}

// One row of the membership table: whether all lists are wanted, the connector text put into the
// registry as IDCProgID, and the name the chosen fake step records.
struct MembershipCase
{
    bool allLists;
    const char* connector;
    const char* called;
};

TEST_F(ExportDataTest, MembershipStepPicksItsProcedureByBackEndAndListOption)
{
    // The four rows cover both back ends with both list options. The lower-case Domino entry shows
    // that the connector is matched without regard to case, and the empty one that anything not
    // recognised as Domino here falls to the AD procedure.
    const MembershipCase cases[] = {
        {true, "KXDsDomino.KxIDCDomino.1", "ExportDLMembership_Domino"},
        {true, "KXDsExchange.KxIDCExchange.1", "ExportDLMembership_AD"},
        {false, "kxdsdomino.kxidcdomino.1", "Domino_BasedOnFilterFile"},
        {false, "", "AD_BasedOnFilterFile"},
    };
    // The selected-lists rows need a filter file to be present, otherwise the option check stops
    // the run before any step.
    std::ofstream(strDLFilterFile) << "list";
    for (const MembershipCase& c : cases) {
        SCOPED_TRACE(c.called);
        CreateRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrel\\SystemParameters\\1.0");
        SetRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Tavrel\\SystemParameters\\1.0", "IDCProgID", kRegistryText,
                         db::Value(std::string(c.connector)));
        resetOptions();
        bSilentMode = true;
        forms::frmMain().chkIncludeDLMembershipInfo->setChecked(true);
        if (c.allLists)
            forms::frmMain().optIncludeMembershipForAllLists->setChecked(true);
        else
            forms::frmMain().optIncludeMembershipForSelectedLists->setChecked(true);
        calls.clear();
        EXPECT_EQ(runExport(), 0);
        ASSERT_FALSE(calls.empty());
        // Membership is step 21 and the message step is off, so the chosen procedure is the last
        // name recorded.
        EXPECT_EQ(calls.back(), c.called);
    }
}

TEST_F(ExportDataTest, ErrorBudgetEndsASilentRunWithoutItsEvent)
{
    bSilentMode = true;
    exportProcedures().ExportCOS = [] {
        // The limit is passed by more than 100 errors, so 100 would still be allowed and the 101st
        // ends the run. The replacement does not record itself, which leaves just the names of
        // steps 1 and 2 in calls.
        for (int i = 0; i < 101; ++i)
            HandleExportError(VbError(5, "Invalid procedure call or argument"));
    };
    EXPECT_EQ(runExport(), 1);
    EXPECT_EQ(calls.size(), 2u) << "the run ends inside step 3";
    const auto written = events();
    ASSERT_EQ(written.size(), 2u) << "event 1, then event 3 with the reason; no event 2";
    EXPECT_EQ(written[1].first, 3u);
    EXPECT_NE(written[1].second.find("more than 100 errors encountered"), std::string::npos) << written[1].second;
    EXPECT_NE(logText().find("more than 100 errors encountered"), std::string::npos);
}

TEST_F(ExportDataTest, FailureOutOfAStepIsCountedLoggedAndTheRunGoesOn)
{
    bSilentMode = true;
    exportProcedures().ExportLocations = [] { throw VbError(3021, "No current record."); };
    EXPECT_EQ(runExport(), 3) << "a run with error lines ends with status 3";
    // The throwing replacement records nothing, so one name fewer than the full list, 19 of 20,
    // means that the other steps all ran, including those after the failure.
    EXPECT_EQ(calls.size(), kAllSteps.size() - 1);
    EXPECT_NE(logText().find("(error) in export routine!  Description=No current record., Code= 3021, Source="),
              std::string::npos);
}

// Status 0 only when everything asked for is in the backup: an object a step left out
// makes it 3 even where the step's line is only a warning; what a step skips by choice
// (its warning counts nothing) leaves it 0.
TEST_F(ExportDataTest, AnObjectLeftOutOfTheBackupMakesTheStatusThree)
{
    struct Case
    {
        const char* name;
        std::function<void()> step;
        int status;
    };
    // Both steps write a warning line; only the second also calls CountObjectLeftOut(). The status
    // difference, 0 against 3, therefore comes from that count and not from the log text.
    const Case cases[] = {
        {"a warning alone", [] { LogLine("(warning) something skipped by choice"); }, 0},
        {"an object left out with a warning",
         [] {
             LogLine("(warning) message with no valid streams attached - skipping");
             CountObjectLeftOut();
         },
         3},
    };
    bSilentMode = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        exportProcedures().ExportMRU = c.step;
        EXPECT_EQ(runExport(), c.status);
    }
}

TEST_F(ExportDataTest, InteractiveRunReportsItsErrorCountAndOffersTheLog)
{
    // Answers are used in the order the boxes appear: OK closes the result box, Cancel declines
    // the log. Declining keeps the number of boxes at two; accepting leads to the third box tested
    // below.
    prompt::scriptAnswers({prompt::Answer::OK, prompt::Answer::Cancel});
    EXPECT_EQ(runExport(), 0);
    ASSERT_EQ(prompt::shown().size(), 2u);
    EXPECT_EQ(prompt::shown()[0].text, "Done!   0  error(s) encountered in export process.  See log for details.");
    EXPECT_EQ(prompt::shown()[1].text, "Click OK to view the output log");
    EXPECT_EQ(prompt::shown()[1].buttons, prompt::Buttons::OKCancel);
}

TEST_F(ExportDataTest, ALogNoViewerCanOpenIsNamedInABox)
{
    // The offscreen platform has no desktop launcher, as a box without a browser.
    prompt::scriptAnswers({prompt::Answer::OK, prompt::Answer::OK});
    EXPECT_EQ(runExport(), 0);
    ASSERT_EQ(prompt::shown().size(), 3u);
    EXPECT_EQ(prompt::shown()[2].text, "No browser or desktop launcher could be started to open " + strLogFilePath +
                                           ". Open it with a program of your choice.");
}

struct HotEndingCase
{
    const char* logLine;
    size_t boxes;
};

// Runs twice without silent mode, with step 3 writing the case's line. A plain line ends without a
// box; a warning brings up one box with the counts, though the status stays 0. The recorded boxes
// are cleared on each pass so the count belongs to that run, and the target copy may overwrite the
// one from the pass before.
TEST_F(ExportDataTest, HotModeEndsQuietlyUnlessTheLogHoldsErrorsOrWarnings)
{
    for (const HotEndingCase& c : {HotEndingCase{"all fine", 0}, HotEndingCase{"(warning) only a warning", 1}}) {
        SCOPED_TRACE(c.logLine);
        prompt::clearShown();
        bHotMode = true;
        strBackupDBPath = programFolder + "/target.mdb";
        fs::copy_file(programFolder + "/emptydb.mdb", strBackupDBPath, fs::copy_options::overwrite_existing);
        OpenLogFile(GenerateNewLogFileName());
        exportProcedures().ExportCOS = [&] { LogLine(c.logLine); };
        prompt::scriptAnswers({prompt::Answer::No});
        EXPECT_EQ(runExport(), 0);
        EXPECT_EQ(prompt::shown().size(), c.boxes);
    }
    // Reads the box of the last pass, the one with the warning, because nothing clears the record
    // after the loop.
    EXPECT_NE(prompt::shown()[0].text.find("encountered  0 errors and  1 warnings."), std::string::npos);
}

TEST_F(ExportDataTest, HotModeReplacesTheTargetsVersionInfoWithOneRow)
{
    bHotMode = bSilentMode = true;
    strBackupDBPath = programFolder + "/target.mdb";
    fs::copy_file(programFolder + "/emptydb.mdb", strBackupDBPath);
    // Two old rows are written directly through SQLite, so a run that merely added its row, or
    // replaced just one, would fail the single-row check inside versionInfo(). The handle is
    // closed before the run opens the same file.
    sqlite3* db = nullptr;
    sqlite3_open(strBackupDBPath.c_str(), &db);
    sqlite3_exec(
        db, "INSERT INTO VersionInfo (UserName) VALUES ('old'); INSERT INTO VersionInfo (UserName) VALUES ('older')",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
    OpenLogFile(GenerateNewLogFileName());
    EXPECT_EQ(runExport(), 0);
    EXPECT_NE(versionInfo("UserName"), "old");
    EXPECT_TRUE(fs::is_empty(location));
}

TEST_F(ExportDataTest, ARunStartsByRemovingWhatKilledRunsLeftButNeverAHotModeTarget)
{
    for (const bool hot : {false, true}) {
        SCOPED_TRACE(hot ? "hot mode" : "new backup");
        if (hot) {
            // The second pass needs a fresh program folder and fresh globals, as if it were a test
            // of its own. SetUp() copies the template without permission to overwrite, so it would
            // throw if the old folder were still there.
            TearDown();
            SetUp();
        }
        const std::string killed = location + "VELKAR_Backup_261201_10_00_00";
        const std::string temp = programFolder + "/TMP_Msg";
        // A killed run's folder (its database never got the zipped log, its mark names a
        // process that is gone) and its clear audio.
        fs::create_directories(killed);
        fs::copy_file(programFolder + "/emptydb.mdb", killed + "/OlvaneDBData_Backup_261201_10_00_00.MDB");
        ASSERT_TRUE(markAsEndedRun(killed));
        fs::create_directories(temp);
        std::ofstream(temp + "/UnEnCryptedFile_{A}.wav") << "clear audio";
        bSilentMode = true;
        if (hot) {
            // The operator named that database as the target.
            bHotMode = true;
            strBackupDBPath = killed + "/OlvaneDBData_Backup_261201_10_00_00.MDB";
            OpenLogFile(GenerateNewLogFileName());
        }
        EXPECT_EQ(runExport(), 0);
        // The expected value is the loop flag itself: the abandoned folder is gone after a new
        // backup and still there after a hot run, whose target lies inside it. The log line about
        // removing it must be the reverse, while the leftover audio file is removed in both
        // passes.
        EXPECT_EQ(fs::exists(killed), hot);
        EXPECT_TRUE(fs::is_empty(temp));
        const std::string log = logText();
        EXPECT_NE(log.find("    Removing a file an earlier run left in the temporary folder:" + temp +
                           "/UnEnCryptedFile_{A}.wav"),
                  std::string::npos);
        EXPECT_EQ(log.find("    Removing the folder of an earlier run that never completed:" + killed) !=
                      std::string::npos,
                  !hot);
    }
}

// Each case breaks one option on top of valid defaults and names part of the box it must cause.
// The stopped run has to return instead of ending the process, call no step and leave the export
// button usable, so the operator can correct the option and try again.
TEST_F(ExportDataTest, InteractiveOptionChecksStopTheRunAndGiveTheWindowBack)
{
    struct StopCase
    {
        const char* name;
        std::function<void()> arrange;
        const char* box;
    };
    frmMain& w = forms::frmMain();
    const StopCase cases[] = {
        {"selected messages without filter",
         [&] {
             w.chkIncludeSubscriberMessages->setChecked(true);
             w.optIncludeMessagesForSelectedSubscribers->setChecked(true);
         },
         "Option to backup only selected subscriber messages is active however no subscriber filter is set."},
        {"secure password of 7 characters",
         [&] {
             w.chkIncludeSecureMessages->setEnabled(true);
             w.chkIncludeSecureMessages->setChecked(true);
             // Seven characters is one of the lengths the check refuses, so the box treats this
             // password as not configured. The silent test uses the same value and sees the option
             // dropped instead.
             strSecureMessagePassword = "Abcdef1";
         },
         "Secure messages are flagged for export but no secure message password is configured."},
        {"selected lists without filter",
         [&] {
             w.chkIncludeDLMembershipInfo->setChecked(true);
             w.optIncludeMembershipForSelectedLists->setChecked(true);
         },
         "Option to backup only selected distribution list membership data is active"},
        {"empty age",
         [&] {
             w.chkMessageTimeLimit->setChecked(true);
             // Blanks count as no value, which is reported differently from a number outside 1 to
             // 999, such as the 0 of the next case.
             w.txtLimitMessageAge->setText("   ");
         },
         "You must provide a value for the number of days old a message can be"},
        {"age below 1",
         [&] {
             w.chkMessageTimeLimit->setChecked(true);
             w.txtLimitMessageAge->setText("0");
         },
         "The number of days to limit messages to must be between 1 and 999."},
        {"location that does not exist",
         [&] { w.txtDatabasePath->setText(QString::fromStdString(programFolder + "/nowhere/")); },
         "Error creating empty backup folder for backup to store data in."},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        resetOptions();
        w.txtDatabasePath->setText(QString::fromStdString(location));
        strSecureMessagePassword.clear();
        prompt::clearShown();
        c.arrange();
        EXPECT_EQ(runExport(), std::nullopt);
        ASSERT_FALSE(prompt::shown().empty());
        // Only the last box is compared, since others may come before it, and only part of its
        // text.
        EXPECT_NE(prompt::shown().back().text.find(c.box), std::string::npos) << prompt::shown().back().text;
        EXPECT_TRUE(w.cmdExport->isEnabled());
        EXPECT_TRUE(calls.empty());
        // A stopped run can leave its log open, so it is closed before the next case starts a run.
        CloseLogFile();
    }
}

// Without an operator to ask, the two problems end differently. An unusable secure password
// unchecks that option, puts the reason into event 1 and still gives a complete backup with status
// 0. A missing subscriber filter ends the run with status 1, because there is no narrower backup
// to fall back on.
TEST_F(ExportDataTest, SilentOptionChecksEndOrDropTheOption)
{
    frmMain& w = forms::frmMain();
    bSilentMode = true;
    w.chkIncludeSecureMessages->setEnabled(true);
    w.chkIncludeSecureMessages->setChecked(true);
    strSecureMessagePassword = "Abcdef1";
    EXPECT_EQ(runExport(), 0);
    EXPECT_FALSE(w.chkIncludeSecureMessages->isChecked());
    EXPECT_EQ(events().front(),
              (std::pair<DWORD, std::string>{1, "Secure messages flagged for export but no secure message password was "
                                                "set.  Backup will include only unsecure messages."}));

    resetOptions();
    w.chkIncludeSubscriberMessages->setChecked(true);
    w.optIncludeMessagesForSelectedSubscribers->setChecked(true);
    // Counts the entries in the backup location. The first run has already put its folder there,
    // so the check is that the number stays the same, not that the location is empty.
    const auto folders = std::distance(fs::directory_iterator(location), fs::directory_iterator());
    EXPECT_EQ(runExport(), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(location), fs::directory_iterator()), folders)
        << "no run folder is made";
}

// A copy that fails in preparation must not look like a backup: status 1, no step called, and
// event 3 in place of event 2, with the template's name in both the log and the event.
TEST_F(ExportDataTest, MissingTemplateEndsWithoutReportingABackup)
{
    bSilentMode = true;
    fs::remove(programFolder + "/emptydb.mdb");
    EXPECT_EQ(runExport(), 1);
    const std::string log = logText();
    EXPECT_NE(log.find("connection to DB failed."), std::string::npos);
    EXPECT_NE(log.find("(error) the backup database could not be made from the template " + programFolder +
                       "/emptydb.mdb: File not found"),
              std::string::npos)
        << log;
    EXPECT_TRUE(calls.empty());
    const auto written = events();
    ASSERT_EQ(written.size(), 2u) << "event 1, then event 3 with the reason; no event 2";
    EXPECT_EQ(written[1].first, 3u);
    EXPECT_NE(written[1].second.find("emptydb.mdb"), std::string::npos) << written[1].second;
}

TEST_F(ExportDataTest, AStepThisProgramDoesNotHaveIsAnErrorOfTheRun)
{
    bSilentMode = true;
    // An empty procedure slot stands for a step the program lacks. The run carries on past it and
    // ends with status 3, because objects that belong in the backup are absent.
    exportProcedures().ExportMRU = nullptr;
    EXPECT_EQ(runExport(), 3);
    EXPECT_NE(logText().find("(error) [19 of 22] Export Addressing History is not built into this program: none of "
                             "its objects are in the backup"),
              std::string::npos);
}

TEST_F(ExportDataTest, AFailedWriteNearTheEndIsNeverReportedAsABackup)
{
    // Fails each of the last database calls of a run in turn (a full disk while the
    // log is packed): the run either ends without a backup, its folder gone, with the
    // system's reason in the log, on standard error and in event 3, or with a backup
    // that holds its zipped log.
    bSilentMode = true;
    vb::setClockForTesting(localTime(2026, 12, 14, 12, 0, 0));
    db::resetFaultCount();
    ASSERT_EQ(runExport(), 0);
    // The first run has no fault armed and serves to count its database calls. If it made 200, the
    // loop fails calls 188 to 200, one per run; the lower bound of 1 covers a run with fewer than
    // 13 calls.
    const int64_t total = db::faultCallCount();
    int withoutBackup = 0;
    for (int64_t n = std::max<int64_t>(1, total - 12); n <= total; ++n) {
        SCOPED_TRACE(n);
        // Removing the event log on each pass makes the last event belong to this run and not to
        // an earlier one.
        fs::remove(machineFolder + "/eventlog.db");
        db::armFault(n, vberr::kDiskOrNetworkError, ENOSPC);
        testing::internal::CaptureStderr();
        const std::optional<int> status = runExport();
        const std::string standardError = testing::internal::GetCapturedStderr();
        // Disarmed before the checks, because versionInfo() opens the backup through the same
        // database layer and could otherwise meet the fault itself.
        db::disarmFault();
        ASSERT_TRUE(status.has_value());
        // The path variable still names the backup after its folder has been removed, which makes
        // it possible to check that the folder is gone.
        const fs::path folder = fs::path(strBackupDBPath).parent_path();
        if (*status == 1) {
            ++withoutBackup;
            EXPECT_FALSE(fs::exists(folder)) << "an incomplete backup is removed";
            ASSERT_FALSE(events().empty());
            EXPECT_EQ(events().back().first, 3u) << "no event 2";
            const std::string reason = std::strerror(ENOSPC);
            EXPECT_NE(events().back().second.find(reason), std::string::npos) << events().back().second;
            EXPECT_NE(standardError.find(reason), std::string::npos) << standardError;
            EXPECT_NE(logText().find(reason), std::string::npos) << logText();
        } else {
            EXPECT_NE(versionInfo("LogFileZIP"), "<null>") << "status " << *status << " with no zipped log";
        }
    }
    // Guards the test itself: if no injected fault ended a run, the branch for incomplete backups
    // was never exercised and the sweep proved nothing about it.
    EXPECT_GT(withoutBackup, 0) << "the sweep reached the writes that complete a backup";
}

TEST_F(ExportDataTest, HotModeTargetThatIsNoDatabaseEndsOnTheConnectionPath)
{
    bHotMode = bSilentMode = true;
    strBackupDBPath = programFolder + "/target.mdb";
    std::ofstream(strBackupDBPath) << "this is not a database";
    OpenLogFile(GenerateNewLogFileName());
    EXPECT_EQ(runExport(), 1);
    EXPECT_NE(logText().find("connection to DB failed."), std::string::npos);
    // A target the run cannot open belongs to the operator, so its content must be unchanged,
    // whereas a run folder made by the run itself is removed on failure.
    EXPECT_EQ(readFile(strBackupDBPath), "this is not a database");
}

// Passes the two barriers before a message export one after the other. The first run finds no
// registered account, hence the empty brackets in the box. Once the service is registered under
// the current user, the second run gets as far as InitMessageExport, whose failure also returns
// control to the window.
TEST_F(ExportDataTest, MessagesNeedTheCoreServiceAccountAndTheMessageStore)
{
    frmMain& w = forms::frmMain();
    w.chkIncludeSubscriberMessages->setChecked(true);
    // No service account registered: the account check fails.
    EXPECT_EQ(runExport(), std::nullopt);
    EXPECT_NE(logText().find("(error) service account check for KxQmMgr failed"), std::string::npos);
    EXPECT_NE(prompt::shown().back().text.find("KxQmMgr service account=[]"), std::string::npos);

    CreateRegistryKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\KxQmMgr");
    SetRegistryValue(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\KxQmMgr", "ObjectName", kRegistryText,
                     db::Value(".\\" + objWorkStationInfo().UserName()));
    exportProcedures().InitMessageExport = [](std::string&) { return false; };
    EXPECT_EQ(runExport(), std::nullopt);
    EXPECT_NE(logText().find("(error) failed to log into TESK for message extraction"), std::string::npos);
    EXPECT_TRUE(w.cmdExport->isEnabled());
}

// Attached to the store but without the mailbox export, a run that includes messages is
// a backup with error lines, never a clean one.
TEST_F(ExportDataTest, MessagesWithoutTheMessageStepAreAnErrorOfTheRun)
{
    bSilentMode = true;
    forms::frmMain().chkIncludeSubscriberMessages->setChecked(true);
    CreateRegistryKey(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\KxQmMgr");
    SetRegistryValue(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\KxQmMgr", "ObjectName", kRegistryText,
                     db::Value(".\\" + objWorkStationInfo().UserName()));
    // All subscribers are selected by default, so this is the procedure step 22 would use. The
    // attachment itself succeeds through the fake InitMessageExport, which lets the run get that
    // far.
    exportProcedures().ExportSubscriberMessages_Olvane = nullptr;
    EXPECT_EQ(runExport(), 3);
    EXPECT_NE(logText().find("(error) [22 of 22] Export Voice Messages is not built into this program: none of its "
                             "objects are in the backup"),
              std::string::npos);
}

} // namespace

namespace {

TEST_F(ExportDataTest, ExportButtonStartsAnInteractiveRun)
{
    frmMain& w = forms::frmMain();
    std::optional<int> status;
    // ProcessExit is caught inside the handler because Qt does not support exceptions passing
    // through its event handling. The status is kept in a local variable for the checks after the
    // click.
    w.onExport = [&] {
        try {
            ExportData();
        } catch (const ProcessExit& exit) {
            status = exit.status;
        }
    };
    prompt::scriptAnswers({prompt::Answer::OK, prompt::Answer::Cancel});
    w.show();
    QTest::mouseClick(w.cmdExport, Qt::LeftButton);
    w.hide();
    // The handler refers to the local status variable, so it must be removed before the test
    // returns; a later click would otherwise write to a variable that no longer exists.
    w.onExport = nullptr;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(calls, kAllSteps);
    EXPECT_FALSE(w.cmdExport->isEnabled()) << "a run that reached its steps keeps the inputs off to the end";
    EnableControls();
}

} // namespace
