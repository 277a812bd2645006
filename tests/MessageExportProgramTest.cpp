// End-to-end runs of VELKARExport with "Include Voice Messages" against a demo machine:
// the real program in a program folder of its own, checked by the message databases it
// wrote, read back message by message against the demo store's messages and recordings.

#include "demo/DemoMessageStore.h"
#include "demo/DemoPeople.h"
#include "platform/olvane/testing/OlvaneTestSupport.h"
#include "platform/olvane/testing/SessionKeyDaemonTestSupport.h"
#include "platform/olvane/testing/WavTestSupport.h"
#include "platform/registry/Registry.h"
#include "tests/ProgramRunner.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kSubscribers = 20;
constexpr const char* kSettings = "Software\\Zorva Systems\\VELKAR_Backup\\Settings";

void setSetting(const char* key, const char* name, DWORD value)
{
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr), ERROR_SUCCESS);
    RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(h);
}

// The rows of a query on a database file, each column as text ("<null>" for Null);
// blobs as their bytes.
using Table = std::vector<std::vector<std::string>>;
Table query(const std::string& database, const std::string& sql)
{
    Table out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                std::vector<std::string> row;
                for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, c));
                    row.push_back(sqlite3_column_type(stmt, c) == SQLITE_NULL
                                      ? "<null>"
                                      : std::string(bytes, bytes + sqlite3_column_bytes(stmt, c)));
                }
                out.push_back(std::move(row));
            }
        } else {
            out.push_back({"<error>", sqlite3_errmsg(db)});
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return out;
}

std::vector<int16_t> samplesOf(const std::string& wav)
{
    return olvane::test::wavSamples(std::vector<BYTE>(wav.begin(), wav.end())).value_or(std::vector<int16_t>{});
}

class MessageExportProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const ProgramFolders folders = makeProgramFolders(
            "velkar-msg-e2e", {"VELKARExport", "regsvr32", "emptydb.mdb", "EmptyMessages.mdb", "wavcat", "beep.wav"});
        ASSERT_FALSE(folders.root.empty());
        root = folders.root;
        program = folders.program;
        machine = folders.machine;
        runner = std::make_unique<ProgramRunner>(machine);
        setenv("VELKAR_MACHINE", machine.c_str(), 1);
        buildMachine({});
    }

    void TearDown() override
    {
        sessionKeys.stop();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A fresh demo machine with every subscriber's voice messages chosen.
    void buildMachine(const std::vector<std::string>& options)
    {
        std::vector<std::string> args = {std::string(VELKAR_BUILD_DIR) + "/demo/MakeDemoServer", machine,
                                         "--subscribers", std::to_string(kSubscribers)};
        args.insert(args.end(), options.begin(), options.end());
        const ProgramResult built = runner->run(args);
        ASSERT_EQ(built.status, 0) << built.standardError;
        // The server's session-key service, which the secure check of each part asks.
        ASSERT_TRUE(sessionKeys.start());
        setSetting(kSettings, "IncludeSubscriberMessages", 1);
        setSetting(kSettings, "IncludeSubscriberMessagesALL", 1);
        setSetting(kSettings, "IncludeSubscriberMessagesSELECTED", 0);
        // The highest processing speed: the pause after each row is the shortest the
        // program knows, as an operator would choose it.
        setSetting(kSettings, "ProcSpeedHigh", static_cast<DWORD>(-1));
        setSetting(kSettings, "ProcSpeedMed", 0);
        setSetting(kSettings, "ProcSpeedLow", 0);
    }

    ProgramResult exportSilently() const { return runner->run({program + "/VELKARExport", "Silent"}, 300); }

    // The message databases of the one run folder, oldest first.
    std::vector<std::string> messageDatabases() const
    {
        std::vector<std::string> out;
        for (const auto& folder : fs::directory_iterator(program + "/Backups"))
            for (const auto& e : fs::directory_iterator(folder.path()))
                if (e.path().filename().string().rfind("OlvaneMessage_Backup_", 0) == 0)
                    out.push_back(e.path().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The rows of every message database of the run, in the order written.
    Table messageRows(const std::string& columns) const
    {
        Table all;
        for (const std::string& database : messageDatabases()) {
            const Table rows = query(database, "SELECT " + columns + " FROM Messages ORDER BY rowid");
            all.insert(all.end(), rows.begin(), rows.end());
        }
        return all;
    }

    std::string runLogText() const
    {
        std::string text;
        for (const auto& e : fs::directory_iterator(program + "/logs")) {
            std::ifstream in(e.path(), std::ios::binary);
            for (char c; in.get(c);)
                if (c != '\0')
                    text += c;
        }
        return text;
    }

    size_t linesWith(const std::string& text) const
    {
        const std::string log = runLogText();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }

    // The store's voice mails (by their message id) in the mailboxes the run exports.
    Table storeVoiceMails() const
    {
        return query(machine + "/MessageStore/Manifest.db",
                     "SELECT id.Value, (SELECT COUNT(*) FROM AudioPart p WHERE p.MessageID = m.MessageID), "
                     "(SELECT COUNT(*) FROM AudioPart p WHERE p.MessageID = m.MessageID AND p.Encrypted <> 0) "
                     "FROM Message m JOIN Mailbox b ON b.MailboxID = m.MailboxID "
                     "JOIN Property id ON id.MessageID = m.MessageID AND id.PropID = 0x10350008 "
                     "JOIN Property media ON media.MessageID = m.MessageID AND media.PropID = 0x72090003 "
                     "WHERE b.SubscriberType IN (1,3) AND length(b.DirectoryID) >= 10 AND media.Value = 2");
    }

    std::string root;
    std::string program;
    std::string machine;
    std::unique_ptr<ProgramRunner> runner;
    olvane::SessionKeyDaemon sessionKeys;
};

// The demo message that a row's MessageID "DEMO-MSG-<n>" names: its place in the list.
size_t demoIndex(const std::string& messageId)
{
    return static_cast<size_t>(std::stoi(messageId.substr(std::string("DEMO-MSG-").size())) - 1);
}

TEST_F(MessageExportProgramTest, EachVoiceMailIsOneRowWithTheStoresPartsJoinedInTheBackEndsOrder)
{
    const std::vector<int16_t> beep =
        olvane::test::wavSamples(olvane::test::readFile(program + "/beep.wav")).value_or(std::vector<int16_t>{});
    ASSERT_FALSE(beep.empty());
    const std::vector<demo::DemoMessage> demo = demo::demoMessages(kSubscribers);
    for (const bool domino : {false, true}) {
        SCOPED_TRACE(domino ? "Domino" : "Exchange");
        if (domino) {
            fs::remove_all(program + "/Backups");
            fs::remove_all(program + "/logs");
            buildMachine({"--domino"});
        }
        const ProgramResult r = exportSilently();
        // A backup, with the demo's faulty greetings and its voice mail without audio.
        ASSERT_EQ(r.status, 3) << r.standardError;
        ASSERT_FALSE(messageDatabases().empty());

        const Table rows = messageRows("MessageID, MessageAttachment, IsSecure, ToAlias, FromAlias, Read, "
                                       "PriorityUrgent, SensitivityPrivate, Outsidecaller");
        std::set<std::string> exported;
        for (const auto& row : rows) {
            SCOPED_TRACE(row[0]);
            EXPECT_TRUE(exported.insert(row[0]).second) << "each message once";
            const demo::DemoMessage& m = demo.at(demoIndex(row[0]));
            std::vector<int16_t> expected;
            for (size_t p = 0; p < m.parts.size(); ++p) {
                // Domino: the parts in their order; Exchange: each new part in front.
                const size_t part = domino ? p : m.parts.size() - 1 - p;
                if (p > 0)
                    expected.insert(expected.end(), beep.begin(), beep.end());
                const auto samples = demo::demoPartSamples(demoIndex(row[0]), part);
                expected.insert(expected.end(), samples.begin(), samples.end());
            }
            EXPECT_EQ(samplesOf(row[1]), expected);
            EXPECT_EQ(row[2], "0");
            EXPECT_EQ(row[5], m.read ? "1" : "0");
            EXPECT_EQ(row[6], m.urgent ? "1" : "0");
            EXPECT_EQ(row[7], m.isPrivate ? "1" : "0");
            EXPECT_EQ(row[8], m.sender ? "0" : "1");
            EXPECT_EQ(row[4], m.sender ? demo::demoPerson(*m.sender).alias : "");
            EXPECT_EQ(row[3], demo::demoPerson(m.recipient).alias);
        }
        // Every voice mail of the store is a row or a line that says why it is not: no
        // audio, or secure while secure messages are not included.
        const Table voiceMails = storeVoiceMails();
        size_t withoutAudio = 0;
        size_t secure = 0;
        for (const auto& v : voiceMails) {
            withoutAudio += v[1] == "0";
            secure += v[2] != "0";
            if (v[1] != "0" && v[2] == "0") {
                EXPECT_TRUE(exported.count(v[0])) << v[0];
            }
        }
        EXPECT_EQ(voiceMails.size(), rows.size() + withoutAudio + secure);
        EXPECT_EQ(linesWith("(warning) message with no valid streams attached - skipping"), withoutAudio);
        EXPECT_EQ(linesWith("(warning) Message attachment detected as secure however the option to export secure "
                            "messages was not enabled - skipping this message."),
                  secure);
        EXPECT_GT(std::count_if(rows.begin(), rows.end(),
                                [&](const auto& row) { return demo.at(demoIndex(row[0])).parts.size() > 1; }),
                  2);

        // Nothing of the messages' audio stays in the program folder.
        EXPECT_TRUE(!fs::exists(program + "/TMP_Msg") || fs::is_empty(program + "/TMP_Msg"));
        // Each message database is one whole file, closed and synced: no journal beside it,
        // sound, and its rows are there after the program ended.
        for (const std::string& database : messageDatabases()) {
            EXPECT_FALSE(fs::exists(database + "-journal"));
            EXPECT_EQ(query(database, "PRAGMA integrity_check"), (Table{{"ok"}}));
        }
    }
}

// "Commit the transaction with a forced flush of the database file to disk": the counting
// report of a fault plan that fails nothing shows the message step's syncs, one for each
// message committed.
TEST_F(MessageExportProgramTest, EachMessageIsCommittedWithAForcedFlush)
{
    const std::string report = root + "/operations";
    runner->setExtraEnvironment({"VELKAR_FAULT_PLAN=report=" + report});
    const ProgramResult r = exportSilently();
    runner->setExtraEnvironment({});
    ASSERT_EQ(r.status, 3) << r.standardError;
    const size_t rows = messageRows("MessageID").size();
    ASSERT_GT(rows, 10u);
    std::ifstream in(report);
    size_t syncs = 0;
    for (std::string line; std::getline(in, line);)
        syncs += line.rfind("VELKARExport|[22 of 22] Export Voice Messages|sync|", 0) == 0;
    EXPECT_EQ(syncs, rows);
}

TEST_F(MessageExportProgramTest, TheAgeLimitCountsCalendarDays)
{
    setSetting(kSettings, "MaxMessageAgeFilter", 60);
    const ProgramResult r = exportSilently();
    ASSERT_EQ(r.status, 3) << r.standardError;
    std::set<std::string> subjects;
    for (const auto& row : messageRows("Subject"))
        subjects.insert(row[0]);
    EXPECT_TRUE(subjects.count("Sent 60 days ago"));
    EXPECT_FALSE(subjects.count("Sent 61 days ago"));
    EXPECT_TRUE(subjects.count("Quick question"));
    EXPECT_FALSE(subjects.count("{empty}")) << "the 400-day-old messages are left out";
    EXPECT_GT(linesWith("Skipping message since it's older than  60 days and should not be included in the backup."),
              0u);
}

TEST_F(MessageExportProgramTest, AFullMessageDatabaseRollsOverToAFreshOne)
{
    const size_t all = [&] {
        EXPECT_EQ(exportSilently().status, 3);
        return messageRows("MessageID").size();
    }();
    ASSERT_GT(all, 10u);
    struct Case
    {
        const char* setting;
        DWORD limit;
        const char* line;
    };
    const Case cases[] = {
        {"MessageFileMaxRows", 4, "    Messages in backup file exceeds  4 - rolling to a new file"},
        {"MessageFileMaxBytes", 600000, "    Messages file exceeds  600000 bytes - rolling to a new file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        fs::remove_all(program + "/Backups");
        fs::remove_all(program + "/logs");
        setSetting(kSettings, "MessageFileMaxRows", 0);
        setSetting(kSettings, "MessageFileMaxBytes", 0);
        setSetting(kSettings, c.setting, c.limit);
        ASSERT_EQ(exportSilently().status, 3);
        const std::vector<std::string> files = messageDatabases();
        EXPECT_GT(files.size(), 1u);
        EXPECT_EQ(linesWith(c.line), files.size() - 1);
        EXPECT_EQ(messageRows("MessageID").size(), all);
        for (const std::string& file : files) {
            EXPECT_EQ(query(file, "PRAGMA integrity_check"), (Table{{"ok"}})) << file;
            if (std::string(c.setting) == "MessageFileMaxRows") {
                EXPECT_LE(std::stoul(query(file, "SELECT COUNT(*) FROM Messages")[0][0]), c.limit + 1u);
            }
        }
    }
}

TEST_F(MessageExportProgramTest, AMessageStoreThatRefusesTheLogOnEndsTheRunWithoutABackup)
{
    struct Case
    {
        const char* key;
        const char* name;
    };
    const Case cases[] = {
        {"Software\\Tavrel\\KxTesk\\Switches", "LogonFails"},
        {"Software\\Tavrel\\KxTesk\\Switches", "NoCurrentUser"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(program + "/logs");
        setSetting(c.key, c.name, c.name == std::string("LogonFails") ? 0x80070005 : 1);
        const ProgramResult r = exportSilently();
        setSetting(c.key, c.name, 0);
        EXPECT_EQ(r.status, 1) << r.standardError;
        EXPECT_EQ(linesWith("(error) failed to log into TESK for message extraction"), 1u);
        EXPECT_TRUE(!fs::exists(program + "/Backups") || fs::is_empty(program + "/Backups"));
    }
}

// A damaged message store never passes for a backup of every message: the log-on checks
// the whole manifest, so a damaged one ends the run without a backup, whatever page the
// damage lies in (a mailbox whose messages cannot be read later is named and counted:
// ExportSubscriberMessagesTest).
TEST_F(MessageExportProgramTest, ADamagedMessageStoreIsNeverTakenForAnEmptyOne)
{
    const std::string manifest = machine + "/" + olvane::kMessageStoreManifest;
    const std::string intact = root + "/Manifest.intact";
    fs::copy_file(manifest, intact);
    for (const olvane::ManifestDamage damage :
         {olvane::ManifestDamage::RandomBytes, olvane::ManifestDamage::CutInHalf, olvane::ManifestDamage::TableMissing,
          olvane::ManifestDamage::MessagesUnreadable, olvane::ManifestDamage::MessageRowsZeroed,
          olvane::ManifestDamage::PropertyRowsZeroed}) {
        SCOPED_TRACE(static_cast<int>(damage));
        fs::remove_all(program + "/Backups");
        fs::remove_all(program + "/logs");
        fs::copy_file(intact, manifest, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(olvane::damageManifest(manifest, damage));
        const ProgramResult r = exportSilently();
        EXPECT_EQ(r.status, 1) << r.standardError;
        EXPECT_EQ(linesWith("(error) failed to log into TESK for message extraction"), 1u);
        EXPECT_TRUE(!fs::exists(program + "/Backups") || fs::is_empty(program + "/Backups"));
    }
}

TEST_F(MessageExportProgramTest, AKilledRunLeavesNoHalfMadeFolderOrClearAudioForGood)
{
    // Secure messages included: their parts are decrypted into TMP_Msg during step 22.
    const std::string passwordFile = root + "/password";
    std::ofstream(passwordFile) << "kill-test-password\n";
    const ProgramResult set =
        runner->run({std::string(VELKAR_BUILD_DIR) + "/demo/DemoMessageSettings", machine, passwordFile});
    ASSERT_EQ(set.status, 0) << set.standardError;
    const std::string temp = program + "/TMP_Msg";
    const auto entriesIn = [](const std::string& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        return names;
    };
    const auto incompleteRunFolders = [&] {
        size_t n = 0;
        for (const std::string& name : entriesIn(program + "/Backups")) {
            const std::string folder = program + "/Backups/" + name;
            bool complete = false;
            for (const std::string& file : entriesIn(folder))
                if (file.rfind("OlvaneDBData_Backup_", 0) == 0)
                    complete = complete ||
                               query(folder + "/" + file,
                                     "SELECT COUNT(*) FROM VersionInfo WHERE length(LogFileZIP) > 0") == Table{{"1"}};
            n += complete ? 0 : 1;
        }
        return n;
    };

    // Each run is killed in step 22 while a decrypted part is in TMP_Msg.
    constexpr int kKills = 3;
    size_t filesLeftByKills = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE(kill);
        // The earlier kill's files are there until this run removes them; each decrypted
        // part has a name of its own.
        const std::vector<std::string> before = entriesIn(temp);
        const pid_t pid = runner->start({program + "/VELKARExport", "Silent"});
        ASSERT_GT(pid, 0);
        bool decrypting = false;
        bool ended = false;
        for (int i = 0; i < 300000 && !decrypting && !ended; ++i) {
            for (const std::string& name : entriesIn(temp))
                decrypting = decrypting || (name.rfind("UnEnCryptedFile_", 0) == 0 &&
                                            std::find(before.begin(), before.end(), name) == before.end());
            ended = ::waitpid(pid, nullptr, WNOHANG) == pid;
            if (!decrypting && !ended)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_FALSE(ended) << "the run ended before it decrypted a part";
        ASSERT_TRUE(decrypting) << "no decrypted part within the test's limit";
        ProgramRunner::killNow(pid);
        filesLeftByKills += entriesIn(temp).size();
        // The kill leaves its own folder; the folders of the kills before it went when
        // this run started.
        EXPECT_EQ(incompleteRunFolders(), 1u);
    }
    EXPECT_GT(filesLeftByKills, 0u) << "the kills left audio in TMP_Msg for the rerun to remove";
    RecordProperty("kills", kKills);
    RecordProperty("filesLeftInTempByKills", static_cast<int>(filesLeftByKills));

    const ProgramResult rerun = exportSilently();
    ASSERT_EQ(rerun.status, 3) << rerun.standardError;
    EXPECT_EQ(incompleteRunFolders(), 0u);
    EXPECT_EQ(entriesIn(program + "/Backups").size(), 1u) << "the rerun's complete backup only";
    EXPECT_TRUE(entriesIn(temp).empty());
    EXPECT_EQ(linesWith("    Removing the folder of an earlier run that never completed:"), size_t{kKills});
    EXPECT_EQ(linesWith("    Removing a file an earlier run left in the temporary folder:"), filesLeftByKills);
    // The rerun's backup holds the secure messages, sealed under the password.
    const Table secure = messageRows("IsSecure");
    EXPECT_TRUE(std::count(secure.begin(), secure.end(), std::vector<std::string>{"1"}) > 0);
}

} // namespace
