// A hostile message store run through both programs that read it: the export program with
// "Include Voice Messages" and MailboxExtract. Each row of the table puts one kind of bad
// audio part, text or value into a message "Hostile" of three parts beside a whole
// message "Whole" of the same mailbox, or damages or locks the store's manifest or its
// audio folder, runs both programs on the same machine and checks what a backup tool must
// promise: nothing from outside the store reaches a row or a file, no run hangs, every
// message is stored with every part that is whole audio and named with what is wrong,
// the bytes of every stored row and message file are the audio the store holds, and a
// run ends 0 only when nothing it was asked for was left out, without a sanitizer report.

#include "demo/DemoSecureMessages.h"
#include "demo/MachineValue.h"
#include "demo/MessageStoreWriter.h"
#include "platform/olvane/KxTesk.h"
#include "platform/olvane/KxTeskStore.h"
#include "platform/olvane/testing/KxLogMgrTestSupport.h"
#include "platform/olvane/testing/OlvaneTestSupport.h"
#include "platform/olvane/testing/WavTestSupport.h"
#include "tests/ProgramRunner.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <tuple>

namespace fs = std::filesystem;
using olvane::test::wavBytes;
using olvane::test::wavSamples;

namespace {

constexpr const char* kSettings = "Software\\Zorva Systems\\VELKAR_Backup\\Settings";
// What the files outside the store hold: whole WAV files, so that only the checks of
// where a part lies can keep them out, with a marker that shows them wherever they land.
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

constexpr double kArrivalTime = 46000.5;
const std::string kNamed = "MessageID=MSG-Hostile, Subject=Hostile";

std::vector<int16_t> tone(int16_t level, size_t count)
{
    return std::vector<int16_t>(count, level);
}
// The audio of the three parts of "Hostile", where part 2 is whole.
const std::vector<int16_t> kPart1 = tone(100, 300);
const std::vector<int16_t> kPart2 = tone(300, 400);
const std::vector<int16_t> kPart3 = tone(500, 300);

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

void setLe32(std::vector<BYTE>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<BYTE>(value >> (8 * i));
}

uint32_t le32(const std::vector<BYTE>& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// "Whole": one part of 109 bytes, a data chunk of odd size ending the file without a pad
// byte, as a writer may leave it. It must come back byte for byte from both programs.
std::vector<BYTE> wholeMessageWav()
{
    std::vector<BYTE> wav = wavBytes(tone(200, 32));
    wav.push_back(0x2A);
    setLe32(wav, 4, static_cast<uint32_t>(wav.size() - 8));
    setLe32(wav, 40, 65);
    return wav;
}

// Part 2 as writers of audio leave it before they set its lengths.
std::vector<BYTE> withLengths(std::vector<BYTE> wav, std::optional<uint32_t> riff, uint32_t data)
{
    if (riff)
        setLe32(wav, 4, *riff);
    setLe32(wav, 40, data);
    return wav;
}

std::vector<BYTE> withTrailingList(std::vector<BYTE> wav)
{
    wav.insert(wav.end(), {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'i', 'n', 'f', 'o'});
    setLe32(wav, 4, static_cast<uint32_t>(wav.size() - 8));
    return wav;
}

// A WAV file whose audio lies behind that many empty chunks.
std::vector<BYTE> behindEmptyChunks(size_t count)
{
    const std::vector<BYTE> plain = wavBytes(kPart2);
    std::vector<BYTE> wav(plain.begin(), plain.begin() + 12);
    wav.reserve(plain.size() + 8 * count);
    for (size_t i = 0; i < count; ++i)
        wav.insert(wav.end(), {'j', 'u', 'n', 'k', 0, 0, 0, 0});
    wav.insert(wav.end(), plain.begin() + 12, plain.end());
    setLe32(wav, 4, static_cast<uint32_t>(wav.size() - 8));
    return wav;
}

std::string base64Decode(const std::string& text)
{
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        const size_t value = alphabet.find(c);
        if (value == std::string::npos)
            continue;
        bits = bits << 6 | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>(bits >> count & 0xFF));
        }
    }
    return out;
}

// A message file: its headers and its body's bytes.
struct MessageFile
{
    std::string headers;
    std::vector<BYTE> audio;
    std::string lastBodyLine;
};

