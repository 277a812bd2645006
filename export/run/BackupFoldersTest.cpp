/*
 * Runs the backup folder functions against a real directory with hand-made old backups, and checks
 * the outcome by the names left on disk and the text of the run log. The fixture points the main
 * window's location box at that directory, opens a log and fixes the clock, so a new run's folder
 * name is known beforehand. A typical test makes old folders, sets the number to keep, takes a new
 * run through GenerateBackupDataFileName and CompleteBackup, then compares names. The log is read
 * last, because reading it closes it. Damaged databases, links, locks and failing deletions are
 * set up before the call under test.
 */
#include "export/run/BackupFolders.h"
#include "export/base/FileSystem.h"
#include "export/base/Globals.h"
#include "export/base/Prompt.h"
#include "export/base/RunLog.h"
#include "export/base/VbRuntime.h"
#include "export/run/RunFolderMark.h"
#include "export/testing/CoreTestFixture.h"
#include "export/testing/EndedRunMark.h"
#include "export/windows/frmMain.h"
#include "export/windows/frmSettings.h"

#include <QLineEdit>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace fs = std::filesystem;

namespace {

// Holds the steps the tests share. Helpers that use ASSERT macros return void and leave only
// themselves on a failure; the calling test goes on to its next statement.
class BackupFoldersTest : public CoreTestFixture
{
protected:
    // The base SetUp runs first, because the steps after it build on programFolder. The location
    // box must be filled here, since CleanupBackups takes its folder from that box and not from
    // the path given to GenerateBackupDataFileName.
    void SetUp() override
    {
        CoreTestFixture::SetUp();
        location = programFolder + "/Backups/";
        fs::create_directories(location);
        forms::frmMain().txtDatabasePath->setText(QString::fromStdString(location));
        m_log = GenerateNewLogFileName();
        OpenLogFile(m_log);
        // With this clock the first free run folder is VELKAR_Backup_261214_12_00_00, the name the
        // tests expect for the new run.
        vb::setClockForTesting(localTime(2026, 12, 14, 12, 0, 0));
    }

    // Run folders with a backup database; complete ones hold their zipped run log.
    void makeRunFolders(std::initializer_list<const char*> names, bool complete = true)
    {
        for (const char* n : names) {
            const std::string folder = location + n;
            fs::create_directories(folder);
            // Cuts by the prefix's length, not its text, so velkar_backup_261203_10_00_00 also
            // gives 261203_10_00_00. Other_261101_10_00_00 loses its first 14 characters too and
            // gives 0_00_00. A name shorter than the prefix would make substr throw.
            const std::string stamp = std::string(n).substr(std::string("VELKAR_Backup_").size());
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open((folder + "/OlvaneDBData_Backup_" + stamp + ".MDB").c_str(), &db), SQLITE_OK);
            // Whether LogFileZIP is NULL is the one difference between an incomplete and a
            // complete backup here. CREATE TABLE fails if the folder already holds such a
            // database, so a test that reuses a name must have lost the earlier folder first.
            const std::string sql = std::string("CREATE TABLE VersionInfo (AppVersionMajor INTEGER, LogFileZIP BLOB);"
                                                "INSERT INTO VersionInfo VALUES (4, ") +
                                    (complete ? "x'504B0304'" : "NULL") + ");";
            ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
    }

    // A new run that reaches its end: its folder, then the backup completed.
    void completeNewRun()
    {
        // Needs a free folder name and an open log. The old backups have to exist before this
        // call, because CompleteBackup runs the clean-up before it returns.
        ASSERT_TRUE(GenerateBackupDataFileName(location));
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before CompleteBackup syncs it. The content is no SQLite database: the current run
        // counts as complete through CompleteBackup's own marking, not through a stored log.
        std::ofstream(strBackupDBPath) << "the new backup";
        ASSERT_TRUE(CompleteBackup());
    }

