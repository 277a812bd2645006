/*
 * Registers the demo machine's COM libraries one after another, each in its own regsvr32 process,
 * and stops with an exception at the first that fails.
 */
#include "demo/DemoServers.h"

#include "platform/process/Process.h"

#include <filesystem>
#include <stdexcept>

namespace demo {

std::vector<std::string> demoServerLibraries()
{
    return {"KxLogMgr.so", "KxTeskManager.so", "KxQmMgr.so", "TeskBridge.so", "StreamAid.so", "SecMsgServer.so"};
}

void registerServerLibrary(const std::string& programFolder, const std::string& library)
{
    const std::string path = programFolder + "/" + library;
    if (!std::filesystem::is_regular_file(path))
        throw std::runtime_error("no server library " + path);
    // The checks run in order: a pid of 0 means no process to wait for, and the exit code counts
    // only once the process has ended within 60 seconds.
    const DWORD pid = platform::spawnProcess({programFolder + "/regsvr32", "/s", path});
    if (pid == 0 || platform::waitForProcess(pid, 60000) != WAIT_OBJECT_0 || platform::exitCodeOf(pid) != 0)
        throw std::runtime_error("regsvr32 could not register " + path);
}

void registerDemoServers(const std::string& programFolder)
{
    for (const std::string& library : demoServerLibraries())
        registerServerLibrary(programFolder, library);
}

} // namespace demo