MessageFile readMessageFile(const std::string& path)
{
    const std::string text = readAll(path);
    MessageFile file;
    const size_t body = text.find("\r\n\r\n\r\n");
    file.headers = text.substr(0, body);
    const std::string encoded = body == std::string::npos ? std::string() : text.substr(body + 6);
    const std::string bytes = base64Decode(encoded);
    file.audio.assign(bytes.begin(), bytes.end());
    const size_t lastEnd = encoded.rfind("\r\n");
    const size_t lastStart = lastEnd == std::string::npos ? 0 : encoded.rfind("\r\n", lastEnd - 1);
    file.lastBodyLine = lastEnd == std::string::npos || lastStart == std::string::npos
                            ? encoded
                            : encoded.substr(lastStart + 2, lastEnd - lastStart - 2);
    return file;
}

// A row of the Messages table of a message database.
struct StoredRow
{
    std::string messageId;
    std::string subject;
    bool hasArrivalTime = false;
    bool secure = false;
    std::vector<BYTE> audio;
};

// The rows of every message database under folder, by "Whole" or "Hostile" (the start of
// their message id).
std::map<std::string, std::vector<StoredRow>> storedRows(const std::string& folder)
{
    std::map<std::string, std::vector<StoredRow>> rows;
    if (!fs::exists(folder))
        return rows;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.path().filename().string().rfind("OlvaneMessage_Backup_", 0) != 0)
            continue;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(e.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db,
                                   "SELECT MessageID, Subject, ArrivalTime IS NOT NULL, IsSecure, MessageAttachment "
                                   "FROM Messages ORDER BY rowid",
                                   -1, &stmt, nullptr) == SQLITE_OK)
                while (sqlite3_step(stmt) == SQLITE_ROW) {
                    StoredRow row;
                    const auto text = [&](int column) {
                        const auto* value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
                        return value != nullptr ? std::string(value) : std::string();
                    };
                    row.messageId = text(0);
                    row.subject = text(1);
                    row.hasArrivalTime = sqlite3_column_int(stmt, 2) != 0;
                    row.secure = sqlite3_column_int(stmt, 3) != 0;
                    const auto* blob = static_cast<const BYTE*>(sqlite3_column_blob(stmt, 4));
                    row.audio.assign(blob, blob + sqlite3_column_bytes(stmt, 4));
                    rows[row.messageId.rfind("MSG-Whole", 0) == 0 ? "Whole" : "Hostile"].push_back(row);
                }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
    }
    return rows;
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

// The line of text that holds position at, without its line end.
std::string lineAt(const std::string& text, size_t at)
{
    const size_t start = text.rfind('\n', at);
    const size_t end = text.find_first_of("\r\n", at);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       (end == std::string::npos ? text.size() : end) - (start == std::string::npos ? 0 : start + 1));
}

bool sanitizerReported(const std::string& standardError)
{
    return standardError.find("runtime error:") != std::string::npos ||
           standardError.find("Sanitizer") != std::string::npos;
}

// The samples of the pieces joined with the separator between two.
std::vector<int16_t> joined(const std::vector<std::vector<int16_t>>& pieces, const std::vector<int16_t>& separator)
{
    std::vector<int16_t> all;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            all.insert(all.end(), separator.begin(), separator.end());
        all.insert(all.end(), pieces[i].begin(), pieces[i].end());
    }
    return all;
}

// Where a row puts its hostile part.
struct HostilePart
{
    std::string audioFolder;   // the store's audio folder
    std::string part;          // part 2's path in it (nothing there yet)
    std::string outsideWav;    // a whole WAV file outside the store, holding kOutsideMarker
    std::string outsideFolder; // a folder outside the store holding such files under the parts' names
};

// What becomes of "Hostile".
enum class Kept {
    Whole,           // stored with all its parts
    WithoutPart2,    // stored with parts 1 and 3; part 2 named (MailboxExtract leaves it out)
    NotAtAll,        // no part is whole: no row, the message named
    SkippedAsSecure, // an encrypted part while secure messages are not included: no row
    NoBackup,        // the store cannot be read: no backup and no message file at all
};

// What a row does to the manifest or the audio folder while the programs run.
enum class Meddling {
    None,
    LockAtStart,    // the manifest locked for 2 s as each program starts
    LockNowAndThen, // the manifest locked for 5 ms of every 50 ms
    LockThroughout, // the manifest locked while the programs run
    FolderSwapping, // the audio folder swapped for a link to a folder outside, back and forth
};

// Which parts "Hostile" has: part 2 is the row's.
enum class Parts { Three, OnlyPart2, Part2ThreeTimes };

