// Opening a file that must lie inside a folder: every kind of name a hostile folder can
// hold, each judged on the open file, none blocking, and a file swapped or grown after the
// open read as it was opened.

#include "platform/files/FileInFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a temporary root with an Audio folder holding two files, and a file named secret
// beside that folder. Reading "outside" from an opened file would mean that the folder's border
// was crossed.
class FileInFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so it needs the string's own writable buffer, which
        // afterwards holds the real name.
        std::string pattern = (fs::temp_directory_path() / "velkar-infolder-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
        folder = root + "/Audio";
        fs::create_directories(folder + "/sub");
        std::ofstream(folder + "/part.wav") << "inside";
        std::ofstream(folder + "/sub/deeper.wav") << "deeper";
        std::ofstream(root + "/secret") << "outside";
    }
    void TearDown() override
    {
        // The overload with an error code does not throw if the clean-up fails. Links are removed
        // as links, so their targets, such as /dev/zero, are left alone.
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    std::string root;
    std::string folder;
};

// pread takes its own offset and does not move the file position, so the same descriptor can be
// read from the start repeatedly. A short read gives a marker that equals none of the expected
// contents.
std::string contentOf(int fd, uint64_t size)
{
    std::string text(size, '\0');
    return ::pread(fd, text.data(), size, 0) == static_cast<ssize_t>(size) ? text : "<unreadable>";
}

