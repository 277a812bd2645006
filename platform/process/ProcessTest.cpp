#include "platform/process/Process.h"

#include "platform/testing/TempMachineFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform {
namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ProcessTest : public ::testing::Test
{
protected:
    // Ends a child that a failed expectation left running.
    void TearDown() override
    {
        for (DWORD pid : m_started) {
            if (exitCodeOf(pid) == -1) {
                kill(static_cast<pid_t>(pid), SIGKILL);
                waitForProcess(pid, INFINITE);
            }
        }
    }

    DWORD start(const std::vector<std::string>& argv, const SpawnOptions& options = {})
    {
        const DWORD pid = spawnProcess(argv, options);
        if (pid != 0)
            m_started.push_back(pid);
        return pid;
    }

    TempMachineFolder m_machine;
    std::vector<DWORD> m_started;
};

TEST_F(ProcessTest, WaitEndsWithTheProcessOrTheTimeLimit)
{
    const DWORD sleeper = start({"/bin/sleep", "30"});
    ASSERT_NE(sleeper, 0u);
    EXPECT_EQ(waitForProcess(sleeper, 200), WAIT_TIMEOUT);
    EXPECT_EQ(exitCodeOf(sleeper), -1);
    ASSERT_EQ(kill(static_cast<pid_t>(sleeper), SIGKILL), 0);
    EXPECT_EQ(waitForProcess(sleeper, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(sleeper), 128 + SIGKILL);
    // Once ended, waiting again answers at once.
    EXPECT_EQ(waitForProcess(sleeper, 0), WAIT_OBJECT_0);

    const DWORD quick = start({"/bin/sh", "-c", "exit 7"});
    ASSERT_NE(quick, 0u);
    EXPECT_EQ(waitForProcess(quick, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(quick), 7);

    const DWORD fine = start({"/bin/true"});
    EXPECT_EQ(waitForProcess(fine, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(fine), 0);
}

// True once the process is gone from the process table: ended and reaped, not a zombie.
bool goneWithin(DWORD pid, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST_F(ProcessTest, AChildNobodyWaitsForIsReapedWhenItEnds)
{
    const DWORD pid = spawnDetached({"/bin/sh", "-c", "exit 3"});
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(goneWithin(pid, std::chrono::seconds(30))) << "the child stays behind as a zombie";
    EXPECT_EQ(exitCodeOf(pid), 3);

    EXPECT_EQ(spawnDetached({"/nonexistent/program"}), 0u);
    EXPECT_EQ(lastError(), ENOENT);
}

TEST_F(ProcessTest, OnlyUnreapedChildrenAreTerminated)
{
    const DWORD sleeper = start({"/bin/sleep", "30"});
    ASSERT_NE(sleeper, 0u);
    EXPECT_TRUE(terminateProcess(sleeper));
    EXPECT_EQ(waitForProcess(sleeper, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(sleeper), 128 + SIGKILL);
    // Reaped: its id may belong to another process by now.
    EXPECT_FALSE(terminateProcess(sleeper));
    EXPECT_EQ(lastError(), ESRCH);
    // Not a child of ours.
    EXPECT_FALSE(terminateProcess(currentProcessId()));
    EXPECT_FALSE(terminateProcess(0));
}

TEST_F(ProcessTest, OnlyAbsolutePathsAreStarted)
{
    const std::vector<std::string> refused[] = {{}, {""}, {"sleep", "1"}, {"bin/sleep", "1"}, {"./true"}};
    for (const auto& argv : refused) {
        EXPECT_EQ(spawnProcess(argv), 0u);
        EXPECT_EQ(lastError(), EINVAL);
    }
    EXPECT_EQ(spawnProcess({"/nonexistent/program"}), 0u);
    EXPECT_EQ(lastError(), ENOENT);
}

TEST_F(ProcessTest, ArgumentsFolderAndOutputAsAsked)
{
    const std::string output = m_machine.file("out.txt");
    SpawnOptions options;
    options.workingFolder = m_machine.path();
    options.stdoutFile = output;
    // No shell between: the arguments arrive exactly as given.
    DWORD pid = start({"/bin/echo", "a  b", "$HOME", "'q'"}, options);
    ASSERT_EQ(waitForProcess(pid, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(readFile(output), "a  b $HOME 'q'\n");

    // The working folder is the one asked for, and a hidden program reads from /dev/null.
    pid = start({"/bin/sh", "-c", "pwd; readlink /proc/$$/fd/0"}, options);
    ASSERT_EQ(waitForProcess(pid, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(readFile(output), m_machine.path() + "\n/dev/null\n");

    options.workingFolder = m_machine.file("missing");
    EXPECT_EQ(spawnProcess({"/bin/true"}, options), 0u);
    EXPECT_EQ(lastError(), ENOENT);
}

TEST_F(ProcessTest, WaitsForProcessesThatAreNotChildren)
{
    // The shell starts a sleeper and ends; the sleeper is nobody's child of ours.
    SpawnOptions options;
    options.stdoutFile = m_machine.file("pid.txt");
    const DWORD shell = start({"/bin/sh", "-c", "/bin/sleep 30 >/dev/null & echo $!"}, options);
    ASSERT_EQ(waitForProcess(shell, 30000), WAIT_OBJECT_0);
    const auto sleeper = static_cast<DWORD>(std::stoul(readFile(m_machine.file("pid.txt"))));
    EXPECT_EQ(waitForProcess(sleeper, 200), WAIT_TIMEOUT);
    // Killed while the wait is under way: killed before it, the sleeper may already be
    // reaped, and a process that is gone cannot be waited for (below).
    std::thread killer([sleeper] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(static_cast<pid_t>(sleeper), SIGKILL);
    });
    EXPECT_EQ(waitForProcess(sleeper, 30000), WAIT_OBJECT_0);
    killer.join();
    EXPECT_EQ(exitCodeOf(sleeper), -1); // not ours to know

    // A process that is gone cannot be waited for.
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    EXPECT_EQ(waitForProcess(static_cast<DWORD>(gone), 100), WAIT_FAILED);
    EXPECT_EQ(waitForProcess(0, 100), WAIT_FAILED);
}

TEST_F(ProcessTest, PriorityClassIsSetAndReadBack)
{
    // The test may itself run at a lowered priority (under nice): the child starts at
    // the test's own class, and only the steps below it are sure to be allowed.
    errno = 0;
    const int ownNice = getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    const DWORD ownClass = priorityClass(currentProcessId());
    const DWORD pid = start({"/bin/sleep", "30"});
    ASSERT_NE(pid, 0u);
    EXPECT_EQ(priorityClass(pid), ownClass);
    // Lowered step by step: an account without privileges cannot raise it again.
    if (ownNice <= 10) {
        ASSERT_TRUE(setPriorityClass(pid, BELOW_NORMAL_PRIORITY_CLASS));
        EXPECT_EQ(priorityClass(pid), BELOW_NORMAL_PRIORITY_CLASS);
    }
    ASSERT_TRUE(setPriorityClass(pid, IDLE_PRIORITY_CLASS));
    EXPECT_EQ(priorityClass(pid), IDLE_PRIORITY_CLASS);
    // Raising may be refused; either way the class read back tells the truth.
    const bool raised = setPriorityClass(pid, HIGH_PRIORITY_CLASS);
    EXPECT_EQ(priorityClass(pid), raised ? HIGH_PRIORITY_CLASS : IDLE_PRIORITY_CLASS);

    EXPECT_FALSE(setPriorityClass(pid, 0x1234));
    EXPECT_EQ(lastError(), EINVAL);
    kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_EQ(waitForProcess(pid, INFINITE), WAIT_OBJECT_0);
    EXPECT_FALSE(setPriorityClass(pid, IDLE_PRIORITY_CLASS));
    EXPECT_EQ(priorityClass(pid), 0u);
    EXPECT_EQ(priorityClass(currentProcessId()), ownClass);
}

TEST_F(ProcessTest, SingleInstanceHoldsAcrossProcesses)
{
    EXPECT_FALSE(holdsSingleInstance("VELKARExport"));
    ASSERT_TRUE(acquireSingleInstance("VELKARExport"));
    EXPECT_TRUE(acquireSingleInstance("VELKARExport")) << "the holder asking again";
    EXPECT_TRUE(holdsSingleInstance("VELKARExport"));

    // A second process (a forked child) finds it taken.
    pid_t child = fork();
    if (child == 0)
        _exit(acquireSingleInstance("VELKARExport") || holdsSingleInstance("VELKARExport") ? 1 : 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child got the lock too";

    // A lock a child holds is ours once the child has ended.
    int ready[2];
    int finish[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(finish), 0);
    child = fork();
    if (child == 0) {
        const char answer = acquireSingleInstance("GroupDump") ? 'y' : 'n';
        [[maybe_unused]] auto written = write(ready[1], &answer, 1);
        char c;
        [[maybe_unused]] auto got = read(finish[0], &c, 1);
        _exit(0);
    }
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    EXPECT_EQ(answer, 'y');
    EXPECT_FALSE(acquireSingleInstance("GroupDump"));
    EXPECT_FALSE(holdsSingleInstance("GroupDump"));
    ASSERT_EQ(write(finish[1], "x", 1), 1);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(acquireSingleInstance("GroupDump"));
    for (int fd : {ready[0], ready[1], finish[0], finish[1]})
        close(fd);

    // The name cannot lead the lock file out of the machine folder.
    EXPECT_TRUE(acquireSingleInstance("../escape"));
    EXPECT_EQ(access(m_machine.file("_.._escape.lock").c_str(), F_OK), 0);

    // Without a lock file the answer lets the program run, but it holds nothing.
    ASSERT_EQ(mkdir(m_machine.file("NoFile.lock").c_str(), 0700), 0);
    EXPECT_TRUE(acquireSingleInstance("NoFile"));
    EXPECT_FALSE(holdsSingleInstance("NoFile"));
}

} // namespace
} // namespace platform
