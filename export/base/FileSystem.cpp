/*
 * Carries out the file and folder operations with POSIX calls, std::filesystem and
 * platform::fs::env(), and reports their failures as a thrown VbError. An operation runs its
 * system call and, when that fails, hands errno to errorFromErrno, which picks VB's number and
 * text; a few lookups throw 53 or 76 themselves. Where clean-up follows a failure, errno is taken
 * first, because closing or removing a file may overwrite it. The functions share no state but the
 * hook that DeleteFolder calls.
 */
#include "export/base/FileSystem.h"

#include "platform/db/DiskErrors.h"
#include "platform/fs/Env.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace fso {

namespace {

std::function<void(const std::string&)> g_deleteFolderHook;

// On POSIX std::filesystem reports system errors by their errno values, so the code's value can go
// through the same table.
[[noreturn]] void raise(const std::error_code& ec)
{
    throw errorFromErrno(ec.value());
}

// Copies the rest of one file into another; 0 or the errno of the failure.
int copyByReading(int in, int out)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            return 0;
        if (n < 0) {
            // A signal arrived before any byte was read; the file position has not moved, so
            // reading again loses nothing.
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (platform::fs::env().writeAll(out, buffer, static_cast<size_t>(n)) != 0)
            return errno;
    }
}

void writeAll(int fd, const std::string& text)
{
    if (platform::fs::env().writeAll(fd, text.data(), text.size()) != 0)
        throw errorFromErrno(errno);
}

// VB's error of a failed system call.
VbError vbErrorOfErrno(int err)
{
    // Several causes share one VB number, and what has no case here, such as ENOTDIR or EXDEV,
    // becomes 75.
    switch (err) {
    case ENOENT:
        return VbError(76, "Path not found");
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
    case ETXTBSY:
        return VbError(70, "Permission denied");
    case EEXIST:
    case ENOTEMPTY:
        return VbError(58, "File already exists");
    case ENOSPC:
    case EDQUOT:
        return VbError(61, "Disk full");
    case EIO:
        return VbError(57, "Device I/O error");
    default:
        return VbError(75, "Path/File access error");
    }
}

} // namespace

VbError errorFromErrno(int err)
{
    // A full disk or a file at its size limit says so in the system's own words.
    const VbError error = vbErrorOfErrno(err);
    // Only the text may change, the number stays: EFBIG has no case in the table, so it keeps 75.
    return VbError(error.number, db::withDiskReason(error.description, err));
}

