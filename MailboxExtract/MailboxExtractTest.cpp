// MailboxExtract as an operator runs it: the real program as a child process against a
// demo machine (or a copy of it with a message store of the test's own), its message
// files read back with Python's own MIME parser and compared with the store, its console
// lines, its -log file, the log manager's log, and its exit status.

#include "demo/MessageStoreWriter.h"
#include "platform/olvane/KxTesk.h"
#include "platform/olvane/KxTeskStore.h"
#include "platform/olvane/testing/KxLogMgrTestSupport.h"
#include "platform/olvane/testing/OlvaneTestSupport.h"
#include "platform/olvane/testing/WavTestSupport.h"
#include "platform/text/Cp1252.h"
#include "tools/SqliteFileBuilder.h"
#include "tools/testing/RunProgram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using olvane::test::readFile;
using olvane::test::testSamples;
using olvane::test::wavBytes;
using olvane::test::wavSamples;

// Exit statuses.
constexpr int kAllWritten = 0;
constexpr int kFailed = 255;
constexpr int kNoSession = 254;
constexpr int kFileFailed = 253;
constexpr int kMessagesMissing = 252;

const char* const kDomain = "example.com";

struct MessageFile
{
    std::string name;
    std::string lineEnds;
    int defects = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<int16_t> samples;

    std::string header(const std::string& key) const
    {
        for (const auto& [k, v] : headers)
            if (k == key)
                return v;
        return "<none>";
    }
};

// What the file of a store message must say.
struct Expected
{
    std::string alias;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<int16_t> samples;
};

std::string fromHex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// "Wed, 12 Nov 2025 21:01:00 GMT" of an OLE date, through the C library.
std::string dateText(double oleDate)
{
    const std::time_t t = static_cast<std::time_t>(std::llround((oleDate - 25569.0) * 86400.0));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return text;
}

class MailboxExtractTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_demo = new std::string(makeTempFolder() + "/machine");
        const tools::ProgramResult built = tools::runProgram({MAKE_DEMO_SERVER, *s_demo, "--subscribers", "8"});
        ASSERT_EQ(built.exitCode, 0) << built.output;
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(fs::path(*s_demo).parent_path(), ec);
        delete s_demo;
    }

    void SetUp() override
    {
        root = makeTempFolder();
        machine = root + "/machine";
        fs::copy(*s_demo, machine, fs::copy_options::recursive);
        setenv("VELKAR_MACHINE", machine.c_str(), 1);
        output = root + "/out";
        fs::create_directories(output);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    static std::string makeTempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "velkar-mbx-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        return pattern;
    }

    // Runs the program with the arguments; with a file-size limit, under prlimit.
    tools::ProgramResult extract(const std::vector<std::string>& arguments, long fileSizeLimit = 0) const
    {
        std::vector<std::string> argv;
        if (fileSizeLimit > 0)
            argv = {"/usr/bin/prlimit", "--fsize=" + std::to_string(fileSizeLimit)};
        argv.push_back(MAILBOX_EXTRACT);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return tools::runProgram(argv);
    }
    tools::ProgramResult extractAll(long fileSizeLimit = 0) const
    {
        return extract({"-dir", output, "-dom", kDomain, "-log", root + "/extract.log"}, fileSizeLimit);
    }

    // Every file of the output folder, read back by Python.
    std::vector<MessageFile> readBack() const
    {
        const std::string audio = root + "/audio";
        fs::create_directories(audio);
        const tools::ProgramResult read =
            tools::runProgram({"/usr/bin/python3",
                               std::string(VELKAR_SOURCE_DIR) + "/MailboxExtract/ReadMessageFiles.py", output, audio});
        EXPECT_EQ(read.exitCode, 0) << read.output;
        std::vector<MessageFile> files;
        for (const std::string& line : split(read.output, '\n')) {
            const std::vector<std::string> f = split(line, '\t');
            if (f.size() == 4 && f[0] == "FILE")
                files.push_back({f[1], f[2], std::stoi(f[3]), {}, {}});
            else if (f.size() >= 2 && f[0] == "H" && !files.empty())
                files.back().headers.emplace_back(f[1], fromHex(f.size() > 2 ? f[2] : ""));
        }
        for (MessageFile& file : files)
            if (auto samples = wavSamples(readFile(audio + "/" + file.name + ".wav")))
                file.samples = *samples;
        return files;
    }

    // The store's messages that can be written, with what their files must say.
    static std::vector<Expected> writableMessages()
    {
        HRESULT hr = S_OK;
        const auto store = olvane::MessageStore::open(&hr);
        EXPECT_NE(store, nullptr);
        std::vector<Expected> out;
        std::vector<int64_t> mailboxIds;
        EXPECT_EQ(store->mailboxIds(&mailboxIds), S_OK);
        for (int64_t mailboxId : mailboxIds) {
            olvane::StoreMailbox mailbox;
            EXPECT_EQ(store->mailbox(mailboxId, &mailbox), S_OK);
            if (mailbox.subscriberType != 1)
                continue;
            std::vector<int64_t> messageIds;
            EXPECT_EQ(store->messageIds(mailboxId, &messageIds), S_OK);
            for (int64_t id : messageIds) {
                if (auto e = expectedFile(*store, mailbox, id))
                    out.push_back(*e);
            }
        }
        return out;
    }

    static std::optional<Expected> expectedFile(const olvane::MessageStore& store, const olvane::StoreMailbox& owner,
                                                int64_t id)
    {
        auto number = [&](LONG prop) -> std::optional<LONG> {
            VARIANT v;
            VariantInit(&v);
            if (FAILED(store.messageProperty(id, prop, &v)))
                return std::nullopt;
            const LONG value = v.vt == VT_I2 ? v.iVal : v.vt == VT_BOOL ? (v.boolVal ? 1 : 0) : v.lVal;
            VariantClear(&v);
            return value;
        };
        auto text = [&](LONG prop) -> std::optional<std::string> {
            VARIANT v;
            VariantInit(&v);
            if (FAILED(store.messageProperty(id, prop, &v)) || v.vt != VT_BSTR)
                return std::nullopt;
            std::string value = platform::utf16ToUtf8(v.bstrVal != nullptr ? std::u16string(v.bstrVal) : u"");
            VariantClear(&v);
            return value;
        };
        if (number(KXP_MEDIA_TYPE) != KX_MEDIA_TYPE_VOICE || number(KXP_MESSAGE_TYPE) != KX_MESSAGE_TYPE_VOICE_MAIL)
            return std::nullopt;
        Expected e{owner.alias, {}, {}};
        std::vector<olvane::StoreAudioPart> parts;
        EXPECT_EQ(store.audioParts(id, &parts), S_OK);
        if (parts.empty())
            return std::nullopt;
        for (const olvane::StoreAudioPart& part : parts) {
            const auto samples = wavSamples(readFile(store.audioPath(part)));
            if (part.encrypted || !samples)
                return std::nullopt;
            e.samples.insert(e.samples.end(), samples->begin(), samples->end());
        }
        olvane::StoreMessage message;
        EXPECT_EQ(store.message(id, &message), S_OK);
        std::string from;
        if (number(KXP_HAS_UNKNOWN_SENDER) == 0 && message.senderMailboxId) {
            olvane::StoreMailbox sender;
            EXPECT_EQ(store.mailbox(*message.senderMailboxId, &sender), S_OK);
            from = sender.alias + "@" + kDomain;
        } else {
            from = std::map<LONG, std::string>{{5, "AMIS:"},
                                               {6, "OMNI:"},
                                               {7, "VPIM:"}}[*number(KXP_SENDER_ADDRESS_TYPE)] +
                   text(KXP_SENDER_EMAIL_ADDRESS).value_or("");
        }
        VARIANT arrival;
        VariantInit(&arrival);
        store.messageProperty(id, KXP_ARRIVAL_TIME, &arrival);
        e.headers = {
            {"From", from},
            {"To", owner.alias + "@" + kDomain},
            {"X-ZorvaOlvane-Status", number(KXP_READ).value_or(0) != 0 ? "Read" : "New"},
            {"Importance", number(KXP_PRIORITY) == 2 ? "High" : "Normal"},
            {"Sensitivity", number(KXP_SENSITIVITY).value_or(0) > 0 ? "Private" : "Normal"},
            {"Subject", message.subject.value_or("")},
            {"Date", dateText(arrival.date)},
        };
        return e;
    }

    // Each file matches one writable message of its owner (by its Date) in every header
    // and in its samples; every writable message has its file.
    void expectFilesOfTheStore(const std::vector<MessageFile>& files) const
    {
        const std::vector<Expected> expected = writableMessages();
        std::set<size_t> matched;
        for (const MessageFile& file : files) {
            SCOPED_TRACE(file.name);
            EXPECT_EQ(file.lineEnds, "crlf");
            EXPECT_EQ(file.defects, 0);
            EXPECT_EQ(file.header("MIME-Version"), "1.0 (Voice 2.0)");
            EXPECT_EQ(file.header("Content-Type"), "audio/wav");
            EXPECT_EQ(file.header("Content-Transfer-Encoding"), "base64");
            EXPECT_EQ(file.header("Content-Disposition"), "inline; voice=Voice-Message");
            bool found = false;
            for (size_t i = 0; i < expected.size() && !found; ++i) {
                const Expected& e = expected[i];
                if (file.name.rfind(e.alias + "_", 0) != 0 || file.header("Date") != e.headers.back().second)
                    continue;
                found = true;
                matched.insert(i);
                for (const auto& [key, value] : e.headers)
                    EXPECT_EQ(file.header(key), value) << key;
                EXPECT_EQ(file.samples, e.samples);
            }
            EXPECT_TRUE(found);
        }
        EXPECT_EQ(matched.size(), expected.size());
        EXPECT_EQ(files.size(), expected.size());
    }

    // The texts the log manager received at a level.
    std::vector<std::string> loggedAt(int level) const
    {
        std::vector<std::string> out;
        for (const std::string& line : olvane::kxLogMgrLines()) {
            const std::vector<std::string> f = split(line, '\t');
            if (f.size() == 5 && f[0] == "Text" && f[1] == "MsgExtractor" && f[2] == std::to_string(level))
                out.push_back(f[4]);
        }
        return out;
    }
    static bool contains(const std::vector<std::string>& lines, const std::string& text)
    {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Replaces the machine's message store by one mailbox "alias" (subscriber type 1) with
    // the messages given: subject, parts as WAV bytes.
    struct OwnMessage
    {
        std::optional<std::string> subject;
        std::vector<std::vector<BYTE>> parts;
    };
    void writeOwnStore(const std::vector<OwnMessage>& messages) const
    {
        const std::string audio = machine + "/" + olvane::kMessageStoreAudioFolder;
        fs::remove_all(machine + "/MessageStore");
        fs::create_directories(audio);
        demo::MessageStoreWriter writer(machine + "/" + olvane::kMessageStoreManifest);
        const int64_t mailbox = writer.addMailbox({0, "alias", std::nullopt, "Alias Owner", 1});
        int n = 0;
        for (const OwnMessage& m : messages) {
            ++n;
            std::vector<olvane::StoreAudioPart> parts;
            for (size_t p = 0; p < m.parts.size(); ++p) {
                const std::string file = "own" + std::to_string(n) + "-" + std::to_string(p) + ".wav";
                olvane::test::writeFile(audio + "/" + file, m.parts[p]);
                parts.push_back({file, false});
            }
            writer.addMessage(mailbox, std::nullopt, m.subject,
                              {{KXP_MEDIA_TYPE, int64_t{KX_MEDIA_TYPE_VOICE}},
                               {KXP_MESSAGE_TYPE, int64_t{KX_MESSAGE_TYPE_VOICE_MAIL}},
                               {KXP_ARRIVAL_TIME, 40000.0 + n},
                               {KXP_READ, int64_t{0}},
                               {KXP_HAS_UNKNOWN_SENDER, int64_t{1}},
                               {KXP_SENDER_ADDRESS_TYPE, int64_t{7}},
                               {KXP_SENDER_EMAIL_ADDRESS, std::string("4085551234@vpim.example.com")}},
                              parts);
        }
        writer.commit();
    }

    static std::string* s_demo;
    std::string root;
    std::string machine;
    std::string output;
};

