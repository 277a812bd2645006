#include "platform/process/Process.h"

#include "platform/files/MachineFolder.h"
#include "platform/fs/Env.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace platform {
namespace {

thread_local int t_lastError = 0;

// The nice value that stands for each priority class.
struct PriorityClass
{
    DWORD priorityClass;
    int nice;
};
constexpr PriorityClass kClasses[] = {
    {IDLE_PRIORITY_CLASS, 19},         {BELOW_NORMAL_PRIORITY_CLASS, 10}, {NORMAL_PRIORITY_CLASS, 0},
    {ABOVE_NORMAL_PRIORITY_CLASS, -5}, {HIGH_PRIORITY_CLASS, -10},
};

// Children started by spawnProcess: running (no code yet) or ended with their code.
class Children
{
public:
    void started(pid_t pid)
    {
        std::lock_guard lock(m_mutex);
        m_codes[pid] = kRunning;
    }

    bool isChild(pid_t pid)
    {
        std::lock_guard lock(m_mutex);
        return m_codes.count(pid) != 0;
    }

    // Reaps the child if it has ended. True when it has ended (now or before).
    bool reap(pid_t pid)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_codes.find(pid);
        if (it == m_codes.end())
            return false;
        if (it->second != kRunning)
            return true;
        int status = 0;
        const pid_t rc = waitpid(pid, &status, WNOHANG);
        if (rc == 0)
            return false;
        if (rc < 0) {
            // Reaped elsewhere (SIGCHLD ignored, or someone's own waitpid): ended, code unknown.
            it->second = kUnknown;
            return true;
        }
        if (WIFEXITED(status))
            it->second = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            it->second = 128 + WTERMSIG(status);
        else
            it->second = kUnknown;
        return true;
    }

    int code(pid_t pid)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_codes.find(pid);
        if (it == m_codes.end() || it->second == kRunning || it->second == kUnknown)
            return -1;
        return it->second;
    }

private:
    static constexpr int kRunning = -2;
    static constexpr int kUnknown = -1;
    std::mutex m_mutex;
    std::map<pid_t, int> m_codes;
};

// Never destroyed: a reaper thread of spawnDetached may still look a child up while the
// process exits and its statics are torn down.
Children& children()
{
    static Children* const table = new Children;
    return *table;
}

int pidfdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    errno = ENOSYS;
    return -1;
#endif
}

// A process that has ended but not been reaped by its parent yet counts as ended.
bool isZombie(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = std::fopen(path, "re");
    if (file == nullptr)
        return false;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read)
        return false;
    // The state follows the command name, which is in parentheses and may hold blanks.
    const char* close = std::strrchr(line, ')');
    return close != nullptr && close[1] == ' ' && close[2] == 'Z';
}

bool processGone(pid_t pid)
{
    return (kill(pid, 0) != 0 && errno == ESRCH) || isZombie(pid);
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, for poll(); -1 without a limit.
int remainingMs(bool limited, Clock::time_point deadline)
{
    if (!limited)
        return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0)
        return 0;
    return left > 60000 ? 60000 : static_cast<int>(left);
}

// Waits until ended() holds or the time is up, first through a pidfd (woken when the
// process ends), else by polling every 10 ms.
template <typename Ended> DWORD waitUntil(pid_t pid, DWORD timeoutMs, Ended ended)
{
    const bool limited = timeoutMs != INFINITE;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = pidfdOpen(pid);
    if (fd < 0 && errno == ESRCH)
        return ended() ? WAIT_OBJECT_0 : WAIT_FAILED;
    for (;;) {
        if (ended()) {
            if (fd >= 0)
                ::close(fd);
            return WAIT_OBJECT_0;
        }
        const int left = remainingMs(limited, deadline);
        if (limited && left == 0) {
            if (fd >= 0)
                ::close(fd);
            return WAIT_TIMEOUT;
        }
        if (fd >= 0) {
            pollfd entry{fd, POLLIN, 0};
            // poll's own limit is a minute at most, so that an INFINITE wait still checks ended().
            poll(&entry, 1, left < 0 ? 60000 : left);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(left < 0 || left > 10 ? 10 : left));
        }
    }
}

} // namespace

DWORD currentProcessId()
{
    return static_cast<DWORD>(getpid());
}

bool setPriorityClass(DWORD pid, DWORD priorityClass)
{
    if (pid == 0 || pid > static_cast<DWORD>(INT32_MAX)) {
        t_lastError = ESRCH;
        return false;
    }
    for (const PriorityClass& entry : kClasses) {
        if (entry.priorityClass != priorityClass)
            continue;
        if (setpriority(PRIO_PROCESS, static_cast<id_t>(pid), entry.nice) != 0) {
            t_lastError = errno;
            return false;
        }
        return true;
    }
    t_lastError = EINVAL;
    return false;
}