bool FileExists(const std::string& path)
{
    struct stat st
    {
    };
    // stat follows links, so a link to a file counts as a file and a dangling link as nothing. A
    // path that cannot be looked up, for instance for lack of permission, also gives false.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path)
{
    struct stat st
    {
    };
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void CreateFolder(const std::string& path)
{
    std::string p = path;
    // "/a/b//" becomes "/a/b"; the size test keeps the root "/" from becoming empty.
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (platform::fs::env().makeFolder(p, 0777) != 0)
        throw errorFromErrno(errno);
}

void DeleteFolder(const std::string& path)
{
    // The hook comes before the first look at the folder, so when it throws, nothing has been
    // deleted.
    if (g_deleteFolderHook)
        g_deleteFolderHook(path);
    if (!FolderExists(path))
        throw VbError(76, "Path not found");
    if (platform::fs::env().removeTree(path) != 0)
        throw errorFromErrno(errno);
}

void DeleteFile(const std::string& path)
{
    // A missing file must give 53, where ENOENT through errorFromErrno would give 76. A folder
    // under this name gives 53 too.
    if (!FileExists(path))
        throw VbError(53, "File not found");
    if (platform::fs::env().removeFile(path) != 0)
        throw errorFromErrno(errno);
}

void MoveFile(const std::string& source, const std::string& target)
{
    if (platform::fs::env().rename(source, target) != 0)
        throw errorFromErrno(errno);
}

void CopyFile(const std::string& source, const std::string& target, bool overwrite)
{
    if (!FileExists(source))
        throw VbError(53, "File not found");
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw errorFromErrno(errno);
    // Created with the process's umask (the program's files are private to its account),
    // where copying the source's mode would make a backup as readable as its template.
    const int out = platform::fs::env().openForWriting(
        target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (overwrite ? 0 : O_EXCL), 0666);
    // Without overwrite, O_EXCL makes an existing target fail here with EEXIST, which is thrown as
    // 58.
    if (out < 0) {
        const int error = errno;
        ::close(in);
        throw errorFromErrno(error);
    }
    int error = 0;
    for (;;) {
        // Each call asks for at most 1 GiB and may copy less, so the loop goes on until 0 marks
        // the end: 2.5 GiB takes at least three copying calls and one that returns 0.
        const ssize_t n = platform::fs::env().copyRange(in, out, 1 << 30);
        if (n > 0)
            continue;
        // These errors mean that this pair of files cannot be copied by range, not that the disk
        // failed. copyByReading goes on from the descriptors' current positions.
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            error = copyByReading(in, out);
        else if (n < 0)
            error = errno;
        break;
    }
    ::close(in);
    // A delayed write error may show only at close, so it counts as a failed copy, but it does not
    // replace an earlier error.
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error != 0)
        throw errorFromErrno(error);
}

void WriteWholeFile(const std::string& path, const std::string& content)
{
    // The temporary name is in the target's folder because a rename cannot cross file systems.
    std::string temp = path + ".XXXXXX";
    const int fd = platform::fs::env().makeTemporaryFile(temp, O_CLOEXEC);
    if (fd < 0)
        throw errorFromErrno(errno);
    bool closed = false;
    try {
        writeAll(fd, content);
        // The file gets the mode a plain creation gives, not the temporary file's 0600.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // With a mask of 027 the mode is 0666 & ~027 = 0640. The sync must come before the rename,
        // or a crash could leave the final name on content that never reached the disk.
        if (::fchmod(fd, 0666 & ~mask) != 0 || platform::fs::env().sync(fd) != 0)
            throw errorFromErrno(errno);
        // Set before the call, since Linux releases the descriptor even when close fails; a second
        // close could hit a descriptor opened since.
        closed = true;
        if (::close(fd) != 0)
            throw errorFromErrno(errno);
    } catch (...) {
        if (!closed)
            ::close(fd);
        // The result is ignored so that the caller gets the first error.
        platform::fs::env().removeFile(temp);
        throw;
    }
    // The descriptor is closed by now, so a failure here has only the temporary file to remove.
    if (platform::fs::env().rename(temp, path) != 0) {
        const int err = errno;
        platform::fs::env().removeFile(temp);
        throw errorFromErrno(err);
    }
}

void SyncPath(const std::string& path)
{
    if (platform::fs::env().syncPath(path, false) != 0)
        throw errorFromErrno(errno);
}

int64_t FileLen(const std::string& path)
{
    struct stat st
    {
    };
    // Any failure of stat gives 53, a denied folder on the way included.
    if (::stat(path.c_str(), &st) != 0)
        throw VbError(53, "File not found");
    return st.st_size;
}

std::time_t FileDateTime(const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0)
        throw VbError(53, "File not found");
    return st.st_mtime;
}

std::string GetParentFolderName(const std::string& path)
{
    std::string p = path;
    // Trailing slashes go first, so "/a/b/" gives "/a" and not "/a/b".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    const auto slash = p.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    // A slash at position 0 is the root itself: both "/a" and "/" give "/". A bare name has no
    // slash and gave an empty string above.
    return slash == 0 ? "/" : p.substr(0, slash);
}

std::string GetFileName(const std::string& path)
{
    // Trailing slashes are not stripped here: "/a/b" gives "b", but "/a/b/" gives an empty string.
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    // With an error code, construction and increment do not throw; a failure ends the loop just as
    // the last entry does, so ec must be tested after it.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            out.push_back(it->path().string());
    if (ec)
        raise(ec);
    return out;
}

std::vector<FolderEntry> EntriesIn(const std::string& folder)
{
    std::vector<FolderEntry> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_type type = it->symlink_status(ec).type();
        // One entry whose type cannot be read fails the whole listing instead of being left out of
        // it.
        if (ec)
            break;
        // Sockets, pipes and devices are Other.
        const EntryKind kind = type == fs::file_type::regular     ? EntryKind::File
                               : type == fs::file_type::directory ? EntryKind::Folder
                               : type == fs::file_type::symlink   ? EntryKind::Link
                                                                  : EntryKind::Other;
        out.push_back({it->path().string(), kind});
    }
    if (ec)
        raise(ec);
    return out;
}

void setDeleteFolderHookForTesting(std::function<void(const std::string&)> hook)
{
    // An empty function switches the hook off, since DeleteFolder tests it before the call.
    g_deleteFolderHook = std::move(hook);
}

} // namespace fso
