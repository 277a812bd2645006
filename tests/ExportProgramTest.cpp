// End-to-end runs of VELKARExport against a demo machine: the real program, started as
// a process in a program folder of its own, checked by what it wrote (run folder,
// backup database, run log, event log) and by its exit status.

#include "demo/testing/LdifMembership.h"
#include "export/testing/DemoServerWalk.h"
#include "export/testing/FileSizeLimit.h"
#include "platform/db/Dao.h"
#include "platform/eventlog/EventLog.h"
#include "platform/process/TaskScheduler.h"
#include "platform/registry/Registry.h"
#include "platform/testing/FakeCrontab.h"
#include "tests/ProgramRunner.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The status of a full run of the demo machine: it holds recordings that are no good on
// purpose (a missing and a cut-off greeting), whose error lines make the run end with 3
// (a backup, with errors in its log).
constexpr int kDemoRun = 3;
// The status of a run that meets none of them: a backup with no error line.
constexpr int kCleanRun = 0;

constexpr const char* kSettingsKey = "Software\\Zorva Systems\\VELKAR_Backup\\Settings";

void setNumber(const char* key, const char* name, DWORD value)
{
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr), ERROR_SUCCESS);
    RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(h);
}

void setText(const char* key, const char* name, const std::string& value)
{
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr), ERROR_SUCCESS);
    RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(h);
}

// The system object tables and the server views they copy, one backup row per server row.
const std::pair<const char*, const char*> kSystemTables[] = {
    {"COS", "vw_COS"},
    {"Locations", "vw_Location"},
    {"Schedules", "vw_Schedule"},
    {"OlvaneSchedules", "vw_Schedule"},
    {"RestrictionTables", "vw_RestrictionTable"},
    {"RestrictionPatterns", "vw_RestrictionPattern"},
};

class ExportProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ProgramFolders folders =
            makeProgramFolders("velkar-e2e", {"VELKARExport", "regsvr32", "emptydb.mdb", "EmptyMessages.mdb"});
        ASSERT_FALSE(folders.root.empty());
        root = folders.root;
        program = folders.program;
        machine = folders.machine;
        runner = std::make_unique<ProgramRunner>(machine);
        const ProgramResult built =
            runner->run({std::string(VELKAR_BUILD_DIR) + "/demo/MakeDemoServer", machine, "--subscribers", "20"});
        ASSERT_EQ(built.status, 0) << built.standardError;
        setenv("VELKAR_MACHINE", machine.c_str(), 1);
        // The highest processing speed: the pause after each row is the shortest the
        // program knows, as an operator would choose it.
        setNumber(kSettingsKey, "ProcSpeedHigh", static_cast<DWORD>(-1));
        setNumber(kSettingsKey, "ProcSpeedMed", 0);
        setNumber(kSettingsKey, "ProcSpeedLow", 0);
    }

    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    ProgramResult exportWith(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), program + "/VELKARExport");
        return runner->run(arguments);
    }

    // The run folders made under the default backup location.
    std::vector<fs::path> runFolders() const
    {
        std::vector<fs::path> out;
        if (fs::is_directory(program + "/Backups"))
            for (const auto& e : fs::directory_iterator(program + "/Backups"))
                out.push_back(e.path());
        return out;
    }

    static std::vector<std::pair<DWORD, std::string>> events()
    {
        std::vector<std::pair<DWORD, std::string>> out;
        for (const auto& r : platform::readEventLog()) {
            EXPECT_EQ(r.source, "VELKARBackup") << "event " << r.eventId << ": " << r.text;
            out.emplace_back(r.eventId, r.text);
        }
        return out;
    }

    // The run folders that hold a complete backup (the zipped run log in VersionInfo).
    std::vector<fs::path> completeBackups() const
    {
        std::vector<fs::path> out;
        for (const fs::path& folder : runFolders()) {
            for (const auto& e : fs::directory_iterator(folder)) {
                const std::string name = e.path().filename().string();
                if (name.rfind("OlvaneDBData_Backup_", 0) == 0 &&
                    scalar(e.path().string(), "SELECT count(*) FROM VersionInfo WHERE length(LogFileZIP) > 0") == "1")
                    out.push_back(folder);
            }
        }
        return out;
    }

    // The configuration database of the one complete backup; empty when there is not
    // exactly one.
    std::string onlyCompleteBackupDatabase() const
    {
        const auto backups = completeBackups();
        if (backups.size() != 1)
            return {};
        for (const auto& e : fs::directory_iterator(backups[0]))
            if (e.path().filename().string().rfind("OlvaneDBData_Backup_", 0) == 0)
                return e.path().string();
        return {};
    }

    // A silent run that made no backup: status 1, its reason on standard error and in
    // the last event (3), and no complete backup.
    void expectNoBackupBecause(const ProgramResult& r, const std::string& reason) const
    {
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.standardError.find(reason), std::string::npos) << r.standardError;
        const auto written = events();
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back().first, 3u);
        EXPECT_NE(written.back().second.find(reason), std::string::npos) << written.back().second;
        EXPECT_TRUE(completeBackups().empty());
    }

    // One value of a query on a database file, as text; "<unreadable>" when it fails. With
    // recover, the file is opened for writing, so a killed writer's log is recovered
    // first, as the next user of the file would; read-only, such a file may not open.
    static std::string scalar(const std::string& database, const std::string& sql, bool recover = false)
    {
        sqlite3* db = nullptr;
        std::string out = "<unreadable>";
        const int flags = recover ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
        if (sqlite3_open_v2(database.c_str(), &db, flags, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
                out = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return out;
    }

    // Every database file the program wrote (backups and message databases).
    std::vector<std::string> databaseFiles() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(program + "/Backups"))
            if (e.path().extension() == ".MDB")
                out.push_back(e.path().string());
        return out;
    }

    static int64_t rowsOf(const std::string& database, const std::string& table)
    {
        auto db = db::dao::Database::OpenDatabase(database);
        return db->OpenRecordset(table)->RecordCount();
    }

    // The first column of a query's rows on a database file, as text.
    static std::vector<std::string> columnOf(const std::string& database, const std::string& sql)
    {
        std::vector<std::string> out;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK)
                while (sqlite3_step(stmt) == SQLITE_ROW)
                    out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return out;
    }

    // The run logs a hot-mode run wrote beside its target in root, their UTF-16 read as
    // their ASCII bytes.
    std::string hotModeLogText() const
    {
        std::string log;
        for (const auto& e : fs::directory_iterator(root))
            if (e.path().filename().string().rfind("VELKARExport_Log_", 0) == 0) {
                std::ifstream in(e.path(), std::ios::binary);
                for (char c; in.get(c);)
                    if (c != '\0')
                        log += c;
            }
        return log;
    }

    // The rows of ObjectsToBackup in a backup database file.
    static std::set<ListedRow> listedRowsOf(const std::string& database)
    {
        std::set<ListedRow> listed;
        for (const std::string& row :
             columnOf(database, "SELECT ObjectID || '|' || ifnull(SubscriberObjectID, '<null>') || '|' || "
                                "ObjectType || '|' || Selected FROM ObjectsToBackup")) {
            std::vector<std::string> f;
            std::stringstream in(row);
            for (std::string part; std::getline(in, part, '|');)
                f.push_back(part);
            listed.emplace(f[0], f[1], std::stoi(f[2]), f[3] != "0");
        }
        return listed;
    }

    // The number of rows a query of the demo server's database returns.
    int64_t serverCount(const std::string& sql) const
    {
        sqlite3* db = nullptr;
        sqlite3_open_v2((machine + "/OlvaneDb").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
        const int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return n;
    }

    // Runs SQL on the demo server's database.
    void onServer(const std::string& sql) const
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((machine + "/OlvaneDb").c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
        const std::string message = error ? error : "";
        sqlite3_free(error);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << sql << ": " << message;
    }

    // The text of the program's run logs (UTF-16 files whose texts here are ASCII).
    std::string runLogText() const
    {
        std::string text;
        if (!fs::is_directory(program + "/logs"))
            return text;
        for (const auto& e : fs::directory_iterator(program + "/logs")) {
            std::ifstream in(e.path(), std::ios::binary);
            for (char c; in.get(c);)
                if (c != '\0')
                    text += c;
        }
        return text;
    }

    std::string root;
    std::string program;
    std::string machine;
    std::unique_ptr<ProgramRunner> runner;
};