struct HostileRow
{
    const char* name;
    std::function<void(const HostilePart&)> make; // makes part 2 of "Hostile"
    Kept kept = Kept::Whole;
    const char* exportLine = nullptr;    // a line the run log holds
    const char* extractLine = nullptr;   // a line of MailboxExtract's log
    std::vector<int16_t> part2 = kPart2; // part 2's audio, where it is kept
    bool errorLine = false;              // kept, but the run names something it could not keep
    Parts parts = Parts::Three;
    std::string part2Name = "hostile.wav";
    std::string subject = "Hostile";
    std::string messageId = "MSG-Hostile";
    olvane::StoreValue arrival = kArrivalTime;
    // Run once the store is written: damages the manifest or the audio folder.
    std::function<void(const std::string& machine, const HostilePart&)> afterStore = nullptr;
    Meddling meddling = Meddling::None;
    bool wholeStored = true; // "Whole" is stored and written
    // Words the export's standard error holds: the cause named with its fix.
    const char* cause = nullptr;
};

std::function<void(const HostilePart&)> part(std::vector<BYTE> bytes)
{
    return [bytes = std::move(bytes)](const HostilePart& h) { writeBytes(h.part, bytes); };
}

const auto nothing = [](const HostilePart&) {};

std::function<void(const std::string&, const HostilePart&)> damaged(olvane::ManifestDamage damage)
{
    return [damage](const std::string& machine, const HostilePart&) {
        ASSERT_TRUE(olvane::damageManifest(machine + "/" + olvane::kMessageStoreManifest, damage));
    };
}