DWORD priorityClass(DWORD pid)
{
    if (pid == 0 || pid > static_cast<DWORD>(INT32_MAX))
        return 0;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
    if (nice == -1 && errno != 0) {
        t_lastError = errno;
        return 0;
    }
    // The class whose nice value is nearest.
    if (nice >= 15)
        return IDLE_PRIORITY_CLASS;
    if (nice >= 5)
        return BELOW_NORMAL_PRIORITY_CLASS;
    if (nice >= -2)
        return NORMAL_PRIORITY_CLASS;
    if (nice >= -7)
        return ABOVE_NORMAL_PRIORITY_CLASS;
    return HIGH_PRIORITY_CLASS;
}

DWORD spawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options)
{
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        t_lastError = EINVAL;
        return 0;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.hidden)
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The output file is opened before the change of folder: a relative name means the
    // caller's folder.
    if (!options.stdoutFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, options.stdoutFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const std::pair<int, int> passed[] = {
        {options.stdinFd, STDIN_FILENO}, {options.stdoutFd, STDOUT_FILENO}, {options.stderrFd, STDERR_FILENO}};
    for (const auto& [from, to] : passed) {
        if (from >= 0)
            posix_spawn_file_actions_adddup2(&actions, from, to);
    }
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());

    // The child starts with no blocked signals and default handlers, whatever the caller set.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    sigdelset(&signals, SIGKILL);
    sigdelset(&signals, SIGSTOP);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        t_lastError = rc;
        return 0;
    }
    children().started(pid);
    return static_cast<DWORD>(pid);
}

DWORD spawnDetached(const std::vector<std::string>& argv, const SpawnOptions& options)
{
    const DWORD pid = spawnProcess(argv, options);
    if (pid != 0)
        std::thread([pid] { waitForProcess(pid, INFINITE); }).detach();
    return pid;
}

DWORD waitForProcess(DWORD pid, DWORD timeoutMs)
{
    if (pid == 0 || pid > static_cast<DWORD>(INT32_MAX)) {
        t_lastError = ESRCH;
        return WAIT_FAILED;
    }
    const auto id = static_cast<pid_t>(pid);
    if (children().isChild(id))
        return waitUntil(id, timeoutMs, [id] { return children().reap(id); });
    if (processGone(id)) {
        t_lastError = ESRCH;
        return WAIT_FAILED;
    }
    return waitUntil(id, timeoutMs, [id] { return processGone(id); });
}

bool terminateProcess(DWORD pid)
{
    const auto id = static_cast<pid_t>(pid);
    // Only a child not yet reaped: its id cannot have passed to another process.
    if (pid == 0 || pid > static_cast<DWORD>(INT32_MAX) || !children().isChild(id) || children().reap(id)) {
        t_lastError = ESRCH;
        return false;
    }
    if (kill(id, SIGKILL) != 0) {
        t_lastError = errno;
        return false;
    }
    return true;
}

int exitCodeOf(DWORD pid)
{
    if (pid == 0 || pid > static_cast<DWORD>(INT32_MAX))
        return -1;
    const auto id = static_cast<pid_t>(pid);
    children().reap(id);
    return children().code(id);
}

namespace {

// Locks held by this process, by lock file. A child made with fork() inherits the table
// but not the right to it, so entries carry the holder's process id.
struct HeldInstances
{
    std::mutex mutex;
    std::map<std::string, pid_t> byPath;
};

HeldInstances& heldInstances()
{
    static HeldInstances held;
    return held;
}

std::string instanceLockPath(const std::string& name)
{
    std::string fileName;
    for (char c : name) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-' || c == '_';
        fileName += plain ? c : '_';
    }
    if (fileName.empty() || fileName[0] == '.')
        fileName.insert(0, "_");
    return machinePath(fileName + ".lock");
}

} // namespace

bool holdsSingleInstance(const std::string& name)
{
    HeldInstances& held = heldInstances();
    std::lock_guard lock(held.mutex);
    const auto it = held.byPath.find(instanceLockPath(name));
    return it != held.byPath.end() && it->second == getpid();
}

bool acquireSingleInstance(const std::string& name)
{
    HeldInstances& instances = heldInstances();
    std::lock_guard lock(instances.mutex);
    auto& held = instances.byPath;
    const std::string path = instanceLockPath(name);
    auto it = held.find(path);
    if (it != held.end() && it->second == getpid())
        return true;

    const int fd = platform::fs::env().openForWriting(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Without a lock file there is no telling; the program runs rather than refuse.
        t_lastError = errno;
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        t_lastError = error;
        if (error == EWOULDBLOCK)
            return false;
        return true;
    }
    // The descriptor stays open, and the lock held, until the process ends.
    held[path] = getpid();
    return true;
}

int lastError()
{
    return t_lastError;
}

} // namespace platform
