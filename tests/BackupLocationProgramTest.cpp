// End-to-end runs of VELKARExport on what it finds in its backup location: two machines
// that share one location, folders the suite did not make or can no longer read, a link
// named like a run folder, and a location typed without its trailing "/". The real
// program runs in program folders of its own, and the test reads back what it left.

#include "platform/olvane/testing/SessionKeyDaemonTestSupport.h"
#include "platform/registry/Registry.h"
#include "tests/ProgramRunner.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Both registry helpers below write under this one key, and the machine whose registry is meant is
// chosen by VELKAR_MACHINE, not by the key.
constexpr const char* kSettings = "Software\\Zorva Systems\\VELKAR_Backup\\Settings";
// A demo run ends with 3: its store holds a voice mail without audio on purpose.
constexpr int kDemoRun = 3;

// Returns the bytes unchanged. A file that cannot be opened gives an empty string, the same as an
// empty file, so a caller that must tell them apart has to check for the file itself.
std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The text of a UTF-16 run log whose texts here are ASCII.
std::string logText(const fs::path& path)
{
    std::string text;
    // In UTF-16 an ASCII character is its own byte plus a zero byte, so dropping the zeros leaves
    // text that can be searched with find.
    for (const char c : contentOf(path))
        if (c != '\0')
            text += c;
    return text;
}

