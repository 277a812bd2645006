#include "export/base/RunLogFile.h"

#include "platform/fs/Env.h"
#include "platform/text/Cp1252.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The one run log file of the process. It lives as long as the process (it is never
// freed), since its thread and the signal handlers may reach it until the very end.
struct LogFileState
{
    // The file's lock: taken by the main thread, the log's thread and a signal handler.
    std::atomic<int> busy{0};
    // A signal that came while the lock was held; its holder raises it again.
    std::atomic<int> deferredSignal{0};
    int fd = -1;
    off_t size = 0; // the bytes of whole lines in the file
    char* batch = new char[kLogBatchBytes];
    size_t used = 0;
    int lines = 0;
    Clock::time_point first; // when the first waiting line came
    int lost = 0;
    int lostError = 0;
};

LogFileState* g_state = nullptr;

// The signals that end the process, with how each was handled before.
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_before[NSIG];

bool isCrash(int signal)
{
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
}

// Holds the file's lock for its scope. A signal that came meanwhile is raised again when
// the lock is let go, so that its handler writes the waiting lines and the process ends
// as the signal would have ended it.
class Turn
{
public:
    explicit Turn(LogFileState& state) : m_state(state)
    {
        while (m_state.busy.exchange(1, std::memory_order_acquire) != 0)
            std::this_thread::yield();
    }
    ~Turn()
    {
        m_state.busy.store(0, std::memory_order_release);
        if (const int signal = m_state.deferredSignal.exchange(0))
            std::raise(signal);
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    LogFileState& m_state;
};

// pwrite(2) of all the bytes, for a signal handler (no lock, no allocation).
bool writeAllAtFromSignal(int fd, const char* data, size_t n, off_t offset)
{
    while (n > 0) {
        const ssize_t written = ::pwrite(fd, data, n, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        n -= static_cast<size_t>(written);
        offset += written;
    }
    return true;
}

// Writes the waiting lines after the whole lines of the file. A batch that cannot be
// written whole is cut off again and its lines counted as lost. The lock is held.
bool writeWaiting(LogFileState& state, bool fromSignal)
{
    const size_t used = state.used;
    const int lines = state.lines;
    state.used = 0;
    state.lines = 0;
    if (used == 0 || state.fd < 0)
        return true;
    if (fromSignal) {
        const bool written = writeAllAtFromSignal(state.fd, state.batch, used, state.size);
        if (written)
            state.size += static_cast<off_t>(used);
        return written;
    }
    platform::fs::Env& env = platform::fs::env();
    if (env.writeAllAt(state.fd, state.batch, used, state.size) == 0) {
        state.size += static_cast<off_t>(used);
        return true;
    }
    const int error = errno;
    env.truncate(state.fd, state.size);
    if (state.lost == 0)
        state.lostError = error;
    state.lost += lines;
    errno = error;
    return false;
}

// Passes the signal on to what handled it before this file's handler came: its own
// handler, or the default action.
void passOn(int signal, siginfo_t* info, void* context)
{
    const struct sigaction& before = g_before[signal];
    if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
        before.sa_sigaction(signal, info, context);
        return;
    }
    if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
        return;
    }
    // The default action, once this handler has returned (the signal is blocked in it;
    // a crash signal comes again from the instruction that raised it).
    ::sigaction(signal, &before, nullptr);
    if (!isCrash(signal))
        std::raise(signal);
}

void onEndingSignal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    LogFileState* state = g_state;
    if (state != nullptr) {
        if (state->busy.exchange(1, std::memory_order_acquire) == 0) {
            writeWaiting(*state, true);
            state->busy.store(0, std::memory_order_release);
        } else if (!isCrash(signal)) {
            // The holder of the lock writes the lines and raises the signal again.
            state->deferredSignal.store(signal);
            errno = savedErrno;
            return;
        }
    }
    passOn(signal, info, context);
    errno = savedErrno;
}

// Writes lines that have waited kLogHoldMs, for as long as the process lives.
void holdLimitLoop(LogFileState* state)
{
    const auto hold = std::chrono::milliseconds(kLogHoldMs);
    for (;;) {
        std::this_thread::sleep_for(hold / 2);
        Turn turn(*state);
        if (state->used > 0 && Clock::now() - state->first >= hold)
            writeWaiting(*state, false);
    }
}

