#include "platform/process/CoreDumps.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A child that raises SIGQUIT with an unlimited core limit in a folder of its own, after
// refusing core dumps or not. The kernel marks the wait status when it wrote a core,
// wherever the system's core pattern sends it.
TEST(CoreDumpsTest, ARefusingProcessLeavesNoCore)
{
    struct Case
    {
        const char* label;
        bool refuse;
    };
    const Case cases[] = {{"refuses", true}, {"does not refuse", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string folder = (fs::temp_directory_path() / "velkar-core-XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
            if (chdir(folder.c_str()) != 0 || setrlimit(RLIMIT_CORE, &unlimited) != 0)
                _exit(10);
            if (c.refuse) {
                if (!platform::refuseCoreDumps())
                    _exit(11);
                rlimit after{};
                if (prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0 || getrlimit(RLIMIT_CORE, &after) != 0 ||
                    after.rlim_cur != 0 || after.rlim_max != 0)
                    _exit(12);
            }
            raise(SIGQUIT);
            _exit(13);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGQUIT);
        const bool dumped = WCOREDUMP(status) || fs::exists(folder + "/core");
        fs::remove_all(folder);
        if (c.refuse)
            EXPECT_FALSE(dumped);
        else if (!dumped)
            GTEST_SKIP() << "this machine writes no core even for a dumpable process";
    }
}

} // namespace
