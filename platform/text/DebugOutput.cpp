/*
 * Sends debug text to a replaceable sink or to syslog, and detects a debugger through /proc. Both
 * output calls end in trace as UTF-16, and one mutex guards the sink that setTraceSink swaps.
 */
#include "platform/text/DebugOutput.h"

#include "platform/text/Cp1252.h"
#include "platform/text/WideString.h"

#include <csignal>
#include <fstream>
#include <mutex>
#include <syslog.h>

namespace {

// Function-local statics exist from first use, so tracing works even during static initialization
// elsewhere.
std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

platform::TraceSink& currentSink()
{
    static platform::TraceSink sink;
    return sink;
}

void trace(const std::u16string& text)
{
    // The sink is copied under the lock and called after its release, so a sink may itself trace
    // or call setTraceSink without deadlock. A replaced sink can therefore still be running on
    // another thread after the swap.
    platform::TraceSink sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex());
        sink = currentSink();
    }
    if (sink)
        sink(text);
    else
        syslog(LOG_USER | LOG_DEBUG, "%s", platform::utf16ToUtf8(text).c_str());
}

} // namespace

void OutputDebugStringW(const WCHAR* lpOutputString)
{
    if (lpOutputString != nullptr)
        trace(lpOutputString);
}

void OutputDebugStringA(const char* lpOutputString)
{
    if (lpOutputString != nullptr)
        trace(platform::cp1252ToUtf16(lpOutputString));
}

BOOL IsDebuggerPresent()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The kernel writes the tracer's process id after this ten-character label, 0 when there
        // is none.
        if (line.rfind("TracerPid:", 0) == 0)
            return std::stol(line.substr(10)) != 0 ? TRUE : FALSE;
    }
    return FALSE;
}

void DebugBreak()
{
    // With no tracer, SIGTRAP would by default end the process.
    if (IsDebuggerPresent())
        std::raise(SIGTRAP);
}

namespace platform {

TraceSink setTraceSink(TraceSink sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex());
    TraceSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

} // namespace platform
