/*
 * Runs the real Env against the file system and checks both the results and the errno of failures.
 * Each test works in a fresh temporary folder that is removed afterwards, so paths can be fixed
 * names below root.
 */
#include "platform/fs/PosixEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::fs::posixEnv;

namespace {

class PosixEnvTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "posix-env-XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        root = name;
    }
    void TearDown() override { fs::remove_all(root); }

    std::string contentOf(const std::string& path) const
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    std::string root;
};

TEST_F(PosixEnvTest, WritesSyncsAndRenamesAWholeFile)
{
    // Follows the usual way to replace a file whole: write under a temporary name, sync the
    // contents, rename, then sync the folder so that the new name is on disk too.
    const std::string part = root + "/a.part";
    const int fd = posixEnv().openForWriting(part, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string text(300000, 'x');
    EXPECT_EQ(posixEnv().writeAll(fd, text.data(), text.size()), 0);
    // Overwrites bytes 10 and 11 only. After the cut to 20 bytes that leaves ten x, two y and
    // eight x.
    EXPECT_EQ(posixEnv().writeAllAt(fd, "yy", 2, 10), 0);
    EXPECT_EQ(posixEnv().sync(fd), 0);
    EXPECT_EQ(posixEnv().truncate(fd, 20), 0);
    ::close(fd);
    EXPECT_EQ(posixEnv().rename(part, root + "/a"), 0);
    EXPECT_EQ(posixEnv().syncPath(root, true), 0);
    EXPECT_EQ(contentOf(root + "/a"), "xxxxxxxxxxyyxxxxxxxx");
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(PosixEnvTest, AFailureAnswersMinusOneWithTheSystemsErrno)
{
    // O_CREAT makes the file but not its parent folder, hence ENOENT.
    const int fd = posixEnv().openForWriting(root + "/missing/a", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(posixEnv().rename(root + "/none", root + "/b"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(posixEnv().makeFolder(root, 0700), -1);
    EXPECT_EQ(errno, EEXIST);
    // Linux's /dev/full opens normally but refuses every write with ENOSPC, so a full disk can be
    // tried without filling one.
    const int full = posixEnv().openForWriting("/dev/full", O_WRONLY | O_CLOEXEC, 0);
    ASSERT_GE(full, 0);
    EXPECT_EQ(posixEnv().writeAll(full, "abc", 3), -1);
    EXPECT_EQ(errno, ENOSPC);
    ::close(full);
}

TEST_F(PosixEnvTest, RemovesATreeWithoutFollowingItsLinks)
{
    const std::string outside = root + "/outside";
    ASSERT_EQ(posixEnv().makeFolder(outside, 0700), 0);
    std::ofstream(outside + "/keep") << "kept";
    ASSERT_EQ(posixEnv().makeFolder(root + "/tree", 0700), 0);
    ASSERT_EQ(posixEnv().makeFolder(root + "/tree/sub", 0700), 0);
    std::ofstream(root + "/tree/sub/f") << "f";
    // The link leads out of the tree to a folder with a file in it. If removal followed it, "keep"
    // would be gone and the check of its content would fail.
    fs::create_directory_symlink(outside, root + "/tree/link");
    EXPECT_EQ(posixEnv().removeTree(root + "/tree"), 0);
    EXPECT_FALSE(fs::exists(root + "/tree"));
    EXPECT_EQ(contentOf(outside + "/keep"), "kept");
    // The call fills in the X's in temp, so the same string then names the file to remove.
    std::string temp = root + "/t.XXXXXX";
    const int fd = posixEnv().makeTemporaryFile(temp, O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(posixEnv().removeFile(temp), 0);
    // The folder still holds "keep", and rmdir(2) refuses a folder that is not empty.
    EXPECT_EQ(posixEnv().removeFolder(outside), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
}

} // namespace