TEST_F(ExportProgramTest, SilentExportOfTheDemoServerMakesACompleteBackup)
{
    const ProgramResult r = exportWith({"Silent"});
    ASSERT_EQ(r.status, kDemoRun) << r.standardError;

    const auto folders = runFolders();
    ASSERT_EQ(folders.size(), 1u);
    std::smatch m;
    const std::string folderName = folders[0].filename().string();
    ASSERT_TRUE(std::regex_match(folderName, m, std::regex(R"(VELKAR_Backup_(\d{6}_\d{2}_\d{2}_\d{2}))")))
        << folderName;
    const std::string database = folders[0].string() + "/OlvaneDBData_Backup_" + m[1].str() + ".MDB";
    ASSERT_TRUE(fs::exists(database));
    // One self-contained file: no log or journal beside it, none named in its header.
    for (const char* side : {"-wal", "-shm", "-journal"})
        EXPECT_FALSE(fs::exists(database + side)) << side;
    {
        std::ifstream in(database, std::ios::binary);
        char header[20] = {};
        in.read(header, sizeof header);
        EXPECT_EQ(header[18], 1);
    }

    EXPECT_EQ(rowsOf(database, "VersionInfo"), 1);
    EXPECT_GT(rowsOf(database, "OlvaneTimeZones"), 50);
    // The configuration steps: one backup row per exported server row.
    EXPECT_EQ(rowsOf(database, "RoutingRules"), serverCount("SELECT COUNT(*) FROM vw_Rule"));
    for (const auto& [table, view] : kSystemTables)
        EXPECT_EQ(rowsOf(database, table), serverCount(std::string("SELECT COUNT(*) FROM ") + view)) << table;
    // The demo server's three integrations, one with a name too long to read.
    EXPECT_EQ(rowsOf(database, "Switches"), 3);
    EXPECT_EQ(rowsOf(database, "Subscribers"),
              serverCount("SELECT COUNT(*) FROM vw_Subscriber WHERE SubscriberType IN (1,3)"));
    for (const char* table :
         {"CallHandlers", "NotificationDevices", "MWIDevices", "PrivateLists", "PrivateListMembers"})
        EXPECT_GT(rowsOf(database, table), 0) << table;
    EXPECT_EQ(rowsOf(database, "PublicDistributionLists"),
              serverCount("SELECT COUNT(*) FROM vw_DistributionList WHERE DirectoryID IS NOT NULL"));
    EXPECT_EQ(rowsOf(database, "Interviewers"), serverCount("SELECT COUNT(*) FROM vw_InterviewHandler"));
    EXPECT_EQ(rowsOf(database, "InterviewQuestions"),
              serverCount("SELECT COUNT(*) FROM vw_InterviewQuestion WHERE ParentObjectID IN "
                          "(SELECT InterviewHandlerObjectID FROM vw_InterviewHandler)"));
    EXPECT_EQ(rowsOf(database, "NameLookupHandlers"), serverCount("SELECT COUNT(*) FROM vw_NameLookupHandler"));
    EXPECT_EQ(rowsOf(database, "DTMFAccessID"),
              serverCount("SELECT COUNT(*) FROM vw_DTMFAccessID WHERE ParentObjectIDType=1 AND IsPRimaryID <> 1"));
    {
        // The addressing history is kept by servers from 7.0.0.0 on only.
        auto info = db::dao::Database::OpenDatabase(database)->OpenRecordset("VersionInfo");
        info->MoveFirst();
        const bool keepsHistory = info->Fields("OlvaneVersionMajor").Value().toLong() >= 7;
        EXPECT_EQ(rowsOf(database, "MRU"),
                  keepsHistory ? serverCount("SELECT COUNT(*) FROM PersonalAddressMember") : 0);
    }
    // The call handlers' rules: the rows of system handlers and of mailbox subscribers'
    // handlers; only configured menu keys, only greetings in force or recorded.
    const std::string ofExportedHandlers =
        " JOIN vw_CallHandler h ON h.CallHandlerObjectID=r.ParentObjectID WHERE (h.IsPrimary=0 OR EXISTS (SELECT 1 "
        "FROM vw_Subscriber s WHERE s.CallHandlerObjectID=h.CallHandlerObjectID AND s.SubscriberType IN (1,3)))";
    EXPECT_EQ(rowsOf(database, "MenuEntries"), serverCount("SELECT COUNT(*) FROM vw_MenuEntry r" + ofExportedHandlers +
                                                           " AND (r.Action<>0 OR r.Locked<>0)"));
    EXPECT_EQ(rowsOf(database, "MessagingRules"),
              serverCount("SELECT COUNT(*) FROM vw_MessagingRule r" + ofExportedHandlers +
                          " AND (r.TimeExpires IS NULL OR r.TimeExpires >= datetime('now','localtime') OR "
                          "r.StreamPath IS NOT NULL)"));
    EXPECT_EQ(rowsOf(database, "ContactRules"),
              serverCount("SELECT COUNT(*) FROM vw_ContactRule r" + ofExportedHandlers));
    EXPECT_GT(std::stoi(scalar(database, "SELECT COUNT(*) FROM MessagingRules WHERE length(Greeting) > 1000")), 10);
    auto db = db::dao::Database::OpenDatabase(database);
    auto versionInfo = db->OpenRecordset("VersionInfo");
    versionInfo->MoveFirst();
    EXPECT_EQ(versionInfo->Fields("OlvaneVersionMajor").Value().toLong(), 7);
    EXPECT_EQ(versionInfo->Fields("BackedUpServerName").Value().toText(), "OLVANE-DEMO");
    const db::Value zipped = versionInfo->Fields("LogFileZIP").Value();
    ASSERT_TRUE(zipped.isBytes());
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(zipped.bytes().data(), zipped.bytes().size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(
        std::regex_match(zip_get_name(archive, 0, 0), std::regex(R"(VELKARExport_Log_\d{6}_\d{2}_\d{2}_\d{2}\.TXT)")));
    zip_close(archive);

    ASSERT_TRUE(fs::exists(program + "/logs"));
    EXPECT_EQ(std::distance(fs::directory_iterator(program + "/logs"), fs::directory_iterator()), 1);

    // The backup holds PIN hashes, names and addresses: only the running account reads it.
    const auto modeOf = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    EXPECT_EQ(modeOf(folders[0]), fs::perms::owner_all);
    for (const auto& e : fs::directory_iterator(folders[0]))
        EXPECT_EQ(modeOf(e.path()), fs::perms::owner_read | fs::perms::owner_write) << e.path();
    for (const auto& e : fs::directory_iterator(program + "/logs"))
        EXPECT_EQ(modeOf(e.path()), fs::perms::owner_read | fs::perms::owner_write) << e.path();
    // Event 2 tells this backup with errors from a clean one: its status, its counts and
    // its run log, filed as a warning.
    const auto written = events();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], (std::pair<DWORD, std::string>{1, ""}));
    EXPECT_EQ(written[1].first, 2u);
    EXPECT_EQ(written[1].second.rfind(
                  "Exit status 3: the backup " + folders[0].string() + " is complete, but its run log holds ", 0),
              0u)
        << written[1].second;
    EXPECT_NE(written[1].second.find(" error line(s). Look at the run log before relying on it: " + program + "/logs/"),
              std::string::npos)
        << written[1].second;
    EXPECT_EQ(platform::readEventLog().back().type, platform::EventType::Warning);
}

