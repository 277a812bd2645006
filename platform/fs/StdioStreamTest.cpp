/*
 * Checks that a stream made by openWriteStream() behaves like an ordinary stdio file, and that a
 * write failed by the installed Env surfaces as a stream error.
 */
#include "platform/fs/StdioStream.h"

#include "platform/fs/FaultEnv.h"
#include "platform/fs/PosixEnv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::fs;

namespace {

std::string contentOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(StdioStreamTest, WritesSeeksAndReadsBackLikeAFileOfItsOwn)
{
    const std::string path = (fs::temp_directory_path() / ("file-stream-" + std::to_string(::getpid()))).string();
    std::FILE* out = openWriteStream(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600, "w+");
    ASSERT_NE(out, nullptr);
    // Writes "RIFF0012"; the seek to 4 then lets "abcd" replace the four digits.
    std::fprintf(out, "RIFF%04d", 12);
    ASSERT_EQ(std::fseek(out, 4, SEEK_SET), 0);
    std::fputs("abcd", out);
    ASSERT_EQ(std::fseek(out, 0, SEEK_SET), 0);
    // One byte more than is read, so the zero at the end closes the string for the comparison.
    char back[9] = {};
    EXPECT_EQ(std::fread(back, 1, 8, out), 8u);
    EXPECT_STREQ(back, "RIFFabcd");
    EXPECT_EQ(std::fclose(out), 0);
    EXPECT_EQ(contentOf(path), "RIFFabcd");
    fs::remove(path);
}

TEST(StdioStreamTest, AWriteTheEnvFailsFailsTheStreamWithItsErrno)
{
    const std::string path = (fs::temp_directory_path() / ("file-stream-f-" + std::to_string(::getpid()))).string();
    FaultPlan plan;
    // Opening counts as Create, so the first Write is the flush of the buffer.
    ASSERT_TRUE(parseFaultPlan("op=write|nth=1|errno=EIO", &plan));
    FaultInjectingEnv faults(posixEnv(), plan, "test");
    setEnv(&faults);
    std::FILE* out = openWriteStream(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600, "w");
    ASSERT_NE(out, nullptr);
    std::fputs("row\n", out);
    // The short row waits in the buffer after fputs, and only the flush hands it to the Env.
    EXPECT_NE(std::fflush(out), 0);
    EXPECT_EQ(errno, EIO);
    // Closed while faults is still installed, so any write made by closing is counted there too.
    // The plan fails only the first write, so the total stays 1.
    std::fclose(out);
    setEnv(nullptr);
    EXPECT_EQ(faults.failures(), 1);
    fs::remove(path);
}

} // namespace
