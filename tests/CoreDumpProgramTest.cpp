// The programs that hold the secure-message password or key material, each started for
// real in a folder of its own with an unlimited core limit and killed with a
// core-dumping signal while it runs: none leaves a core. A program that does not refuse
// core dumps (sleep) shows the machine would write one.
//
// The kernel marks the wait status of a process whose core it wrote, wherever the
// system's core pattern sends it (a file in the working folder, or a handler it pipes
// to), so the test reads that mark as well as looking for a core file.

#include "platform/olvane/testing/SessionKeyDaemonTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kProgramDir = VELKAR_PROGRAM_DIR;
const std::string kDemoDir = std::string(VELKAR_BUILD_DIR) + "/demo";

// How a program shows it has started: it has set its own core limit to 0, or (for the
// program that does not refuse) it is running the program file.
enum class Ready { CoreLimitZero, Running };

struct ProgramCase
{
    const char* label;
    std::vector<std::string> argv; // "<fifo>" and "<folder>" are put in place
    Ready ready;
    bool coreExpected;
};

// Both the soft and the hard core limit of a running process are 0.
bool coreLimitIsZero(pid_t pid)
{
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind("Max core file size", 0) != 0)
            continue;
        std::istringstream fields(line.substr(std::string("Max core file size").size()));
        std::string soft, hard;
        fields >> soft >> hard;
        return soft == "0" && hard == "0";
    }
    return false;
}

bool runsProgram(pid_t pid, const std::string& program)
{
    std::error_code ec;
    return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename() == fs::path(program).filename();
}

class CoreDumpProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "velkar-core-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        machine = root + "/machine";
        fs::create_directories(machine);
        setenv("VELKAR_MACHINE", machine.c_str(), 1);
        // The key store the tools load; the service makes it on its first start.
        olvane::SessionKeyDaemon keys;
        ASSERT_TRUE(keys.start());
        keys.stop();

        getrlimit(RLIMIT_CORE, &savedCoreLimit);
        const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
        if (setrlimit(RLIMIT_CORE, &unlimited) != 0)
            GTEST_SKIP() << "the core limit cannot be raised here";
    }

    void TearDown() override
    {
        setrlimit(RLIMIT_CORE, &savedCoreLimit);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Starts argv in folder (its working folder), output to a file there; the pid, or -1.
    pid_t start(const std::vector<std::string>& argv, const std::string& folder) const
    {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("VELKAR_MACHINE=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
                entry.rfind("ASAN_OPTIONS=", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("VELKAR_MACHINE=" + machine);
        env.push_back("QT_QPA_PLATFORM=offscreen");
        // A sanitizer build would otherwise set the core limit to 0 itself.
        const char* asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "disable_coredump=0");
        std::vector<char*> args, envp;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string output = folder + "/output";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t pid = -1;
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    std::string root;
    std::string machine;
    rlimit savedCoreLimit{};
};

TEST_F(CoreDumpProgramTest, AProgramHoldingASecretLeavesNoCoreWhenKilled)
{
    const ProgramCase cases[] = {
        {"the session-key service", {kProgramDir + "/ZoSessionKeySvr"}, Ready::CoreLimitZero, false},
        {"the export program", {kProgramDir + "/VELKARExport"}, Ready::CoreLimitZero, false},
        // The tools wait on a pipe nobody writes to: sealwav for its input, with the master
        // key loaded; the other two for the password file.
        {"sealwav", {kDemoDir + "/sealwav", "<fifo>", "<folder>/sealed.wav"}, Ready::CoreLimitZero, false},
        {"OpenSecureMessage",
         {kDemoDir + "/OpenSecureMessage", "<folder>/none.zip", "<fifo>"},
         Ready::CoreLimitZero,
         false},
        {"DemoMessageSettings",
         {kDemoDir + "/DemoMessageSettings", "<machine>", "<fifo>"},
         Ready::CoreLimitZero,
         false},
        {"a program that does not refuse", {"/bin/sleep", "600"}, Ready::Running, true},
    };
    int n = 0;
    for (const ProgramCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = root + "/run" + std::to_string(++n);
        fs::create_directories(folder);
        const std::string fifo = folder + "/pipe";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        std::vector<std::string> argv;
        for (std::string a : c.argv) {
            for (const auto& [name, value] :
                 {std::pair<std::string, std::string>{"<fifo>", fifo}, {"<folder>", folder}, {"<machine>", machine}})
                if (const size_t at = a.find(name); at != std::string::npos)
                    a.replace(at, name.size(), value);
            argv.push_back(a);
        }
        const pid_t pid = start(argv, folder);
        ASSERT_GT(pid, 0);

        // A generous deadline: a sanitizer build starts slowly.
        bool ready = false;
        int status = 0;
        bool ended = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ready && !ended && std::chrono::steady_clock::now() < deadline) {
            ready = c.ready == Ready::CoreLimitZero ? coreLimitIsZero(pid) : runsProgram(pid, argv[0]);
            ended = !ready && waitpid(pid, &status, WNOHANG) == pid;
            if (!ready && !ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            kill(pid, SIGQUIT);
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
        }
        std::ifstream outputFile(folder + "/output");
        const std::string output((std::istreambuf_iterator<char>(outputFile)), std::istreambuf_iterator<char>());
        ASSERT_TRUE(ready) << "it never set its core limit to 0; output: " << output;
        ASSERT_TRUE(WIFSIGNALED(status)) << "it ended by itself, status " << WEXITSTATUS(status) << ": " << output;
        EXPECT_EQ(WTERMSIG(status), SIGQUIT);

        bool coreFile = false;
        for (const auto& e : fs::directory_iterator(folder))
            coreFile = coreFile || e.path().filename().string().rfind("core", 0) == 0;
        const bool dumped = WCOREDUMP(status) || coreFile;
        if (c.coreExpected && !dumped)
            GTEST_SKIP() << "this machine writes no core even for a program that allows one";
        EXPECT_EQ(dumped, c.coreExpected);
    }
}

} // namespace