TEST_F(ExportProgramTest, HotModeExportsIntoTheGivenDatabase)
{
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "interactive");
        const std::string folder = root + (silent ? "/silent target" : "/target");
        fs::create_directories(folder);
        const std::string target = folder + "/target.mdb";
        fs::copy_file(program + "/emptydb.mdb", target);
        std::vector<std::string> args{"/HotModeTarget=[" + target + "]"};
        if (silent)
            args.insert(args.begin(), "Silent");
        fs::remove(machine + "/eventlog.db");
        const ProgramResult r = exportWith(args);
        EXPECT_EQ(r.status, kCleanRun) << r.standardError;
        if (silent) {
            // A clean run's event 2 says so.
            const auto written = events();
            ASSERT_FALSE(written.empty());
            EXPECT_EQ(written.back(),
                      (std::pair<DWORD, std::string>{2, "Exit status 0: the backup " + target +
                                                            " is complete, with no error line and nothing left out."}));
            EXPECT_EQ(platform::readEventLog().back().type, platform::EventType::Information);
        }
        EXPECT_EQ(rowsOf(target, "VersionInfo"), 1);
        EXPECT_GT(rowsOf(target, "OlvaneTimeZones"), 50);
        bool logBesideTarget = false;
        for (const auto& e : fs::directory_iterator(folder))
            logBesideTarget |= e.path().filename().string().rfind("VELKARExport_Log_", 0) == 0;
        EXPECT_TRUE(logBesideTarget);
        EXPECT_TRUE(runFolders().empty());
    }
}

TEST_F(ExportProgramTest, HotModeExportsOnlyTheListedSubscribers)
{
    const std::string target = root + "/target.mdb";
    fs::copy_file(program + "/emptydb.mdb", target);
    sqlite3* db = nullptr;
    sqlite3_open(target.c_str(), &db);
    sqlite3_exec(db,
                 ("ATTACH '" + machine +
                  "/OlvaneDb' AS server;"
                  "INSERT INTO ObjectsToBackup (ObjectType, SubscriberObjectID, ObjectID, DisplayName, Selected) "
                  "SELECT 1, SubscriberObjectID, CallHandlerObjectID, DisplayName, 1 FROM server.vw_Subscriber "
                  "WHERE SubscriberType IN (1,3) LIMIT 2;")
                     .c_str(),
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    const ProgramResult r = exportWith({"Silent", "/HotModeTarget=" + target});
    EXPECT_EQ(r.status, kCleanRun) << r.standardError;
    EXPECT_EQ(rowsOf(target, "Subscribers"), 2);
    EXPECT_EQ(rowsOf(target, "RoutingRules"), serverCount("SELECT COUNT(*) FROM vw_Rule"));
    // The system objects have no selection: all of them.
    EXPECT_EQ(rowsOf(target, "Switches"), 3);
    for (const auto& [table, view] : kSystemTables)
        EXPECT_EQ(rowsOf(target, table), serverCount(std::string("SELECT COUNT(*) FROM ") + view)) << table;
    // Every menu key and transfer rule of the two subscribers' handlers.
    const std::string ofListed = " WHERE ParentObjectID IN (SELECT CallHandlerObjectID FROM vw_Subscriber WHERE "
                                 "SubscriberType IN (1,3) LIMIT 2)";
    EXPECT_EQ(rowsOf(target, "MenuEntries"), serverCount("SELECT COUNT(*) FROM vw_MenuEntry" + ofListed));
    EXPECT_EQ(rowsOf(target, "MenuEntries"), 24);
    EXPECT_EQ(rowsOf(target, "ContactRules"), serverCount("SELECT COUNT(*) FROM vw_ContactRule" + ofListed));
}

// The migration tool's picks (two subscribers, a name lookup and an interview handler)
// with what they reference directly, walked from the demo server's rows: the run lists
// them all and the handler and subscriber tables hold exactly those.
TEST_F(ExportProgramTest, HotModeGathersWhatTheListedObjectsReference)
{
    const std::string target = root + "/target.mdb";
    fs::copy_file(program + "/emptydb.mdb", target);
    const DemoServerWalk walk(machine + "/OlvaneDb");
    const auto subscribers = walk.subscribers();
    std::vector<ListedRow> picked = {
        {subscribers[1].first, subscribers[1].second, 1, true},
        {subscribers[4].first, subscribers[4].second, 1, true},
        {walk.idsOf("vw_NameLookupHandler", "NameLookupHandlerObjectID")[0], "<null>", 6, true},
        {walk.idsOf("vw_InterviewHandler", "InterviewHandlerObjectID")[0], "<null>", 5, true}};
    {
        auto db = db::dao::Database::OpenDatabase(target);
        for (const auto& [objectId, subscriberId, type, selected] : picked)
            db->Execute("INSERT INTO ObjectsToBackup (ObjectID, SubscriberObjectID, DisplayName, ObjectType, "
                        "Selected) VALUES (?, ?, ?, ?, ?)",
                        {db::Value(objectId), subscriberId == "<null>" ? db::Value::null() : db::Value(subscriberId),
                         db::Value("picked"), db::Value(type), db::Value(selected)});
        db->Close();
    }
    const ProgramResult r = exportWith({"Silent", "/HotModeTarget=" + target});
    EXPECT_NE(r.status, 1) << r.standardError;

    const std::set<ListedRow> expected = walk.gatheredFrom(picked);
    ASSERT_GT(expected.size(), picked.size());
    EXPECT_EQ(listedRowsOf(target), expected);

    const auto column = [&](const char* sql) {
        const auto values = columnOf(target, sql);
        return std::multiset<std::string>(values.begin(), values.end());
    };
    const ExpectedTables tables = expectedTables(expected);
    EXPECT_EQ(column("SELECT ObjectID FROM Subscribers"), tables.subscribers);
    EXPECT_EQ(column("SELECT ObjectID FROM CallHandlers"), tables.callHandlers);
    EXPECT_EQ(column("SELECT ObjectID FROM Interviewers"), tables.interviewers);
    EXPECT_EQ(column("SELECT ObjectID FROM NameLookupHandlers"), tables.nameLookupHandlers);
}

// A migration tool's picks marked with -1, the true of its yes/no columns, and a call
// handler whose owner is a subscriber without a call handler: that owner's row has a Null
// id and is dropped alone ("Not found: the row is dropped"); the handler's recipient and
// the handlers its keys lead to are gathered, and what hangs off the picks is exported.
TEST_F(ExportProgramTest, HotModeTakesAnyNonZeroSelectedAndDropsOnlyTheDependencyWithoutAnId)
{
    const std::string server = machine + "/OlvaneDb";
    // A call handler with a recipient, handed to an owner who loses his call handler.
    const std::vector<std::string> handlers = columnOf(
        server, "SELECT CallHandlerObjectID || '|' || RecipientObjectID FROM vw_CallHandler WHERE IsPrimary = 0 AND "
                "AdministratorObjectIDType IN (1, 2) AND RecipientObjectID IS NOT NULL ORDER BY CallHandlerObjectID");
    ASSERT_FALSE(handlers.empty());
    const std::string handler = handlers[0].substr(0, handlers[0].find('|'));
    const std::string recipient = handlers[0].substr(handlers[0].find('|') + 1);
    const std::vector<std::string> owners =
        columnOf(server, "SELECT SubscriberObjectID FROM vw_Subscriber WHERE SubscriberType IN (1, 3) AND "
                         "SubscriberObjectID <> '" +
                             recipient + "' ORDER BY SubscriberObjectID DESC");
    ASSERT_FALSE(owners.empty());
    const std::string owner = owners[0];
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(server.c_str(), &db), SQLITE_OK);
        const std::string sql = "UPDATE vw_CallHandler SET AdministratorObjectID = '" + owner +
                                "' WHERE CallHandlerObjectID = '" + handler +
                                "'; UPDATE vw_Subscriber SET CallHandlerObjectID = NULL WHERE SubscriberObjectID = '" +
                                owner + "'";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const DemoServerWalk walk(server);
    const auto deps = walk.dependenciesOf(DependencySource::CallHandler, handler, "");
    ASSERT_TRUE(std::any_of(deps.begin(), deps.end(), [](const DependencyTuple& d) { return std::get<1>(d).empty(); }))
        << "the owner's row has no id";
    std::pair<std::string, std::string> subscriber;
    for (const auto& s : walk.subscribers())
        if (s.second != owner && s.second != recipient && !s.first.empty())
            subscriber = s;
    const std::vector<ListedRow> picked = {{handler, "<null>", 3, true},
                                           {subscriber.first, subscriber.second, 1, true}};
    const std::string target = root + "/target.mdb";
    fs::copy_file(program + "/emptydb.mdb", target);
    {
        auto db = db::dao::Database::OpenDatabase(target);
        for (const auto& [objectId, subscriberId, type, selected] : picked)
            db->Execute("INSERT INTO ObjectsToBackup (ObjectID, SubscriberObjectID, DisplayName, ObjectType, "
                        "Selected) VALUES (?, ?, 'picked', ?, -1)",
                        {db::Value(objectId), subscriberId == "<null>" ? db::Value::null() : db::Value(subscriberId),
                         db::Value(type)});
        db->Close();
    }
    const ProgramResult r = exportWith({"Silent", "/HotModeTarget=" + target});
    EXPECT_EQ(r.status, kCleanRun) << r.standardError;

    const std::set<ListedRow> expected = walk.gatheredFrom(picked);
    EXPECT_GT(expected.size(), picked.size() + 1) << "the recipient and the keys' handlers";
    EXPECT_EQ(listedRowsOf(target), expected);
    // The menu keys of both picks: rows with Selected -1 are the picked ones.
    EXPECT_EQ(rowsOf(target, "MenuEntries"),
              serverCount("SELECT COUNT(*) FROM vw_MenuEntry WHERE ParentObjectID IN ('" + handler + "', '" +
                          subscriber.first + "')"));
    EXPECT_GT(rowsOf(target, "MenuEntries"), 0);
}

