#pragma once
// Who a process is, in a form that can be written into a file and checked later by
// another process, on this host or another: the machine folder it ran for, the host's
// name, the kernel's id of the boot it ran in, its process id and its start time. A
// process id alone is reused; with the boot and the start time it names one process
// only. The export program writes it into the run folder it is making (the run mark)
// so that a later run can tell whether the folder's maker is gone.

#include <cstdint>
#include <string>

namespace platform {

struct ProcessIdentity
{
    std::string machine; // the machine folder, as an absolute path without links
    std::string host;    // gethostname()
    std::string boot;    // the kernel's boot id; empty where it cannot be read
    int64_t pid = 0;
    int64_t startTicks = 0; // start time in clock ticks after the boot; 0 unknown
};

// The calling process.
ProcessIdentity thisProcess();

// Whether the process an identity names still runs. It can only be told for a process
// of this host: Unknown for another host's, or where its start cannot be read.
enum class ProcessState { Running, Gone, Unknown };
ProcessState processState(const ProcessIdentity& process);

// The start time of a process of this host in clock ticks after the boot; 0 when it does
// not exist or cannot be read.
int64_t processStartTicks(int64_t pid);

} // namespace platform
