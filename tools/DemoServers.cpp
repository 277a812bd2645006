/*
 * Registers the server libraries one after another with the regsvr32 of the same program folder,
 * and throws at the first that is missing or fails.
 */
#include "tools/DemoServers.h"

#include "platform/win/Process.h"

#include <filesystem>
#include <stdexcept>

namespace tools {

std::vector<std::string> demoServerLibraries()
{
    return {"KxLogMgr.so", "KxTeskManager.so", "KxQmMgr.so", "TeskBridge.so", "StreamAid.so"};
}

void registerDemoServers(const std::string& programFolder)
{
    const std::string regsvr32 = programFolder + "/regsvr32";
    for (const std::string& library : demoServerLibraries()) {
        const std::string path = programFolder + "/" + library;
        if (!std::filesystem::is_regular_file(path))
            throw std::runtime_error("no server library " + path);
        const DWORD pid = platform::spawnProcess({regsvr32, "/s", path});
        // The order matters: a pid of 0 means nothing was started, and the exit code counts only
        // once the process has ended within 60 seconds.
        if (pid == 0 || platform::waitForProcess(pid, 60000) != WAIT_OBJECT_0 || platform::exitCodeOf(pid) != 0)
            throw std::runtime_error("regsvr32 could not register " + path);
    }
}

} // namespace tools
