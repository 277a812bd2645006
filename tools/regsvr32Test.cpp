// regsvr32 as the export program starts it: loads a server library and calls its
// registration entry points, with exit statuses that tell what went wrong.

#include "platform/process/Process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Returns -1 when the program cannot be started or waited for, a value that no case expects.
int runRegsvr32(std::vector<std::string> args)
{
    args.insert(args.begin(), std::string(VELKAR_PROGRAM_DIR) + "/regsvr32");
    const DWORD pid = platform::spawnProcess(args);
    if (pid == 0 || platform::waitForProcess(pid, INFINITE) != WAIT_OBJECT_0)
        return -1;
    return platform::exitCodeOf(pid);
}

struct Case
{
    std::vector<std::string> args;
    bool failRegistration;
    int status;
    bool probeAfter;
};

TEST(Regsvr32Test, RegistersThroughTheLibrarysEntryPoints)
{
    const std::string probe = std::filesystem::temp_directory_path() / "regsvr32-probe";
    // A probe left by an earlier run would spoil the existence checks.
    std::filesystem::remove(probe);
    setenv("REGSVR32_PROBE", probe.c_str(), 1);
    const std::string module = REGSVR32_TEST_MODULE;
    // The order matters, because the probe file carries over: the first case creates it, the
    // second must delete it, and the later ones expect it to stay absent. "-S" also covers the
    // other switch character and upper case.
    const Case cases[] = {
        {{module, "/s"}, false, 0, true},
        {{"/u", "/s", module}, false, 0, false},
        {{"-S", module}, true, 5, false},
        {{"/s", "/nonexistent/SecMsgServer.so"}, false, 3, false},
        {{"/s", std::string(VELKAR_PROGRAM_DIR) + "/emptydb.mdb"}, false, 3, false},
        {{"/s", COM_NO_ENTRY_POINTS}, false, 4, false},
        {{"/s", "libm.so.6"}, false, 3, false}, // a bare name is not searched for
        {{"/s"}, false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // The test module looks only at whether the variable is set, not at its value, so it has
        // to be unset for the other cases.
        if (c.failRegistration)
            setenv("REGSVR32_FAIL", "1", 1);
        else
            unsetenv("REGSVR32_FAIL");
        EXPECT_EQ(runRegsvr32(c.args), c.status);
        EXPECT_EQ(std::filesystem::exists(probe), c.probeAfter);
    }
    unsetenv("REGSVR32_FAIL");
}

} // namespace
