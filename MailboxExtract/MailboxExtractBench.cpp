// MailboxExtractBench [megabytes ...]   (default: 256 1024)
//
// Benchmark, run by hand (not a test): for each size, builds a demo machine whose message
// store holds that many megabytes of voice-message audio (messages of 32 MB, one WAV
// part each), then three times, one after the other:
//   - the floor: the same audio files encoded in this process by a plain buffered base64
//     encoder (lines of 72 characters, as the message files have them) into as many
//     files, each synced, as the message files are;
//   - MailboxExtract over the store, into a fresh folder.
// Prints, for each round and as the median of the three, the CPU time (user and system,
// from the kernel) and the wall time of both and their ratios, and MailboxExtract's peak
// resident memory (getrusage of the child), which must not grow with the audio: the
// audio passes through in blocks. CPU is the figure to compare on a shared machine;
// wall times swing with its load.
//
// Exit status 0 when every MailboxExtract run wrote every message, 1 otherwise.

#include "demo/MessageStoreWriter.h"
#include "platform/olvane/KxTesk.h"
#include "platform/olvane/KxTeskStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr size_t kMessageBytes = 32u << 20;

struct ChildRun
{
    int status = -1;
    double seconds = 0;
    double cpu = 0;
    long maxRssKb = 0;
};

