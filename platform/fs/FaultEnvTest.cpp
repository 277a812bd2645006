/*
 * Checks the fault-injecting Env against real files in a temporary folder. The tests go from the
 * plan's text to the choice of the failing operation, then to the bytes a failed write leaves, and
 * last to the process-wide functions and the report file.
 */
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

class FaultEnvTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string name = (fs::temp_directory_path() / "fault-env-XXXXXX").string();
        // mkdtemp() replaces the X's inside name, so root is taken from it only afterwards.
        ASSERT_NE(::mkdtemp(name.data()), nullptr);
        root = name;
    }
    void TearDown() override
    {
        // The Env a test installs is a local of its body. When a failed assertion ends the test
        // early, this keeps env() from pointing at a destroyed object.
        setEnv(nullptr);
        fs::remove_all(root);
    }

    FaultPlan plan(const std::string& text) const
    {
        FaultPlan p;
        EXPECT_TRUE(parseFaultPlan(text, &p)) << text;
        return p;
    }

    std::string root;
};

TEST_F(FaultEnvTest, ReadsAPlansFieldsAndRefusesAMalformedOne)
{
    // The phase holds spaces and brackets to show that they need no escaping.
    const FaultPlan p = plan("report=/tmp/r|module=VELKARExport|phase=[3 of 22] x|op=rename|nth=4|errno=EIO");
    EXPECT_EQ(p.report, "/tmp/r");
    EXPECT_EQ(p.module, "VELKARExport");
    EXPECT_EQ(p.phase, "[3 of 22] x");
    EXPECT_FALSE(p.anyOp);
    EXPECT_EQ(p.op, Op::Rename);
    EXPECT_EQ(p.nth, 4);
    EXPECT_EQ(p.error, EIO);
    EXPECT_EQ(plan("nth=2").error, ENOSPC);
    EXPECT_EQ(plan("errno=28").error, 28);
    FaultPlan unchanged;
    // One text for each way to be refused: zero, no number, unknown kind, unknown errno, unknown
    // key, and a field without '='.
    for (const char* bad : {"nth=0", "nth=x", "op=chmod", "errno=EWHAT", "colour=red", "nth"})
        EXPECT_FALSE(parseFaultPlan(bad, &unchanged)) << bad;
    EXPECT_EQ(unchanged.nth, 0);
}

TEST_F(FaultEnvTest, FailsOnlyTheNthOperationOfItsKindInItsPhase)
{
    FaultInjectingEnv faults(posixEnv(), plan("phase=two|op=mkdir|nth=2|errno=EIO"), "test");
    for (const char* name : {"a", "b", "c"})
        EXPECT_EQ(faults.makeFolder(root + "/" + name, 0700), 0) << "phase - is not the plan's";
    faults.setPhase("two");
    // The rename has a counter of its own, so d is the first mkdir of phase two, e the second,
    // which fails, and f the third, which passes.
    EXPECT_EQ(faults.rename(root + "/a", root + "/a2"), 0);
    EXPECT_EQ(faults.makeFolder(root + "/d", 0700), 0);
    EXPECT_EQ(faults.makeFolder(root + "/e", 0700), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_FALSE(fs::exists(root + "/e"));
    EXPECT_EQ(faults.makeFolder(root + "/f", 0700), 0);
    EXPECT_EQ(faults.counted("-", Op::MakeFolder), 3);
    // Three, not two: the failed mkdir of e is counted as well.
    EXPECT_EQ(faults.counted("two", Op::MakeFolder), 3);
    EXPECT_EQ(faults.counted("two", Op::Rename), 1);
    EXPECT_EQ(faults.failures(), 1);
}

TEST_F(FaultEnvTest, AFailedWriteLeavesHalfItsBytesAsAFullDiskDoes)
{
    FaultInjectingEnv faults(posixEnv(), plan("op=write|nth=1"), "test");
    const int fd = faults.openForWriting(root + "/f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Three of the six bytes, "abc", reach the file. The next write is past the nth and continues
    // at that position, which gives "abcgh".
    EXPECT_EQ(faults.writeAll(fd, "abcdef", 6), -1);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(faults.writeAll(fd, "gh", 2), 0);
    ::close(fd);
    EXPECT_EQ(contentOf(root + "/f"), "abcgh");
}

TEST_F(FaultEnvTest, TheInstalledEnvCountsTheDatabaseCallsAndReportsEachOperation)
{
    const std::string report = root + "/report";
    FaultInjectingEnv faults(posixEnv(), plan("report=" + report + "|nth=3|errno=EFBIG"), "test");
    EXPECT_EQ(countOperation(Op::Database), 0) << "without a plan nothing is counted";
    setEnv(&faults);
    setFaultPhase("p");
    EXPECT_EQ(countOperation(Op::Database), 0);
    EXPECT_EQ(env().makeFolder(root + "/x", 0700), 0);
    // Third in the phase after a database call and a mkdir, but only the second of its kind, so
    // the report below numbers it 2 while nth=3 chose it.
    EXPECT_EQ(countOperation(Op::Database), EFBIG) << "the third operation of the phase, of any kind";
    setEnv(nullptr);
    EXPECT_EQ(countOperation(Op::Database), 0);
    EXPECT_EQ(contentOf(report), "test|p|database|1\ntest|p|mkdir|1\nFAIL|test|p|database|2|27\n");
}

} // namespace