// A dependency the backup database refuses (a trigger on ObjectsToBackup) is left out with
// its error line while the others are still listed and exported, and the run that was
// clean without it ends with 3: a backup, but not of everything asked for.
TEST_F(ExportProgramTest, HotModeDependencyThatCannotBeWrittenIsLeftOutAndTheRunSaysSo)
{
    const std::string target = root + "/target.mdb";
    fs::copy_file(program + "/emptydb.mdb", target);
    const DemoServerWalk walk(machine + "/OlvaneDb");
    const auto subscribers = walk.subscribers();
    const std::vector<ListedRow> picked = {{subscribers[0].first, subscribers[0].second, 1, true},
                                           {subscribers[1].first, subscribers[1].second, 1, true}};
    std::set<ListedRow> expected = walk.gatheredFrom(picked);
    const auto refused =
        std::find_if(expected.begin(), expected.end(), [](const ListedRow& row) { return !std::get<3>(row); });
    ASSERT_NE(refused, expected.end());
    const std::string refusedId = std::get<0>(*refused);
    expected.erase(refused);
    {
        auto db = db::dao::Database::OpenDatabase(target);
        for (const auto& [objectId, subscriberId, type, selected] : picked)
            db->Execute("INSERT INTO ObjectsToBackup (ObjectID, SubscriberObjectID, DisplayName, ObjectType, "
                        "Selected) VALUES (?, ?, ?, ?, ?)",
                        {db::Value(objectId), db::Value(subscriberId), db::Value("picked"), db::Value(type),
                         db::Value(selected)});
        db->Execute("CREATE TRIGGER refuse BEFORE INSERT ON ObjectsToBackup WHEN NEW.ObjectID='" + refusedId +
                    "' BEGIN SELECT RAISE(ABORT, 'refused by a trigger'); END");
        db->Close();
    }
    const ProgramResult r = exportWith({"Silent", "/HotModeTarget=" + target});
    EXPECT_EQ(r.status, kDemoRun) << r.standardError;

    EXPECT_EQ(listedRowsOf(target), expected);

    const std::string log = hotModeLogText();
    EXPECT_NE(log.find("(error) in AddReferencedObjectToDatabase on modHotMode:refused by a trigger"),
              std::string::npos)
        << log;
}

// A limited backup needs an operator at the dialog: started silently it makes no backup
// (and never a backup of everything), says why and ends with status 1.
TEST_F(ExportProgramTest, SilentLimitedBackupMakesNoBackup)
{
    const ProgramResult r = exportWith({"Silent", "/LimitedBackup"});
    expectNoBackupBecause(r, "A limited backup needs an operator to choose its subscribers");
    EXPECT_TRUE(runFolders().empty());
}

// The line the scheduler installs, run as cron runs it (its command through /bin/sh),
// starts the program in the task's machine folder, and the run records its start as
// the task's last run.
TEST_F(ExportProgramTest, AScheduledRunStartsFromItsCrontabLineAndRecordsItsStart)
{
    platform::FakeCrontab cron;
    platform::TaskScheduler scheduler;
    platform::ScheduledTask task;
    ASSERT_EQ(scheduler.NewWorkItem("Nightly", &task), S_OK);
    task.ApplicationName = program + "/VELKARExport";
    // A limited backup ends at once without an operator: enough to see the run start.
    task.Parameters = "/Silent /LimitedBackup";
    platform::TaskTrigger trigger;
    trigger.BeginDay = trigger.StartTime = std::time(nullptr);
    task.Triggers.push_back(trigger);
    ASSERT_EQ(scheduler.Save(task), S_OK);
    ASSERT_EQ(cron.text.find('\n'), cron.text.size() - 1) << cron.text;
    // After the five time fields; this line holds no "%" for cron to change.
    std::string command = cron.text.substr(0, cron.text.size() - 1);
    for (int field = 0; field < 5; ++field)
        command = command.substr(command.find(' ') + 1);

    const std::time_t before = std::time(nullptr);
    const ProgramResult r = ProgramRunner("/nonexistent machine folder").run({"/bin/sh", "-c", command});
    EXPECT_EQ(r.status, 1) << r.standardError;
    platform::ScheduledTask read;
    ASSERT_EQ(scheduler.Activate("Nightly", &read), S_OK);
    ASSERT_TRUE(read.LastRunTime);
    EXPECT_GE(*read.LastRunTime, before);
    EXPECT_LE(*read.LastRunTime, std::time(nullptr));

    // What the run wrote is kept in the task's own file beside the run logs, not left to
    // cron's mail; a second run adds to it. The event log tells the outcome too.
    EXPECT_EQ(r.standardError, "");
    const std::string output = program + "/logs/VELKARExport_Task_" + read.Id + ".log";
    EXPECT_EQ(platform::taskOutputPath(read), output);
    const auto outputText = [&] {
        std::ifstream in(output);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string first = outputText();
    EXPECT_EQ(first.rfind("VELKAR Export: a scheduled run started at ", 0), 0u) << first;
    EXPECT_NE(first.find("A limited backup needs an operator"), std::string::npos) << first;
    const auto written = events();
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back().first, 3u);
    EXPECT_NE(written.back().second.find("A limited backup needs an operator"), std::string::npos);
    EXPECT_EQ(ProgramRunner("/nonexistent machine folder").run({"/bin/sh", "-c", command}).status, 1);
    const std::string both = outputText();
    EXPECT_EQ(both.rfind(first, 0), 0u);
    EXPECT_NE(both.find("VELKAR Export: a scheduled run started at ", first.size()), std::string::npos) << both;
}