double cpuOf(const rusage& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs argv with standard output to /dev/null, waits with wait4.
ChildRun runChild(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.maxRssKb = usage.ru_maxrss;
        run.cpu = cpuOf(usage);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// The floor: each file read in large blocks, encoded as base64 in lines of 72
// characters, written in large blocks and synced; this process's CPU and the wall time.
ChildRun encodeInProcess(const std::vector<std::string>& inputs, const std::string& folder)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr size_t kLine = 54;
    constexpr size_t kBlock = kLine * 1024;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    std::vector<unsigned char> in(kBlock);
    std::vector<char> out(kBlock / kLine * 74 + 8);
    ChildRun run;
    run.status = 0;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const int from = ::open(inputs[i].c_str(), O_RDONLY | O_CLOEXEC);
        const int to =
            ::open((folder + "/" + std::to_string(i) + ".b64").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (from < 0 || to < 0)
            run.status = 1;
        for (ssize_t got; from >= 0 && to >= 0 && (got = ::read(from, in.data(), in.size())) > 0;) {
            char* p = out.data();
            for (size_t at = 0; at < static_cast<size_t>(got); at += kLine) {
                const size_t n = std::min(kLine, static_cast<size_t>(got) - at);
                const unsigned char* b = in.data() + at;
                size_t k = 0;
                for (; k + 3 <= n; k += 3) {
                    *p++ = kAlphabet[b[k] >> 2];
                    *p++ = kAlphabet[((b[k] & 3) << 4) | (b[k + 1] >> 4)];
                    *p++ = kAlphabet[((b[k + 1] & 15) << 2) | (b[k + 2] >> 6)];
                    *p++ = kAlphabet[b[k + 2] & 63];
                }
                if (k < n) {
                    const unsigned second = k + 1 < n ? b[k + 1] : 0;
                    *p++ = kAlphabet[b[k] >> 2];
                    *p++ = kAlphabet[((b[k] & 3) << 4) | (second >> 4)];
                    *p++ = k + 1 < n ? kAlphabet[(second & 15) << 2] : '=';
                    *p++ = '=';
                }
                *p++ = '\r';
                *p++ = '\n';
            }
            if (::write(to, out.data(), static_cast<size_t>(p - out.data())) != p - out.data())
                run.status = 1;
        }
        if (to >= 0 && (::fsync(to) != 0 || ::close(to) != 0))
            run.status = 1;
        if (from >= 0)
            ::close(from);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    run.cpu = cpuOf(after) - cpuOf(before);
    return run;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void putLe(std::vector<char>* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out->push_back(static_cast<char>(value >> (8 * i)));
}

// A 16-bit mono WAV of kMessageBytes with samples that change from one to the next.
void writeAudio(const std::string& path, uint32_t seed)
{
    const uint32_t dataBytes = kMessageBytes - 44;
    std::vector<char> header = {'R', 'I', 'F', 'F'};
    putLe(&header, dataBytes + 36, 4);
    for (char c : std::string("WAVEfmt "))
        header.push_back(c);
    putLe(&header, 16, 4);
    putLe(&header, 1, 2);
    putLe(&header, 1, 2);
    putLe(&header, 8000, 4);
    putLe(&header, 16000, 4);
    putLe(&header, 2, 2);
    putLe(&header, 16, 2);
    for (char c : std::string("data"))
        header.push_back(c);
    putLe(&header, dataBytes, 4);
    FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), out);
    std::vector<int16_t> block(1 << 16);
    uint32_t x = seed;
    for (size_t written = 0; written < dataBytes; written += block.size() * 2) {
        for (int16_t& s : block)
            s = static_cast<int16_t>((x = x * 1664525u + 1013904223u) >> 16);
        std::fwrite(block.data(), 1, std::min<size_t>(block.size() * 2, dataBytes - written), out);
    }
    std::fclose(out);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atol(argv[i]));
    if (sizes.empty())
        sizes = {256, 1024};

    constexpr int kRounds = 3;
    bool ok = true;
    std::printf("%8s %8s %5s | %9s %9s %6s | %9s %9s %6s | %12s\n", "audio MB", "messages", "round", "extract", "floor",
                "CPU", "extract", "floor", "wall", "extract");
    std::printf("%8s %8s %5s | %9s %9s %6s | %9s %9s %6s | %12s\n", "", "", "", "CPU s", "CPU s", "ratio", "wall s",
                "wall s", "ratio", "peak memory");
    for (const long megabytes : sizes) {
        char pattern[] = "/tmp/velkar-mbx-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return 1;
        const std::string root = pattern;
        const std::string machine = root + "/machine";
        if (runChild({MAKE_DEMO_SERVER, machine, "--subscribers", "2"}).status != 0) {
            std::fprintf(stderr, "the demo machine could not be built\n");
            return 1;
        }
        setenv("VELKAR_MACHINE", machine.c_str(), 1);

        const size_t messages = static_cast<size_t>(megabytes) / 32;
        const std::string audio = machine + "/" + olvane::kMessageStoreAudioFolder;
        fs::remove_all(machine + "/MessageStore");
        fs::create_directories(audio);
        demo::MessageStoreWriter writer(machine + "/" + olvane::kMessageStoreManifest);
        const int64_t mailbox = writer.addMailbox({0, "bench", std::nullopt, "Bench", 1});
        const std::string audioFolder = audio + "/";
        std::vector<std::string> files;
        files.reserve(messages);
        for (size_t m = 0; m < messages; ++m) {
            const std::string file = "bench" + std::to_string(m) + ".wav";
            files.push_back(audioFolder + file);
            writeAudio(files.back(), static_cast<uint32_t>(m + 1));
            writer.addMessage(mailbox, std::nullopt, "Bench",
                              {{KXP_MEDIA_TYPE, int64_t{KX_MEDIA_TYPE_VOICE}},
                               {KXP_MESSAGE_TYPE, int64_t{KX_MESSAGE_TYPE_VOICE_MAIL}},
                               {KXP_ARRIVAL_TIME, 45000.0 + static_cast<double>(m)},
                               {KXP_HAS_UNKNOWN_SENDER, int64_t{1}},
                               {KXP_SENDER_ADDRESS_TYPE, int64_t{1}},
                               {KXP_SENDER_EMAIL_ADDRESS, std::string("caller@example.com")}},
                              {{file, false}});
        }
        writer.commit();

        std::vector<double> cpuRatios, wallRatios, extractCpu, floorCpu;
        long peakKb = 0;
        for (int round = 1; round <= kRounds; ++round) {
            fs::remove_all(root + "/out");
            fs::create_directories(root + "/out");
            const ChildRun floor = encodeInProcess(files, root + "/out");
            fs::remove_all(root + "/out");
            fs::create_directories(root + "/out");
            const ChildRun extract = runChild({MAILBOX_EXTRACT, "-dir", root + "/out", "-dom", "example.com"});
            size_t written = 0;
            for (const auto& entry : fs::directory_iterator(root + "/out"))
                written += entry.path().extension() == ".msg" ? 1 : 0;
            if (extract.status != 0 || floor.status != 0 || written != messages) {
                std::fprintf(stderr, "MailboxExtract ended with %d and wrote %zu of %zu messages; floor %d\n",
                             extract.status, written, messages, floor.status);
                ok = false;
            }
            cpuRatios.push_back(extract.cpu / floor.cpu);
            wallRatios.push_back(extract.seconds / floor.seconds);
            extractCpu.push_back(extract.cpu);
            floorCpu.push_back(floor.cpu);
            peakKb = std::max(peakKb, extract.maxRssKb);
            std::printf("%8ld %8zu %5d | %9.2f %9.2f %6.2f | %9.2f %9.2f %6.2f | %9ld KB\n", megabytes, messages, round,
                        extract.cpu, floor.cpu, cpuRatios.back(), extract.seconds, floor.seconds, wallRatios.back(),
                        extract.maxRssKb);
            std::fflush(stdout);
        }
        std::printf("%8ld %8zu %5s | %9.2f %9.2f %6.2f | %9s %9s %6.2f | %9ld KB\n", megabytes, messages, "median",
                    median(extractCpu), median(floorCpu), median(cpuRatios), "", "", median(wallRatios), peakKb);
        std::fflush(stdout);
        fs::remove_all(root);
    }
    return ok ? 0 : 1;
}
