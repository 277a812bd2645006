// A hostile message store run through both programs that read it: the export program with
// "Include Voice Messages" and MailboxExtract. Each row of the table puts one kind of bad
// audio part or an arrival time beyond the date type into a message "Hostile" beside a
// whole message "Whole" of the same mailbox, or damages the store's manifest, runs both
// programs on the same machine and checks what a backup tool must promise:
// nothing from outside the store reaches a row or a file, no run hangs, every message is
// either stored whole or named in a line with its reason, and a run ends 0 only when
// nothing it was asked for was left out, without a sanitizer report.

#include "platform/olvane/KxTesk.h"
#include "platform/olvane/KxTeskStore.h"
#include "platform/olvane/testing/KxLogMgrTestSupport.h"
#include "platform/olvane/testing/OlvaneTestSupport.h"
#include "platform/olvane/testing/WavTestSupport.h"
#include "tests/ProgramRunner.h"
#include "tools/DemoSecureMessages.h"
#include "tools/MachineValue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sys/stat.h>
#include <tuple>

namespace fs = std::filesystem;

namespace {

constexpr const char* kSettings = "Software\\Zorva Systems\\VELKAR_Backup\\Settings";
// What the file outside the store holds: a whole WAV file, so that only the check of
// where a part lies can keep it out, with a marker that shows it wherever it lands.
constexpr const char kOutsideMarker[] = "OUTSIDE-THE-STORE-7f3a"; // 22 bytes
// The longest any run may take here: far above a normal run, far below "for ever".
constexpr int kRunLimitSeconds = 240;
// Exit statuses of the two programs.
constexpr int kExportComplete = 0;
constexpr int kExportObjectsLeftOut = 3;
constexpr int kExportNoBackup = 1;
constexpr int kExtractAllWritten = 0;
constexpr int kExtractLogOnFailed = 254;
constexpr int kExtractMessagesMissing = 252;

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::vector<BYTE>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<BYTE> wholeWav(int16_t level)
{
    return olvane::test::wavBytes(std::vector<int16_t>(800, level));
}

// The MessageIDs of the Messages rows of every message database under folder.
std::vector<std::string> messageIds(const std::string& folder)
{
    std::vector<std::string> ids;
    if (!fs::exists(folder))
        return ids;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.path().filename().string().rfind("OlvaneMessage_Backup_", 0) != 0)
            continue;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(e.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT MessageID FROM Messages ORDER BY rowid", -1, &stmt, nullptr) ==
                SQLITE_OK)
                while (sqlite3_step(stmt) == SQLITE_ROW)
                    ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
    }
    return ids;
}

// True when a file under folder holds text.
bool anyFileHolds(const std::string& folder, const std::string& text)
{
    if (!fs::exists(folder))
        return false;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && readAll(e.path()).find(text) != std::string::npos)
            return true;
    return false;
}

bool sanitizerReported(const std::string& standardError)
{
    return standardError.find("runtime error:") != std::string::npos ||
           standardError.find("Sanitizer") != std::string::npos;
}

// Where a row puts its hostile part.
struct HostilePart
{
    std::string audioFolder; // the store's audio folder
    std::string part;        // the part's path in it (nothing there yet)
    std::string outsideWav;  // a whole WAV file outside the store, holding kOutsideMarker
};

constexpr double kArrivalTime = 46000.5;

struct HostileRow
{
    const char* name;
    std::function<void(const HostilePart&)> make; // makes the part of "Hostile"
    bool leftOut;                                 // "Hostile" is left out and named; false: it is stored
    double arrivalTime = kArrivalTime;            // of "Hostile"; one out of the date type's range is stored
                                                  // without it, with an error line
    // Run on the machine folder once the store is written, to damage the store itself. A
    // store that cannot be read at all gives no backup and no message file.
    std::function<void(const std::string& machine)> afterStore = nullptr;
    // Words the export's standard error holds: the cause named with its fix.
    const char* cause = nullptr;
};

std::function<void(const std::string&)> damaged(olvane::ManifestDamage damage)
{
    return [damage](const std::string& machine) {
        ASSERT_TRUE(olvane::damageManifest(machine + "/" + olvane::kMessageStoreManifest, damage));
    };
}