TEST_F(ExportProgramTest, HotModeTargetThatIsNoDatabaseFileEndsTheProgram)
{
    fs::create_directories(root + "/folder.mdb");
    std::ofstream(root + "/text.mdb") << "not a database";
    struct Case
    {
        std::string target;
        const char* stderrText;
    };
    const Case cases[] = {
        {root + "/missing.mdb", "Hot mode backup failure: path not found: "},
        {root + "/folder.mdb", "Hot mode backup failure: path not found: "},
        {"", "Hot mode backup failure: path not found: "},
        {root + "/text.mdb", "Could not connect with Access Database."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        fs::remove(machine + "/eventlog.db");
        const ProgramResult r = exportWith({"Silent", "/HotModeTarget=" + c.target});
        EXPECT_EQ(r.status, 1);
        if (std::string(c.stderrText).rfind("Hot", 0) == 0) {
            EXPECT_NE(r.standardError.find(c.stderrText + c.target), std::string::npos) << r.standardError;
            // The box nobody sees is the run's reason in its event 3.
            ASSERT_FALSE(events().empty());
            EXPECT_EQ(events().back(), (std::pair<DWORD, std::string>{3, c.stderrText + c.target}));
        }
    }
    std::ifstream in(root + "/text.mdb");
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "not a database");
}

// A target whose VersionInfo table the row cannot be written to: the system's line
// "(error) opening version info table... aborting" as it stands, then a line with the
// cause, and no backup.
TEST_F(ExportProgramTest, AVersionInfoTableThatCannotTakeTheRowEndsTheRunWithTheSystemsLineAndTheCause)
{
    const std::string target = root + "/target.mdb";
    fs::copy_file(program + "/emptydb.mdb", target);
    {
        auto db = db::dao::Database::OpenDatabase(target);
        db->Execute("DROP TABLE VersionInfo");
        db->Execute("CREATE TABLE VersionInfo (UserName TEXT)");
        db->Close();
    }
    const ProgramResult r = exportWith({"Silent", "/HotModeTarget=" + target});
    EXPECT_EQ(r.status, 1) << r.standardError;
    const std::string log = hotModeLogText();
    const std::regex lines(
        R"(: \(error\) opening version info table\.\.\. aborting\r\n)"
        R"([^\r\n]*: \(error\) the VersionInfo row could not be written: [^\r\n]+ \(error [0-9]+\)\r\n)");
    EXPECT_TRUE(std::regex_search(log, lines)) << log;
}

struct VersionCase
{
    const char* name;
    DWORD versionNumber;
    DWORD buildNumber;
    DWORD successorMajor;
    const char* extraSwitch;
    int status;
    const char* event3;
};

const VersionCase kVersions[] = {
    {"no version", 0, 0, 0, "", 1, "This version of VELKAR export must be run on Olvane 4.0(5) or later."},
    {"successor edition", 0x00050000, 1, 7, "", 1,
     "This version of VELKAR export must be run on Olvane 4.0(5) or later."},
    {"4.0.2.99", 0x00040000, 0x00020063, 0, "", 1,
     "This version of VELKAR export must be run on Olvane 4.0(3) or later."},
    {"4.0.2.99 with the override", 0x00040000, 0x00020063, 0, "/SkipVersionCheck", kDemoRun,
     "This version of VELKAR export must be run on Olvane 4.0(3) or later."},
    {"4.0.2.100", 0x00040000, 0x00020064, 0, "", kDemoRun, nullptr},
};

TEST_F(ExportProgramTest, StartUpRefusesUnsupportedServers)
{
    for (const VersionCase& c : kVersions) {
        SCOPED_TRACE(c.name);
        fs::remove(machine + "/eventlog.db");
        setNumber("Software\\Tavrel", "Version Number", c.versionNumber);
        setNumber("Software\\Tavrel", "Build Number", c.buildNumber);
        setNumber("SOFTWARE\\Zorva Systems\\Zorva Olvane", "MajorVersion", c.successorMajor);
        const ProgramResult r = exportWith({"Silent", c.extraSwitch});
        EXPECT_EQ(r.status, c.status) << r.standardError;
        const auto written = events();
        const bool refused = !written.empty() && written.front().first == 3;
        EXPECT_EQ(refused, c.event3 != nullptr);
        if (c.event3 && refused) {
            EXPECT_EQ(written.front().second, c.event3);
        }
    }
}

TEST_F(ExportProgramTest, SecondCopyIsRefusedUnlessItRunsSilently)
{
    const pid_t first = runner->start({program + "/VELKARExport"});
    ASSERT_GT(first, 0);
    // The first copy holds the instance lock once its window is active.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const ProgramResult second = exportWith({});
    const ProgramResult silent = exportWith({"Silent"});
    ProgramRunner::stop(first);
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.standardError.find("Only one copy of VELKAR Export can be running at a time."), std::string::npos)
        << second.standardError;
    EXPECT_EQ(silent.status, kDemoRun) << silent.standardError;
}

// True when the condition holds before the time is up (checked every 20 ms).
bool within(std::chrono::seconds limit, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

// The processes whose parent is pid, running or ended but not reaped (zombies), as
// "<pid> <state>".
std::vector<std::string> childrenOf(pid_t pid)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream in(e.path() / "stat");
        std::string line;
        std::getline(in, line);
        // The state and the parent follow the command name, which is in parentheses.
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid)
            out.push_back(name + " " + state);
    }
    return out;
}

TEST_F(ExportProgramTest, TheWindowLeavesNoZombieOfItsRegistration)
{
    // A registration that only leaves a mark that it ran.
    fs::remove(program + "/regsvr32");
    std::ofstream(program + "/regsvr32") << "#!/bin/sh\necho \"$@\" > \"$0.ran\"\n";
    fs::permissions(program + "/regsvr32", fs::perms::owner_all);

    const pid_t window = runner->start({program + "/VELKARExport"});
    ASSERT_GT(window, 0);
    const bool registered = within(std::chrono::seconds(60), [&] { return fs::exists(program + "/regsvr32.ran"); });
    // Generous bounds: the registration ends at once; its process must then be gone, not
    // stay a zombie for as long as the window is open.
    std::vector<std::string> left;
    const bool reaped = registered && within(std::chrono::seconds(30), [&] {
                            left = childrenOf(window);
                            return left.empty();
                        });
    ProgramRunner::stop(window);
    EXPECT_TRUE(registered);
    EXPECT_TRUE(reaped) << "children left: " << (left.empty() ? "" : left.front());
}

