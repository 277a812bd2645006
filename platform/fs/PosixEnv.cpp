#include "platform/fs/PosixEnv.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::fs {

namespace {

// Writes with write(2) or pwrite(2) until all n bytes are written.
int writeWhole(int fd, const void* data, size_t n, off_t offset, bool at)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = at ? ::pwrite(fd, p, n, offset) : ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            if (w == 0)
                errno = ENOSPC;
            return -1;
        }
        p += w;
        n -= static_cast<size_t>(w);
        offset += w;
    }
    return 0;
}

} // namespace

int PosixEnv::openForWriting(const std::string& path, int flags, mode_t mode)
{
    for (;;) {
        const int fd = ::open(path.c_str(), flags, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

int PosixEnv::makeTemporaryFile(std::string& pathTemplate, int flags)
{
    return ::mkostemp(pathTemplate.data(), flags);
}

int PosixEnv::writeAll(int fd, const void* data, size_t n)
{
    return writeWhole(fd, data, n, 0, false);
}

int PosixEnv::writeAllAt(int fd, const void* data, size_t n, off_t offset)
{
    return writeWhole(fd, data, n, offset, true);
}

ssize_t PosixEnv::copyRange(int in, int out, size_t n)
{
    for (;;) {
        const ssize_t copied = ::copy_file_range(in, nullptr, out, nullptr, n, 0);
        if (copied >= 0 || errno != EINTR)
            return copied;
    }
}

int PosixEnv::sync(int fd)
{
    return ::fsync(fd);
}

int PosixEnv::syncPath(const std::string& path, bool folder)
{
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    errno = error;
    return rc == 0 ? 0 : -1;
}

int PosixEnv::truncate(int fd, off_t size)
{
    return ::ftruncate(fd, size);
}

int PosixEnv::rename(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str());
}

int PosixEnv::link(const std::string& from, const std::string& to)
{
    return ::link(from.c_str(), to.c_str());
}

int PosixEnv::removeFile(const std::string& path)
{
    return ::unlink(path.c_str());
}

int PosixEnv::removeFolder(const std::string& path)
{
    return ::rmdir(path.c_str());
}

int PosixEnv::removeTree(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (!ec)
        return 0;
    errno = ec.value();
    return -1;
}

int PosixEnv::makeFolder(const std::string& path, mode_t mode)
{
    return ::mkdir(path.c_str(), mode);
}

PosixEnv& posixEnv()
{
    // Never destroyed: a stdio stream over the layer (StdioStream.h) may still flush its
    // last bytes while the process exits, after the static objects are gone. Made in
    // static storage rather than on the heap, so a server library that is unloaded
    // leaves no allocation behind.
    alignas(PosixEnv) static unsigned char storage[sizeof(PosixEnv)];
    static PosixEnv* const real = new (storage) PosixEnv;
    return *real;
}

} // namespace platform::fs
