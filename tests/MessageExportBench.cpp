// MessageExportBench [MB of audio ...]   (default: 1024 4096)
//
// Benchmark, run by hand (not a test): for each size, builds a demo machine whose
// message store holds that much voice-message audio (messages of 4 MB, one audio part
// each, spread over the mailboxes), then three times, one after the other: copies the
// audio files with cp and syncs them (the floor: every byte read once and written
// durably once), stores them as the program does with nothing else around it (the
// storing pipeline's floor, below), and runs the real VELKARExport silently twice,
// without and with the voice messages of all subscribers. It prints for the messages (the difference between
// the two runs), round by round and as the median of the three rounds:
//   - their CPU (user+sys of the export process and the children it waited for) per MB
//     of audio, against the CPU of the floor of the same round;
//   - their CPU against a second floor measured in the same round: the least the
//     program's way of storing a message costs (each file copied to a working file, stored
//     as one value of a SQLite file, committed, synced, the working file deleted), and
//     that floor against cp+sync, which no implementation of that way can go below;
//   - their wall time, and the same less the fixed waits the program keeps on
//     purpose, against the wall time of the floor. The waits are counted from the run
//     log, not shortened: 20 ms after each message part's extraction, the processing-speed
//     pause (5 ms at "High") after each message and each mailbox row, and for each
//     roll-over to a new message file its three 100 ms pauses and its 1,000 ms wait. The forced
//     flush with which each message is committed (one data sync of the message database
//     per message) is no wait: it is in the figure, as the floor syncs each copied file;
//   - the whole export's peak memory (maximum resident set), which must not grow with the
//     store.
// CPU is the figure to compare on a shared machine; wall times swing with its load.
// Needs about twice the largest size free in the temporary folder (store and backup).
//
// Exit status 0 when every run made a complete backup holding every message, 1 otherwise.
// Example: build/tests/MessageExportBench 1024 4096

#include "demo/DemoMessageStore.h"
#include "demo/DemoSubscriberData.h"
#include "demo/MachineValue.h"
#include "tests/ProgramRunner.h"
#include "tools/WavWriter.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kSettingsKey = "Software\\Zorva Systems\\VELKAR_Backup\\Settings";
constexpr int kSubscribers = 40;
constexpr size_t kMessageBytes = 4u << 20;
constexpr uint32_t kSampleRate = 8000;
// The program's fixed waits, in seconds.
constexpr double kAfterPartExtraction = 0.020;
constexpr double kProcessingSpeedHigh = 0.005;
constexpr double kRollOverWaits = 3 * 0.100 + 1.0;

bool setNumber(const char* name, DWORD value)
{
    return setMachineValue(kSettingsKey, name, nullptr, value);
}

