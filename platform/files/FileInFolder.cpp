/*
 * Opens files for reading only if they belong to a given folder, and reports why when they do not.
 * One way opens the whole path and then asks the kernel where the descriptor really leads; the
 * other walks down from an open folder descriptor one name at a time. Both open first and check
 * the descriptor afterwards, so a name changed in between cannot alter what was judged. A
 * descriptor is handed over only with the place Inside; each refusal after the open closes it
 * first.
 */
#include "platform/files/FileInFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {
namespace {

// The canonical form of an existing path; empty when it does not exist.
std::string realPathOf(const std::string& path)
{
    // With a null buffer realpath allocates the result itself, so it has to be freed after
    // copying.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return {};
    std::string out = resolved;
    std::free(resolved);
    return out;
}

FilePlace placeOfFailedOpen(int error, FinalLink finalLink)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FilePlace::Missing;
    case ELOOP:
        // O_NOFOLLOW answers ELOOP for a final link; a loop of links is refused alike.
        return finalLink == FinalLink::Refuse ? FilePlace::Link : FilePlace::Missing;
    case ENXIO: // a FIFO or socket without a reader
    case ENODEV:
    case EISDIR:
        return FilePlace::NotAFile;
    default:
        return FilePlace::Unreadable;
    }
}

} // namespace

// Takes the descriptor and leaves -1 behind, so only one of the two objects closes it.
FileInFolder::FileInFolder(FileInFolder&& other) noexcept
    : place(other.place), fd(std::exchange(other.fd, -1)), size(other.size)
{
}

FileInFolder::~FileInFolder()
{
    if (fd >= 0)
        ::close(fd);
}

int FileInFolder::release()
{
    return std::exchange(fd, -1);
}

FileInFolder openFileInFolder(const std::string& path, const std::string& folder, FinalLink finalLink)
{
    FileInFolder file;
    // The folder is resolved too, since the path read back from the descriptor below has no links
    // left in it. A new FileInFolder starts as Missing, which is the answer for an absent folder
    // or an empty path.
    const std::string root = realPathOf(folder);
    if (root.empty() || path.empty())
        return file;
    // Non-blocking, so that a FIFO with no writer opens at once (and is then refused as
    // no regular file) instead of holding the caller for ever.
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (finalLink == FinalLink::Refuse)
        flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        file.place = placeOfFailedOpen(errno, finalLink);
        return file;
    }
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        file.place = FilePlace::Unreadable;
        return file;
    }
    // Comes before the check of the location, so a device or directory is NotAFile wherever it
    // lies.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        file.place = FilePlace::NotAFile;
        return file;
    }
    char opened[PATH_MAX + 1] = {};
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), opened, PATH_MAX);
    // readlink writes no closing zero, hence the explicit length. The slash after the root keeps a
    // sibling out: with the root /data/Audio, the file /data/Audio2/x does not match
    // "/data/Audio/".
    if (n <= 0 || std::string(opened, static_cast<size_t>(n)).rfind(root + "/", 0) != 0) {
        ::close(fd);
        file.place = FilePlace::Outside;
        return file;
    }
    file.place = FilePlace::Inside;
    file.fd = fd;
    file.size = static_cast<uint64_t>(st.st_size);
    return file;
}

FileInFolder openFileBelow(int folderFd, const std::string& relative)
{
    FileInFolder file;
    std::vector<std::string> names;
    // Empty elements are kept so that the check below can refuse them: "sub//a" gives "sub", "",
    // "a", a leading slash gives an empty first name, and an empty path gives one empty name.
    for (size_t start = 0;;) {
        const size_t slash = relative.find('/', start);
        names.push_back(relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    for (const std::string& name : names)
        if (name.empty() || name == "." || name == "..") {
            file.place = FilePlace::Outside;
            return file;
        }
    if (folderFd < 0)
        return file;
    // The folders on the way, each opened below the one before without following a link.
    int folder = folderFd;
    // Closes the folders opened on the way but not folderFd, which stays the caller's.
    const auto closeFolder = [&] {
        if (folder != folderFd)
            ::close(folder);
    };
    for (size_t i = 0; i + 1 < names.size(); ++i) {
        const int next = ::openat(folder, names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            // Saved at once, because fstatat may overwrite errno.
            const int error = errno;
            struct stat st = {};
            // Opening a link with both O_DIRECTORY and O_NOFOLLOW can fail with ENOTDIR, which
            // would read as Missing. The name itself is therefore looked at to tell a link from an
            // absent folder.
            file.place = ::fstatat(folder, names[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)
                             ? FilePlace::Link
                             : placeOfFailedOpen(error, FinalLink::Refuse);
            closeFolder();
            return file;
        }
        closeFolder();
        folder = next;
    }
    const int fd = ::openat(folder, names.back().c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    // Saved before closeFolder, whose close could change it.
    const int error = errno;
    closeFolder();
    if (fd < 0) {
        file.place = placeOfFailedOpen(error, FinalLink::Refuse);
        return file;
    }
    struct stat st = {};
    // The order matters: st is filled only if fstat succeeds, and the type comes before the link
    // count because directories commonly have more than one link and would be reported as
    // ManyNames.
    file.place = ::fstat(fd, &st) != 0  ? FilePlace::Unreadable
                 : !S_ISREG(st.st_mode) ? FilePlace::NotAFile
                 : st.st_nlink != 1     ? FilePlace::ManyNames
                                        : FilePlace::Inside;
    if (file.place != FilePlace::Inside) {
        ::close(fd);
        return file;
    }
    file.fd = fd;
    file.size = static_cast<uint64_t>(st.st_size);
    return file;
}

const char* filePlaceReason(FilePlace place)
{
    switch (place) {
    case FilePlace::Inside:
        return "";
    case FilePlace::Missing:
        return "is missing";
    case FilePlace::Outside:
        return "lies outside its folder";
    case FilePlace::Link:
        return "is a link";
    case FilePlace::NotAFile:
        return "is not a regular file";
    case FilePlace::Unreadable:
        return "cannot be opened";
    case FilePlace::ManyNames:
        return "has more than one name";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

} // namespace platform