    // Sets one field of a folder's run mark.
    static void rewriteMark(const std::string& folder, const std::string& key, const std::string& value)
    {
        // Reads the mark as lines of key=value and writes them back with one value replaced. With
        // key host and value standby-host, the line starting with "host=" becomes
        // host=standby-host and the others are copied. A key that is absent leaves the fields as
        // they were.
        const std::string path = folder + "/" + kRunFolderMarkName;
        std::ifstream in(path);
        std::string text;
        for (std::string line; std::getline(in, line);)
            text += (line.rfind(key + "=", 0) == 0 ? key + "=" + value : line) + "\n";
        // The reader is closed before the same path is opened for writing, which empties the file.
        in.close();
        std::ofstream(path, std::ios::trunc) << text;
    }

    // Lists plain files and links as well as folders, so a comparison also shows that those were
    // left alone. A set is used because directory_iterator gives no fixed order.
    std::set<std::string> foldersLeft() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(location))
            names.insert(e.path().filename().string());
        return names;
    }

    // Ends logging for the run under test, so it belongs after the last call whose lines matter. A
    // test that needs more lines afterwards must open a log again, as
    // SixFailuresEndTheCleanUpFiveDoNot does.
    std::string logText()
    {
        CloseLogFile();
        return readLogFile(m_log);
    }

    // Ends with a slash, so a folder name can be appended directly.
    std::string location;
    // Path of the log opened last; it has to change together with a newly opened log, or logText
    // reads the earlier one.
    std::string m_log;
};

// 14 December 2026, 12:00:00 becomes 261214_12_00_00 in the folder name and in both file names.
TEST_F(BackupFoldersTest, NewRunFolderAndDatabaseNamesShareOneStamp)
{
    ASSERT_TRUE(GenerateBackupDataFileName(location));
    EXPECT_EQ(strBackupDBPath, location + "VELKAR_Backup_261214_12_00_00/OlvaneDBData_Backup_261214_12_00_00.MDB");
    EXPECT_EQ(strMessageDBPath, location + "VELKAR_Backup_261214_12_00_00/OlvaneMessage_Backup_261214_12_00_00.MDB");
    EXPECT_TRUE(fs::is_directory(location + "VELKAR_Backup_261214_12_00_00"));
}

// Plain joining of the typed path and the folder name would give a sibling called
// BackupsVELKAR_Backup_261214_12_00_00 instead of a folder inside Backups.
TEST_F(BackupFoldersTest, ALocationTypedWithoutItsSlashGetsTheRunFolderInside)
{
    const std::string typed = location.substr(0, location.size() - 1);
    forms::frmMain().txtDatabasePath->setText(QString::fromStdString(typed));
    ASSERT_TRUE(GenerateBackupDataFileName(typed));
    EXPECT_EQ(strBackupDBPath, location + "VELKAR_Backup_261214_12_00_00/OlvaneDBData_Backup_261214_12_00_00.MDB");
    EXPECT_TRUE(fs::is_directory(location + "VELKAR_Backup_261214_12_00_00"));
    EXPECT_EQ(forms::frmMain().txtDatabasePath->text().toStdString(), typed) << "the setting stays as typed";
}