bool setText(const char* name, const std::string& value)
{
    return setMachineValue(kSettingsKey, name, &value, 0);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cpuSeconds(const rusage& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What a timed run took: wall and CPU seconds.
struct Spent
{
    double wall = -1;
    double cpu = -1;
};

// Wall and CPU time from its start: who is RUSAGE_SELF (this process) or
// RUSAGE_CHILDREN (the children it waited for).
class Stopwatch
{
public:
    explicit Stopwatch(int who) : m_who(who) { getrusage(m_who, &m_before); }
    Spent spent() const
    {
        rusage now{};
        getrusage(m_who, &now);
        return {secondsSince(m_start), cpuSeconds(now) - cpuSeconds(m_before)};
    }

private:
    int m_who;
    rusage m_before{};
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// The store: one 4 MB single-part voice message after another, to the mailboxes of
// type 1 in turn. Every part is the same tone with its own first sample, written once.
int writeStore(const std::string& machine, size_t megabytes)
{
    std::vector<int> recipients;
    for (int n = 1; n < kSubscribers; ++n)
        if (demo::demoSubscriberType(n) == 1)
            recipients.push_back(n);
    const int count = static_cast<int>(megabytes * (1u << 20) / kMessageBytes);
    std::vector<demo::DemoMessage> messages;
    for (int i = 0; i < count; ++i) {
        demo::DemoMessage m;
        m.recipient = recipients[static_cast<size_t>(i) % recipients.size()];
        m.subject = "Bench message " + std::to_string(i + 1);
        m.parts = {{"bench-" + std::to_string(i + 1) + ".wav", false}};
        messages.push_back(m);
    }
    demo::writeDemoMessageStore(machine, kSubscribers, messages);

    std::vector<int16_t> samples((kMessageBytes - 44) / 2);
    for (size_t s = 0; s < samples.size(); ++s)
        samples[s] = static_cast<int16_t>((s % 16 < 8 ? 1 : -1) * 6000);
    for (int i = 0; i < count; ++i) {
        samples[0] = static_cast<int16_t>(i);
        tools::writeWavFile(machine + "/MessageStore/Audio/bench-" + std::to_string(i + 1) + ".wav", samples,
                            kSampleRate);
    }
    return count;
}

// Rows of table Messages over every message database of the run folders under backups.
int64_t exportedMessages(const std::string& backups)
{
    int64_t rows = 0;
    for (const auto& folder : fs::directory_iterator(backups))
        for (const auto& file : fs::directory_iterator(folder.path())) {
            if (file.path().filename().string().rfind("OlvaneMessage_Backup_", 0) != 0)
                continue;
            sqlite3* db = nullptr;
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_open_v2(file.path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Messages", -1, &stmt, nullptr) == SQLITE_OK &&
                sqlite3_step(stmt) == SQLITE_ROW)
                rows += sqlite3_column_int64(stmt, 0);
            sqlite3_finalize(stmt);
            sqlite3_close(db);
        }
    return rows;
}

// cp of the store's audio folder, then a sync of every copied file; the CPU is that of
// the shell and the commands it ran.
Spent copyAndSync(const std::string& machine, const std::string& root)
{
    const std::string target = root + "/cp-copy";
    const Stopwatch watch(RUSAGE_CHILDREN);
    const std::string command =
        "cp -r '" + machine + "/MessageStore/Audio' '" + target + "' && sync '" + target + "'/* '" + target + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    const Spent spent = watch.spent();
    std::error_code ec;
    fs::remove_all(target, ec);
    return spent;
}

// The kernel's copy of the audio file into a new working file; the working file, open
// for reading, or -1.
int copyToWorkingFile(const fs::path& file, const std::string& working, size_t* size)
{
    const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(working.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    struct stat st
    {
    };
    bool ok = in >= 0 && out >= 0 && ::fstat(in, &st) == 0;
    *size = static_cast<size_t>(ok ? st.st_size : 0);
    for (size_t left = *size; ok && left > 0;) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, left, 0);
        ok = n > 0;
        left -= ok ? static_cast<size_t>(n) : 0;
    }
    if (in >= 0)
        ::close(in);
    if (!ok && out >= 0)
        ::close(out);
    return ok ? out : -1;
}

// One message row: a zero-filled value of the file's size, filled in place from the file
// in pieces, committed, the database's data synced.
bool storeMessage(sqlite3* db, int file, size_t size, std::vector<uint8_t>& piece)
{
    sqlite3_stmt* insert = nullptr;
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "INSERT INTO Messages VALUES (?1)", -1, &insert, nullptr) == SQLITE_OK &&
              sqlite3_bind_zeroblob64(insert, 1, size) == SQLITE_OK && sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_finalize(insert);
    sqlite3_blob* blob = nullptr;
    ok = ok && sqlite3_blob_open(db, "main", "Messages", "MessageAttachment", sqlite3_last_insert_rowid(db), 1,
                                 &blob) == SQLITE_OK;
    for (size_t at = 0; ok && at < size; at += piece.size()) {
        const size_t n = std::min(piece.size(), size - at);
        ok = ::pread(file, piece.data(), n, static_cast<off_t>(at)) == static_cast<ssize_t>(n) &&
             sqlite3_blob_write(blob, piece.data(), static_cast<int>(n), static_cast<int>(at)) == SQLITE_OK;
    }
    sqlite3_blob_close(blob);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_file* handle = nullptr;
    return ok && sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &handle) == SQLITE_OK &&
           handle->pMethods->xSync(handle, SQLITE_SYNC_NORMAL | SQLITE_SYNC_DATAONLY) == SQLITE_OK;
}

