/*
 * Writes, removes and reads the mark of a run folder. The text is a heading followed by key=value
 * lines, built by markText and read back by parseMark, so the two must change together. Marking
 * leaves the file open and locked in g_markFd until ClearRunFolderMark or the end of the process,
 * and there is one such descriptor for the whole process. Reading weighs the lock first, then the
 * machine and host, and last the state of the process itself.
 */
#include "export/run/RunFolderMark.h"

#include "export/base/FileSystem.h"
#include "platform/fs/Env.h"
#include "platform/process/ProcessIdentity.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <sstream>

namespace {

// parseMark compares the first line with this text in full, so a changed heading makes marks
// already on disk Unreadable.
constexpr const char* kHeading = "VELKAR Export run folder in progress";
// A mark is a few hundred bytes; anything much larger is not one.
constexpr size_t kMaxMarkBytes = size_t{64} * 1024;

// The descriptor that holds this process's mark locked, -1 when it holds none.
int g_markFd = -1;

// "/a" and "/a/" give the same path; an empty folder gives a path in the root.
std::string markPath(const std::string& folder)
{
    return folder + (!folder.empty() && folder.back() == '/' ? "" : "/") + kRunFolderMarkName;
}

// A value on one line: "\" and line breaks escaped.
std::string escaped(const std::string& value)
{
    std::string out;
    for (const char c : value) {
        // The backslash needs escaping too: otherwise a value that holds a backslash and an "n"
        // would come back as a line break.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

// Undoes escaped in one pass from left to right, so an escaped backslash followed by "n" stays a
// backslash and an "n". A single backslash at the very end is kept as it is.
std::string unescaped(const std::string& value)
{
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const char next = value[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

std::string markText(const platform::ProcessIdentity& me)
{
    // The sentences under the heading hold no "=", which is why parseMark passes over them. Keep
    // it so when rewording them.
    return std::string(kHeading) +
           "\nThis folder is not a backup until this file is gone. A later run of the machine below removes the "
           "folder once this run has ended without completing it.\n" +
           "machine=" + escaped(me.machine) + "\nhost=" + escaped(me.host) + "\nboot=" + escaped(me.boot) +
           "\npid=" + std::to_string(me.pid) + "\nstart=" + std::to_string(me.startTicks) + "\n";
}

// The mark's fields; false when the text is not a mark.
bool parseMark(const std::string& text, platform::ProcessIdentity& maker)
{
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeading)
        return false;
    std::map<std::string, std::string> fields;
    while (std::getline(in, line)) {
        // The split is at the first "=", so a value may hold more of them. When a key stands
        // twice, the later line wins.
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = unescaped(line.substr(eq + 1));
    }
    for (const char* key : {"machine", "host", "boot", "pid", "start"})
        if (!fields.count(key))
            return false;
    maker.machine = fields["machine"];
    maker.host = fields["host"];
    maker.boot = fields["boot"];
    // stoll throws for a text that is no number or is out of range, and either makes the whole
    // text no mark.
    try {
        maker.pid = std::stoll(fields["pid"]);
        maker.startTicks = std::stoll(fields["start"]);
    } catch (...) {
        return false;
    }
    // An empty boot and a start of 0 are let through; what they mean is left to processState.
    return !maker.machine.empty() && !maker.host.empty() && maker.pid > 0;
}

std::string describe(const platform::ProcessIdentity& maker)
{
    return "process " + std::to_string(maker.pid) + " on " + maker.host + " for the machine folder " + maker.machine;
}

} // namespace

void MarkRunFolder(const std::string& folder)
{
    const std::string path = markPath(folder);
    platform::fs::Env& env = platform::fs::env();
    // O_EXCL makes a second marking of the same folder fail instead of overwriting the first mark.
    // O_CLOEXEC keeps the descriptor, and the lock with it, from living on in a program this
    // process starts.
    const int fd = env.openForWriting(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw fso::errorFromErrno(errno);
    const std::string text = markText(platform::thisProcess());
    // The file is synced before its folder, so the content is on disk before the name is made to
    // last.
    if (env.writeAll(fd, text.data(), text.size()) != 0 || env.sync(fd) != 0 || env.syncPath(folder, true) != 0) {
        // Saved first, because close and removeFile may change errno.
        const int error = errno;
        ::close(fd);
        env.removeFile(path);
        throw fso::errorFromErrno(error);
    }
    // The lock is what a later run on this host trusts first; where the file system
    // refuses locks, the identity in the mark still names this process.
    ::flock(fd, LOCK_EX | LOCK_NB);
    // Closing the earlier descriptor drops the lock on the earlier mark, but that file stays in
    // its folder.
    if (g_markFd >= 0)
        ::close(g_markFd);
    g_markFd = fd;
}

void ClearRunFolderMark(const std::string& folder)
{
    platform::fs::Env& env = platform::fs::env();
    // A mark that is already gone is no error. On any other failure the lock stays held, since the
    // throw comes before the descriptor is closed.
    if (env.removeFile(markPath(folder)) != 0 && errno != ENOENT)
        throw fso::errorFromErrno(errno);
    // Released only after the file is gone, so the mark never stands unlocked while its maker
    // runs. The descriptor is not matched with the folder: pass the folder marked last.
    if (g_markFd >= 0) {
        ::close(g_markFd);
        g_markFd = -1;
    }
    if (env.syncPath(folder, true) != 0)
        throw fso::errorFromErrno(errno);
}

RunFolderMarkReading ReadRunFolderMark(const std::string& folder)
{
    RunFolderMarkReading reading;
    // O_NONBLOCK keeps the open from hanging on a pipe at this path, and O_NOFOLLOW makes a link
    // fail, which counts as Unreadable.
    const int fd = ::open(markPath(folder).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT)
            reading.maker = RunFolderMaker::Unreadable;
        return reading;
    }
    reading.maker = RunFolderMaker::Unreadable;
    struct stat st
    {
    };
    std::string text;
    // The size is checked before the buffer is made, so a huge file costs no memory.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) <= kMaxMarkBytes) {
        text.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        // Keeps only what was read, in case the file shrank or a read failed; parseMark then
        // judges the rest.
        text.resize(got);
    }
    // A lock the maker holds says it runs, whoever it is.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);

    platform::ProcessIdentity maker;
    if (!parseMark(text, maker)) {
        reading.description = "a file " + std::string(kRunFolderMarkName) + " that is no run mark";
        return reading;
    }
    reading.description = describe(maker);
    const platform::ProcessIdentity me = platform::thisProcess();
    // A process id means something only on its own host, so the machine and host are compared
    // before processState is asked. Anything but a clear Gone counts as Running, which keeps the
    // folder.
    if (locked)
        reading.maker = RunFolderMaker::Running;
    else if (maker.machine != me.machine || maker.host != me.host)
        reading.maker = RunFolderMaker::OtherMachine;
    else
        reading.maker = platform::processState(maker) == platform::ProcessState::Gone ? RunFolderMaker::ThisMachineGone
                                                                                      : RunFolderMaker::Running;
    return reading;
}
