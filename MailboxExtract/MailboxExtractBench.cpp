// MailboxExtractBench [megabytes ...]   (default: 256 1024)
//
// Benchmark, run by hand (not a test): for each size, builds a demo machine whose message
// store holds that many megabytes of voice-message audio (messages of 32 MB, one WAV
// part each), runs MailboxExtract over it, and runs base64 over the same audio files
// into as many output files. Prints the wall time of both, their ratio, and the peak
// resident memory of MailboxExtract (getrusage of the child), which must not grow with
// the audio: the audio passes through in blocks.

#include "demo/MessageStoreWriter.h"
#include "platform/olvane/KxTesk.h"
#include "platform/olvane/KxTeskStore.h"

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
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr size_t kMessageBytes = 32u << 20;

struct ChildRun
{
    int status = -1;
    double seconds = 0;
    long maxRssKb = 0;
};

// Runs argv with standard output to outPath (or /dev/null), waits with wait4.
ChildRun runChild(const std::vector<std::string>& argv, const std::string& outPath = "/dev/null")
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.maxRssKb = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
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

    std::printf("%10s %9s %12s %12s %7s %14s\n", "audio MB", "messages", "extract s", "base64 s", "ratio",
                "extract maxrss");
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
        for (size_t m = 0; m < messages; ++m) {
            const std::string file = "bench" + std::to_string(m) + ".wav";
            writeAudio(audio + "/" + file, static_cast<uint32_t>(m + 1));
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

        fs::create_directories(root + "/mime");
        const ChildRun extract = runChild({MAILBOX_EXTRACT, "-dir", root + "/mime", "-dom", "example.com"});
        fs::create_directories(root + "/base64");
        double base64Seconds = 0;
        for (size_t m = 0; m < messages; ++m)
            base64Seconds += runChild({"/usr/bin/base64", audio + "/bench" + std::to_string(m) + ".wav"},
                                      root + "/base64/" + std::to_string(m) + ".b64")
                                 .seconds;
        if (extract.status != 0)
            std::fprintf(stderr, "MailboxExtract ended with %d\n", extract.status);
        std::printf("%10ld %9zu %12.2f %12.2f %7.2f %11ld KB\n", megabytes, messages, extract.seconds, base64Seconds,
                    extract.seconds / base64Seconds, extract.maxRssKb);
        std::fflush(stdout);
        fs::remove_all(root);
    }
    return 0;
}
