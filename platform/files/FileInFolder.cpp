#include "platform/files/FileInFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {
namespace {

// The canonical form of an existing path; empty when it does not exist.
std::string realPathOf(const std::string& path)
{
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
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        file.place = FilePlace::NotAFile;
        return file;
    }
    char opened[PATH_MAX + 1] = {};
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), opened, PATH_MAX);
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
    }
    return "";
}

} // namespace platform