// Five old backups and the new one make six, one more than the five to keep, so 261201 goes.
// Letter case must not affect the order: compared byte by byte, VELKAR_BACKUP_261204 would sort
// before VELKAR_Backup_261201 and be deleted in its place. The Other_ folder and the plain file
// carry older dates, yet they are neither counted nor deleted.
TEST_F(BackupFoldersTest, KeepsTheNewestIncludingTheNewRun)
{
    makeRunFolders({"VELKAR_Backup_261201_10_00_00", "VELKAR_Backup_261202_10_00_00", "velkar_backup_261203_10_00_00",
                    "VELKAR_BACKUP_261204_10_00_00", "VELKAR_Backup_261205_10_00_00", "Other_261101_10_00_00"});
    std::ofstream(location + "VELKAR_Backup_261101_file") << "a file, not a folder";

    completeNewRun();
    EXPECT_EQ(foldersLeft(), (std::set<std::string>{"velkar_backup_261203_10_00_00", "VELKAR_BACKUP_261204_10_00_00",
                                                    "VELKAR_Backup_261205_10_00_00", "VELKAR_Backup_261202_10_00_00",
                                                    "VELKAR_Backup_261214_12_00_00", "Other_261101_10_00_00",
                                                    "VELKAR_Backup_261101_file"}));
    const std::string log = logText();
    EXPECT_NE(log.find("Cleaning up backup folder"), std::string::npos);
    EXPECT_NE(log.find("    Backups to save= 5"), std::string::npos);
    EXPECT_NE(log.find("    Backups found in target folder= 6"), std::string::npos);
    EXPECT_NE(log.find("    Deleting folder:" + location + "VELKAR_Backup_261201_10_00_00"), std::string::npos);
}

