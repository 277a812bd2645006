// The fault sweep of the export program: a whole silent export of a small demo machine
// (voice messages, secure ones among them, and Domino list membership included) run once
// to count the file and database operations of each step, then once per chosen
// operation with that operation failing as a full disk or a failing device would fail
// it. Every run finds a half-made folder of a killed run of its machine, which its
// start-up clean-up removes, and an older backup that retention deletes. Each failing run must end without claiming a
// backup it did not make, and leave every database sound, the earlier complete backup byte for byte as it was, no
// decrypted audio and no half-written file. The operations are sampled evenly, but every kind of operation of every
// step (and of every library and helper program that counts its own) fails at least once.

#include "platform/olvane/testing/SessionKeyDaemonTestSupport.h"
#include "platform/registry/Registry.h"
#include "tests/ProgramRunner.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

namespace fs = std::filesystem;

namespace {

constexpr const char* kSettings = "Software\\Zorva Systems\\VELKAR_Backup\\Settings";
// Runs with a failing operation, at most; every kind of operation of every step still
// fails at least once when there are more of those.
constexpr size_t kRunBudget = 80;

void setSetting(const char* name, DWORD value)
{
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettings, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(h);
}

std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One column of a query's rows as text; "<error: ...>" when the file cannot be read.
std::vector<std::string> column(const std::string& database, const std::string& sql)
{
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        out.push_back(std::string("<error: ") + (db != nullptr ? sqlite3_errmsg(db) : "no memory") + ">");
    } else {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            out.push_back(std::string("<error: ") + sqlite3_errmsg(db) + ">");
        } else {
            int rc = SQLITE_ROW;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                const auto* text = sqlite3_column_text(stmt, 0);
                out.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "<null>");
            }
            if (rc != SQLITE_DONE)
                out.push_back(std::string("<error: ") + sqlite3_errmsg(db) + ">");
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

// A silent run's standard error without the name of its log file, which differs by run.
std::string withoutLogName(const std::string& standardError)
{
    static const std::regex kLogName("VELKARExport_Log_[0-9_]+\\.TXT");
    return std::regex_replace(standardError, kLogName, "<log>");
}

size_t lineCount(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool isDatabase(const fs::path& path)
{
    const std::string ext = path.extension().string();
    return ext == ".mdb" || ext == ".db";
}

// The kind of operation that failed, where: one line of the program's fault report.
struct Operation
{
    std::string module;
    std::string phase;
    std::string op;
    bool operator<(const Operation& o) const { return std::tie(module, phase, op) < std::tie(o.module, o.phase, o.op); }
};

// The report's counts, by module, phase and kind; and the failures it records.
struct Report
{
    std::map<Operation, int64_t> counts;
    std::vector<std::string> failures;
};

Report readReport(const std::string& path)
{
    Report report;
    std::istringstream in(contentOf(path));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("FAIL|", 0) == 0) {
            report.failures.push_back(line);
            line = line.substr(5, line.rfind('|') - 5);
        }
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '|');)
            f.push_back(field);
        if (f.size() != 4)
            continue;
        int64_t& n = report.counts[{f[0], f[1], f[2]}];
        n = std::max<int64_t>(n, std::stoll(f[3]));
    }
    return report;
}

// Every row of every table of a backup's databases, as text, by table: "<file kind>:<table>"
// (the configuration database, or the message databases together). A secure message's
// attachment is sealed afresh by each run, so it stands as its length only. A message's
// row begins with "MessageID=<id>" and a record separator.
using BackupContent = std::map<std::string, std::multiset<std::string>>;