std::string* MailboxExtractTest::s_demo = nullptr;

TEST_F(MailboxExtractTest, TheDemoStoreGivesAFileForEveryVoiceMessageWithReadableAudio)
{
    const tools::ProgramResult run = extractAll();
    // The demo store holds a voice message without audio and secure messages, which
    // cannot be written: the run says so in its status.
    EXPECT_EQ(run.exitCode, kMessagesMissing) << run.output;
    const std::vector<MessageFile> files = readBack();
    ASSERT_FALSE(files.empty());
    expectFilesOfTheStore(files);

    // The console, the -log file and the log manager each have the operator's lines.
    for (const char* line : {"Connecting to Tesk...", "Extracting messages for 6 Subscribers",
                             "Message extraction complete. Error were encountered extracting some messages"}) {
        EXPECT_NE(run.output.find(std::string(line) + "\n"), std::string::npos) << line;
        EXPECT_TRUE(contains(loggedAt(11), line)) << line;
    }
    EXPECT_NE(run.output.find("Exiting Message Extraction Utility\n"), std::string::npos);
    const std::string log = tools::readTextFile(root + "/extract.log");
    EXPECT_NE(log.find("\r\n\r\nLogFile Started at "), std::string::npos);
    EXPECT_NE(log.find("Connecting to Tesk...\r\n"), std::string::npos);
    EXPECT_NE(log.find("Mailuser Alias "), std::string::npos);
    EXPECT_EQ(log.find("\r\n", log.rfind("LogFile closed at ")), log.size() - 2);
    for (size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1))
        EXPECT_EQ(log[at - 1], '\r');
    // The failed messages are named in the log manager's error lines, and nothing but
    // the message files is left in the output folder.
    EXPECT_TRUE(contains(loggedAt(17), "is encrypted; it cannot be joined"));
    EXPECT_TRUE(contains(loggedAt(17), "is Not Commited deleting it"));
    EXPECT_TRUE(contains(loggedAt(0), "Method < CMsgHelper::Run() > Entry"));
    EXPECT_TRUE(contains(loggedAt(0), "Method < CMsgHelper::Run() > Exit Return:0x00000000 "));
    for (const MessageFile& file : files)
        EXPECT_EQ(fs::path(file.name).extension(), ".msg");
}