// One call to RemoveIncompleteRunFolders meets every case at once. Removal needs both a readable
// mark of an ended run of this machine and a backup that is not complete; where either cannot be
// shown, the folder stays.
TEST_F(BackupFoldersTest, AStartingRunRemovesOnlyWhatThisMachinesEndedRunsLeftHalfMade)
{
    // What a link could lead the removal to.
    const std::string outside = programFolder + "/outside";
    fs::create_directories(outside);
    std::ofstream(outside + "/kept.txt") << "not a run's";
    // 14 is the length of VELKAR_Backup_, so the path matches the one makeRunFolders creates.
    const auto database = [&](const char* name) {
        return location + name + "/OlvaneDBData_Backup_" + std::string(name).substr(14) + ".MDB";
    };
    const auto folder = [&](const char* name) { return location + name; };
    // Declared outside the table because the lock taken by one case must last until the removal
    // has run.
    sqlite3* holder = nullptr;
    // Removed means gone, with a log line of its own. KeptAndNamed means still there and listed in
    // the shared warning. Untouched means still there and absent from that warning.
    enum Outcome { Removed, KeptAndNamed, Untouched };
    struct Case
    {
        const char* name;
        std::function<void()> make;
        Outcome outcome;
    };
    // The cases differ in name, so one log and one listing can be checked for each. Names are
    // matched more strictly here than in the retention: the empty velkar_backup_261213_13_00_00 is
    // not even named in the warning, while the clean-up counts a lower-case folder as a backup.
    const Case cases[] = {
        // A complete backup.
        {"VELKAR_Backup_261201_10_00_00", [&] { makeRunFolders({"VELKAR_Backup_261201_10_00_00"}); }, Untouched},
        // Runs of this machine that ended before their backup was complete.
        {"VELKAR_Backup_261202_10_00_00",
         [&] {
             makeRunFolders({"VELKAR_Backup_261202_10_00_00"}, false);
             ASSERT_TRUE(markAsEndedRun(folder("VELKAR_Backup_261202_10_00_00")));
         },
         Removed},
        {"VELKAR_Backup_261203_10_00_00",
         [&] {
             // Stands for a run that ended before its database was made: the mark alone is enough
             // for removal.
             fs::create_directories(folder("VELKAR_Backup_261203_10_00_00"));
             ASSERT_TRUE(markAsEndedRun(folder("VELKAR_Backup_261203_10_00_00")));
         },
         Removed},
        {"VELKAR_Backup_261204_10_00_00",
         [&] {
             fs::create_directories(folder("VELKAR_Backup_261204_10_00_00"));
             // The file is no SQLite database, but the mark shows whose folder it is, so it goes.
             // Case 261208 also has an unreadable file, but no mark, and stays.
             std::ofstream(database("VELKAR_Backup_261204_10_00_00")) << std::string(5000, '\x5A');
             ASSERT_TRUE(markAsEndedRun(folder("VELKAR_Backup_261204_10_00_00")));
         },
         Removed},
        {"VELKAR_Backup_261205_10_00_00",
         [&] {
             makeRunFolders({"VELKAR_Backup_261205_10_00_00"}, false);
             ASSERT_TRUE(markAsEndedRun(folder("VELKAR_Backup_261205_10_00_00")));
             // Both links lead out of the location. The removal has to delete the links
             // themselves; following them would delete kept.txt, which is checked at the end.
             fs::create_symlink(outside + "/kept.txt", folder("VELKAR_Backup_261205_10_00_00") + "/a-link");
             fs::create_directory_symlink(outside, folder("VELKAR_Backup_261205_10_00_00") + "/a-folder-link");
         },
         Removed},
        // A complete backup whose mark could not be removed.
        {"VELKAR_Backup_261206_10_00_00",
         [&] {
             // The stored log outweighs the mark: a leftover mark must not cost a complete backup.
             makeRunFolders({"VELKAR_Backup_261206_10_00_00"});
             ASSERT_TRUE(markAsEndedRun(folder("VELKAR_Backup_261206_10_00_00")));
         },
         Untouched},
        // What no run of this machine can be shown to have left half-made.
        {"VELKAR_Backup_261207_10_00_00",
         [&] {
             fs::create_directories(folder("VELKAR_Backup_261207_10_00_00"));
             std::ofstream(folder("VELKAR_Backup_261207_10_00_00") + "/notes.txt") << "a user's folder";
         },
         KeptAndNamed},
        {"VELKAR_Backup_261208_10_00_00",
         [&] {
             fs::create_directories(folder("VELKAR_Backup_261208_10_00_00"));
             std::ofstream(database("VELKAR_Backup_261208_10_00_00")) << "Standard Jet DB" << std::string(4000, '\1');
         },
         KeptAndNamed},
        {"VELKAR_Backup_261209_10_00_00", [&] { makeRunFolders({"VELKAR_Backup_261209_10_00_00"}, false); },
         KeptAndNamed},
        {"VELKAR_Backup_261210_10_00_00",
         [&] {
             // A complete backup whose database was damaged afterwards.
             makeRunFolders({"VELKAR_Backup_261210_10_00_00"});
             // Opening for both reading and writing keeps the file's length and overwrites from
             // the start. The 100 bytes cover SQLite's file header, so the stored log can no
             // longer be read, and without a mark the folder must stay.
             std::fstream damaged(database("VELKAR_Backup_261210_10_00_00"),
                                  std::ios::in | std::ios::out | std::ios::binary);
             damaged << std::string(100, '\0');
         },
         KeptAndNamed},
        {"VELKAR_Backup_261211_10_00_00",
         [&] {
             // A location may be shared between machines. A mark naming another machine folder, or
             // another host as in the next case, says nothing about whether that run has ended, so
             // the folder is kept.
             makeRunFolders({"VELKAR_Backup_261211_10_00_00"}, false);
             ASSERT_TRUE(markAsEndedRun(folder("VELKAR_Backup_261211_10_00_00")));
             rewriteMark(folder("VELKAR_Backup_261211_10_00_00"), "machine", "/srv/standby/machine");
         },
         KeptAndNamed},
        {"VELKAR_Backup_261212_10_00_00",
         [&] {
             makeRunFolders({"VELKAR_Backup_261212_10_00_00"}, false);
             ASSERT_TRUE(markAsEndedRun(folder("VELKAR_Backup_261212_10_00_00")));
             rewriteMark(folder("VELKAR_Backup_261212_10_00_00"), "host", "standby-host");
         },
         KeptAndNamed},
        {"VELKAR_Backup_261213_10_00_00",
         [&] {
             makeRunFolders({"VELKAR_Backup_261213_10_00_00"}, false);
             // Text without a mark's fields does not show which run made the folder, so it counts
             // no more than a missing mark.
             std::ofstream(folder("VELKAR_Backup_261213_10_00_00") + "/VELKAR_RunInProgress.txt") << "garbage";
         },
         KeptAndNamed},
        {"VELKAR_Backup_261213_11_00_00",
         [&] {
             // Another program holds the database of an ended run locked: it cannot be
             // read now.
             makeRunFolders({"VELKAR_Backup_261213_11_00_00"}, false);
             ASSERT_TRUE(markAsEndedRun(folder("VELKAR_Backup_261213_11_00_00")));
             ASSERT_EQ(sqlite3_open(database("VELKAR_Backup_261213_11_00_00").c_str(), &holder), SQLITE_OK);
             // An exclusive transaction keeps other connections from reading, so whether the
             // backup is complete stays unknown. Even with an ended run's mark the folder is then
             // kept.
             ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
         },
         KeptAndNamed},
        // Not run folders of this program.
        {"VELKAR_Backup_261213_12_00_00",
         [&] { fs::create_directory_symlink(outside, folder("VELKAR_Backup_261213_12_00_00")); }, Untouched},
        {"velkar_backup_261213_13_00_00", [&] { fs::create_directories(folder("velkar_backup_261213_13_00_00")); },
         Untouched},
        {"VELKAR_Backup_old", [&] { fs::create_directories(folder("VELKAR_Backup_old")); }, Untouched},
        {"Other_261101_10_00_00", [&] { fs::create_directories(folder("Other_261101_10_00_00")); }, Untouched},
        {"VELKAR_Backup_261213_14_00_00", [&] { std::ofstream(folder("VELKAR_Backup_261213_14_00_00")) << "a file"; },
         Untouched},
    };
    for (const Case& c : cases)
        c.make();
    // The run's own new folder is as incomplete as an ended run's, and holds its mark.
    ASSERT_TRUE(GenerateBackupDataFileName(location));

    RemoveIncompleteRunFolders(location);
    // Comes after the removal, since closing gives up the lock. If the database was never opened,
    // holder is null and sqlite3_close does nothing.
    sqlite3_close(holder);

    const std::set<std::string> left = foldersLeft();
    const std::string log = logText();
    const std::string removedLine = "    Removing the folder of an earlier run that never completed:";
    const size_t keptLine = log.find("(warning) folders in the backup location that are no complete backup are kept");
    ASSERT_NE(keptLine, std::string::npos) << log;
    // The kept folders share one warning line, so the text is cut at its line end. Otherwise a
    // name in a later log line could pass for one in the warning.
    const std::string kept = log.substr(keptLine, log.find('\n', keptLine) - keptLine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each check compares two truth values, so it fails both when the expected effect is
        // missing and when it appears for the wrong case.
        EXPECT_EQ(!left.count(c.name), c.outcome == Removed);
        EXPECT_EQ(log.find(removedLine + folder(c.name)) != std::string::npos, c.outcome == Removed);
        EXPECT_EQ(kept.find(folder(c.name)) != std::string::npos, c.outcome == KeptAndNamed) << kept;
    }
    EXPECT_TRUE(left.count("VELKAR_Backup_261214_12_00_00"));
    EXPECT_TRUE(fs::exists(outside + "/kept.txt"));
    // The warning passes on what the mark says, here the machine folder that rewriteMark put in,
    // so that the operator can tell whose folder it is.
    EXPECT_NE(kept.find(folder("VELKAR_Backup_261211_10_00_00") + " (made by process "), std::string::npos) << kept;
    EXPECT_NE(kept.find(" for the machine folder /srv/standby/machine)"), std::string::npos) << kept;
}