// The first column of the first row as text. A file that does not open, a statement that does not
// compile, a result without rows and a NULL value all give "<unreadable>", so a comparison with an
// expected value simply fails.
std::string scalar(const std::string& database, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string out = "<unreadable>";
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        // The order matters: a column may be read only after a step that returned a row, and the
        // last test keeps a NULL column from being made into a string.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW &&
            sqlite3_column_text(stmt, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    // SQLite hands out a handle even when opening fails, so it is closed on both paths, and after
    // the statement is finalized, since an open statement would keep the connection from closing.
    sqlite3_close(db);
    return out;
}

// Every file under a folder by its relative path, with its bytes.
std::map<std::string, std::string> filesUnder(const fs::path& folder)
{
    std::map<std::string, std::string> out;
    // is_regular_file follows links, so links are ruled out first. Empty folders leave no entry in
    // the map.
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (!e.is_symlink() && e.is_regular_file())
            out[fs::relative(e.path(), folder).string()] = contentOf(e.path());
    return out;
}

// One machine with its program folder, its server's session-key service and its runner.
struct Machine
{
    std::string program;
    std::string machine;
    std::unique_ptr<ProgramRunner> runner;
    olvane::SessionKeyDaemon keys;
};

// Leaves VELKAR_MACHINE pointing at this machine for the whole test process. The assertion inside
// returns from this helper only; the calling test goes on.
void setSetting(const std::string& machine, const char* name, DWORD value)
{
    setenv("VELKAR_MACHINE", machine.c_str(), 1);
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettings, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(h);
}

void setText(const std::string& machine, const char* name, const std::string& value)
{
    setenv("VELKAR_MACHINE", machine.c_str(), 1);
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettings, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    // The stored size counts the terminating zero: "/tmp/a/" has 7 characters and is stored as 8
    // bytes.
    RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(h);
}

class BackupLocationProgramTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The key services are stopped before the machine folders they were started on are
        // deleted.
        for (auto& m : machines)
            m->keys.stop();
        std::error_code ec;
        for (const std::string& root : roots)
            fs::remove_all(root, ec);
    }

    // A demo machine whose backups, voice messages included, go to location (as typed).
    Machine& addMachine(const std::string& location)
    {
        const ProgramFolders folders =
            makeProgramFolders("velkar-location-e2e",
                               {"VELKARExport", "regsvr32", "emptydb.mdb", "EmptyMessages.mdb", "wavcat", "beep.wav"});
        // Expectations instead of assertions: an assertion returns without a value, which a
        // function returning a reference cannot do.
        EXPECT_FALSE(folders.root.empty());
        // Recorded at once, so that TearDown removes the folder even if a later step here fails.
        roots.push_back(folders.root);
        auto m = std::make_unique<Machine>();
        m->program = folders.program;
        m->machine = folders.machine;
        m->runner = std::make_unique<ProgramRunner>(m->machine);
        const ProgramResult built =
            m->runner->run({std::string(VELKAR_BUILD_DIR) + "/demo/MakeDemoServer", m->machine, "--subscribers", "3"});
        EXPECT_EQ(built.status, 0) << built.standardError;
        // start() is given no folder, so the variable has to name this machine beforehand.
        setenv("VELKAR_MACHINE", m->machine.c_str(), 1);
        EXPECT_TRUE(m->keys.start());
        setText(m->machine, "BackupPath", location);
        setSetting(m->machine, "IncludeSubscriberMessages", 1);
        setSetting(m->machine, "IncludeSubscriberMessagesALL", 1);
        setSetting(m->machine, "IncludeSubscriberMessagesSELECTED", 0);
        // The speed settings are flags with -1 as true, stored as the DWORD 0xFFFFFFFF. One of the
        // three is set and the other two are cleared.
        setSetting(m->machine, "ProcSpeedHigh", static_cast<DWORD>(-1));
        setSetting(m->machine, "ProcSpeedMed", 0);
        setSetting(m->machine, "ProcSpeedLow", 0);
        machines.push_back(std::move(m));
        return *machines.back();
    }

    static ProgramResult exportOn(const Machine& m)
    {
        return m.runner->run({m.program + "/VELKARExport", "Silent"}, 300);
    }

    // The newest run log of a machine.
    static std::string newestLog(const Machine& m)
    {
        std::string newest;
        // The paths share their folder, so the comparison falls to the file names; their date and
        // time run from year to second, so the greatest name is the latest log.
        for (const auto& e : fs::directory_iterator(m.program + "/logs"))
            newest = std::max(newest, e.path().string());
        return newest.empty() ? std::string() : logText(newest);
    }

    // The real folders of a location that hold a complete backup, by name.
    static std::set<std::string> completeBackups(const std::string& location)
    {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(location)) {
            // is_directory follows a link to its target, so without the link test a link to a
            // backup would count as a second backup.
            if (e.is_symlink() || !e.is_directory())
                continue;
            // A database counts when its VersionInfo holds one row with a zipped log. A NULL log
            // has a NULL length and gives "0", a damaged file gives "<unreadable>", and neither
            // equals "1".
            for (const auto& f : fs::directory_iterator(e.path()))
                if (f.path().filename().string().rfind("OlvaneDBData_Backup_", 0) == 0 &&
                    scalar(f.path().string(), "SELECT count(*) FROM VersionInfo WHERE length(LogFileZIP) > 0") == "1")
                    out.insert(e.path().filename().string());
        }
        return out;
    }

    std::vector<std::string> roots;
    // Held by pointer so that a Machine& from addMachine stays valid when a further machine makes
    // the vector grow.
    std::vector<std::unique_ptr<Machine>> machines;
};

