/*
 * Reads and installs a crontab by running an external program once per call. CrontabProgram adds
 * "-l" or "-" to its command, and run() starts it, feeds it the input and gathers both outputs in
 * one poll loop under a single deadline. The callers then judge the exit code and, for a missing
 * table, the error text. crontabTable() picks between this and a table set for tests, through a
 * global pointer without a lock, so switch it only while no other thread is using it.
 */
#include "platform/process/CrontabTable.h"

#include "platform/process/Process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kTimeLimitMs = 20000;
// What crontab says on standard error for an account without a table.
constexpr const char* kNoCrontab = "no crontab for ";

CrontabTable* g_table = nullptr;

// Owns one descriptor, with -1 for none. Copying is disabled because two owners would close the
// same number twice.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The output may hold partial text when ended is false, so check ended first.
struct Outcome
{
    bool ended = false; // within the time limit, with an exit code
    int exitCode = -1;
    std::string output; // standard output
    std::string errors; // standard error
};

// Runs the command with the input on its standard input and collects what it writes,
// until it ends or the time limit passes (then it is killed and reaped).
Outcome run(const std::vector<std::string>& argv, const std::string& input)
{
    Outcome outcome;
    int in[2];
    int out[2];
    int err[2];
    // The input goes through a socket, so a child that stops reading early is no SIGPIPE.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        return outcome;
    // Each pair is wrapped at once, so that the early returns below close what is already open.
    Descriptor inParent(in[0]), inChild(in[1]);
    if (pipe2(out, O_CLOEXEC) != 0)
        return outcome;
    Descriptor outParent(out[0]), outChild(out[1]);
    if (pipe2(err, O_CLOEXEC) != 0)
        return outcome;
    Descriptor errParent(err[0]), errChild(err[1]);

    SpawnOptions options;
    options.stdinFd = inChild.get();
    options.stdoutFd = outChild.get();
    options.stderrFd = errChild.get();
    const DWORD pid = spawnProcess(argv, options);
    // The parent must drop its copies of the child's ends: while it held a write end itself, the
    // pipes would never report end of file and the loop would run to the time limit.
    inChild.reset();
    outChild.reset();
    errChild.reset();
    if (pid == 0)
        return outcome;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeLimitMs);
    size_t written = 0;
    if (input.empty())
        inParent.reset();
    while (outParent.get() >= 0 || errParent.get() >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        // poll skips negative descriptors and leaves their revents at 0, so closed streams can
        // stay in the array.
        pollfd fds[3] = {{inParent.get(), POLLOUT, 0}, {outParent.get(), POLLIN, 0}, {errParent.get(), POLLIN, 0}};
        if (poll(fds, 3, static_cast<int>(left)) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents != 0) {
            const ssize_t n = send(inParent.get(), input.data() + written, input.size() - written, MSG_NOSIGNAL);
            if (n > 0)
                written += static_cast<size_t>(n);
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                inParent.reset();
            // Closing the socket tells the child that its input is complete.
            if (written == input.size())
                inParent.reset();
        }
        const std::pair<Descriptor*, std::string*> readers[] = {{&outParent, &outcome.output},
                                                                {&errParent, &outcome.errors}};
        for (int i = 0; i < 2; ++i) {
            // A hang-up counts too: the read then returns what is left, and finally 0, which
            // closes this side.
            if (fds[i + 1].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(readers[i].first->get(), buffer, sizeof buffer);
            if (n > 0)
                readers[i].second->append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                readers[i].first->reset();
        }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // The child may close its outputs before it exits, so it gets the rest of the same deadline.
    // Without the clamp to 0, -5 would become a wait of 4294967291 ms.
    if (waitForProcess(pid, static_cast<DWORD>(std::max<long long>(left, 0))) != WAIT_OBJECT_0) {
        terminateProcess(pid);
        waitForProcess(pid, INFINITE);
        return outcome;
    }
    outcome.exitCode = exitCodeOf(pid);
    outcome.ended = outcome.exitCode >= 0;
    return outcome;
}

// Takes the command by value, so the caller's m_command stays as it was.
std::vector<std::string> withArgument(std::vector<std::string> command, const char* argument)
{
    command.emplace_back(argument);
    return command;
}

} // namespace

std::optional<std::string> CrontabProgram::read()
{
    const Outcome outcome = run(withArgument(m_command, "-l"), "");
    if (!outcome.ended)
        return std::nullopt;
    if (outcome.exitCode == 0)
        return outcome.output;
    // Only this message with no output counts as an empty table. Other failures must stay
    // distinct: if they passed for empty, a merge installed afterwards would wipe the account's
    // other lines.
    if (outcome.output.empty() && outcome.errors.rfind(kNoCrontab, 0) == 0)
        return std::string();
    return std::nullopt;
}

bool CrontabProgram::install(const std::string& text)
{
    const Outcome outcome = run(withArgument(m_command, "-"), text);
    return outcome.ended && outcome.exitCode == 0;
}

CrontabTable& crontabTable()
{
    static CrontabProgram real;
    if (g_table != nullptr)
        return *g_table;
    return real;
}

void setCrontabTable(CrontabTable* table)
{
    g_table = table;
}

} // namespace platform