// Zero, a negative number and text that is no number all act like 1: of three complete backups the
// two old ones go and the new one stays.
TEST_F(BackupFoldersTest, CurrentRunSurvivesAnyNumberToKeep)
{
    for (const char* keep : {"0", "-3", "abc"}) {
        SCOPED_TRACE(keep);
        makeRunFolders({"VELKAR_Backup_261201_10_00_00", "VELKAR_Backup_261202_10_00_00"});
        forms::frmSettings().txtBackupsToSave->setText(keep);
        completeNewRun();
        EXPECT_EQ(foldersLeft(), std::set<std::string>{"VELKAR_Backup_261214_12_00_00"});
        // The clock stands still, so the name must be free again for the next round; otherwise the
        // new run would get 12_00_01 and the expected set would not match. The two old names are
        // free because the clean-up deleted them.
        fs::remove_all(location + "VELKAR_Backup_261214_12_00_00");
    }
}

TEST_F(BackupFoldersTest, CurrentRunOlderByNameThanTheOthersStays)
{
    // A clock set back makes the new folder sort first.
    makeRunFolders({"VELKAR_Backup_270101_10_00_00", "VELKAR_Backup_270102_10_00_00"});
    // By name the new folder is the oldest of three, and with one to keep it would be first to go.
    // The check covers only the current run's folder, not which of the others remain.
    forms::frmSettings().txtBackupsToSave->setText("1");
    completeNewRun();
    EXPECT_TRUE(foldersLeft().count("VELKAR_Backup_261214_12_00_00"));
}

