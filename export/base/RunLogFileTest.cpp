#include "export/base/RunLogFile.h"

#include "platform/fs/FaultEnv.h"
#include "platform/fs/PosixEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The file's text as ASCII (the lines written here are ASCII; the byte-order mark and
// the high bytes of UTF-16 dropped).
std::string asciiOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string raw = bytes.str();
    std::string text;
    for (size_t i = 2; i + 1 < raw.size(); i += 2)
        text += raw[i];
    return text;
}

std::string linesUpTo(int count)
{
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    return text;
}

class RunLogFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("run-log-file-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        path = (folder / "log.TXT").string();
    }
    void TearDown() override
    {
        closeLogFile();
        fs::remove_all(folder);
    }

    // Runs body in a child process that writes count lines first; its wait status.
    int inChild(int count, void (*body)())
    {
        const pid_t child = ::fork();
        if (child == 0) {
            if (!createLogFile(path))
                ::_exit(90);
            for (int i = 1; i <= count; ++i)
                writeLogLine("line " + std::to_string(i));
            body();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    }

    fs::path folder;
    std::string path;
};

TEST_F(RunLogFileTest, LinesReachTheFileWholeAndInOrderWhenFlushed)
{
    ASSERT_TRUE(createLogFile(path));
    // More than one batch of lines, and one line longer than a batch.
    const std::string longLine(kLogBatchBytes, 'x');
    std::string expected;
    for (int i = 1; i <= 5000; ++i) {
        const std::string line = i == 2500 ? longLine : "line " + std::to_string(i);
        ASSERT_TRUE(writeLogLine(line));
        expected += line + "\r\n";
    }
    ASSERT_TRUE(flushLogLines());
    EXPECT_EQ(asciiOf(path), expected);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(in.get(), 0xFF);
    EXPECT_EQ(in.get(), 0xFE);

    // Opened again, lines go after the ones there.
    closeLogFile();
    EXPECT_FALSE(writeLogLine("not written"));
    ASSERT_TRUE(reopenLogFile(path));
    writeLogLine("after reopening");
    closeLogFile();
    EXPECT_EQ(asciiOf(path), expected + "after reopening\r\n");
    EXPECT_FALSE(reopenLogFile((folder / "missing.TXT").string()));
    EXPECT_FALSE(fs::exists(folder / "missing.TXT"));
}

TEST_F(RunLogFileTest, ALineWaitsNoLongerThanTheHold)
{
    ASSERT_TRUE(createLogFile(path));
    writeLogLine("line 1");
    // Nothing else is called: the log's own thread writes the line. The wait is generous
    // for a loaded machine; the hold itself is a fraction of it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (asciiOf(path) != linesUpTo(1) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(kLogHoldMs / 4));
    EXPECT_EQ(asciiOf(path), linesUpTo(1));
}

TEST_F(RunLogFileTest, ASignalThatEndsTheProcessLosesNoLine)
{
    struct Case
    {
        int signal;
        void (*body)();
    };
    const Case kCases[] = {
        {SIGTERM, [] { std::raise(SIGTERM); }},
        {SIGINT, [] { std::raise(SIGINT); }},
        {SIGHUP, [] { std::raise(SIGHUP); }},
        {SIGABRT, [] { std::abort(); }},
        // From another thread, as a signal may come to any thread of the process.
        {SIGTERM, [] { std::thread([] { std::raise(SIGTERM); }).join(); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.signal);
        const int status = inChild(300, c.body);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
        EXPECT_EQ(asciiOf(path), linesUpTo(300));
    }
}

TEST_F(RunLogFileTest, ABatchThatCannotBeWrittenCountsItsLinesAndLeavesWholeLines)
{
    ASSERT_TRUE(createLogFile(path));
    writeLogLine("line 1");
    writeLogLine("line 2");
    ASSERT_TRUE(flushLogLines());

    platform::fs::FaultPlan plan;
    ASSERT_TRUE(platform::fs::parseFaultPlan("op=write|nth=1|errno=ENOSPC", &plan));
    platform::fs::FaultInjectingEnv faults(platform::fs::posixEnv(), plan, "test");
    platform::fs::setEnv(&faults);
    for (int i = 3; i <= 7; ++i)
        writeLogLine("line " + std::to_string(i));
    EXPECT_FALSE(flushLogLines());
    platform::fs::setEnv(nullptr);
    int error = 0;
    EXPECT_EQ(takeLostLogLines(&error), 5);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(takeLostLogLines(&error), 0);

    // The next lines follow the whole lines written before.
    writeLogLine("line 8");
    closeLogFile();
    EXPECT_EQ(asciiOf(path), linesUpTo(2) + "line 8\r\n");
}

} // namespace