struct CommandLine
{
    std::vector<std::string> arguments; // "OUT" stands for the output folder, "FILE" for a plain file
    const char* consoleLine;            // a leading "OUT" stands for the output folder here too
    int status;
};

const CommandLine kCommandLines[] = {
    {{},
     "No output folder specified.\nExample: MailboxExtract -dir c:\\data\\OlvaneMsgs -domain example.com\n",
     kFailed},
    {{"-dir"}, "No output folder specified.", kFailed},
    {{"-dir", ""}, "No output folder specified.", kFailed},
    {{"-DIR", "OUT"}, "No output folder specified.", kFailed},
    {{"-dir", "-log"}, "Directory -log Not found\n", kFailed},
    {{"-dir", "FILE"}, " is not a directory\n", kFailed},
    {{"-dir", "OUT/missing"}, "/missing Not found\n", kFailed},
    {{"-dir", "OUT", "-log", "/nonexistent/folder/x.log"}, "Failed to Open LogFile\n", kFileFailed},
    {{"-dir", "OUT"}, "No SMTP domain specified\n", kMessagesMissing},
    {{"-domain", kDomain, "-dir", "OUT/"}, ", SMTP domain is set to example.com\n", kMessagesMissing},
    // One trailing backslash is removed as a slash is; a lone one leaves no name at all.
    {{"-dir", "OUT\\", "-dom", kDomain}, "OUT, SMTP domain is set to example.com\n", kMessagesMissing},
    {{"-dir", "\\"}, "Directory  Not found\n", kFailed},
};