TEST_F(BackupFoldersTest, MissingTargetMakesNothingAndSaysWhy)
{
    makeRunFolders({"VELKAR_Backup_261201_10_00_00"});
    // The parent folder is missing as well, and neither is created: the call fails with error 76
    // and one message box.
    EXPECT_FALSE(GenerateBackupDataFileName(programFolder + "/nowhere/"));
    ASSERT_EQ(prompt::shown().size(), 1u);
    EXPECT_EQ(prompt::shown()[0].text,
              "Error  76 (Path not found) in procedure GenerateBackupDataFileName of Module modLogging");
    EXPECT_EQ(logText().find("Cleaning up"), std::string::npos);

    // Cleared so that the empty list below speaks for the silent call alone.
    prompt::clearShown();
    bSilentMode = true;
    EXPECT_FALSE(GenerateBackupDataFileName(programFolder + "/nowhere/"));
    EXPECT_TRUE(prompt::shown().empty());
}

TEST_F(BackupFoldersTest, MissingLocationMakesTheFolderAndDeletesNothing)
{
    // The clean-up reads this box, while the run folder goes to the other path. With the box's
    // folder missing, the clean-up logs its heading and stops before it reads the number to keep,
    // and CompleteBackup still succeeds.
    forms::frmMain().txtDatabasePath->setText(QString::fromStdString(programFolder + "/gone/"));
    const std::string other = programFolder + "/elsewhere/";
    fs::create_directories(other);
    ASSERT_TRUE(GenerateBackupDataFileName(other));
    std::ofstream(strBackupDBPath) << "the new backup";
    ASSERT_TRUE(CompleteBackup());
    EXPECT_TRUE(fs::is_directory(other + "VELKAR_Backup_261214_12_00_00"));
    const std::string log = logText();
    EXPECT_NE(log.find("Cleaning up backup folder"), std::string::npos);
    EXPECT_EQ(log.find("Backups to save"), std::string::npos);
}

// Three old backups and the new one are two more than the two to keep, so 261201 and 261202 are
// tried. The first fails and the second goes. The failure is not made up for by deleting 261203,
// so three folders remain.
TEST_F(BackupFoldersTest, LockedFolderStaysAndTheNextOldestGoes)
{
    makeRunFolders({"VELKAR_Backup_261201_10_00_00", "VELKAR_Backup_261202_10_00_00", "VELKAR_Backup_261203_10_00_00"});
    forms::frmSettings().txtBackupsToSave->setText("2");
    fso::setDeleteFolderHookForTesting([](const std::string& path) {
        if (path.find("261201") != std::string::npos)
            throw VbError(70, "Permission denied");
    });
    completeNewRun();
    EXPECT_EQ(foldersLeft(), (std::set<std::string>{"VELKAR_Backup_261201_10_00_00", "VELKAR_Backup_261203_10_00_00",
                                                    "VELKAR_Backup_261214_12_00_00"}));
    EXPECT_NE(logText().find("(error) file or folder permission error returned from the Windows file system"),
              std::string::npos);
}