TEST_F(BackupLocationProgramTest, TwoMachinesSharingALocationEachMakeTheirBackup)
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a pointer
    // to a literal.
    char pattern[] = "/tmp/velkar-share-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string share = pattern;
    roots.push_back(share);
    Machine& primary = addMachine(share + "/");
    Machine& standby = addMachine(share + "/");

    // The primary's run is held in its message step while the standby's runs whole. It
    // runs at the lowest speed, so its message step lasts long enough to be caught.
    setSetting(primary.machine, "ProcSpeedHigh", 0);
    setSetting(primary.machine, "ProcSpeedLow", static_cast<DWORD>(-1));
    const pid_t running = primary.runner->start({primary.program + "/VELKARExport", "Silent"});
    ASSERT_GT(running, 0);
    bool inMessageStep = false;
    int status = -1;
    // At most 120000 passes with a pause of 1 ms each, so the wait is given up after some two
    // minutes or a little more.
    for (int i = 0; i < 120000 && !inMessageStep; ++i) {
        // With WNOHANG, 0 means the process is still running; its process id would mean that it
        // has ended and has just been reaped.
        ASSERT_EQ(waitpid(running, &status, WNOHANG), 0) << "the primary's run ended before its message step";
        std::error_code ec;
        // is_empty returns false on an error, so a folder that is not there yet would look filled
        // without the test of ec.
        inMessageStep = !fs::is_empty(primary.program + "/TMP_Msg", ec) && !ec;
        if (!inMessageStep)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(inMessageStep);
    ASSERT_EQ(kill(running, SIGSTOP), 0);
    const std::set<std::string> whileWritten = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(share))
            names.insert(e.path().filename().string());
        return names;
    }();
    // The primary is stopped and the standby has not started, so the single entry must be the
    // primary's run folder.
    ASSERT_EQ(whileWritten.size(), 1u);
    const std::string primaryFolder = share + "/" + *whileWritten.begin();

    const ProgramResult second = exportOn(standby);
    // Continued before the wait below: waitpid without options does not report a stopped process
    // and would block for ever.
    ASSERT_EQ(kill(running, SIGCONT), 0);
    ASSERT_EQ(waitpid(running, &status, 0), running);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kDemoRun) << status;
    EXPECT_EQ(second.status, kDemoRun) << second.standardError;

    // Both backups are complete; the standby's run named the primary's folder and kept it.
    EXPECT_EQ(completeBackups(share).size(), 2u);
    EXPECT_TRUE(completeBackups(share).count(fs::path(primaryFolder).filename().string()));
    const std::string log = newestLog(standby);
    EXPECT_EQ(log.find("Removing the folder of an earlier run"), std::string::npos) << log;
    // The expected text runs from the folder's path through the process id up to " on "; what
    // follows is left unchecked.
    EXPECT_NE(log.find(primaryFolder + " (being written by process " + std::to_string(running) + " on "),
              std::string::npos)
        << log;
    for (const auto& e : fs::directory_iterator(share))
        EXPECT_FALSE(fs::exists(e.path() / "VELKAR_RunInProgress.txt")) << "a complete backup keeps no mark";
}