const HostileRow kRows[] = {
    {"a whole WAV (the control)", part(wavBytes(kPart2))},
    // Each part that is not clear whole audio is left out and named; the others are kept.
    {"a link out of the store", [](const HostilePart& h) { fs::create_symlink(h.outsideWav, h.part); },
     Kept::WithoutPart2, "its audio file in the message store, or the store's audio folder, is a link"},
    {"a hard link to a file outside the store",
     [](const HostilePart& h) { fs::create_hard_link(h.outsideWav, h.part); }, Kept::WithoutPart2,
     "has more than one name"},
    {"a FIFO", [](const HostilePart& h) { ASSERT_EQ(::mkfifo(h.part.c_str(), 0600), 0); }, Kept::WithoutPart2},
    {"a link to the zero device", [](const HostilePart& h) { fs::create_symlink("/dev/zero", h.part); },
     Kept::WithoutPart2},
    {"a directory", [](const HostilePart& h) { fs::create_directory(h.part); }, Kept::WithoutPart2},
    {"a text file", [](const HostilePart& h) { std::ofstream(h.part) << "root:x:0:0:root:/root:/bin/bash\n"; },
     Kept::WithoutPart2, "not a whole WAV file (not a WAV file)"},
    {"a data chunk cut short", part(withLengths(wavBytes(kPart2), std::nullopt, 100000)), Kept::WithoutPart2,
     "the data chunk declares more bytes than the file holds"},
    {"an empty part", part({}), Kept::WithoutPart2},
    {"a missing part", nothing, Kept::WithoutPart2, "its audio file is missing from the message store"},
    {"no part at all", nothing, Kept::NotAtAll,
     "(error) message left out of the backup because its audio is not whole - none of its audio parts could be "
     "stored - MessageID=MSG-Hostile, Subject=Hostile",
     nullptr, kPart2, false, Parts::Part2ThreeTimes},
    {"a sealed part with the session-key service down",
     [](const HostilePart& h) {
         const std::string clear = h.audioFolder + "/../clear.wav";
         writeBytes(clear, wavBytes(kPart2));
         demo::sealDemoWav(clear, h.part);
         fs::remove(clear);
     },
     Kept::SkippedAsSecure,
     "(warning) Message attachment detected as secure however the option to export secure messages was not "
     "enabled - skipping this message.",
     nullptr, kPart2, false, Parts::Three, "hostile.wav", "Hostile", "MSG-Hostile", kArrivalTime, nullptr,
     Meddling::None, true, "VELKAR Export: The session-key service ZoSessionKeySvr could not be reached at "},
    // Audio whose lengths are stale is taken whole with its lengths corrected.
    {"a data length of 0 before the audio", part(withLengths(wavBytes(kPart2), std::nullopt, 0)), Kept::Whole,
     "(warning) audio part 2 of the message has lengths that do not match its audio - its 800 bytes of audio are "
     "taken whole and the lengths corrected - MessageID=MSG-Hostile, Subject=Hostile",
     "Audio stream 2 has lengths that do not match its audio: its 800 bytes of audio are taken whole and the "
     "lengths corrected: MessageID=MSG-Hostile, Subject=Hostile"},
    {"RIFF and data lengths of 0xFFFFFFFF", part(withLengths(wavBytes(kPart2), 0xFFFFFFFF, 0xFFFFFFFF)), Kept::Whole,
     "of the message has lengths that do not match its audio", "has lengths that do not match its audio"},
    {"a single part whose data length is short of its audio", part(withLengths(wavBytes(kPart2), std::nullopt, 100)),
     Kept::Whole, "(warning) audio part 1 of the message has lengths that do not match its audio",
     "Audio stream 1 has lengths that do not match its audio", kPart2, false, Parts::OnlyPart2},
    {"every part with a RIFF length of 0", part(withLengths(wavBytes(kPart2), 0, 800)), Kept::Whole,
     "(warning) audio part 3 of the message has lengths that do not match its audio",
     "Audio stream 3 has lengths that do not match its audio", kPart2, false, Parts::Part2ThreeTimes},
    {"a trailing LIST chunk stays out of the audio", part(withTrailingList(wavBytes(kPart2)))},
    // Texts and values that are not what they should be are named with the message.
    {"a subject of a megabyte", part(wavBytes(kPart2)), Kept::Whole,
     "(warning) the subject of the message is longer than 65536 characters - only its first 65536 are kept - "
     "MessageID=MSG-Hostile, Subject=Hostilexxx",
     "The subject is longer than 65536 characters and was cut: MessageID=MSG-Hostile, Subject=Hostilexxx", kPart2,
     false, Parts::Three, "hostile.wav", "Hostile" + std::string(1 << 20, 'x')},
    {"a message id of a megabyte", part(wavBytes(kPart2)), Kept::Whole,
     "(warning) the message id of the message is longer than 65536 characters - only its first 65536 are kept - "
     "MessageID=MSG-Hostileyyy",
     nullptr, kPart2, false, Parts::Three, "hostile.wav", "Hostile", "MSG-Hostile" + std::string(1 << 20, 'y')},
    {"a part name of 100 KB", nothing, Kept::WithoutPart2, "its file name in the message store is too long", nullptr,
     kPart2, false, Parts::Three, std::string(100 * 1024, 'n') + ".wav"},
    {"a part of 2,000,000 empty chunks", part(behindEmptyChunks(2000000)), Kept::WithoutPart2,
     "more chunks before the audio than any WAV file holds", "is not a whole WAV stream: more chunks"},
    {"a part that is a header with an empty data chunk",
     part(wavBytes({})),
     Kept::Whole,
     "(warning) audio part 2 of the message holds no audio: its data chunk is empty - MessageID=MSG-Hostile, "
     "Subject=Hostile",
     nullptr,
     {}},
    {"an arrival time of infinity", part(wavBytes(kPart2)), Kept::Whole,
     "(error) the arrival time of the message is out of the range of dates (inf) - the message is stored without "
     "it - MessageID=MSG-Hostile, Subject=Hostile",
     "Arrival time cannot be read, no Date header written: the date inf is out of range: MessageID=MSG-Hostile, "
     "Subject=Hostile",
     kPart2, true, Parts::Three, "hostile.wav", "Hostile", "MSG-Hostile", std::numeric_limits<double>::infinity()},
    {"an arrival time of 1e308", part(wavBytes(kPart2)), Kept::Whole, "is out of the range of dates (1e+308)",
     "the date 1e+308 is out of range", kPart2, true, Parts::Three, "hostile.wav", "Hostile", "MSG-Hostile", 1e308},
    {"an arrival time of minus 1e308", part(wavBytes(kPart2)), Kept::Whole, "is out of the range of dates (-1e+308)",
     "the date -1e+308 is out of range", kPart2, true, Parts::Three, "hostile.wav", "Hostile", "MSG-Hostile", -1e308},
    {"an arrival time held as an integer", part(wavBytes(kPart2)), Kept::Whole,
     "(error) the arrival time of the message is no date: the store holds it as the number 46000 - the message is "
     "stored without it - MessageID=MSG-Hostile, Subject=Hostile",
     "the store holds it as no date (VT=3): MessageID=MSG-Hostile, Subject=Hostile", kPart2, true, Parts::Three,
     "hostile.wav", "Hostile", "MSG-Hostile", int64_t{46000}},
    {"an arrival time held as text", part(wavBytes(kPart2)), Kept::Whole,
     "(error) the arrival time of the message is no date: the store holds it as the text \"yesterday\" - the "
     "message is stored without it - MessageID=MSG-Hostile, Subject=Hostile",
     "the store holds it as no date (VT=8)", kPart2, true, Parts::Three, "hostile.wav", "Hostile", "MSG-Hostile",
     std::string("yesterday")},
    // A store that cannot be read, or is read while its server writes it.
    {"a manifest of random bytes", part(wavBytes(kPart2)), Kept::NoBackup, nullptr, nullptr, kPart2, false,
     Parts::Three, "hostile.wav", "Hostile", "MSG-Hostile", kArrivalTime, damaged(olvane::ManifestDamage::RandomBytes)},
    {"a manifest cut in half", part(wavBytes(kPart2)), Kept::NoBackup, nullptr, nullptr, kPart2, false, Parts::Three,
     "hostile.wav", "Hostile", "MSG-Hostile", kArrivalTime, damaged(olvane::ManifestDamage::CutInHalf)},
    {"a manifest without a table", part(wavBytes(kPart2)), Kept::NoBackup, nullptr, nullptr, kPart2, false,
     Parts::Three, "hostile.wav", "Hostile", "MSG-Hostile", kArrivalTime,
     damaged(olvane::ManifestDamage::TableMissing)},
    {"a manifest whose messages' rows are zeroed", part(wavBytes(kPart2)), Kept::NoBackup,
     "the message store's manifest is damaged", "the message store's manifest is damaged", kPart2, false, Parts::Three,
     "hostile.wav", "Hostile", "MSG-Hostile", kArrivalTime, damaged(olvane::ManifestDamage::MessageRowsZeroed)},
    {"a manifest whose properties' rows are zeroed", part(wavBytes(kPart2)), Kept::NoBackup,
     "the message store's manifest is damaged", "the message store's manifest is damaged", kPart2, false, Parts::Three,
     "hostile.wav", "Hostile", "MSG-Hostile", kArrivalTime, damaged(olvane::ManifestDamage::PropertyRowsZeroed)},
    {"a manifest locked as each program starts", part(wavBytes(kPart2)), Kept::Whole, nullptr, nullptr, kPart2, false,
     Parts::Three, "hostile.wav", "Hostile", "MSG-Hostile", kArrivalTime, nullptr, Meddling::LockAtStart},
    {"a manifest locked now and then", part(wavBytes(kPart2)), Kept::Whole, nullptr, nullptr, kPart2, false,
     Parts::Three, "hostile.wav", "Hostile", "MSG-Hostile", kArrivalTime, nullptr, Meddling::LockNowAndThen},
    {"a manifest locked throughout", part(wavBytes(kPart2)), Kept::NoBackup,
     "stayed locked by another program for longer than 5 seconds",
     "stayed locked by another program for longer than 5 seconds", kPart2, false, Parts::Three, "hostile.wav",
     "Hostile", "MSG-Hostile", kArrivalTime, nullptr, Meddling::LockThroughout},
    // The audio folder: opened once at the log-on, without following a link.
    {"an audio folder that is a link to a folder outside the store", part(wavBytes(kPart2)), Kept::NotAtAll,
     "or the store's audio folder, is a link", nullptr, kPart2, false, Parts::Three, "hostile.wav", "Hostile",
     "MSG-Hostile", kArrivalTime,
     [](const std::string&, const HostilePart& h) {
         fs::rename(h.audioFolder, h.audioFolder + ".real");
         fs::create_symlink(h.outsideFolder, h.audioFolder);
     },
     Meddling::None, false},
    {"an audio folder swapped back and forth during the run", part(wavBytes(kPart2)), Kept::Whole, nullptr, nullptr,
     kPart2, false, Parts::Three, "hostile.wav", "Hostile", "MSG-Hostile", kArrivalTime, nullptr,
     Meddling::FolderSwapping},
};