void takeForFork()
{
    while (g_state->busy.exchange(1, std::memory_order_acquire) != 0)
        std::this_thread::yield();
}

void letGoAfterFork()
{
    g_state->busy.store(0, std::memory_order_release);
}

// A child made by fork() neither writes its parent's waiting lines nor adds to its
// parent's file: both stay the parent's.
void forgetInForkedChild()
{
    LogFileState& state = *g_state;
    state.used = 0;
    state.lines = 0;
    if (state.fd >= 0)
        ::close(state.fd);
    state.fd = -1;
    state.size = 0;
    letGoAfterFork();
}

// The state, with its thread and signal handlers, made at the first use.
LogFileState& state()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auto* made = new LogFileState;
        g_state = made;
        for (const int signal : kEndingSignals) {
            struct sigaction before = {};
            if (::sigaction(signal, nullptr, &before) != 0)
                continue;
            // A signal the process ignores (SIGHUP under nohup) stays ignored.
            if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN)
                continue;
            g_before[signal] = before;
            struct sigaction action = {};
            action.sa_sigaction = onEndingSignal;
            action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
        // A child made by fork() gets the lock free, whatever the log's thread was doing.
        pthread_atfork([] { takeForFork(); }, [] { letGoAfterFork(); }, [] { forgetInForkedChild(); });
        std::thread(holdLimitLoop, made).detach();
        // A process that ends through exit() writes the waiting lines too.
        std::atexit([] { flushLogLines(); });
    });
    return *g_state;
}

void closeLocked(LogFileState& state)
{
    writeWaiting(state, false);
    if (state.fd >= 0)
        ::close(state.fd);
    state.fd = -1;
    state.size = 0;
}

} // namespace

bool createLogFile(const std::string& path)
{
    LogFileState& s = state();
    Turn turn(s);
    closeLocked(s);
    s.fd = platform::fs::env().openForWriting(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (s.fd < 0)
        return false;
    if (platform::fs::env().writeAllAt(s.fd, "\xFF\xFE", 2, 0) != 0) {
        const int error = errno;
        platform::fs::env().truncate(s.fd, 0);
        errno = error;
        return false;
    }
    s.size = 2;
    return true;
}

bool reopenLogFile(const std::string& path)
{
    LogFileState& s = state();
    Turn turn(s);
    closeLocked(s);
    const int fd = platform::fs::env().openForWriting(path, O_WRONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    s.fd = fd;
    s.size = st.st_size;
    return true;
}

bool writeLogLine(const std::string& utf8)
{
    LogFileState& s = state();
    const std::u16string text = platform::utf8ToUtf16(utf8) + u"\r\n";
    const size_t bytes = text.size() * 2;
    Turn turn(s);
    if (s.fd < 0)
        return false;
    if (s.used + bytes > kLogBatchBytes)
        writeWaiting(s, false);
    // A line longer than a batch is a batch of its own.
    std::string alone;
    char* to = s.batch + s.used;
    if (bytes > kLogBatchBytes) {
        alone.resize(bytes);
        to = alone.data();
    }
    for (const char16_t c : text) {
        *to++ = static_cast<char>(c & 0xFF);
        *to++ = static_cast<char>(c >> 8);
    }
    if (!alone.empty()) {
        if (platform::fs::env().writeAllAt(s.fd, alone.data(), bytes, s.size) == 0) {
            s.size += static_cast<off_t>(bytes);
        } else {
            const int error = errno;
            platform::fs::env().truncate(s.fd, s.size);
            if (s.lost++ == 0)
                s.lostError = error;
        }
        return true;
    }
    if (s.used == 0)
        s.first = Clock::now();
    s.used += bytes;
    ++s.lines;
    return true;
}

bool flushLogLines()
{
    if (g_state == nullptr)
        return true;
    Turn turn(*g_state);
    return writeWaiting(*g_state, false);
}

void closeLogFile()
{
    if (g_state == nullptr)
        return;
    Turn turn(*g_state);
    closeLocked(*g_state);
}

bool logFileIsOpen()
{
    return g_state != nullptr && g_state->fd >= 0;
}

int takeLostLogLines(int* error)
{
    if (g_state == nullptr)
        return 0;
    Turn turn(*g_state);
    const int lost = g_state->lost;
    if (error != nullptr)
        *error = g_state->lostError;
    g_state->lost = 0;
    g_state->lostError = 0;
    return lost;
}
