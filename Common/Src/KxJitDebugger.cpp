/*
 * Keeps a process-wide flag loaded from the registry and, for an exception, launches the
 * registered debugger and blocks the calling thread on a pipe. The flag stays FALSE until
 * ReadExceptionDebugSwitch() has run, and the handler itself does not consult it.
 * JitDebuggerHandler() reads the command afresh on each call, splits it into words, spawns it with
 * the pipe's write end and turns a received byte into 0 and any other outcome into 1.
 */
#include "Common/Src/KxJitDebugger.h"

#include "Common/Src/KxRegKey.h"
#include "platform/process/Process.h"
#include "platform/text/Cp1252.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr DWORD kExceptionUnwinding = 2;
constexpr int kContinueExecution = 0;
constexpr int kContinueSearch = 1;
constexpr DWORD kDebuggerChars = 260;
constexpr const char* kDefaultDebugger = "drwtsn32 -p %ld -e %ld -g";

std::atomic<BOOL> g_bExceptionDebug{FALSE};

std::string debuggerCommand()
{
    CKxRegKey key(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Aedebug", FALSE);
    key.SetAccess(KEY_READ);
    OLECHAR buffer[kDebuggerChars + 1] = {};
    // The size is in bytes and one element short of the buffer, so the zeroed last element still
    // ends a text of the full 260 characters.
    DWORD size = kDebuggerChars * sizeof(OLECHAR);
    if (key.GetString(u"Debugger", buffer, &size, FALSE, FALSE) != ERROR_SUCCESS)
        return kDefaultDebugger;
    return platform::utf16ToUtf8(buffer);
}

// The command's words; the first two words "%ld" become the process id and the event.
std::vector<std::string> debuggerArguments(const std::string& command, int eventFd)
{
    std::vector<std::string> argv;
    std::istringstream words(command);
    std::string word;
    const std::string values[] = {std::to_string(platform::currentProcessId()), std::to_string(eventFd)};
    size_t filled = 0;
    while (words >> word) {
        // Only a whole word matches, so "-p%ld" stays as it is, and so does a third "%ld". With
        // process id 41 and descriptor 7, "/d -p %ld -e %ld" becomes /d, -p, 41, -e, 7.
        if (word == "%ld" && filled < 2)
            word = values[filled++];
        argv.push_back(word);
    }
    return argv;
}

// True when a byte arrives on fd within timeoutMs.
bool waitForSignal(int fd, DWORD timeoutMs)
{
    pollfd poller = {fd, POLLIN, 0};
    int ready = 0;
    do {
        // poll() takes a signed int, and a negative one means no time limit; the clamp keeps a
        // large DWORD from turning into that.
        ready = poll(&poller, 1, static_cast<int>(std::min<DWORD>(timeoutMs, INT32_MAX)));
    } while (ready < 0 && errno == EINTR);
    char byte = 0;
    // When the last write end closes without a byte, poll() also reports the descriptor ready, but
    // read() then returns 0, which counts as no signal.
    return ready == 1 && read(fd, &byte, 1) == 1;
}

} // namespace

BOOL ReadExceptionDebugSwitch()
{
    CKxRegKey key(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavrel\\SystemParameters\\1.0", FALSE);
    key.SetAccess(KEY_READ);
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    const LONG status = key.QueryValue(u"ExceptionDebug", &type, reinterpret_cast<BYTE*>(&value), &size, FALSE);
    g_bExceptionDebug = status == ERROR_SUCCESS && value == 1;
    return g_bExceptionDebug;
}

BOOL KxExceptionDebugSwitch()
{
    return g_bExceptionDebug;
}

int JitDebuggerHandler(DWORD dwExceptionFlags, DWORD dwWaitMs)
{
    if (dwExceptionFlags & kExceptionUnwinding)
        return kContinueSearch;
    const std::string command = debuggerCommand();
    // The event: the debugger inherits the write end and writes a byte once attached.
    int fds[2] = {-1, -1};
    if (pipe(fds) != 0)
        return kContinueSearch;
    // Only the read end is closed on exec; the write end has to survive into the debugger under
    // the same number that its arguments name.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::vector<std::string> argv = debuggerArguments(command, fds[1]);
    platform::SpawnOptions options;
    const DWORD pid = argv.empty() ? 0 : platform::spawnProcess(argv, options);
    close(fds[1]); // so that a debugger that ends without signalling ends the wait
    const bool signalled = pid != 0 && waitForSignal(fds[0], dwWaitMs);
    close(fds[0]);
    return signalled ? kContinueExecution : kContinueSearch;
}