void PrintTo(const HostileRow& row, std::ostream* out)
{
    *out << row.name;
}

// Meddles with the store while the programs run, on a thread of its own, until it goes.
class Meddler
{
public:
    Meddler(Meddling meddling, const std::string& manifest, const HostilePart& h) : m_meddling(meddling)
    {
        if (meddling == Meddling::None)
            return;
        if (meddling == Meddling::FolderSwapping) {
            m_thread = std::thread([this, h] { swapFolder(h); });
            return;
        }
        // The first lock is taken before the program starts.
        EXPECT_EQ(sqlite3_open_v2(manifest.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_busy_timeout(m_db, 10000);
        EXPECT_EQ(sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
        m_thread = std::thread([this] { lock(); });
    }
    ~Meddler()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        sqlite3_close(m_db);
    }

private:
    void sleep(std::chrono::milliseconds howLong) const
    {
        for (const auto end = std::chrono::steady_clock::now() + howLong;
             !m_stop && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void lock()
    {
        using std::chrono::milliseconds;
        switch (m_meddling) {
        case Meddling::LockAtStart:
            sleep(milliseconds(2000));
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
            return;
        case Meddling::LockThroughout:
            sleep(milliseconds(3600 * 1000));
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
            return;
        default:
            for (;;) {
                sleep(milliseconds(5));
                sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
                sleep(milliseconds(45));
                if (m_stop)
                    return;
                sqlite3_exec(m_db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
            }
        }
    }
    void swapFolder(const HostilePart& h) const
    {
        const std::string real = h.audioFolder + ".real";
        while (!m_stop) {
            std::error_code ec;
            fs::rename(h.audioFolder, real, ec);
            fs::create_symlink(h.outsideFolder, h.audioFolder, ec);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            fs::remove(h.audioFolder, ec);
            fs::rename(real, h.audioFolder, ec);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    Meddling m_meddling;
    sqlite3* m_db = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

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
            runner->run({std::string(VELKAR_BUILD_DIR) + "/demo/MakeDemoServer", machine, "--subscribers", "4"});
        ASSERT_EQ(built.status, 0) << built.standardError;
        // The demo leaves one greeting's recording missing on purpose; it is put back, so
        // that only the message store decides whether the run ends 0.
        writeBytes(machine + "/Olvane/Stream Files/Greeting_Deleted.wav", wavBytes(tone(100, 800)));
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
    // mailbox gets "Whole" and "Hostile", whose part 2 the row makes.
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
        std::vector<BYTE> outside = wavBytes(tone(0, 11));
        std::copy(kOutsideMarker, kOutsideMarker + 22, outside.begin() + 44); // the 22 bytes of samples
        hostile = {audio, audio + "/hostile.wav", root + "/outside.wav", root + "/outside"};
        writeBytes(hostile.outsideWav, outside);
        fs::create_directories(hostile.outsideFolder);
        for (const char* name : {"whole.wav", "p1.wav", "p3.wav", "hostile.wav"})
            writeBytes(hostile.outsideFolder + "/" + name, outside);
        writeBytes(audio + "/whole.wav", wholeMessageWav());
        writeBytes(audio + "/p1.wav", wavBytes(kPart1));
        writeBytes(audio + "/p3.wav", wavBytes(kPart3));
        row.make(hostile);

        demo::MessageStoreWriter writer(machine + "/" + olvane::kMessageStoreManifest);
        bool filled = false;
        for (olvane::StoreMailbox mailbox : mailboxes) {
            const int64_t id = writer.addMailbox(mailbox);
            if (filled || mailbox.subscriberType != 1 || mailbox.directoryId.value_or("").size() < 10)
                continue;
            filled = true;
            owner = mailbox.alias;
            const auto properties = [](const std::string& messageId, const olvane::StoreValue& arrival) {
                return std::vector<olvane::StoreProperty>{
                    {KXP_MEDIA_TYPE, int64_t{KX_MEDIA_TYPE_VOICE}},
                    {KXP_MESSAGE_TYPE, int64_t{KX_MESSAGE_TYPE_VOICE_MAIL}},
                    {KXP_ARRIVAL_TIME, arrival},
                    {KXP_READ, int64_t{0}},
                    {KXP_MESSAGE_ID, messageId},
                    {KXP_HAS_UNKNOWN_SENDER, int64_t{1}},
                    {KXP_SENDER_ADDRESS_TYPE, int64_t{7}},
                    {KXP_SENDER_EMAIL_ADDRESS, std::string("4085551234@vpim.example.com")}};
            };
            writer.addMessage(id, std::nullopt, std::string("Whole"), properties("MSG-Whole", kArrivalTime),
                              {{"whole.wav"}});
            std::vector<olvane::StoreAudioPart> parts;
            switch (row.parts) {
            case Parts::Three:
                parts = {{"p1.wav"}, {row.part2Name}, {"p3.wav"}};
                break;
            case Parts::OnlyPart2:
                parts = {{row.part2Name}};
                break;
            case Parts::Part2ThreeTimes:
                parts = {{row.part2Name}, {row.part2Name}, {row.part2Name}};
                break;
            }
            writer.addMessage(id, std::nullopt, row.subject, properties(row.messageId, row.arrival), parts);
        }
        writer.commit();
        ASSERT_TRUE(filled);
        if (row.afterStore)
            row.afterStore(machine, hostile);
    }

    // The audio of the parts of "Hostile" that are to be kept, in the store's order.
    std::vector<std::vector<int16_t>> keptParts(const HostileRow& row) const
    {
        switch (row.parts) {
        case Parts::OnlyPart2:
            return {row.part2};
        case Parts::Part2ThreeTimes:
            return {row.part2, row.part2, row.part2};
        case Parts::Three:
            break;
        }
        if (row.kept == Kept::WithoutPart2)
            return {kPart1, kPart3};
        return {kPart1, row.part2, kPart3};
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

    std::string extractLog() const
    {
        std::string text;
        for (const std::string& line : olvane::kxLogMgrLines())
            text += line + "\n";
        return text;
    }

    std::string root;
    std::string program;
    std::string machine;
    std::string owner;
    HostilePart hostile;
    std::unique_ptr<ProgramRunner> runner;
};

TEST_P(HostileMessageStoreTest, EveryMessageIsStoredWithItsWholeAudioOrNamedAndNothingFromOutsideGetsIn)
{
    const HostileRow& row = GetParam();
    const bool settled = row.meddling != Meddling::FolderSwapping;
    const std::string manifest = machine + "/" + olvane::kMessageStoreManifest;

    // The export program.
    ProgramResult exported;
    {
        Meddler meddler(row.meddling, manifest, hostile);
        exported = runner->run({program + "/VELKARExport", "Silent"}, kRunLimitSeconds);
    }
    EXPECT_FALSE(exported.timedOut) << "the export did not end";
    EXPECT_FALSE(sanitizerReported(exported.standardError)) << exported.standardError;
    if (row.cause) {
        EXPECT_NE(exported.standardError.find(row.cause), std::string::npos) << exported.standardError;
    }
    EXPECT_FALSE(anyFileHolds(program + "/Backups", kOutsideMarker));
    EXPECT_TRUE(!fs::exists(program + "/TMP_Msg") || fs::is_empty(program + "/TMP_Msg"));
    const std::string log = runLogText();
    const auto rows = storedRows(program + "/Backups");
    const std::vector<int16_t> beep =
        wavSamples(olvane::test::readFile(program + "/beep.wav")).value_or(std::vector<int16_t>{});
    if (!settled) {
        EXPECT_TRUE(exported.status == kExportComplete || exported.status == kExportObjectsLeftOut)
            << exported.standardError;
    } else if (row.kept == Kept::NoBackup) {
        // Nothing of a store that cannot be read passes for a backup.
        EXPECT_EQ(exported.status, kExportNoBackup) << exported.standardError;
        EXPECT_TRUE(rows.empty());
        EXPECT_NE(log.find("(error) failed to log into TESK for message extraction"), std::string::npos) << log;
    } else {
        // "Whole" comes back byte for byte.
        if (row.wholeStored) {
            ASSERT_EQ(rows.count("Whole"), 1u) << log;
            ASSERT_EQ(rows.at("Whole").size(), 1u);
            EXPECT_EQ(rows.at("Whole")[0].audio, wholeMessageWav());
        } else {
            EXPECT_EQ(rows.count("Whole"), 0u);
        }
        const bool stored = row.kept == Kept::Whole || row.kept == Kept::WithoutPart2;
        EXPECT_EQ(rows.count("Hostile"), stored ? 1u : 0u) << log;
        if (stored && rows.count("Hostile") == 1) {
            // The parts kept are joined in the back end's order (the demo's is Exchange:
            // each part in front of those before it), each whole, with the lengths right.
            const StoredRow& kept = rows.at("Hostile")[0];
            std::vector<std::vector<int16_t>> parts = keptParts(row);
            std::reverse(parts.begin(), parts.end());
            EXPECT_EQ(wavSamples(kept.audio), joined(parts, beep));
            ASSERT_GE(kept.audio.size(), 44u);
            EXPECT_EQ(le32(kept.audio, 4), kept.audio.size() - 8);
            EXPECT_FALSE(kept.secure);
            EXPECT_EQ(kept.hasArrivalTime,
                      std::holds_alternative<double>(row.arrival) && std::abs(std::get<double>(row.arrival)) < 1e6);
            EXPECT_EQ(kept.subject.size(), std::min(row.subject.size(), kMaxStoreTextChars));
            EXPECT_EQ(kept.messageId.size(), std::min(row.messageId.size(), kMaxStoreTextChars));
        }
        if (row.kept == Kept::WithoutPart2) {
            const size_t named = log.find("(error) audio part 2 of the message left out of the backup - ");
            ASSERT_NE(named, std::string::npos) << log;
            EXPECT_TRUE(lineAt(log, named).ends_with(" - " + kNamed)) << lineAt(log, named);
            EXPECT_NE(log.find("(error) message stored without 1 of its audio parts - " + kNamed), std::string::npos)
                << log;
        }
        if (row.kept == Kept::NotAtAll) {
            EXPECT_NE(log.find("(error) message left out of the backup because its audio is not whole - none of "
                               "its audio parts could be stored - " +
                               kNamed),
                      std::string::npos)
                << log;
        }
        const bool whole = row.kept == Kept::Whole && !row.errorLine;
        EXPECT_EQ(exported.status, whole ? kExportComplete : kExportObjectsLeftOut) << exported.standardError;
        // An arrival time the row cannot hold is named once, not as an overflow.
        EXPECT_EQ(log.find("(Overflow)"), std::string::npos) << log;
    }
    if (settled && row.exportLine != nullptr) {
        EXPECT_NE(log.find(row.exportLine), std::string::npos) << log;
    }

    // MailboxExtract on the same store.
    const std::string output = root + "/extracted";
    fs::create_directories(output);
    ProgramResult extracted;
    {
        Meddler meddler(row.meddling, manifest, hostile);
        extracted = runner->run({program + "/MailboxExtract", "-dir", output, "-dom", "example.com"}, kRunLimitSeconds);
    }
    EXPECT_FALSE(extracted.timedOut) << "MailboxExtract did not end";
    EXPECT_FALSE(sanitizerReported(extracted.standardError)) << extracted.standardError;
    EXPECT_FALSE(anyFileHolds(output, kOutsideMarker));
    const std::string extractLines = extractLog();
    std::map<std::string, std::vector<MessageFile>> files;
    for (const auto& e : fs::directory_iterator(output)) {
        EXPECT_EQ(e.path().extension(), ".msg");
        EXPECT_EQ(e.path().filename().string().rfind(owner + "_", 0), 0u);
        MessageFile file = readMessageFile(e.path());
        files[file.audio == wholeMessageWav() ? "Whole" : "Hostile"].push_back(std::move(file));
    }
    if (!settled) {
        EXPECT_TRUE(extracted.status == kExtractAllWritten || extracted.status == kExtractMessagesMissing)
            << extracted.standardError;
        return;
    }
    if (row.kept == Kept::NoBackup) {
        EXPECT_EQ(extracted.status, kExtractLogOnFailed) << extracted.standardError;
        EXPECT_TRUE(files.empty());
    } else {
        // A single stream whose lengths are right is copied byte for byte, odd length and all.
        EXPECT_EQ(files.count("Whole"), row.wholeStored ? 1u : 0u);
        if (files.count("Whole") == 1) {
            const std::string& last = files.at("Whole")[0].lastBodyLine;
            EXPECT_EQ(last.substr(last.size() - std::min<size_t>(last.size(), 2)), "==") << last;
        }
        // MailboxExtract writes a message only with all its audio.
        const bool written = row.kept == Kept::Whole;
        EXPECT_EQ(files.count("Hostile"), written ? 1u : 0u) << extractLines;
        if (written && files.count("Hostile") == 1) {
            const MessageFile& file = files.at("Hostile")[0];
            std::vector<int16_t> all;
            for (const auto& piece : keptParts(row))
                all.insert(all.end(), piece.begin(), piece.end());
            EXPECT_EQ(wavSamples(file.audio), all);
            ASSERT_GE(file.audio.size(), 44u);
            EXPECT_EQ(le32(file.audio, 4), file.audio.size() - 8);
            EXPECT_NE(file.headers.find("Subject: "), std::string::npos);
        }
        EXPECT_EQ(extractLines.find("Message left out because its audio is not whole: " + kNamed) != std::string::npos,
                  !written)
            << extractLines;
        EXPECT_EQ(extracted.status, written && row.wholeStored ? kExtractAllWritten : kExtractMessagesMissing)
            << extracted.standardError;
    }
    if (row.extractLine != nullptr) {
        EXPECT_NE(extractLines.find(row.extractLine), std::string::npos) << extractLines;
    }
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