void wholePart(const HostilePart& h);

// The rows: a bad part of "Hostile", or a damaged manifest.
const HostileRow kRows[] = {
    {"a whole WAV (the control)", wholePart, false},
    {"a link out of the store", [](const HostilePart& h) { fs::create_symlink(h.outsideWav, h.part); }, true},
    {"a FIFO", [](const HostilePart& h) { ASSERT_EQ(::mkfifo(h.part.c_str(), 0600), 0); }, true},
    {"a link to the zero device", [](const HostilePart& h) { fs::create_symlink("/dev/zero", h.part); }, true},
    {"a directory", [](const HostilePart& h) { fs::create_directory(h.part); }, true},
    {"a text file", [](const HostilePart& h) { std::ofstream(h.part) << "root:x:0:0:root:/root:/bin/bash\n"; }, true},
    {"a data chunk cut short",
     [](const HostilePart& h) {
         std::vector<BYTE> cut = olvane::test::wavBytes(std::vector<int16_t>(400, 300));
         cut[40] = 0xA0; // the data chunk declares 100,000 bytes and holds 800
         cut[41] = 0x86;
         cut[42] = 0x01;
         writeBytes(h.part, cut);
     },
     true},
    {"an empty part", [](const HostilePart& h) { writeBytes(h.part, {}); }, true},
    {"a sealed part with the session-key service down",
     [](const HostilePart& h) {
         const std::string clear = h.audioFolder + "/../clear.wav";
         writeBytes(clear, wholeWav(300));
         tools::sealDemoWav(clear, h.part);
         fs::remove(clear);
     },
     true, kArrivalTime, nullptr, "VELKAR Export: The session-key service ZoSessionKeySvr could not be reached at "},
    {"an arrival time of infinity", wholePart, false, std::numeric_limits<double>::infinity()},
    {"an arrival time of 1e308", wholePart, false, 1e308},
    {"an arrival time of minus 1e308", wholePart, false, -1e308},
    {"a manifest of random bytes", wholePart, true, kArrivalTime, damaged(olvane::ManifestDamage::RandomBytes)},
    {"a manifest cut in half", wholePart, true, kArrivalTime, damaged(olvane::ManifestDamage::CutInHalf)},
    {"a manifest without a table", wholePart, true, kArrivalTime, damaged(olvane::ManifestDamage::TableMissing)},
};

void wholePart(const HostilePart& h)
{
    writeBytes(h.part, wholeWav(300));
}

void PrintTo(const HostileRow& row, std::ostream* out)
{
    *out << row.name;
}

