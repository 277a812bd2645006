#include "platform/process/ProcessIdentity.h"

#include "platform/files/MachineFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace platform {

namespace {

std::string firstLineOf(const char* path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string hostName()
{
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return {};
    return host;
}

// The machine folder as one path for every way of naming it.
std::string canonicalMachineFolder()
{
    std::error_code ec;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(machineFolder(), ec);
    return ec ? machineFolder() : canonical.string();
}

} // namespace

int64_t processStartTicks(int64_t pid)
{
    if (pid <= 0)
        return 0;
    // Field 22 of /proc/<pid>/stat; the command name (field 2) is in parentheses and may
    // hold blanks or parentheses itself, so the fields are counted after its last ')'.
    const std::string stat = firstLineOf(("/proc/" + std::to_string(pid) + "/stat").c_str());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field))
            return 0;
    return std::strtoll(field.c_str(), nullptr, 10);
}

ProcessIdentity thisProcess()
{
    ProcessIdentity me;
    me.machine = canonicalMachineFolder();
    me.host = hostName();
    me.boot = firstLineOf("/proc/sys/kernel/random/boot_id");
    me.pid = getpid();
    me.startTicks = processStartTicks(me.pid);
    return me;
}

ProcessState processState(const ProcessIdentity& process)
{
    const ProcessIdentity me = thisProcess();
    if (process.host != me.host)
        return ProcessState::Unknown;
    // A process of an earlier boot ended with it.
    if (!process.boot.empty() && !me.boot.empty() && process.boot != me.boot)
        return ProcessState::Gone;
    if (process.startTicks <= 0)
        return ProcessState::Unknown;
    // A process id that names no process, or one started at another time (the id passed
    // on), is the named process gone.
    return processStartTicks(process.pid) == process.startTicks ? ProcessState::Running : ProcessState::Gone;
}

} // namespace platform