BackupContent contentOfBackup(const std::string& folder)
{
    BackupContent content;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        const bool messages = name.rfind("OlvaneMessage_Backup_", 0) == 0;
        if (!messages && name.rfind("OlvaneDBData_Backup_", 0) != 0)
            continue;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(e.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            content["<unreadable>"].insert(name);
            sqlite3_close(db);
            continue;
        }
        for (const std::string& table :
             column(e.path().string(), "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
            const std::string key = std::string(messages ? "messages:" : "configuration:") + table;
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
                content[key].insert("<unreadable>");
                continue;
            }
            bool secure = false;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c)
                secure = secure || std::string(sqlite3_column_name(stmt, c)) == "IsSecure";
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                std::string row;
                bool sealed = false;
                for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                    const std::string name = sqlite3_column_name(stmt, c);
                    if (secure && name == "IsSecure")
                        sealed = sqlite3_column_int(stmt, c) != 0;
                    if (messages && name == "MessageID" && sqlite3_column_text(stmt, c) != nullptr)
                        row = "MessageID=" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c))) +
                              '\x1e';
                }
                for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, c));
                    const int n = sqlite3_column_bytes(stmt, c);
                    const bool attachment = std::string(sqlite3_column_name(stmt, c)) == "MessageAttachment";
                    row += sealed && attachment ? "<sealed " + std::to_string(n) + " bytes>"
                           : bytes != nullptr   ? std::string(bytes, static_cast<size_t>(n))
                                                : std::string("<null>");
                    row += '\x1f';
                }
                content[key].insert(row);
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
    }
    return content;
}

// The numbers a silent run's standard error gives for its error lines and for the objects
// it could not store whole (0 where it gives none).
std::pair<int, int> reportedShortfall(const std::string& standardError)
{
    std::smatch m;
    int errors = 0;
    int leftOut = 0;
    if (std::regex_search(standardError, m, std::regex("run log holds ?(\\d+) error line")))
        errors = std::stoi(m[1]);
    if (std::regex_search(standardError, m, std::regex("but ?(\\d+) object\\(s\\) it was asked for")))
        leftOut = std::stoi(m[1]);
    return {errors, leftOut};
}

class FaultSweepProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ProgramFolders folders = makeProgramFolders(
            "velkar-sweep-e2e", {"VELKARExport", "regsvr32", "emptydb.mdb", "EmptyMessages.mdb", "wavcat", "beep.wav"});
        ASSERT_FALSE(folders.root.empty());
        root = folders.root;
        program = folders.program;
        // The membership step of a Domino machine starts GroupDump from its folder.
        fs::create_directories(program + "/GroupDump");
        fs::copy_file(std::string(VELKAR_PROGRAM_DIR) + "/GroupDump/GroupDump", program + "/GroupDump/GroupDump");
        machine = folders.machine;
        runner = std::make_unique<ProgramRunner>(machine);
        setenv("VELKAR_MACHINE", machine.c_str(), 1);
        const ProgramResult built = runner->run(
            {std::string(VELKAR_BUILD_DIR) + "/demo/MakeDemoServer", machine, "--subscribers", "3", "--domino"});
        ASSERT_EQ(built.status, 0) << built.standardError;
        // The demo's one greeting without its file gets one, so that a clean run logs no
        // error line.
        fs::copy_file(program + "/beep.wav", machine + "/Olvane/Stream Files/Greeting_Deleted.wav");
        ASSERT_TRUE(sessionKeys.start());
        // Secure messages are decrypted into TMP_Msg on their way into the backup.
        const std::string passwordFile = root + "/password";
        std::ofstream(passwordFile) << "sweep-test-password\n";
        const ProgramResult set =
            runner->run({std::string(VELKAR_BUILD_DIR) + "/demo/DemoMessageSettings", machine, passwordFile});
        ASSERT_EQ(set.status, 0) << set.standardError;
        // The membership of two lists, as the list chooser leaves them chosen: each list
        // is one GroupDump run, and two show every kind of its operations.
        std::string filter = "ALIAS, SYSTEMDLISTOBJECTID\r\n";
        for (const std::string& list :
             column(machine + "/OlvaneDb", "SELECT Alias || ', ' || SystemDListObjectID FROM vw_DistributionList "
                                           "WHERE DirectoryID IS NOT NULL ORDER BY Alias LIMIT 2"))
            filter += list + "\r\n";
        ASSERT_EQ(std::count(filter.begin(), filter.end(), '\n'), 3) << filter;
        std::ofstream(program + "/DistributionListMembershipFilterTable.velkar.txt", std::ios::binary) << filter;
        setSetting("IncludeDistributionListMembers", 1);
        setSetting("IncludeDLMembershipALL", 0);
        setSetting("IncludeDLMembershipSELECTED", static_cast<DWORD>(-1));
        // Two to keep: the earlier backup and the new one, so that retention deletes the old
        // backup each run finds (restoreLeftovers).
        setSetting("BackupsToSave", 2);
        setSetting("ProcSpeedHigh", static_cast<DWORD>(-1));
        setSetting("ProcSpeedMed", 0);
        setSetting("ProcSpeedLow", 0);
    }

    void TearDown() override
    {
        sessionKeys.stop();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    ProgramResult exportWith(const std::string& plan)
    {
        runner->setExtraEnvironment(plan.empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"VELKAR_FAULT_PLAN=" + plan});
        ProgramResult r = runner->run({program + "/VELKARExport", "Silent"}, 300);
        runner->setExtraEnvironment({});
        return r;
    }

    // The error and warning lines of the newest run log (UTF-16 read as its ASCII bytes).
    std::string newestLogLines() const
    {
        std::string newest;
        std::error_code ec;
        for (fs::directory_iterator it(program + "/logs", ec), end; !ec && it != end; it.increment(ec))
            newest = std::max(newest, it->path().string());
        std::string text;
        for (const char c : contentOf(newest))
            if (c != '\0')
                text += c;
        std::istringstream in(text);
        std::string lines;
        for (std::string line; std::getline(in, line);)
            if (line.find("(error)") != std::string::npos || line.find("(warning)") != std::string::npos)
                lines += line + "\n";
        return lines;
    }

    // What each run finds besides the earlier backup: the folder of a run of this machine
    // that was killed (the next run removes it as it starts) and an older complete backup
    // (retention deletes it at the end), so that both clean-ups have their work in every
    // run.
    void restoreLeftovers(const std::string& earlier) const
    {
        if (!fs::exists(halfMade()))
            fs::copy(halfMadeTemplate(), halfMade(), fs::copy_options::recursive);
        if (!fs::exists(olderBackup()))
            fs::copy(earlier, olderBackup(), fs::copy_options::recursive);
    }
    std::string halfMadeTemplate() const { return root + "/half-made"; }
    std::string halfMade() const { return program + "/Backups/VELKAR_Backup_000101_00_00_00"; }
    std::string olderBackup() const { return program + "/Backups/VELKAR_Backup_000102_00_00_00"; }

    // Kills a run as soon as its run folder holds its mark and its backup database, and
    // keeps that half-made folder as the template of restoreLeftovers.
    void makeHalfMadeTemplate(const std::string& earlier)
    {
        const pid_t pid = runner->start({program + "/VELKARExport", "Silent"});
        ASSERT_GT(pid, 0);
        std::string folder;
        for (int i = 0; i < 200000 && folder.empty(); ++i) {
            for (const std::string& f : runFolders()) {
                bool marked = false;
                bool database = false;
                std::error_code ec;
                for (fs::directory_iterator it(f, ec), end; !ec && it != end; it.increment(ec)) {
                    const std::string name = it->path().filename().string();
                    marked = marked || name == "VELKAR_RunInProgress.txt";
                    database = database || name.rfind("OlvaneDBData_Backup_", 0) == 0;
                }
                if (f != earlier && marked && database)
                    folder = f;
            }
            if (folder.empty())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ProgramRunner::killNow(pid);
        ASSERT_FALSE(folder.empty()) << "the run made no marked folder";
        fs::rename(folder, halfMadeTemplate());
    }

    std::vector<std::string> runFolders() const
    {
        std::vector<std::string> out;
        std::error_code ec;
        for (fs::directory_iterator it(program + "/Backups", ec), end; !ec && it != end; it.increment(ec))
            out.push_back(it->path().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // A run folder is a complete backup when its configuration database holds the run's
    // zipped log in VersionInfo, as the program judges it.
    static bool isComplete(const std::string& folder)
    {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().rfind("OlvaneDBData_Backup_", 0) == 0 &&
                column(it->path().string(), "SELECT COUNT(*) FROM VersionInfo WHERE length(LogFileZIP) > 0") ==
                    std::vector<std::string>{"1"})
                return true;
        return false;
    }

    // The files of the program folder outside its run folders and its logs (relative
    // paths): what a run leaves besides its backup. Files in TMP_Msg are among them.
    std::set<std::string> filesOutsideTheRuns() const
    {
        std::set<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(program)) {
            const std::string path = fs::relative(e.path(), program).string();
            if (!e.is_directory() && path.rfind("Backups/", 0) != 0 && path.rfind("logs/", 0) != 0)
                out.insert(path);
        }
        return out;
    }

    // Every file under a folder by its relative path, with its bytes.
    static std::map<std::string, std::string> filesUnder(const std::string& folder)
    {
        std::map<std::string, std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file())
                out[fs::relative(e.path(), folder).string()] = contentOf(e.path().string());
        return out;
    }

    std::string root;
    std::string program;
    std::string machine;
    std::unique_ptr<ProgramRunner> runner;
    olvane::SessionKeyDaemon sessionKeys;
};