TEST_F(MailboxExtractTest, CommandLinesAreReadAndCheckedBeforeAnyMailboxIsRead)
{
    fs::copy_file(machine + "/registry.db", root + "/file");
    for (const CommandLine& c : kCommandLines) {
        std::vector<std::string> arguments;
        for (const std::string& a : c.arguments)
            arguments.push_back(a.rfind("OUT", 0) == 0 ? output + a.substr(3) : a == "FILE" ? root + "/file" : a);
        SCOPED_TRACE(testing::PrintToString(arguments));
        const tools::ProgramResult run = extract(arguments);
        EXPECT_EQ(run.exitCode, c.status) << run.output;
        const std::string line =
            std::string(c.consoleLine).rfind("OUT", 0) == 0 ? output + (c.consoleLine + 3) : std::string(c.consoleLine);
        EXPECT_NE(run.output.find(line), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("Exiting Message Extraction Utility\n"), std::string::npos);
        if (c.status != kMessagesMissing) {
            EXPECT_EQ(run.output.find("Connecting to Tesk"), std::string::npos);
        }
    }
}

// Without a machine folder no log manager is registered: the console names the folder
// looked for after the class code.
TEST_F(MailboxExtractTest, WithoutAMachineFolderTheFolderTriedIsNamed)
{
    const std::string nowhere = root + "/nowhere";
    setenv("VELKAR_MACHINE", nowhere.c_str(), 1);
    const tools::ProgramResult run = extractAll();
    setenv("VELKAR_MACHINE", machine.c_str(), 1);
    EXPECT_EQ(run.exitCode, kFailed) << run.output;
    EXPECT_NE(run.output.find("Failed to Initialized LogManager, 0x80040154\nThe machine folder " + nowhere +
                              " named by VELKAR_MACHINE does not exist.\n"),
              std::string::npos)
        << run.output;
    EXPECT_TRUE(fs::is_empty(output));
}

TEST_F(MailboxExtractTest, ARefusedLogOnEndsTheRunWithItsOwnStatus)
{
    ASSERT_TRUE(olvane::setSwitchValue("Software\\Tavrel\\KxTesk\\Switches", "LogonFails", 0x80070005));
    const tools::ProgramResult run = extractAll();
    EXPECT_EQ(run.exitCode, kNoSession) << run.output;
    const size_t logon = run.output.find("Failed Loging in to TESK 0x80070005\n");
    const size_t connect = run.output.find("Failed Connecting to TESK 0x80070005\n");
    const size_t failed = run.output.find("Failed extracting messages, See logs for details\n");
    EXPECT_LT(logon, connect);
    EXPECT_LT(connect, failed);
    EXPECT_TRUE(contains(loggedAt(17), "m_spTeskSession->Logon() returned 0x80070005"));
    EXPECT_TRUE(fs::is_empty(output));
}