TEST_F(FileInFolderTest, EachKindOfNameIsJudgedOnTheOpenFileWithoutBlocking)
{
    ASSERT_EQ(::mkfifo((folder + "/fifo.wav").c_str(), 0600), 0);
    fs::create_symlink(root + "/secret", folder + "/out-link.wav");
    // An endless device: a reader that followed this link would never reach an end.
    fs::create_symlink("/dev/zero", folder + "/zero.wav");
    fs::create_symlink(folder + "/part.wav", folder + "/in-link.wav");
    fs::create_symlink(folder + "/fifo.wav", folder + "/fifo-link.wav");
    // A link in the middle of a path, not at its end: O_NOFOLLOW does not stop it, so up/secret
    // opens and is refused only by its real path.
    fs::create_symlink(root, folder + "/up");
    fs::create_directories(folder + "/dir.wav");

    using platform::FilePlace;
    // One path with the place expected under each of the two rules for a final link.
    struct Case
    {
        std::string path;
        FilePlace refusingLinks;
        FilePlace followingLinks;
        const char* content; // of an opened file
    };
    // The type is judged before the location, so zero.wav when followed and /dev/null are NotAFile
    // although both also lie outside. part.wav/x treats a file as a folder, which fails with
    // ENOTDIR and counts as Missing. A ".." is fine as long as it leads back inside, as in
    // sub/../part.wav.
    const Case cases[] = {
        {folder + "/part.wav", FilePlace::Inside, FilePlace::Inside, "inside"},
        {folder + "/sub/deeper.wav", FilePlace::Inside, FilePlace::Inside, "deeper"},
        {folder + "/sub/../part.wav", FilePlace::Inside, FilePlace::Inside, "inside"},
        {folder + "/missing.wav", FilePlace::Missing, FilePlace::Missing, ""},
        {folder + "/part.wav/x", FilePlace::Missing, FilePlace::Missing, ""},
        {"", FilePlace::Missing, FilePlace::Missing, ""},
        {root + "/secret", FilePlace::Outside, FilePlace::Outside, ""},
        {folder + "/../secret", FilePlace::Outside, FilePlace::Outside, ""},
        {folder + "/up/secret", FilePlace::Outside, FilePlace::Outside, ""},
        {folder + "/out-link.wav", FilePlace::Link, FilePlace::Outside, ""},
        {folder + "/zero.wav", FilePlace::Link, FilePlace::NotAFile, ""},
        {folder + "/in-link.wav", FilePlace::Link, FilePlace::Inside, "inside"},
        {folder + "/fifo.wav", FilePlace::NotAFile, FilePlace::NotAFile, ""},
        {folder + "/fifo-link.wav", FilePlace::Link, FilePlace::NotAFile, ""},
        {folder + "/dir.wav", FilePlace::NotAFile, FilePlace::NotAFile, ""},
        {"/dev/null", FilePlace::NotAFile, FilePlace::NotAFile, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        for (const platform::FinalLink rule : {platform::FinalLink::Refuse, platform::FinalLink::Follow}) {
            const platform::FileInFolder file = platform::openFileInFolder(c.path, folder, rule);
            const FilePlace expected = rule == platform::FinalLink::Refuse ? c.refusingLinks : c.followingLinks;
            EXPECT_EQ(file.place, expected);
            // A descriptor must be open exactly when the place is Inside; the other places must
            // leave none behind.
            EXPECT_EQ(file.fd >= 0, expected == FilePlace::Inside);
            if (file.fd >= 0) {
                EXPECT_EQ(contentOf(file.fd, file.size), c.content);
            }
        }
    }
}

TEST_F(FileInFolderTest, BelowAnOpenFolderOnlyItsOwnSingleNamedFilesOpen)
{
    ASSERT_EQ(::mkfifo((folder + "/fifo.wav").c_str(), 0600), 0);
    fs::create_symlink(root + "/secret", folder + "/out-link.wav");
    fs::create_symlink(folder + "/part.wav", folder + "/in-link.wav");
    fs::create_symlink(folder + "/sub", folder + "/sub-link");
    fs::create_directories(folder + "/dir.wav");
    // A hard link is no link to O_NOFOLLOW and its path lies in the folder, so only the link count
    // gives it away.
    fs::create_hard_link(root + "/secret", folder + "/hard-out.wav");
    std::ofstream(folder + "/twice.wav") << "two names";
    // Both names lie inside the folder, yet each is refused: the count cannot tell where the other
    // name is.
    fs::create_hard_link(folder + "/twice.wav", folder + "/sub/twice.wav");

    using platform::FilePlace;
    // Here names are judged before anything is opened, so sub/../part.wav is Outside although it
    // would lead back into the folder. in-link.wav is refused even though its target is inside,
    // and sub-link shows that a link on the way is refused like a final one.
    const std::pair<std::string, FilePlace> cases[] = {
        {"part.wav", FilePlace::Inside},
        {"sub/deeper.wav", FilePlace::Inside},
        {"missing.wav", FilePlace::Missing},
        {"part.wav/x", FilePlace::Missing},
        {"", FilePlace::Outside},
        {"/etc/passwd", FilePlace::Outside},
        {"../secret", FilePlace::Outside},
        {"sub/../part.wav", FilePlace::Outside},
        {"./part.wav", FilePlace::Outside},
        {"sub//deeper.wav", FilePlace::Outside},
        {"out-link.wav", FilePlace::Link},
        {"in-link.wav", FilePlace::Link},
        {"sub-link/deeper.wav", FilePlace::Link},
        {"fifo.wav", FilePlace::NotAFile},
        {"dir.wav", FilePlace::NotAFile},
        {"hard-out.wav", FilePlace::ManyNames},
        {"twice.wav", FilePlace::ManyNames},
        {"sub/twice.wav", FilePlace::ManyNames},
    };
    // Must be opened before the rename below, since the descriptor is what ties the later look-ups
    // to the original folder.
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    // The folder's name swapped for a link to another folder: what is opened below the
    // descriptor is still the folder that was opened.
    fs::rename(folder, root + "/Audio.old");
    fs::create_directories(root + "/elsewhere");
    std::ofstream(root + "/elsewhere/part.wav") << "elsewhere";
    fs::create_symlink(root + "/elsewhere", folder);
    for (const auto& [name, place] : cases) {
        SCOPED_TRACE(name);
        const platform::FileInFolder file = platform::openFileBelow(opened, name);
        EXPECT_EQ(file.place, place);
        EXPECT_EQ(file.fd >= 0, place == FilePlace::Inside);
        if (file.fd >= 0) {
            // Only two cases open, so whatever is not part.wav must be sub/deeper.wav. Reading
            // "elsewhere" here would mean the swapped link had been followed.
            EXPECT_EQ(contentOf(file.fd, file.size), name == "part.wav" ? "inside" : "deeper");
        }
    }
    ::close(opened);
    // The name is valid, so the answer comes from the missing folder descriptor.
    EXPECT_EQ(platform::openFileBelow(-1, "part.wav").place, FilePlace::Missing);
}

TEST_F(FileInFolderTest, AFolderThatIsNotThereHoldsNothing)
{
    // The file itself exists; the folder it is measured against does not, and that alone decides.
    const platform::FileInFolder file =
        platform::openFileInFolder(folder + "/part.wav", root + "/gone", platform::FinalLink::Refuse);
    EXPECT_EQ(file.place, platform::FilePlace::Missing);
    EXPECT_EQ(file.fd, -1);
}

TEST_F(FileInFolderTest, AFileSwappedOrGrownAfterTheOpenIsReadAsOpened)
{
    platform::FileInFolder file = platform::openFileInFolder(folder + "/part.wav", folder, platform::FinalLink::Refuse);
    ASSERT_EQ(file.place, platform::FilePlace::Inside);
    ASSERT_EQ(file.size, 6u);
    // Appending grows the same file from 6 to 1006 bytes, but the size taken at the open stays 6
    // and bounds the read.
    std::ofstream(folder + "/part.wav", std::ios::app) << std::string(1000, 'g');
    EXPECT_EQ(contentOf(file.fd, file.size), "inside");
    // Removing the name does not remove the open file. The descriptor still reads the old content,
    // while the path now leads to the secret.
    fs::remove(folder + "/part.wav");
    fs::create_symlink(root + "/secret", folder + "/part.wav");
    EXPECT_EQ(contentOf(file.fd, file.size), "inside");

    // After this the object's destructor has nothing to close. The close below succeeds only if
    // release left the descriptor open.
    const int fd = file.release();
    EXPECT_EQ(file.fd, -1);
    EXPECT_EQ(::close(fd), 0) << "the descriptor is the caller's after release";
}

} // namespace