TEST_F(ExportProgramTest, WithoutADisplayOnlyAnUnattendedRunStarts)
{
    const ProgramRunner noDisplay(machine, Session::NoDisplay);
    for (const char* argument : {"", "--help", "/DebugMode"}) {
        SCOPED_TRACE(argument);
        std::vector<std::string> argv = {program + "/VELKARExport"};
        if (*argument)
            argv.emplace_back(argument);
        // A generous bound, no measure of speed: the start ends at once instead of
        // waiting for ever behind a window nobody can see.
        const ProgramResult r = noDisplay.run(argv, 10);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.standardError.find("there is no display"), std::string::npos) << r.standardError;
        EXPECT_NE(r.standardError.find("VELKARExport Silent"), std::string::npos) << r.standardError;
    }
    EXPECT_TRUE(runFolders().empty());

    // As cron starts a scheduled run: no display, no platform and no runtime folder named.
    const ProgramResult scheduled = noDisplay.run({program + "/VELKARExport", "Silent"});
    EXPECT_EQ(scheduled.status, kDemoRun) << scheduled.standardError;
    EXPECT_EQ(scheduled.standardError.find("XDG_RUNTIME_DIR"), std::string::npos) << scheduled.standardError;
    EXPECT_EQ(completeBackups().size(), 1u);
}

TEST_F(ExportProgramTest, WithoutAMachineFolderTheFolderTriedIsNamedAndLeftAsItWas)
{
    const std::string folder = root + "/elsewhere";
    const struct
    {
        const char* name;
        std::function<void()> make;
        const char* problem;
    } cases[] = {
        {"a folder that does not exist", [] {}, " does not exist."},
        {"a folder that is no machine folder", [&] { fs::create_directory(folder); }, " is not a machine folder"},
        {"a registry store without a server",
         [&] {
             // An empty database is an empty registry.
             fs::create_directory(folder);
             std::ofstream(folder + "/registry.db").close();
         },
         " holds no Olvane server"},
    };
    const auto contents = [&] {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec))
            names.insert(e.path().filename().string());
        return std::make_pair(fs::exists(folder), names);
    };
    for (const auto& c : cases) {
        for (const char* mode : {"Silent", ""}) {
            SCOPED_TRACE(std::string(c.name) + ", " + (*mode ? mode : "interactive"));
            fs::remove_all(folder);
            c.make();
            const auto before = contents();
            const ProgramResult r = ProgramRunner(folder).run({program + "/VELKARExport", mode});
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.standardError.find("The machine folder " + folder + " named by VELKAR_MACHINE" + c.problem),
                      std::string::npos)
                << r.standardError;
            // Not the server's release: no server was found at all.
            EXPECT_EQ(r.standardError.find("4.0(5)"), std::string::npos) << r.standardError;
            if (std::string(c.problem) != " holds no Olvane server") {
                // No registry store or event log of its own is left in a folder that is
                // no machine folder: the next start names the same problem.
                EXPECT_EQ(contents(), before);
            }
        }
    }
    // The console tools leave such a folder as it was too.
    fs::remove_all(folder);
    fs::create_directory(folder);
    const std::string tools = VELKAR_PROGRAM_DIR;
    for (const std::vector<std::string>& run :
         {std::vector<std::string>{tools + "/MailboxExtract", "-dir", root, "-log", root + "/extract.log"},
          std::vector<std::string>{tools + "/GroupDump/GroupDump", "PDLMEMBERS", "server", "names.nsf",
                                   "0123456789ABCDEF", root + "/members.txt"}}) {
        SCOPED_TRACE(run[0]);
        const ProgramResult r = ProgramRunner(folder).run(run);
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(fs::is_empty(folder));
    }
}

TEST_F(ExportProgramTest, BadInputEndsWithoutABackupReportedAsMade)
{
    // No template beside the program.
    fs::remove(program + "/emptydb.mdb");
    ProgramResult r = exportWith({"Silent"});
    EXPECT_EQ(r.status, 1);
    fs::copy_file(std::string(VELKAR_PROGRAM_DIR) + "/emptydb.mdb", program + "/emptydb.mdb");

    // A saved backup location that does not exist.
    setText("Software\\Zorva Systems\\VELKAR_Backup\\Settings", "BackupPath", root + "/nowhere/");
    r = exportWith({"Silent"});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(root + "/nowhere"));

    // Settings values of the wrong kind are passed over.
    setText("Software\\Zorva Systems\\VELKAR_Backup\\Settings", "BackupPath", program + "/Backups/");
    setText("Software\\Zorva Systems\\VELKAR_Backup\\Settings", "IncludeSubscriberMessages", "garbage");
    setNumber("Software\\Zorva Systems\\VELKAR_Backup\\Settings", "ResourceFileIdentifier", 12345);
    r = exportWith({"Silent"});
    EXPECT_EQ(r.status, kDemoRun) << r.standardError;
}

TEST_F(ExportProgramTest, FailedRunsNeverCostTheGoodBackup)
{
    setNumber(kSettingsKey, "BackupsToSave", 1);
    ASSERT_EQ(exportWith({"Silent"}).status, kDemoRun);
    const auto good = completeBackups();
    ASSERT_EQ(good.size(), 1u);

    // More failing runs than backups to keep: a template that is no database.
    fs::copy_file(program + "/emptydb.mdb", root + "/emptydb.mdb");
    std::ofstream(program + "/emptydb.mdb", std::ios::trunc) << "not a database";
    for (int i = 0; i < 3; ++i) {
        const ProgramResult r = exportWith({"Silent"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.standardError.find("could not be opened"), std::string::npos) << r.standardError;
    }
    EXPECT_EQ(runFolders(), good) << "the failed runs removed their own folders";
    EXPECT_EQ(completeBackups(), good);

    // The next good run replaces it.
    fs::copy_file(root + "/emptydb.mdb", program + "/emptydb.mdb", fs::copy_options::overwrite_existing);
    ASSERT_EQ(exportWith({"Silent"}).status, kDemoRun);
    const auto now = completeBackups();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now, good);
}

TEST_F(ExportProgramTest, AKilledRunLeavesEverySoundAndTheLastBackupComplete)
{
    setNumber(kSettingsKey, "BackupsToSave", 1);
    ASSERT_EQ(exportWith({"Silent"}).status, kDemoRun);
    ASSERT_EQ(completeBackups().size(), 1u);

    for (const int afterMs : {150, 400, 800, 1500, 2500, 4000}) {
        SCOPED_TRACE(afterMs);
        const pid_t pid = runner->start({program + "/VELKARExport", "Silent"});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        ProgramRunner::killNow(pid);
        EXPECT_GE(completeBackups().size(), 1u) << "a complete backup is always there";
        for (const std::string& database : databaseFiles())
            EXPECT_EQ(scalar(database, "PRAGMA integrity_check", true), "ok") << database;
    }
    const ProgramResult rerun = exportWith({"Silent"});
    EXPECT_EQ(rerun.status, kDemoRun) << rerun.standardError;
    EXPECT_EQ(completeBackups().size(), 1u);
}

TEST_F(ExportProgramTest, TwoRunsAtOnceNeverShareAFolderOrALog)
{
    ProgramResult first;
    ProgramResult second;
    std::thread other([&] { second = exportWith({"Silent"}); });
    first = exportWith({"Silent"});
    other.join();

    std::vector<int> statuses{first.status, second.status};
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{1, kDemoRun}));
    const ProgramResult& refused = first.status == 1 ? first : second;
    EXPECT_NE(refused.standardError.find("Another VELKAR Export run is in progress"), std::string::npos)
        << refused.standardError;
    EXPECT_EQ(completeBackups().size(), 1u);
    EXPECT_EQ(runFolders().size(), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(program + "/logs"), fs::directory_iterator()), 1);
    const auto written = events();
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(std::any_of(written.begin(), written.end(), [](const auto& e) {
        return e.first == 3 && e.second.find("Another VELKAR Export run is in progress") != std::string::npos;
    }));
}