TEST_F(MailboxExtractTest, BadAudioAndAwkwardSubjectsGiveReadableFilesOrNone)
{
    const std::vector<int16_t> samples = testSamples(3000);
    std::vector<BYTE> cut = wavBytes(samples);
    cut.resize(cut.size() - 1001); // the data chunk claims more than the file holds, and ends mid-sample
    std::vector<BYTE> odd = wavBytes(samples);
    odd[40] += 1;        // a data length of an odd number of bytes...
    odd.push_back(0x7F); // ...whose last byte is half a sample
    std::vector<BYTE> otherRate = wavBytes(samples);
    otherRate[25] = 0x3E; // 16,000 samples a second instead of 8,000
    writeOwnStore({
        {"Plain", {wavBytes(samples), wavBytes(testSamples(10))}},
        {"No audio", {}},
        {"Cut short", {cut}},
        {"Odd length", {odd, wavBytes(testSamples(10))}},
        {std::string(65536, 'x'), {wavBytes(samples)}},
        {"Hi\r\nBcc: someone@example.org\x01 \xC3\xA9t\xC3\xA9", {wavBytes(samples)}},
        {"With a LIST chunk", {wavBytes(samples), wavBytes(samples, true)}},
        {"Other format", {wavBytes(samples), otherRate}},
    });
    const tools::ProgramResult run = extractAll();
    EXPECT_EQ(run.exitCode, kMessagesMissing) << run.output;
    EXPECT_NE(run.output.find("3 Messages encountered errors\n"), std::string::npos) << run.output;

    std::map<std::string, const MessageFile*> bySubject;
    const std::vector<MessageFile> files = readBack();
    for (const MessageFile& file : files) {
        EXPECT_EQ(file.lineEnds, "crlf") << file.name;
        EXPECT_EQ(file.defects, 0) << file.name;
        EXPECT_EQ(file.header("Bcc"), "<none>");
        bySubject[file.header("Subject")] = &file;
    }
    // The message without audio, the one whose stream is cut short and the one whose
    // streams differ in format have no file; every other one has.
    EXPECT_EQ(files.size(), 5u);
    EXPECT_EQ(bySubject.count("No audio"), 0u);
    EXPECT_EQ(bySubject.count("Cut short"), 0u);
    EXPECT_EQ(bySubject.count("Other format"), 0u);
    EXPECT_TRUE(
        contains(loggedAt(17), "Message left out because its audio is not whole: MessageID=, Subject=Cut short"));
    EXPECT_TRUE(contains(loggedAt(17), "Audio stream 2 is of another audio format than the first"));
    std::vector<int16_t> joined = samples;
    const std::vector<int16_t> tail = testSamples(10);
    joined.insert(joined.end(), tail.begin(), tail.end());
    ASSERT_TRUE(bySubject.count("Plain"));
    EXPECT_EQ(bySubject["Plain"]->samples, joined);
    ASSERT_TRUE(bySubject.count("Odd length"));
    EXPECT_EQ(bySubject["Odd length"]->samples, joined);
    EXPECT_TRUE(bySubject.count(std::string(65536, 'x')));
    EXPECT_TRUE(bySubject.count("Hi\r\nBcc: someone@example.org\x01 \xC3\xA9t\xC3\xA9"));
    // Only the samples of a stream are joined, whatever chunks it holds besides.
    ASSERT_TRUE(bySubject.count("With a LIST chunk"));
    std::vector<int16_t> twice = samples;
    twice.insert(twice.end(), samples.begin(), samples.end());
    EXPECT_EQ(bySubject["With a LIST chunk"]->samples, twice);
    EXPECT_TRUE(contains(loggedAt(17), "Audio stream 1 is cut short: 4999 of 6000 sample bytes"));
    EXPECT_TRUE(contains(loggedAt(11), "Audio stream 1 ends in part of a sample; 1 bytes left out"));
}

// A stream that holds no data chunk is named with "Stream Corrupt: No data header", and
// its message gets no file; the next message is written.
TEST_F(MailboxExtractTest, AStreamWithoutADataChunkIsAStreamCorruptWithoutADataHeader)
{
    const std::vector<int16_t> samples = testSamples(300);
    std::vector<BYTE> noData = wavBytes(samples);
    std::copy_n("JUNK", 4, noData.begin() + 36); // the data chunk is some other chunk now
    writeOwnStore({{"No data", {noData}}, {"Plain", {wavBytes(samples)}}});
    const tools::ProgramResult run = extractAll();
    EXPECT_EQ(run.exitCode, kMessagesMissing) << run.output;
    EXPECT_TRUE(contains(loggedAt(17), "Stream Corrupt: No data header"));
    std::set<std::string> subjects;
    for (const MessageFile& file : readBack())
        subjects.insert(file.header("Subject"));
    EXPECT_EQ(subjects, std::set<std::string>{"Plain"});
}