// The least the program's way of storing a message can cost, run in this process: each
// audio file copied by the kernel to a working file beside the program's own, stored as
// one long-binary value of a SQLite file with the message database's page size and
// journal, the working file deleted. No store, no settings, no log: what the export costs
// above this is its own overhead.
Spent pipelineFloor(const std::string& machine, const std::string& root)
{
    const std::string database = root + "/floor.sqlite";
    const std::string working = std::string(VELKAR_PROGRAM_DIR) + "/TMP_Msg/floor-working.wav";
    fs::create_directories(fs::path(working).parent_path());
    std::vector<fs::path> audio;
    for (const auto& file : fs::directory_iterator(machine + "/MessageStore/Audio"))
        audio.push_back(file.path());
    std::sort(audio.begin(), audio.end());

    const Stopwatch watch(RUSAGE_SELF);
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(database.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db,
                           "PRAGMA page_size=65536; PRAGMA journal_mode=DELETE; PRAGMA synchronous=OFF;"
                           "CREATE TABLE Messages (MessageAttachment BLOB)",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    std::vector<uint8_t> piece(1u << 20);
    for (const fs::path& file : audio) {
        if (!ok)
            break;
        size_t size = 0;
        const int copy = copyToWorkingFile(file, working, &size);
        ok = copy >= 0 && storeMessage(db, copy, size, piece);
        if (copy >= 0)
            ::close(copy);
        ok = ::unlink(working.c_str()) == 0 && ok;
    }
    sqlite3_close(db);
    const Spent spent = watch.spent();
    std::error_code ec;
    fs::remove(database, ec);
    return ok ? spent : Spent{};
}

// The fixed waits of a run, in seconds, from the lines of its run log (the newest log in
// the program's log folder).
double fixedWaits(const std::string& logFolder)
{
    fs::path newest;
    std::error_code ec;
    for (const auto& file : fs::directory_iterator(logFolder, ec))
        if (file.path().filename().string().rfind("VELKARExport_Log_", 0) == 0 &&
            (newest.empty() || file.last_write_time() > fs::last_write_time(newest)))
            newest = file.path();
    // The log is written in UTF-16; the lines looked for are ASCII.
    std::ifstream file(newest, std::ios::binary);
    std::string text;
    for (char c; file.get(c);)
        if (c != '\0')
            text += c;
    std::istringstream log(text);
    int parts = 0;
    int messages = 0;
    int mailboxes = 0;
    int rollOvers = 0;
    for (std::string line; std::getline(log, line);) {
        if (const size_t at = line.find(" wav stream(s) found for message"); at != std::string::npos) {
            ++messages;
            parts += std::atoi(line.c_str() + line.rfind(' ', at - 1) + 1);
        } else if (line.find("    Message export for user=") != std::string::npos) {
            ++mailboxes;
        } else if (line.find("    Generating new message backup file") != std::string::npos) {
            ++rollOvers;
        }
    }
    return parts * kAfterPartExtraction + (messages + mailboxes) * kProcessingSpeedHigh + rollOvers * kRollOverWaits;
}

// One silent run of the export: what it spent (user+sys of the process and the children
// it waited for), its peak memory, its exit status and its fixed waits.
struct ExportRun
{
    Spent spent;
    double peakMegabytes = 0;
    int exitStatus = -1;
    double waits = 0;
};

ExportRun runExport(const ProgramRunner& runner)
{
    ExportRun run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = runner.start({std::string(VELKAR_PROGRAM_DIR) + "/VELKARExport", "Silent"});
    int status = 0;
    rusage usage{};
    const bool waited = pid > 0 && wait4(pid, &status, 0, &usage) == pid;
    run.spent.wall = secondsSince(start);
    run.spent.cpu = cpuSeconds(usage);
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.exitStatus = waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.waits = fixedWaits(std::string(VELKAR_PROGRAM_DIR) + "/logs");
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Removes the run folders the exports made, so that each round starts as the first did.
void removeRunFolders(const std::string& backups)
{
    std::error_code ec;
    for (const auto& folder : fs::directory_iterator(backups, ec))
        fs::remove_all(folder.path(), ec);
}

bool runOnce(size_t megabytes)
{
    char pattern[] = "/tmp/velkar-message-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return false;
    const std::string root = pattern;
    const std::string machine = root + "/machine";
    const std::string backups = root + "/backups";
    fs::create_directories(backups);
    ProgramRunner runner(machine);
    const ProgramResult built = runner.run({std::string(VELKAR_BUILD_DIR) + "/demo/MakeDemoServer", machine,
                                            "--subscribers", std::to_string(kSubscribers)},
                                           3600);
    if (built.status != 0) {
        std::fprintf(stderr, "MakeDemoServer failed: %s\n", built.standardError.c_str());
        std::error_code ec;
        fs::remove_all(root, ec);
        return false;
    }
    setenv("VELKAR_MACHINE", machine.c_str(), 1);
    const int messages = writeStore(machine, megabytes);
    const bool set = setText("BackupPath", backups + "/") && setNumber("IncludeSubscriberMessagesALL", 1) &&
                     setNumber("IncludeSubscriberMessagesSELECTED", 0) && setNumber("ProcSpeedHigh", 1) &&
                     setNumber("ProcSpeedMed", 0) && setNumber("ProcSpeedLow", 0);
    if (!set) {
        std::fprintf(stderr, "cannot write the program's settings\n");
        std::error_code ec;
        fs::remove_all(root, ec);
        return false;
    }

    // The server's session-key service, which the secure check of every part asks.
    const pid_t sessionKeys = runner.start({std::string(VELKAR_PROGRAM_DIR) + "/ZoSessionKeySvr", "--make-keys"});
    for (int i = 0; i < 200 && !fs::exists(machine + "/rpc/ZoSessionKeySvr"); ++i)
        usleep(50000);

    const double mb = static_cast<double>(megabytes);
    const auto ratio = [](double value, double floorValue) { return floorValue > 0 ? value / floorValue : 0.0; };
    std::vector<double> cpuPerMb, floorPerMb, cpuRatios, wallRatios, pipelineRatios, pipelineFloorRatios;
    double peakMegabytes = 0;
    bool ok = true;
    std::printf("%6zu MB in %5d messages, the export's messages (whole run less a run without them):\n", megabytes,
                messages);
    for (int round = 1; round <= 3; ++round) {
        const Spent floor = copyAndSync(machine, root);
        const Spent pipeline = pipelineFloor(machine, root);
        // The same export without the voice messages, whose cost is taken from the whole
        // run's: what is left is the cost of the messages alone.
        const ExportRun without = setNumber("IncludeSubscriberMessages", 0) ? runExport(runner) : ExportRun{};
        const ExportRun whole = setNumber("IncludeSubscriberMessages", 1) ? runExport(runner) : ExportRun{};
        const int64_t rows = exportedMessages(backups);
        removeRunFolders(backups);
        const double cpu = whole.spent.cpu - without.spent.cpu;
        const double wall = whole.spent.wall - without.spent.wall;
        const double waits = whole.waits - without.waits;
        cpuPerMb.push_back(cpu / mb);
        floorPerMb.push_back(floor.cpu / mb);
        cpuRatios.push_back(ratio(cpu, floor.cpu));
        wallRatios.push_back(ratio(wall - waits, floor.wall));
        pipelineRatios.push_back(ratio(cpu, pipeline.cpu));
        pipelineFloorRatios.push_back(ratio(pipeline.cpu, floor.cpu));
        peakMegabytes = std::max(peakMegabytes, whole.peakMegabytes);
        std::printf("  round %d: CPU %7.2f s (%6.4f s/MB) against cp+sync %6.2f s (%6.4f s/MB): ratio %5.2f\n"
                    "           wall %7.1f s, without %5.1f s of fixed waits %7.1f s, against cp+sync %6.1f s: ratio "
                    "%5.2f (%5.2f with the waits)\n"
                    "           CPU against the storing pipeline's floor %6.2f s: ratio %5.2f (that floor is %5.2f "
                    "times cp+sync)\n"
                    "           whole run: CPU %.2f s, wall %.1f s; without messages: CPU %.2f s, wall %.1f s; peak "
                    "memory %.1f MB; %lld rows, exit status %d\n",
                    round, cpu, cpu / mb, floor.cpu, floor.cpu / mb, cpuRatios.back(), wall, waits, wall - waits,
                    floor.wall, wallRatios.back(), ratio(wall, floor.wall), pipeline.cpu, pipelineRatios.back(),
                    pipelineFloorRatios.back(), whole.spent.cpu, whole.spent.wall, without.spent.cpu,
                    without.spent.wall, whole.peakMegabytes, static_cast<long long>(rows), whole.exitStatus);
        std::fflush(stdout);
        // 3: a complete backup whose log holds error lines (the demo's configuration has a
        // missing and a cut-off greeting on purpose); every message must be in it all the same.
        const auto complete = [](const ExportRun& run) { return run.exitStatus == 0 || run.exitStatus == 3; };
        ok = ok && complete(without) && complete(whole) && rows == messages && floor.cpu >= 0 && pipeline.cpu >= 0;
    }
    std::printf("  median of 3: CPU %6.4f s/MB against cp+sync %6.4f s/MB: ratio %5.2f; against the storing "
                "pipeline's floor: ratio %5.2f (that floor %5.2f times cp+sync); wall ratio without the waits %5.2f; "
                "peak memory %.1f MB\n",
                median(cpuPerMb), median(floorPerMb), median(cpuRatios), median(pipelineRatios),
                median(pipelineFloorRatios), median(wallRatios), peakMegabytes);
    std::fflush(stdout);
    ProgramRunner::stop(sessionKeys);
    std::error_code ec;
    fs::remove_all(root, ec);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(static_cast<size_t>(std::atol(argv[i])));
    if (sizes.empty())
        sizes = {1024, 4096};
    bool ok = true;
    for (const size_t megabytes : sizes)
        ok = runOnce(megabytes) && ok;
    return ok ? 0 : 1;
}