// Seven old backups and the new one with one to keep make seven deletions due. With five failures
// the sixth and seventh succeed, leaving 5 + 1 = 6 folders. The sixth failure ends the clean-up
// before the seventh attempt, leaving 7 + 1 = 8.
TEST_F(BackupFoldersTest, SixFailuresEndTheCleanUpFiveDoNot)
{
    for (int failures : {5, 6}) {
        SCOPED_TRACE(failures);
        // Clears the first round's leftovers, which would make CREATE TABLE fail and would hold
        // the new run's folder name.
        fs::remove_all(location);
        fs::create_directories(location);
        // The temporary string lives until the makeRunFolders call has ended, so the pointer
        // passed in the list stays valid for its use.
        for (int i = 1; i <= 7; ++i)
            makeRunFolders(
                {("VELKAR_Backup_2612" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "_10_00_00").c_str()});
        forms::frmSettings().txtBackupsToSave->setText("1");
        int seen = 0;
        fso::setDeleteFolderHookForTesting([&](const std::string&) {
            // Throws for the first failures calls and lets later ones through, whichever folder
            // they concern.
            if (++seen <= failures)
                throw VbError(75, "Path/File access error");
        });
        completeNewRun();
        const bool gaveUp =
            logText().find("(error) unable to cleanup backup folder location properly") != std::string::npos;
        EXPECT_EQ(gaveUp, failures == 6);
        // Five failed deletions leave those five folders and the new run; after the sixth
        // nothing more is tried, so all seven old folders stay.
        EXPECT_EQ(foldersLeft().size(), failures == 6 ? 8u : 6u);
        // logText closed the log, so the next round needs an open one, and a separate file keeps
        // the two rounds' lines apart.
        m_log = GenerateNewLogFileName();
        OpenLogFile(m_log);
    }
}

TEST_F(BackupFoldersTest, NothingIsDeletedBeforeTheNewBackupIsComplete)
{
    makeRunFolders({"VELKAR_Backup_261201_10_00_00", "VELKAR_Backup_261202_10_00_00"});
    forms::frmSettings().txtBackupsToSave->setText("1");
    ASSERT_TRUE(GenerateBackupDataFileName(location));
    // Two old folders and the new one: with one to keep, two would already be due if making the
    // folder started the clean-up.
    EXPECT_EQ(foldersLeft().size(), 3u);

    // A run that stops before its end removes its own folder; the old backups stay.
    DiscardIncompleteRunFolder();
    EXPECT_EQ(foldersLeft(), (std::set<std::string>{"VELKAR_Backup_261201_10_00_00", "VELKAR_Backup_261202_10_00_00"}));
}

// The complete backups are 261202, 261203 and the new one, one more than the two to keep, so
// 261202 goes. Were incomplete folders counted, 261210 would take a place among the newest and
// 261203 would be lost for a folder that holds no usable backup.
TEST_F(BackupFoldersTest, IncompleteFoldersNeitherCountNorGo)
{
    makeRunFolders({"VELKAR_Backup_261201_10_00_00", "VELKAR_Backup_261210_10_00_00"}, false);
    makeRunFolders({"VELKAR_Backup_261202_10_00_00", "VELKAR_Backup_261203_10_00_00"});
    fs::create_directories(location + "VELKAR_Backup_261204_10_00_00"); // killed before its database was made
    std::ofstream(location + "VELKAR_Backup_261205_10_00_00.MDB") << "not a folder";
    forms::frmSettings().txtBackupsToSave->setText("2");
    completeNewRun();
    EXPECT_EQ(foldersLeft(),
              (std::set<std::string>{"VELKAR_Backup_261201_10_00_00", "VELKAR_Backup_261210_10_00_00",
                                     "VELKAR_Backup_261203_10_00_00", "VELKAR_Backup_261204_10_00_00",
                                     "VELKAR_Backup_261205_10_00_00.MDB", "VELKAR_Backup_261214_12_00_00"}));
    EXPECT_NE(logText().find("    Passing over incomplete backup folder:" + location + "VELKAR_Backup_261210_10_00_00"),
              std::string::npos);
    EXPECT_TRUE(IsCompleteBackup(location + "VELKAR_Backup_261214_12_00_00"));
    EXPECT_FALSE(IsCompleteBackup(location + "VELKAR_Backup_261210_10_00_00"));
}