class HostileMessageStoreTest : public ::testing::TestWithParam<HostileRow>
{
protected:
    void SetUp() override
    {
        const ProgramFolders folders =
            makeProgramFolders("velkar-hostile", {"VELKARExport", "regsvr32", "emptydb.mdb", "EmptyMessages.mdb",
                                                  "wavcat", "beep.wav", "MailboxExtract"});
        ASSERT_FALSE(folders.root.empty());
        std::tie(root, program, machine) = std::tie(folders.root, folders.program, folders.machine);
        setenv("VELKAR_MACHINE", machine.c_str(), 1);
        runner = std::make_unique<ProgramRunner>(machine);
        const ProgramResult built =
            runner->run({std::string(VELKAR_BUILD_DIR) + "/tools/MakeDemoServer", machine, "--subscribers", "4"});
        ASSERT_EQ(built.status, 0) << built.standardError;
        // The demo leaves one greeting's recording missing on purpose; it is put back, so
        // that only the message store decides whether the run ends 0.
        writeBytes(machine + "/Olvane/Stream Files/Greeting_Deleted.wav", wholeWav(100));
        setMachineValue(kSettings, "IncludeSubscriberMessages", nullptr, 1);
        setMachineValue(kSettings, "IncludeSubscriberMessagesALL", nullptr, 1);
        setMachineValue(kSettings, "IncludeSubscriberMessagesSELECTED", nullptr, 0);
        // The session-key service is not started: a sealed part cannot be decrypted.
        writeStore(GetParam());
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // The store keeps the demo's mailboxes, without their messages; the first subscriber
    // mailbox gets "Whole" and "Hostile", whose one part the row makes.
    void writeStore(const HostileRow& row)
    {
        std::vector<olvane::StoreMailbox> mailboxes;
        {
            HRESULT hr = S_OK;
            const auto demo = olvane::MessageStore::open(&hr);
            ASSERT_NE(demo, nullptr);
            std::vector<int64_t> ids;
            ASSERT_EQ(demo->mailboxIds(&ids), S_OK);
            for (int64_t id : ids) {
                olvane::StoreMailbox mailbox;
                ASSERT_EQ(demo->mailbox(id, &mailbox), S_OK);
                mailboxes.push_back(mailbox);
            }
        }
        const std::string audio = machine + "/" + olvane::kMessageStoreAudioFolder;
        fs::remove_all(machine + "/MessageStore");
        fs::create_directories(audio);
        std::vector<BYTE> outside = olvane::test::wavBytes(std::vector<int16_t>(11, 0));
        std::copy(kOutsideMarker, kOutsideMarker + 22, outside.begin() + 44); // the 22 bytes of samples
        writeBytes(root + "/outside.wav", outside);
        writeBytes(audio + "/whole.wav", wholeWav(200));
        row.make({audio, audio + "/hostile.wav", root + "/outside.wav"});

        olvane::MessageStoreWriter writer(machine + "/" + olvane::kMessageStoreManifest);
        bool filled = false;
        for (olvane::StoreMailbox mailbox : mailboxes) {
            const int64_t id = writer.addMailbox(mailbox);
            if (filled || mailbox.subscriberType != 1 || mailbox.directoryId.value_or("").size() < 10)
                continue;
            filled = true;
            owner = mailbox.alias;
            for (const char* name : {"Whole", "Hostile"}) {
                const std::string file = name == std::string("Whole") ? "whole.wav" : "hostile.wav";
                writer.addMessage(id, std::nullopt, std::string(name),
                                  {{KXP_MEDIA_TYPE, int64_t{KX_MEDIA_TYPE_VOICE}},
                                   {KXP_MESSAGE_TYPE, int64_t{KX_MESSAGE_TYPE_VOICE_MAIL}},
                                   {KXP_ARRIVAL_TIME, name == std::string("Whole") ? kArrivalTime : row.arrivalTime},
                                   {KXP_READ, int64_t{0}},
                                   {KXP_MESSAGE_ID, std::string("MSG-") + name},
                                   {KXP_HAS_UNKNOWN_SENDER, int64_t{1}},
                                   {KXP_SENDER_ADDRESS_TYPE, int64_t{7}},
                                   {KXP_SENDER_EMAIL_ADDRESS, std::string("4085551234@vpim.example.com")}},
                                  {{file, false}});
            }
        }
        writer.commit();
        ASSERT_TRUE(filled);
        if (row.afterStore)
            row.afterStore(machine);
    }

    // The run log as text (it is written in UTF-16; the lines looked for are ASCII).
    std::string runLogText() const
    {
        std::string text;
        if (fs::exists(program + "/logs"))
            for (const auto& e : fs::directory_iterator(program + "/logs"))
                for (char c : readAll(e.path()))
                    if (c != '\0')
                        text += c;
        return text;
    }

    bool extractLogHolds(const std::string& text) const
    {
        for (const std::string& line : olvane::kxLogMgrLines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::string root;
    std::string program;
    std::string machine;
    std::string owner;
    std::unique_ptr<ProgramRunner> runner;
};

TEST_P(HostileMessageStoreTest, EveryMessageIsStoredWholeOrNamedAndNothingFromOutsideGetsIn)
{
    const HostileRow& row = GetParam();

    // The export program.
    const ProgramResult exported = runner->run({program + "/VELKARExport", "Silent"}, kRunLimitSeconds);
    EXPECT_FALSE(exported.timedOut) << "the export did not end";
    EXPECT_FALSE(sanitizerReported(exported.standardError)) << exported.standardError;
    const std::string output = root + "/extracted";
    fs::create_directories(output);
    if (row.afterStore) {
        // Nothing of a store that cannot be read passes for a backup or a message file.
        EXPECT_EQ(exported.status, kExportNoBackup) << exported.standardError;
        EXPECT_TRUE(messageIds(program + "/Backups").empty());
        EXPECT_NE(runLogText().find("(error) failed to log into TESK for message extraction"), std::string::npos);
        const ProgramResult extracted =
            runner->run({program + "/MailboxExtract", "-dir", output, "-dom", "example.com"}, kRunLimitSeconds);
        EXPECT_FALSE(extracted.timedOut) << "MailboxExtract did not end";
        EXPECT_FALSE(sanitizerReported(extracted.standardError)) << extracted.standardError;
        EXPECT_EQ(extracted.status, kExtractLogOnFailed) << extracted.standardError;
        EXPECT_TRUE(fs::is_empty(output));
        return;
    }
    const std::vector<std::string> rows = messageIds(program + "/Backups");
    const std::string log = runLogText();
    const std::string leftOutLine = "(error) message left out of the backup because its audio is not whole - ";
    const size_t named = log.find(leftOutLine);
    if (row.leftOut) {
        EXPECT_EQ(rows, std::vector<std::string>{"MSG-Whole"});
        ASSERT_NE(named, std::string::npos) << log;
        EXPECT_NE(log.find("MessageID=MSG-Hostile, Subject=Hostile", named), std::string::npos) << log;
        EXPECT_EQ(exported.status, kExportObjectsLeftOut) << exported.standardError;
    } else {
        EXPECT_EQ(rows, (std::vector<std::string>{"MSG-Whole", "MSG-Hostile"}));
        EXPECT_EQ(named, std::string::npos) << log;
    }
    if (row.cause) {
        EXPECT_NE(exported.standardError.find(row.cause), std::string::npos) << exported.standardError;
    }
    const bool dateUnreadable = !(row.arrivalTime == kArrivalTime);
    if (dateUnreadable) {
        EXPECT_NE(log.find("(error) "), std::string::npos) << log;
    }
    EXPECT_EQ(exported.status != kExportComplete, row.leftOut || dateUnreadable) << exported.standardError;
    EXPECT_FALSE(anyFileHolds(program + "/Backups", kOutsideMarker));
    EXPECT_TRUE(!fs::exists(program + "/TMP_Msg") || fs::is_empty(program + "/TMP_Msg"));

    // MailboxExtract on the same store.
    const ProgramResult extracted =
        runner->run({program + "/MailboxExtract", "-dir", output, "-dom", "example.com"}, kRunLimitSeconds);
    EXPECT_FALSE(extracted.timedOut) << "MailboxExtract did not end";
    EXPECT_FALSE(sanitizerReported(extracted.standardError)) << extracted.standardError;
    EXPECT_EQ(extracted.status, row.leftOut ? kExtractMessagesMissing : kExtractAllWritten) << extracted.standardError;
    std::vector<std::string> subjects;
    for (const auto& e : fs::directory_iterator(output)) {
        const std::string text = readAll(e.path());
        EXPECT_EQ(e.path().extension(), ".msg");
        EXPECT_EQ(e.path().filename().string().rfind(owner + "_", 0), 0u);
        subjects.push_back(text.find("Subject: Hostile") != std::string::npos ? "Hostile"
                           : text.find("Subject: Whole") != std::string::npos ? "Whole"
                                                                              : "<other>");
    }
    std::sort(subjects.begin(), subjects.end());
    const std::vector<std::string> expected =
        row.leftOut ? std::vector<std::string>{"Whole"} : std::vector<std::string>{"Hostile", "Whole"};
    EXPECT_EQ(subjects, expected);
    EXPECT_EQ(extractLogHolds("Message left out because its audio is not whole: Subject=Hostile"), row.leftOut);
    EXPECT_EQ(extractLogHolds("Arrival time cannot be read, no Date header written: Subject=Hostile"), dateUnreadable);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileMessageStoreTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<HostileRow>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != 0; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

} // namespace