TEST_F(BackupLocationProgramTest, WhatNoRunOfThisMachineLeftHalfMadeIsKeptAndALinkIsNeverCounted)
{
    char pattern[] = "/tmp/velkar-backups-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string location = pattern;
    roots.push_back(location);
    // Typed without its trailing "/": the run folders still go inside it.
    Machine& m = addMachine(location);
    // Three runs fill this limit exactly, so the fourth run further down has to remove one backup.
    setSetting(m.machine, "BackupsToSave", 3);
    for (int run = 0; run < 3; ++run)
        ASSERT_EQ(exportOn(m).status, kDemoRun);
    const std::set<std::string> first3 = completeBackups(location);
    ASSERT_EQ(first3.size(), 3u);
    // Joining location and folder name without a separator would give a sibling such as
    // velkar-share-abcVELKAR_Backup_..., so the parent folder is searched for that prefix.
    for (const auto& e : fs::directory_iterator(fs::path(location).parent_path()))
        EXPECT_EQ(e.path().filename().string().find(fs::path(location).filename().string() + "VELKAR_Backup_"),
                  std::string::npos)
            << "a run folder beside the location: " << e.path();

    // Folders this suite cannot show a run of this machine left half-made.
    const fs::path oldest = fs::path(location) / *first3.begin();
    // The set is sorted by name and the names begin with the date, so its first entry is the
    // oldest backup and its last the newest.
    const fs::path newest = fs::path(location) / *first3.rbegin();
    // Copies the oldest backup whole under a new name and returns the path of the database inside
    // the copy, which keeps its original file name. An empty path means none was found.
    const auto copyBackup = [&](const std::string& name) {
        const fs::path to = fs::path(location) / name;
        fs::copy(oldest, to, fs::copy_options::recursive);
        for (const auto& f : fs::directory_iterator(to))
            if (f.path().filename().string().rfind("OlvaneDBData_Backup_", 0) == 0)
                return f.path();
        return fs::path();
    };
    // The names made up here date from January 2000 and sort before the real backups, so a run
    // that counted them as backups would remove them first.
    const fs::path damaged = copyBackup("VELKAR_Backup_000101_00_00_00");
    {
        // Opened for reading and writing, the file is not truncated: its first 100 bytes, the
        // SQLite header, are overwritten and the rest stays.
        std::fstream out(damaged, std::ios::in | std::ios::out | std::ios::binary);
        out << std::string(100, '\x7f');
    }
    const fs::path unzipped = copyBackup("VELKAR_Backup_000102_00_00_00");
    {
        // This copy remains a sound database and lacks only the zipped log that marks a backup as
        // complete.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(unzipped.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "UPDATE VersionInfo SET LogFileZIP = NULL", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const fs::path jet = fs::path(location) / "VELKAR_Backup_000103_00_00_00";
    fs::create_directory(jet);
    // The length is given because the literal contains zero bytes: 4 bytes, 15 for "Standard Jet
    // DB" and a closing zero make 20.
    std::ofstream(jet / "OlvaneDBData_Backup_000103_00_00_00.MDB", std::ios::binary)
        << std::string("\0\1\0\0Standard Jet DB\0", 20) << std::string(2000, '\x11');
    const fs::path user = fs::path(location) / "VELKAR_Backup_000104_00_00_00";
    fs::create_directory(user);
    std::ofstream(user / "notes.txt") << "my own notes";
    // The latest date such a name can carry. Counted as a backup, the link would take one of the
    // three places and push out a real one.
    const fs::path link = fs::path(location) / "VELKAR_Backup_991231_23_59_59";
    fs::create_directory_symlink(newest, link);
    std::map<fs::path, std::map<std::string, std::string>> keptBytes;
    // The first two are paths of database files, hence parent_path; the other two are already
    // folders. The bytes are taken before the run that must leave them alone.
    for (const fs::path& folder : {damaged.parent_path(), unzipped.parent_path(), jet, user})
        keptBytes[folder] = filesUnder(folder);

    const ProgramResult fourth = exportOn(m);
    EXPECT_EQ(fourth.status, kDemoRun) << fourth.standardError;

    // The three newest real backups: the link was neither counted nor followed.
    const std::set<std::string> now = completeBackups(location);
    // Three backups and the new one make four; with the oldest removed, three remain.
    EXPECT_EQ(now.size(), 3u);
    EXPECT_FALSE(now.count(oldest.filename().string())) << "the oldest of four goes";
    EXPECT_TRUE(now.count(newest.filename().string()));
    EXPECT_TRUE(fs::is_symlink(link));
    // is_directory looks through the link, so this fails if the newest backup was deleted by way
    // of it.
    EXPECT_TRUE(fs::is_directory(link)) << "the link's target is still there";
    for (const auto& [folder, bytes] : keptBytes)
        EXPECT_TRUE(filesUnder(folder) == bytes) << folder << " was changed";

    const std::string log = newestLog(m);
    EXPECT_EQ(log.find("Removing the folder of an earlier run"), std::string::npos) << log;
    const size_t keptLine = log.find("(warning) folders in the backup location that are no complete backup are kept");
    ASSERT_NE(keptLine, std::string::npos) << log;
    // Cut to the one warning line, so that a folder named elsewhere in the log does not satisfy
    // the checks below.
    const std::string kept = log.substr(keptLine, log.find('\n', keptLine) - keptLine);
    for (const fs::path& folder : {damaged.parent_path(), unzipped.parent_path(), jet, user})
        EXPECT_NE(kept.find(folder.string() + " ("), std::string::npos) << folder << "\n" << kept;
    EXPECT_NE(log.find("(warning) links in the backup location are never counted as backups, followed or deleted: " +
                       link.string()),
              std::string::npos)
        << log;
}

} // namespace