TEST_F(ExportProgramTest, ASilentRunThatMakesNoBackupSaysWhyOnStandardErrorAndInTheEventLog)
{
    struct Case
    {
        const char* name;
        std::function<void()> breakIt;
        const char* cause;        // words that name the real cause
        rlim_t fileSizeLimit = 0; // while the program runs: no file grows past it; 0 none
    };
    // Room for the template and little more: the backup database fills the "disk".
    const rlim_t fullDisk = fs::file_size(program + "/emptydb.mdb") + 64 * 1024;
    const Case cases[] = {
        {"no template", [&] { fs::remove(program + "/emptydb.mdb"); }, "emptydb.mdb"},
        {"damaged template", [&] { std::ofstream(program + "/emptydb.mdb", std::ios::trunc) << "damaged"; },
         "could not be opened"},
        {"backup location is a file",
         [&] {
             fs::remove_all(program + "/Backups");
             std::ofstream(program + "/Backups") << "a file";
         },
         "Backups"},
        {"damaged registry", [&] { std::ofstream(machine + "/registry.db", std::ios::trunc) << "damaged"; },
         "registry"},
        {"a full disk", [] {}, std::strerror(EFBIG), fullDisk},
    };
    const std::string pristine = root + "/pristine";
    fs::create_directories(pristine);
    fs::copy(program, pristine + "/program", fs::copy_options::recursive);
    fs::copy(machine, pristine + "/machine", fs::copy_options::recursive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* part : {"/program", "/machine"}) {
            fs::remove_all(root + part);
            fs::copy(pristine + part, root + part, fs::copy_options::recursive);
        }
        fs::remove(machine + "/eventlog.db");
        c.breakIt();
        std::optional<FileSizeLimit> limit;
        if (c.fileSizeLimit != 0)
            limit.emplace(c.fileSizeLimit);
        const ProgramResult result = exportWith({"Silent"});
        limit.reset();
        expectNoBackupBecause(result, c.cause);
        if (c.fileSizeLimit != 0) {
            EXPECT_NE(runLogText().find(c.cause), std::string::npos) << runLogText();
        }
    }
}

TEST_F(ExportProgramTest, OptionsASilentRunTurnsOffForItselfStaySaved)
{
    // Membership for selected lists without a list filter: the run turns membership off.
    setNumber(kSettingsKey, "IncludeDistributionListMembers", 1);
    setNumber(kSettingsKey, "IncludeDLMembershipALL", 0);
    setNumber(kSettingsKey, "IncludeDLMembershipSELECTED", static_cast<DWORD>(-1));
    const auto stored = [] {
        DWORD value = 0;
        DWORD size = sizeof value;
        HKEY h = nullptr;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &h);
        RegQueryValueExA(h, "IncludeDistributionListMembers", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(h);
        return value;
    };
    const ProgramResult r = exportWith({"Silent"});
    EXPECT_EQ(r.status, kDemoRun) << r.standardError;
    EXPECT_EQ(stored(), 1u);
    const auto written = events();
    ASSERT_GE(written.size(), 1u);
    EXPECT_NE(written.front().second.find("distribution list membership is being disabled for this backup"),
              std::string::npos);
}

TEST_F(ExportProgramTest, AServerWithoutTheObjectsEveryInstallationHasEndsASilentRunWithoutABackup)
{
    const std::string integrations = "Software\\Tavrel\\Tulix\\1.0\\initialization\\integrations";
    struct Case
    {
        const char* name;
        std::function<void()> breakIt;
        const char* message;
    };
    const Case cases[] = {
        {"no switch",
         [&] {
             for (const char* key : {"integration1", "integration2", "Standby Switch"})
                 ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, (integrations + "\\" + key).c_str()), ERROR_SUCCESS);
         },
         "No switches found configured on the local system.  Run Tallyscan prior to doing a backup."},
        {"no class of service", [&] { onServer("DELETE FROM vw_COS"); },
         "No COS objects found in the local database!  Run Tallyscan prior to running export."},
        {"no location", [&] { onServer("DELETE FROM vw_Location"); },
         "No location objects found in the local database!  Run Tallyscan prior to running export."},
        {"no schedule", [&] { onServer("DELETE FROM vw_Schedule"); },
         "No schedules found in the local database!  Run Tallyscan prior to running export."},
        {"no restriction table", [&] { onServer("DELETE FROM vw_RestrictionTable"); },
         "No restriction tables found in the local database!  Run Tallyscan prior to running export."},
        {"no restriction pattern view", [&] { onServer("DROP TABLE vw_RestrictionPattern"); },
         "No restriction patterns found in the local database!  Run Tallyscan prior to running export."},
    };
    const std::string pristine = root + "/pristine";
    fs::copy(machine, pristine, fs::copy_options::recursive);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(machine);
        fs::copy(pristine, machine, fs::copy_options::recursive);
        fs::remove_all(program + "/logs");
        c.breakIt();

        expectNoBackupBecause(exportWith({"Silent"}), c.message);
        EXPECT_NE(runLogText().find(c.message), std::string::npos) << runLogText();
    }
}

TEST_F(ExportProgramTest, AnOlderServerRecordsItsTwoIntegrationsFromTheOlderLayout)
{
    const ProgramResult built = runner->run({std::string(VELKAR_BUILD_DIR) + "/demo/MakeDemoServer", machine,
                                             "--subscribers", "5", "--version", "4.2.0.26"});
    ASSERT_EQ(built.status, 0) << built.standardError;
    const ProgramResult r = exportWith({"Silent"});
    ASSERT_EQ(r.status, kDemoRun) << r.standardError;
    const std::string database = onlyCompleteBackupDatabase();
    ASSERT_FALSE(database.empty());
    EXPECT_EQ(scalar(database, "SELECT group_concat(DisplayName || '=' || SwitchID, ';') FROM Switches"),
              "PBX Integration - Main Site=0;SIP Trunk Integration=1");
    EXPECT_EQ(scalar(database, "SELECT OlvaneVersionMajor || '.' || OlvaneVersionMinor || '.' || OlvaneVersionRev || "
                               "'.' || OlvaneVersionBuild FROM VersionInfo"),
              "4.2.0.26");
}

TEST_F(ExportProgramTest, ListMembershipIsTheDirectorysFlattenedMembership)
{
    // The demo machine's directory: a slapd of its own, named as the domain controller,
    // with the membership of every list chosen.
    const std::string demoDirectory = std::string(VELKAR_BUILD_DIR) + "/demo/DemoDirectory";
    const ProgramResult started = runner->run({demoDirectory, "start", machine});
    ASSERT_EQ(started.status, 0) << started.standardError;
    const ProgramResult r = exportWith({"Silent"});
    const ProgramResult stopped = runner->run({demoDirectory, "stop", machine});
    EXPECT_EQ(stopped.status, 0) << stopped.standardError;
    ASSERT_EQ(r.status, kDemoRun) << r.standardError;

    // What the rows must be, from the LDIF text and the server's tables alone.
    std::ifstream in(machine + "/directory/directory.ldif", std::ios::binary);
    const std::string ldif((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto flat = demo::flattenedMembership(ldif);
    std::set<std::string> expected;
    for (const std::string& list : columnOf(
             machine + "/OlvaneDb", "SELECT SystemDListObjectID || '|' || lower(DirectoryID) FROM vw_DistributionList "
                                    "WHERE DirectoryID IS NOT NULL")) {
        const size_t bar = list.find('|');
        const auto members = flat.find(list.substr(bar + 1));
        if (members == flat.end())
            continue;
        for (const std::string& guid : members->second)
            for (const std::string& subscriber : columnOf(
                     machine + "/OlvaneDb",
                     "SELECT SubscriberObjectID FROM vw_Subscriber_Global WHERE lower(DirectoryID) = '" + guid + "'"))
                expected.insert(list.substr(0, bar) + "|" + subscriber);
    }

    const std::string database = onlyCompleteBackupDatabase();
    ASSERT_FALSE(database.empty());
    const std::vector<std::string> rows =
        columnOf(database, "SELECT DLObjectID || '|' || SubscriberObjectID FROM PublicDistributionListMembers");
    // Each subscriber once under each list, however many ways it is reached.
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()).size(), rows.size());
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), expected);
    EXPECT_GT(expected.size(), 20u);
}

