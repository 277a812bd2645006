/*
 * Tests the run folder mark with real files, locks and processes in a temporary folder. A forked
 * child plays the run that made the mark, because only another process can end and lose its lock
 * while the test goes on. Most cases let the child end, alter the mark's text with rewrite and
 * then check what ReadRunFolderMark makes of it; one keeps the child alive to show that the lock
 * decides.
 */
#include "export/run/RunFolderMark.h"

#include "platform/process/ProcessIdentity.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

class RunFolderMarkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the real name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/velkar-mark-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string markPath() const { return folder + "/" + kRunFolderMarkName; }

    // A child process marks the folder; it waits for a byte on its pipe before it ends
    // when keepRunning is set. The child's process id.
    pid_t markInChild(int* release = nullptr)
    {
        // The ready pipe carries the child's answer, "y" or "n", to the parent; the finish pipe
        // tells the child when to end.
        int ready[2];
        int finish[2];
        if (pipe(ready) != 0 || pipe(finish) != 0)
            return -1;
        const pid_t child = fork();
        if (child == 0) {
            char ok = 'y';
            // An exception must not leave this block, or the child would carry on inside the test
            // framework as a second test run.
            try {
                MarkRunFolder(folder);
            } catch (...) {
                ok = 'n';
            }
            [[maybe_unused]] auto w = write(ready[1], &ok, 1);
            if (release != nullptr) {
                char c;
                // The child holds its own copy of the write end, so closing the parent's end alone
                // would not wake it: the caller has to write a byte.
                [[maybe_unused]] auto r = read(finish[0], &c, 1);
            }
            // _exit skips destructors and exit handlers, so the child leaves the parent's folder
            // and buffered output alone.
            _exit(0);
        }
        char ok = 0;
        // Blocks until the child has tried to mark the folder, so the mark is in place when this
        // method returns.
        [[maybe_unused]] auto r = read(ready[0], &ok, 1);
        close(ready[0]);
        close(ready[1]);
        close(finish[0]);
        // The caller now owns the write end: it must write a byte, close it and wait for the
        // child.
        if (release != nullptr)
            *release = finish[1];
        else
            close(finish[1]);
        // Without a release pipe the child is waited for here, so on return its process is gone
        // and its lock dropped.
        if (release == nullptr)
            waitpid(child, nullptr, 0);
        return ok == 'y' ? child : -1;
    }

    // Sets one field of the mark, as a mark written elsewhere would hold it.
    void rewrite(const std::string& key, const std::string& value) const
    {
        std::ifstream in(markPath());
        std::string text;
        // rfind with position 0 tests for a prefix. The new value goes in as given, without
        // escaping.
        for (std::string line; std::getline(in, line);)
            text += (line.rfind(key + "=", 0) == 0 ? key + "=" + value : line) + "\n";
        in.close();
        // Truncating keeps the same file, and so any lock held on it. Replacing the file with a
        // new one would lose the lock that the running-maker test depends on.
        std::ofstream(markPath(), std::ios::trunc) << text;
    }

    std::string folder;
};

TEST_F(RunFolderMarkTest, AMarkNamesItsMakerUntilItIsCleared)
{
    EXPECT_EQ(ReadRunFolderMark(folder).maker, RunFolderMaker::NoMark);
    MarkRunFolder(folder);
    struct stat st
    {
    };
    ASSERT_EQ(stat(markPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The reading opens the file anew, and flock sets separate opens against each other even
    // within one process, so the test's own mark shows as held.
    const RunFolderMarkReading held = ReadRunFolderMark(folder);
    EXPECT_EQ(held.maker, RunFolderMaker::Running);
    EXPECT_NE(held.description.find("process " + std::to_string(getpid()) + " on "), std::string::npos)
        << held.description;
    // The refused second marking leaves the first mark and its lock as they were.
    EXPECT_THROW(MarkRunFolder(folder), std::exception) << "a folder is marked once";

    ClearRunFolderMark(folder);
    EXPECT_FALSE(fs::exists(markPath()));
    EXPECT_EQ(ReadRunFolderMark(folder).maker, RunFolderMaker::NoMark);
}

// In each case the child has ended and holds no lock, so the text alone decides. A start of 0
// reads as Running even though the child is gone: without a usable start the maker is not taken
// for ended.
TEST_F(RunFolderMarkTest, TheMakersStateDecidesWhatALaterRunMayDo)
{
    const platform::ProcessIdentity me = platform::thisProcess();
    struct Case
    {
        const char* name;
        std::function<void()> change; // after an ended child marked the folder
        RunFolderMaker expected;
    };
    const Case cases[] = {
        {"an ended run of this machine", [] {}, RunFolderMaker::ThisMachineGone},
        {"another machine folder", [&] { rewrite("machine", me.machine + "-standby"); }, RunFolderMaker::OtherMachine},
        {"another host", [&] { rewrite("host", me.host + "-standby"); }, RunFolderMaker::OtherMachine},
        // Where locks cannot be trusted (no lock held), the process itself decides.
        {"a running process of this boot, unlocked",
         [&] {
             // The test's own process id and start stand for a maker that is alive.
             rewrite("pid", std::to_string(me.pid));
             rewrite("start", std::to_string(me.startTicks));
         },
         RunFolderMaker::Running},
        {"a process id passed on to another process",
         [&] {
             rewrite("pid", std::to_string(me.pid));
             // The same process id with a start one tick later is another process, so the maker
             // itself is gone.
             rewrite("start", std::to_string(me.startTicks + 1));
         },
         RunFolderMaker::ThisMachineGone},
        {"a process of an earlier boot",
         [&] {
             rewrite("pid", std::to_string(me.pid));
             rewrite("start", std::to_string(me.startTicks));
             rewrite("boot", "00000000-0000-0000-0000-000000000000");
         },
         RunFolderMaker::ThisMachineGone},
        {"a start that cannot be told", [&] { rewrite("start", "0"); }, RunFolderMaker::Running},
        {"no mark at all", [&] { std::ofstream(markPath(), std::ios::trunc) << "notes\n"; },
         RunFolderMaker::Unreadable},
        {"a mark without its process", [&] { rewrite("pid", "x"); }, RunFolderMaker::Unreadable},
        {"a link in the mark's place",
         [&] {
             // The mark has to go first, since create_symlink fails on a path that exists.
             fs::remove(markPath());
             fs::create_symlink("/etc/hostname", markPath());
         },
         RunFolderMaker::Unreadable},
        {"a mark too large to be one",
         [&] { std::ofstream(markPath(), std::ios::app) << std::string(100 * 1024, 'x'); }, RunFolderMaker::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The mark of the case before would make the child's marking fail. For a link this removes
        // the link, not its target.
        fs::remove(markPath());
        ASSERT_GT(markInChild(), 0);
        c.change();
        EXPECT_EQ(ReadRunFolderMark(folder).maker, c.expected);
    }
}

TEST_F(RunFolderMarkTest, ARunningMakerHoldsItsMarkWhateverElseItSays)
{
    int release = -1;
    const pid_t child = markInChild(&release);
    ASSERT_GT(child, 0);
    // The lock outweighs the mark's text: a mark held by a live process is never taken
    // for an ended run's, even if its identity fails to match.
    rewrite("boot", "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(ReadRunFolderMark(folder).maker, RunFolderMaker::Running);
    // This byte ends the child; the wait below makes sure that its lock is gone before the last
    // reading.
    [[maybe_unused]] auto w = write(release, "x", 1);
    close(release);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(ReadRunFolderMark(folder).maker, RunFolderMaker::ThisMachineGone) << "the lock went with the process";
}

} // namespace