TEST_F(MailboxExtractTest, AFullDiskLeavesNoUnfinishedMessageFile)
{
    const std::vector<BYTE> small = wavBytes(testSamples(100));
    const std::vector<BYTE> large = wavBytes(testSamples(40000)); // 80 KB of audio, 107 KB in base64
    writeOwnStore({{"Small", {small}}, {"Large", {large}}, {"Small again", {small}}});
    const tools::ProgramResult run = extractAll(100000);
    EXPECT_EQ(run.exitCode, kFileFailed) << run.output;
    EXPECT_TRUE(contains(loggedAt(17), "Failed write to file "));
    EXPECT_TRUE(contains(loggedAt(17), "is Not Commited deleting it"));
    std::set<std::string> subjects;
    for (const MessageFile& file : readBack())
        subjects.insert(file.header("Subject"));
    EXPECT_EQ(subjects, (std::set<std::string>{"Small", "Small again"}));
}

TEST_F(MailboxExtractTest, AnOutputFolderThatCannotBeWrittenFailsEveryMessage)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into any folder";
    writeOwnStore({{"One", {wavBytes(testSamples(10))}}});
    fs::permissions(output, fs::perms::owner_read | fs::perms::owner_exec);
    const tools::ProgramResult run = extractAll();
    fs::permissions(output, fs::perms::owner_all);
    EXPECT_EQ(run.exitCode, kFileFailed) << run.output;
    EXPECT_TRUE(contains(loggedAt(17), "Failed to create file "));
    EXPECT_TRUE(fs::is_empty(output));
}

// A damaged store is never extracted as one without messages: the log-on, which checks
// the whole manifest, refuses it with the store's code and says why.
TEST_F(MailboxExtractTest, ADamagedStoreEndsTheRunWithTheLogOnOrTheMessagesStatus)
{
    struct Case
    {
        olvane::ManifestDamage damage;
        int status;
        const char* consoleLine;
    };
    const Case kDamages[] = {
        {olvane::ManifestDamage::RandomBytes, kNoSession, "Failed Loging in to TESK 0x800703F1\n"},
        {olvane::ManifestDamage::CutInHalf, kNoSession, "Failed Loging in to TESK 0x800703F1\n"},
        {olvane::ManifestDamage::TableMissing, kNoSession, "Failed Loging in to TESK 0x800703F1\n"},
        {olvane::ManifestDamage::MessagesUnreadable, kNoSession,
         "Failed Loging in to TESK 0x800703F1\nthe message store's manifest is damaged"},
        {olvane::ManifestDamage::MessageRowsZeroed, kNoSession, "Failed Loging in to TESK 0x800703F1\n"},
        {olvane::ManifestDamage::PropertyRowsZeroed, kNoSession, "Failed Loging in to TESK 0x800703F1\n"},
    };
    const std::string manifest = machine + "/" + olvane::kMessageStoreManifest;
    const std::string intact = root + "/Manifest.intact";
    fs::copy_file(manifest, intact);
    for (const Case& c : kDamages) {
        SCOPED_TRACE(static_cast<int>(c.damage));
        fs::copy_file(intact, manifest, fs::copy_options::overwrite_existing);
        ASSERT_TRUE(olvane::damageManifest(manifest, c.damage));
        const tools::ProgramResult run = extractAll();
        EXPECT_EQ(run.exitCode, c.status) << run.output;
        EXPECT_NE(run.output.find(c.consoleLine), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Message extraction sucessfull"), std::string::npos);
        EXPECT_TRUE(fs::is_empty(output));
    }
}

} // namespace