TEST_F(FaultSweepProgramTest, EveryFailedOperationEndsTheRunWithoutSpoilingABackup)
{
    // The earlier complete backup that every failing run must leave as it is.
    // A clean run of the demo ends with status 3: one of its messages has no audio and is
    // left out. A run with a failed operation must say more than that.
    const ProgramResult first = exportWith("");
    ASSERT_EQ(first.status, 3) << first.standardError << newestLogLines();
    const std::string clean = withoutLogName(first.standardError);
    ASSERT_EQ(runFolders().size(), 1u);
    const std::string earlier = runFolders().front();
    ASSERT_TRUE(isComplete(earlier));
    const std::map<std::string, std::string> earlierFiles = filesUnder(earlier);
    makeHalfMadeTemplate(earlier);
    const std::map<std::string, std::string> halfMadeFiles = filesUnder(halfMadeTemplate());

    // The counting run: a plan that fails nothing.
    const std::string reportPath = root + "/report";
    restoreLeftovers(earlier);
    const ProgramResult counting = exportWith("report=" + reportPath);
    ASSERT_EQ(counting.status, 3) << counting.standardError << newestLogLines();
    ASSERT_EQ(withoutLogName(counting.standardError), clean);
    const Report counted = readReport(reportPath);
    ASSERT_FALSE(counted.counts.empty());
    // Both clean-ups had their work, and the helper program joined messages.
    EXPECT_FALSE(fs::exists(halfMade())) << "the killed run's folder outlived the counting run";
    EXPECT_FALSE(fs::exists(olderBackup())) << "retention kept one backup too many";
    for (const char* phase : {"clean-up of earlier runs", "clean-up of old backups"})
        EXPECT_TRUE(counted.counts.count({"VELKARExport", phase, "remove"})) << phase;
    EXPECT_TRUE(std::any_of(counted.counts.begin(), counted.counts.end(), [](const auto& c) {
        return c.first.module == "wavcat" && c.first.op == "rename";
    })) << "wavcat's operations were not counted";
    // What a clean run's backup holds: the tables whose rows two clean runs wrote alike.
    BackupContent cleanContent = contentOfBackup(earlier);
    for (const std::string& folder : runFolders()) {
        if (folder == earlier)
            continue;
        const BackupContent again = contentOfBackup(folder);
        for (auto it = cleanContent.begin(); it != cleanContent.end();)
            it = again.count(it->first) && again.at(it->first) == it->second ? std::next(it) : cleanContent.erase(it);
    }
    ASSERT_TRUE(cleanContent.count("messages:Messages")) << "the clean runs' messages differ";
    const std::pair<int, int> cleanShortfall = reportedShortfall(clean);
    const size_t cleanLogLines = lineCount(newestLogLines());
    for (const std::string& folder : runFolders())
        if (folder != earlier)
            fs::remove_all(folder);
    const std::set<std::string> cleanFiles = filesOutsideTheRuns();
    std::cout << "Operations counted, by program or library, step and kind:\n";
    for (const auto& [where, n] : counted.counts)
        std::cout << "  " << where.module << " | " << where.phase << " | " << where.op << ": " << n << "\n";

    // Which operations fail: each kind in each step once, its first, middle or last
    // operation by turns; then, within the budget, more spread evenly over all of them.
    std::set<std::pair<Operation, int64_t>> chosen;
    int64_t total = 0;
    size_t turn = 0;
    for (const auto& [where, n] : counted.counts) {
        const int64_t positions[] = {1, (n + 1) / 2, n};
        chosen.insert({where, positions[turn++ % 3]});
        total += n;
    }
    const size_t more = chosen.size() < kRunBudget ? kRunBudget - chosen.size() : 0;
    if (more > 0) {
        const int64_t stride = std::max<int64_t>(1, total / static_cast<int64_t>(more));
        int64_t at = stride / 2;
        int64_t start = 0;
        for (const auto& [where, n] : counted.counts) {
            for (; at < start + n; at += stride)
                chosen.insert({where, at - start + 1});
            start += n;
        }
    }

    size_t runs = 0;
    size_t failed = 0;
    size_t notReached = 0;
    size_t databasesChecked = 0;
    size_t leftovers = 0;
    std::map<std::string, int> errorsOfKind;
    std::set<std::string> awaitingRemoval;
    for (const auto& [where, nth] : chosen) {
        // A full disk and a failing device by turns, for each kind of operation.
        const char* error = errorsOfKind[where.op]++ % 2 == 0 ? "ENOSPC" : "EIO";
        const std::string what =
            where.module + " | " + where.phase + " | " + where.op + " #" + std::to_string(nth) + " (" + error + ")";
        SCOPED_TRACE(what);
        fs::remove(reportPath);
        restoreLeftovers(earlier);
        const ProgramResult r =
            exportWith("report=" + reportPath + "|module=" + where.module + "|phase=" + where.phase +
                       "|op=" + where.op + "|nth=" + std::to_string(nth) + "|errno=" + error);
        ++runs;
        const Report report = readReport(reportPath);
        if (report.failures.empty()) {
            // The operation was not reached this time (a count that depends on timing). Its
            // backup goes, so that retention in the next run never counts it.
            ++notReached;
            for (const std::string& folder : runFolders())
                if (folder != earlier && folder != halfMade() && folder != olderBackup() && isComplete(folder))
                    fs::remove_all(folder);
            continue;
        }
        failed += report.failures.size();
        EXPECT_FALSE(r.timedOut);
        // No backup (status 1), or one whose standard error says more than a clean
        // run's (error lines, more left out, lost log lines). The one exception is the
        // run lock's file, before the run: without it the program runs all the same, by
        // design, and says so in a warning.
        const bool runLock = where.module == "VELKARExport" && where.phase == "-";
        const bool cleanUp = where.module == "VELKARExport" && where.phase == "clean-up of earlier runs";
        const bool said = !r.standardError.empty() && (r.status == 1 || withoutLogName(r.standardError) != clean);
        if (runLock && !said) {
            EXPECT_NE(newestLogLines().find("(warning) the run lock could not be taken"), std::string::npos);
        } else if (cleanUp && !said) {
            // What earlier runs left behind and could not be removed is a warning of a run
            // whose own backup is whole; the next run tries again.
            EXPECT_NE(newestLogLines().find("could not be removed"), std::string::npos) << newestLogLines();
        } else if (said) {
            EXPECT_TRUE(r.status == 1 || r.status == 3) << "status " << r.status << " after a failed operation:\n"
                                                        << r.standardError << newestLogLines();
        }
        // A run that reports what a clean run reports must have lost nothing to the failed
        // operation (a temporary file it could not remove, say): its backup holds what a
        // clean run's holds, row for row, and its log tells of the failure.
        const bool mustMatchClean = !said && !runLock && !cleanUp;
        bool matchedClean = false;
        if (mustMatchClean) {
            EXPECT_GT(lineCount(newestLogLines()), cleanLogLines)
                << "a failed operation the run log does not tell of:\n"
                << r.standardError << newestLogLines();
        }

        // Every database left is sound.
        for (const auto& e : fs::recursive_directory_iterator(program))
            if (e.is_regular_file() && isDatabase(e.path())) {
                ++databasesChecked;
                EXPECT_EQ(column(e.path().string(), "PRAGMA integrity_check"), std::vector<std::string>{"ok"})
                    << e.path();
            }
        // The earlier backup, byte for byte.
        EXPECT_TRUE(filesUnder(earlier) == earlierFiles) << "the earlier complete backup changed";
        // A run folder that is not complete is left only for the next run to remove as
        // it starts; a complete one (a backup with error lines) is not needed further.
        const bool reachedTheSteps = std::any_of(report.counts.begin(), report.counts.end(), [](const auto& c) {
            return c.first.module == "VELKARExport" && c.first.phase.rfind("[1 of 22]", 0) == 0;
        });
        // The killed run's folder: gone, or (where its removal failed) still its own, with
        // its mark, for the next run to remove; only where the removal of the emptied
        // folder itself failed is it left empty, without its mark.
        if (fs::exists(halfMade())) {
            const std::map<std::string, std::string> left = filesUnder(halfMade());
            if (left.empty()) {
                EXPECT_TRUE(cleanUp) << "the killed run's folder was emptied by a run whose clean-up did not fail";
                fs::remove(halfMade());
            } else {
                EXPECT_TRUE(left.count("VELKAR_RunInProgress.txt")) << "a half-removed folder lost its mark";
            }
            for (const auto& [name, bytes] : left)
                EXPECT_TRUE(halfMadeFiles.count(name) && halfMadeFiles.at(name) == bytes) << name;
        }
        std::set<std::string> incomplete;
        for (const std::string& folder : runFolders()) {
            if (folder == earlier || folder == halfMade() || folder == olderBackup())
                continue;
            if (isComplete(folder)) {
                // A complete backup holds its databases and nothing else, but the run's
                // mark where the run said that it could not be removed.
                const bool markKept = newestLogLines().find("(error) the run mark") != std::string::npos;
                for (const auto& [name, bytes] : filesUnder(folder))
                    if ((name.size() < 4 || name.compare(name.size() - 4, 4, ".MDB") != 0) &&
                        !(markKept && name == "VELKAR_RunInProgress.txt")) {
                        ++leftovers;
                        ADD_FAILURE() << "left behind in a complete backup: " << folder << "/" << name;
                    }
                // Nothing in it that a clean run would not write, and nothing missing that
                // the run did not count as an error line or an object left out.
                // A message stored without some of its parts differs from the clean run's
                // row, and the run log names it so.
                const BackupContent got = contentOfBackup(folder);
                const std::string lines = newestLogLines();
                const auto namedAsPartial = [&](const std::string& row) {
                    const std::string id = row.substr(0, row.find('\x1e'));
                    for (size_t at = lines.find(id); at != std::string::npos; at = lines.find(id, at + 1)) {
                        const size_t start = lines.rfind('\n', at) == std::string::npos ? 0 : lines.rfind('\n', at);
                        if (lines.substr(start, at - start).find("message stored without") != std::string::npos)
                            return true;
                    }
                    return false;
                };
                // A row a clean run writes, less a value the run could not store (a
                // recording or a message's audio whose packing failed), where the run
                // counted more error lines. A stored value may hold the field separator
                // itself (audio does), so a row is matched as its values around each hole,
                // in order. A message's row without its audio also differs in what is told
                // of the audio (its length, its flags): its MessageID must be one a clean
                // run writes.
                const std::pair<int, int> shortfall = reportedShortfall(r.standardError);
                const auto cleanRowWithHoles = [&](const std::string& row, const std::multiset<std::string>& rows) {
                    const std::string hole = "<null>\x1f";
                    if (shortfall.first <= cleanShortfall.first || row.find(hole) == std::string::npos)
                        return false;
                    if (row.rfind("MessageID=", 0) == 0) {
                        const std::string id = row.substr(0, row.find('\x1e') + 1);
                        return std::any_of(rows.begin(), rows.end(),
                                           [&](const std::string& cleanRow) { return cleanRow.rfind(id, 0) == 0; });
                    }
                    std::vector<std::string> around; // the values between the holes
                    size_t from = 0;
                    for (size_t at = row.find(hole); at != std::string::npos; at = row.find(hole, at + hole.size()))
                        if (at == 0 || row[at - 1] == '\x1f') {
                            around.push_back(row.substr(from, at - from));
                            from = at + hole.size();
                        }
                    around.push_back(row.substr(from));
                    return std::any_of(rows.begin(), rows.end(), [&](const std::string& cleanRow) {
                        if (cleanRow.rfind(around.front(), 0) != 0 || cleanRow.size() < around.back().size() ||
                            cleanRow.compare(cleanRow.size() - around.back().size(), around.back().size(),
                                             around.back()) != 0)
                            return false;
                        size_t at = around.front().size();
                        for (size_t i = 1; i + 1 < around.size(); ++i) {
                            at = cleanRow.find(around[i], at);
                            if (at == std::string::npos)
                                return false;
                            at += around[i].size();
                        }
                        return at <= cleanRow.size() - around.back().size();
                    });
                };
                bool missing = false;
                bool extraRows = false;
                for (const auto& [table, rows] : cleanContent) {
                    const std::multiset<std::string> none;
                    const std::multiset<std::string>& have = got.count(table) ? got.at(table) : none;
                    std::vector<std::string> extra;
                    std::set_difference(have.begin(), have.end(), rows.begin(), rows.end(), std::back_inserter(extra));
                    for (const std::string& row : extra)
                        EXPECT_TRUE((row.rfind("MessageID=", 0) == 0 && namedAsPartial(row)) ||
                                    cleanRowWithHoles(row, rows))
                            << table << " holds a row no clean run writes: " << row.substr(0, 200) << "\n"
                            << "the run said: " << r.standardError << "a clean run says: " << clean << lines;
                    missing = missing || have.size() - extra.size() < rows.size();
                    extraRows = extraRows || !extra.empty();
                }
                matchedClean = !missing && !extraRows;
                EXPECT_TRUE(!missing || shortfall.first > cleanShortfall.first ||
                            shortfall.second > cleanShortfall.second)
                    << "rows are missing from a backup whose run counted no more errors or left-out objects than a "
                       "clean one:\n"
                    << r.standardError;
                fs::remove_all(folder);
                continue;
            }
            EXPECT_FALSE(reachedTheSteps && !cleanUp && awaitingRemoval.count(folder))
                << folder << " outlived the next run";
            incomplete.insert(folder);
        }
        awaitingRemoval = incomplete;
        EXPECT_TRUE(!mustMatchClean || matchedClean)
            << "a failed operation left the run's report as a clean run's, and its backup is not what a clean run "
               "writes:\n"
            << r.standardError << newestLogLines();
        // No decrypted audio and no half-written file: outside the run folders and the
        // logs, only the files a clean run leaves.
        for (const std::string& path : filesOutsideTheRuns())
            if (!cleanFiles.count(path)) {
                ++leftovers;
                ADD_FAILURE() << "left behind: " << path;
            }
    }
    // The last folders left behind go with the next run.
    if (!awaitingRemoval.empty()) {
        const ProgramResult next = exportWith("");
        ++runs;
        EXPECT_EQ(next.status, 3) << next.standardError;
        for (const std::string& folder : runFolders())
            EXPECT_TRUE(folder == earlier || isComplete(folder)) << folder << " outlived the next run";
    }
    EXPECT_TRUE(filesUnder(earlier) == earlierFiles) << "the earlier complete backup changed";

    std::cout << "Fault sweep: " << counted.counts.size() << " kinds of operation in their steps, " << failed
              << " operations failed, " << runs << " runs (" << notReached << " whose operation was not reached), "
              << databasesChecked << " databases checked, " << leftovers << " leftovers found\n";
    RecordProperty("operations_failed", static_cast<int>(failed));
    RecordProperty("runs", static_cast<int>(runs));
    RecordProperty("databases_checked", static_cast<int>(databasesChecked));
    RecordProperty("leftovers", static_cast<int>(leftovers));
    EXPECT_GT(failed, 0u);
}

} // namespace