// The directory down at the start turns membership off for the run, with the true cause
// first in its event 1; a run that then makes no backup still ends with its event 3.
TEST_F(ExportProgramTest, ARunThatMakesNoBackupEndsWithItsEvent3WhateverCameBefore)
{
    // As after the demo: its directory was started once and has stopped since.
    const std::string demoDirectory = std::string(VELKAR_BUILD_DIR) + "/demo/DemoDirectory";
    ASSERT_EQ(runner->run({demoDirectory, "start", machine}).status, 0);
    ASSERT_EQ(runner->run({demoDirectory, "stop", machine}).status, 0);
    fs::remove(program + "/emptydb.mdb");

    const ProgramResult r = exportWith({"Silent"});
    expectNoBackupBecause(r, "emptydb.mdb");
    const auto written = events();
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0].first, 1u);
    EXPECT_EQ(written[0].second.rfind("The directory server 127.0.0.1:", 0), 0u) << written[0].second;
    const size_t cause = written[0].second.find(" could not be reached: it is not running or does not answer there.");
    const size_t usual = written[0].second.find(
        "The option to include distribution list membership data is selected but the account VELKAR Export is running "
        "under does not have full access to Active Directory");
    EXPECT_NE(cause, std::string::npos) << written[0].second;
    EXPECT_NE(usual, std::string::npos) << written[0].second;
    EXPECT_LT(cause, usual);
    EXPECT_EQ(written[1], (std::pair<DWORD, std::string>{1, ""}));
    EXPECT_NE(runLogText().find("(error) The run ended without a complete backup"), std::string::npos);
}

// Ctrl-C, kill, a system that shuts down: the run stops at its next row or log line,
// says so with the signal's name wherever an operator looks, removes its run folder and
// ends with status 1; the backup made before stays as it was.
TEST_F(ExportProgramTest, ASignalStopsARunThatSaysSoAndLeavesTheLastBackup)
{
    setNumber(kSettingsKey, "BackupsToSave", 1);
    ASSERT_EQ(exportWith({"Silent"}).status, kDemoRun);
    const auto good = completeBackups();
    ASSERT_EQ(good.size(), 1u);
    const std::string stderrFile = root + "/stderr.txt";
    const auto startRun = [&] {
        const pid_t pid = runner->start({program + "/VELKARExport", "Silent"}, stderrFile);
        EXPECT_GT(pid, 0);
        // Under way once its run folder is there.
        EXPECT_TRUE(within(std::chrono::seconds(60), [&] { return runFolders().size() == 2; }));
        return pid;
    };
    // The process's exit status, or -1 when a signal ended it; -2 when it did not end.
    const auto endOf = [](pid_t pid) {
        int status = 0;
        // A generous bound, no measure of speed: the stop must come, not hang.
        if (!within(std::chrono::seconds(60), [&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
            ProgramRunner::killNow(pid);
            return -2;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };

    for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
        SCOPED_TRACE(name);
        fs::remove(machine + "/eventlog.db");
        fs::remove_all(program + "/logs");
        const pid_t pid = startRun();
        std::string folder;
        for (const fs::path& f : runFolders())
            if (f != good[0])
                folder = f.string();
        kill(pid, signal);
        EXPECT_EQ(endOf(pid), 1);

        const std::string said = std::string("The run was stopped by ") + name +
                                 " before its backup was complete: no backup was made. Its run folder " + folder +
                                 " is no backup: it is removed now, or by the next run if it cannot be.";
        std::ifstream in(stderrFile);
        const std::string standardError((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(standardError.find("VELKAR Export: " + said), std::string::npos) << standardError;
        EXPECT_NE(runLogText().find("(error) " + said), std::string::npos) << runLogText();
        const auto written = events();
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(written.back(), (std::pair<DWORD, std::string>{3, said}));
        EXPECT_EQ(std::count_if(written.begin(), written.end(), [](const auto& e) { return e.first == 3; }), 1);
        EXPECT_EQ(runFolders(), good);
        EXPECT_EQ(completeBackups(), good);
    }

    // A second signal while the run stops ends it on the spot; the next run removes what
    // it left and makes its backup.
    const pid_t pid = startRun();
    kill(pid, SIGTERM);
    kill(pid, SIGTERM);
    const int status = endOf(pid);
    EXPECT_TRUE(status == -1 || status == 1) << status;
    EXPECT_EQ(completeBackups(), good);
    EXPECT_EQ(exportWith({"Silent"}).status, kDemoRun);
    EXPECT_EQ(completeBackups().size(), 1u);
    EXPECT_EQ(runFolders().size(), 1u);
}

// A file system of its own at a folder, for as long as the object lives: a tmpfs with the
// options given, read-only when asked. mounted() is false where this account may not
// mount one.
class ScratchFileSystem
{
public:
    ScratchFileSystem(std::string folder, const char* options, bool readOnly) : m_folder(std::move(folder))
    {
        fs::create_directories(m_folder);
        m_mounted = ::mount("tmpfs", m_folder.c_str(), "tmpfs", readOnly ? MS_RDONLY : 0, options) == 0;
    }
    ~ScratchFileSystem()
    {
        if (m_mounted)
            ::umount2(m_folder.c_str(), MNT_DETACH);
    }
    ScratchFileSystem(const ScratchFileSystem&) = delete;
    ScratchFileSystem& operator=(const ScratchFileSystem&) = delete;
    bool mounted() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted = false;
};

// A read-only backup location and a full program folder: the run that makes no backup
// says so in the system's words, before the usual advice.
TEST_F(ExportProgramTest, AReadOnlyLocationOrAFullProgramFolderIsNamedInTheSystemsWords)
{
    {
        const ScratchFileSystem readOnly(root + "/read-only", "size=1m", true);
        if (!readOnly.mounted())
            GTEST_SKIP() << "this account cannot mount a file system";
        setText(kSettingsKey, "BackupPath", root + "/read-only/");
        const ProgramResult r = exportWith({"Silent"});
        expectNoBackupBecause(r, "Read-only file system");
        EXPECT_NE(runLogText().find("(error) no run folder could be made in the backup location " + root +
                                    "/read-only/ (Read-only file system)"),
                  std::string::npos)
            << runLogText();
        setText(kSettingsKey, "BackupPath", program + "/Backups/");
    }
    {
        // The run logs' folder nearly full: the run's log fills it.
        const ScratchFileSystem logs(program + "/logs", "size=64k", false);
        ASSERT_TRUE(logs.mounted());
        std::ofstream(program + "/logs/filler") << std::string(60 * 1024, 'x');
        fs::remove(machine + "/eventlog.db");
        const ProgramResult r = exportWith({"Silent"});
        expectNoBackupBecause(r, "(No space left on device)");
    }
}

} // namespace