// Countable are 261201, 261202 and the new run, exactly the three to keep, so nothing is deleted.
// Counting the link would make four and cost the oldest backup, although the link only leads to
// 261202 again. The damaged backup is passed over in the same way.
TEST_F(BackupFoldersTest, RetentionNeverCountsFollowsOrDeletesALinkOrAnUnreadableBackup)
{
    makeRunFolders({"VELKAR_Backup_261201_10_00_00", "VELKAR_Backup_261202_10_00_00"});
    // A link named like a newer run folder, leading to the newest backup.
    fs::create_directory_symlink(location + "VELKAR_Backup_261202_10_00_00",
                                 location + "VELKAR_Backup_261213_10_00_00");
    // A complete backup that can no longer be read.
    makeRunFolders({"VELKAR_Backup_261200_10_00_00"});
    std::fstream damaged(location + "VELKAR_Backup_261200_10_00_00/OlvaneDBData_Backup_261200_10_00_00.MDB",
                         std::ios::in | std::ios::out | std::ios::binary);
    // SQLite knows its files by the first 16 bytes; with these overwritten the database cannot be
    // opened as one.
    damaged << std::string(16, '\0');
    // Closed here so that the damage is on disk before the clean-up reads the file.
    damaged.close();
    forms::frmSettings().txtBackupsToSave->setText("3");

    completeNewRun();
    EXPECT_EQ(foldersLeft(), (std::set<std::string>{"VELKAR_Backup_261200_10_00_00", "VELKAR_Backup_261201_10_00_00",
                                                    "VELKAR_Backup_261202_10_00_00", "VELKAR_Backup_261213_10_00_00",
                                                    "VELKAR_Backup_261214_12_00_00"}));
    EXPECT_TRUE(fs::is_symlink(location + "VELKAR_Backup_261213_10_00_00"));
    const std::string log = logText();
    EXPECT_NE(log.find("    Backups found in target folder= 3"), std::string::npos) << log;
    EXPECT_NE(log.find("(warning) links in the backup location are never counted as backups, followed or deleted: " +
                       location + "VELKAR_Backup_261213_10_00_00"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Deleting folder"), std::string::npos) << log;
}

// The run's folder stops being discardable once CompleteBackup has succeeded, so a late
// DiscardIncompleteRunFolder does no harm.
TEST_F(BackupFoldersTest, ACompletedBackupIsNeverDiscarded)
{
    completeNewRun();
    DiscardIncompleteRunFolder();
    EXPECT_TRUE(foldersLeft().count("VELKAR_Backup_261214_12_00_00"));
}

// The name for 12:00:00 is taken, so the folder and the database both move on to 12_00_01 and keep
// sharing one stamp.
TEST_F(BackupFoldersTest, ARunInTheSameSecondAsAnotherGetsTheNextSecondsFolder)
{
    makeRunFolders({"VELKAR_Backup_261214_12_00_00"});
    ASSERT_TRUE(GenerateBackupDataFileName(location));
    EXPECT_EQ(strBackupDBPath, location + "VELKAR_Backup_261214_12_00_01/OlvaneDBData_Backup_261214_12_00_01.MDB");
    EXPECT_TRUE(IsCompleteBackup(location + "VELKAR_Backup_261214_12_00_00")) << "the earlier backup is untouched";
}

} // namespace
