// MessageExportBench [MB of audio ...]   (default: 1024 4096)
//
// Benchmark, run by hand (not a test): for each size, builds a demo machine whose
// message store holds that much voice-message audio (messages of 4 MB, one audio part
// each, spread over the mailboxes), runs the real VELKARExport silently with voice
// messages included for all subscribers, and prints:
//   - the export's wall time per MB of audio, against copying the same audio files with
//     cp and syncing them (the floor: every byte read once and written durably once);
//   - the export's peak memory (maximum resident set), which must not grow with the store.
// Needs about twice the largest size free in the temporary folder (store and backup).
//
// Exit status 0 when every run made a complete backup holding every message, 1 otherwise.
// Example: build/tests/MessageExportBench 1024 4096

#include "tests/ProgramRunner.h"
#include "tools/DemoMessageStore.h"
#include "tools/DemoSubscriberData.h"
#include "tools/MachineValue.h"
#include "tools/WavWriter.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kSettingsKey = "Software\\Zorva Systems\\VELKAR_Backup\\Settings";
constexpr int kSubscribers = 40;
constexpr size_t kMessageBytes = 4u << 20;
constexpr uint32_t kSampleRate = 8000;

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

// The store: one 4 MB single-part voice message after another, to the mailboxes of
// type 1 in turn. Every part is the same tone with its own first sample, written once.
int writeStore(const std::string& machine, size_t megabytes)
{
    std::vector<int> recipients;
    for (int n = 1; n < kSubscribers; ++n)
        if (tools::demoSubscriberType(n) == 1)
            recipients.push_back(n);
    const int count = static_cast<int>(megabytes * (1u << 20) / kMessageBytes);
    std::vector<tools::DemoMessage> messages;
    for (int i = 0; i < count; ++i) {
        tools::DemoMessage m;
        m.recipient = recipients[static_cast<size_t>(i) % recipients.size()];
        m.subject = "Bench message " + std::to_string(i + 1);
        m.parts = {{"bench-" + std::to_string(i + 1) + ".wav", false}};
        messages.push_back(m);
    }
    tools::writeDemoMessageStore(machine, kSubscribers, messages);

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

// cp of the store's audio folder, then a sync of every copied file.
double copyAndSyncSeconds(const std::string& machine, const std::string& root)
{
    const std::string target = root + "/cp-copy";
    const auto start = std::chrono::steady_clock::now();
    const std::string command =
        "cp -r '" + machine + "/MessageStore/Audio' '" + target + "' && sync '" + target + "'/* '" + target + "'";
    if (std::system(command.c_str()) != 0)
        return -1;
    const double seconds = secondsSince(start);
    std::error_code ec;
    fs::remove_all(target, ec);
    return seconds;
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
    const ProgramResult built = runner.run({std::string(VELKAR_BUILD_DIR) + "/tools/MakeDemoServer", machine,
                                            "--subscribers", std::to_string(kSubscribers)},
                                           3600);
    if (built.status != 0) {
        std::fprintf(stderr, "MakeDemoServer failed: %s\n", built.standardError.c_str());
        return false;
    }
    setenv("VELKAR_MACHINE", machine.c_str(), 1);
    const int messages = writeStore(machine, megabytes);
    const bool set = setText("BackupPath", backups + "/") && setNumber("IncludeSubscriberMessages", 1) &&
                     setNumber("IncludeSubscriberMessagesALL", 1) &&
                     setNumber("IncludeSubscriberMessagesSELECTED", 0) && setNumber("ProcSpeedHigh", 1) &&
                     setNumber("ProcSpeedMed", 0) && setNumber("ProcSpeedLow", 0);
    if (!set) {
        std::fprintf(stderr, "cannot write the program's settings\n");
        return false;
    }

    // The server's session-key service, which the secure check of every part asks.
    const pid_t sessionKeys = runner.start({std::string(VELKAR_PROGRAM_DIR) + "/ZoSessionKeySvr", "--make-keys"});
    for (int i = 0; i < 200 && !fs::exists(machine + "/rpc/ZoSessionKeySvr"); ++i)
        usleep(50000);

    const double floor = copyAndSyncSeconds(machine, root);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = runner.start({std::string(VELKAR_PROGRAM_DIR) + "/VELKARExport", "Silent"});
    int status = 0;
    rusage usage{};
    const bool waited = pid > 0 && wait4(pid, &status, 0, &usage) == pid;
    const double wall = secondsSince(start);
    const int exitStatus = waited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ProgramRunner::stop(sessionKeys);
    const int64_t rows = exportedMessages(backups);
    const double mb = static_cast<double>(megabytes);
    std::printf("%6zu MB in %5d messages: export %8.1f s (%6.3f s/MB), cp+sync %7.1f s (%6.3f s/MB), ratio %5.2f, "
                "peak memory %7.1f MB, %lld rows, exit status %d\n",
                megabytes, messages, wall, wall / mb, floor, floor / mb, floor > 0 ? wall / floor : 0.0,
                static_cast<double>(usage.ru_maxrss) / 1024.0, static_cast<long long>(rows), exitStatus);
    std::fflush(stdout);
    std::error_code ec;
    fs::remove_all(root, ec);
    // 3: a complete backup whose log holds error lines (the demo's configuration has a
    // missing and a cut-off greeting on purpose); every message must be in it all the same.
    return (exitStatus == 0 || exitStatus == 3) && rows == messages;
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
