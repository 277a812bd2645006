/*
 * Turns a list of text fields into one tab-separated record and appends it to the log file in the
 * machine folder. appendLogLine stamps the local time, passes each field through escapeLogField
 * and hands over the finished line. No state is kept between calls: the file is opened and closed
 * for each record.
 */
#include "platform/olvane/KxLogFile.h"

#include "platform/files/MachineFolder.h"
#include "platform/fs/Env.h"
#include "platform/olvane/KxLogMgr.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace olvane {
namespace {

constexpr LONG kErrorWriteFault = 29; // ERROR_WRITE_FAULT

} // namespace

std::string escapeLogField(const std::string& field)
{
    std::string out;
    out.reserve(field.size());
    for (const char c : field) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        // The escape character is escaped too, so a field holding a backslash and a t stays
        // distinct from one holding a tab.
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

HRESULT appendLogLine(const std::vector<std::string>& fields)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    std::string line = stamp;
    for (const std::string& field : fields)
        line += "\t" + escapeLogField(field);
    line += "\n";

    const std::string path = platform::machinePath(kKxLogMgrLogFile);
    const int fd =
        platform::fs::env().openForWriting(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return HRESULT_FROM_WIN32(errno == EACCES ? ERROR_ACCESS_DENIED : kErrorWriteFault);
    // One write of the whole line, so lines of several processes do not interleave.
    const bool ok = platform::fs::env().writeAll(fd, line.data(), line.size()) == 0;
    // Closed before either result is judged, so a failed write leaks no descriptor.
    const bool closed = close(fd) == 0;
    return ok && closed ? S_OK : HRESULT_FROM_WIN32(kErrorWriteFault);
}

} // namespace olvane
