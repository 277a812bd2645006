#pragma once
// Processes as the suite asks for them: its own priority class, child programs started
// by argument vector (posix_spawn, never a shell) and waited for with a time limit, and
// the single-instance test of a windowed program.

#include "platform/kernel/WinTypes.h"

#include <string>
#include <vector>

namespace platform {

constexpr DWORD IDLE_PRIORITY_CLASS = 0x40;
constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x4000;
constexpr DWORD NORMAL_PRIORITY_CLASS = 0x20;
constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x8000;
constexpr DWORD HIGH_PRIORITY_CLASS = 0x80;

DWORD currentProcessId();

// Sets the priority class of a process as a nice value: idle 19, below normal 10,
// normal 0, above normal -5, high -10. False when the process does not exist, the class
// is unknown or the change is refused (an account without privileges may lower its
// priority but not raise it); lastError() then tells the errno value.
bool setPriorityClass(DWORD pid, DWORD priorityClass);

// The priority class a process now has (the class whose nice value is nearest), 0 when
// it cannot be read.
DWORD priorityClass(DWORD pid);

struct SpawnOptions
{
    bool hidden = true;        // no window: stdin from /dev/null
    std::string workingFolder; // empty: the caller's
    std::string stdoutFile;    // empty: inherited
    // Descriptors the child gets as its standard input, output and error (-1: as above).
    // The caller keeps its own copies and closes them.
    int stdinFd = -1;
    int stdoutFd = -1;
    int stderrFd = -1;
};

// Starts argv[0] (an absolute path) with the given arguments. Returns the process id,
// or 0 when it cannot be started (lastError() then tells why, as an errno value:
// EINVAL for a missing or relative path). The child starts with no blocked signals and
// default signal handlers; the output file is created or emptied (mode 0666 less the
// umask), a relative name meaning the caller's folder.
DWORD spawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Starts a child as spawnProcess does, for a caller that never waits for it: a thread of
// its own reaps it when it ends, so it never stays behind as a zombie. The process id,
// which may pass to another process once the child has ended; 0 as for spawnProcess.
DWORD spawnDetached(const std::vector<std::string>& argv, const SpawnOptions& options = {});

// Waits for a child started by spawnProcess, or any process, up to timeoutMs
// (INFINITE waits without limit). WAIT_OBJECT_0 when it ended, WAIT_TIMEOUT when the
// time passed first, WAIT_FAILED when no such process can be waited for.
DWORD waitForProcess(DWORD pid, DWORD timeoutMs);

// Ends a child started by spawnProcess at once (SIGKILL); the caller then reaps it with
// waitForProcess. False for a process that is not such a child, or that has already
// been reaped (lastError() then tells ESRCH).
bool terminateProcess(DWORD pid);

// The exit code of a child that ended (128 + the signal number for a child that a
// signal ended), -1 while it runs and for a process that is not a child.
int exitCodeOf(DWORD pid);

// Holds a machine-wide lock named after the program while the process lives: flock on
// <name>.lock in the machine folder, the name's characters other than letters, digits,
// ".", "-" and "_" replaced by "_". True for the first holder (and for it asking again);
// false while another running process holds it. When the lock file cannot be made
// the answer is true (the program runs rather than refuse) and lastError() tells why.
bool acquireSingleInstance(const std::string& name);

// True when this process holds the lock of that name: acquireSingleInstance took it,
// not merely answered true without a lock file.
bool holdsSingleInstance(const std::string& name);

// The errno value of this thread's last failed call above.
int lastError();

} // namespace platform
