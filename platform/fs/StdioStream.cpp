/*
 * Builds stdio streams whose reads, seeks and close go straight to a descriptor, while writes go
 * through env(). The Env is looked up at each write, so the one installed when the buffer is
 * flushed counts, not the one at opening.
 */
#include "platform/fs/StdioStream.h"

#include "platform/fs/Env.h"

#include <cerrno>
#include <unistd.h>

namespace platform::fs {

namespace {

// The cookie is the descriptor number itself cast to a pointer, so there is nothing to allocate or
// free.
int descriptorOf(void* cookie)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(cookie));
}

ssize_t readCookie(void* cookie, char* buffer, size_t size)
{
    for (;;) {
        const ssize_t n = ::read(descriptorOf(cookie), buffer, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

ssize_t writeCookie(void* cookie, const char* buffer, size_t size)
{
    return env().writeAll(descriptorOf(cookie), buffer, size) == 0 ? static_cast<ssize_t>(size) : -1;
}

int seekCookie(void* cookie, off64_t* offset, int whence)
{
    const off_t at = ::lseek(descriptorOf(cookie), static_cast<off_t>(*offset), whence);
    if (at < 0)
        return -1;
    *offset = at;
    // The new position has been stored in *offset, where stdio expects it.
    return 0;
}

int closeCookie(void* cookie)
{
    return ::close(descriptorOf(cookie));
}

} // namespace

std::FILE* streamOnDescriptor(int fd, const char* mode)
{
    // No descriptor: errno stays as the open that failed to give one left it.
    if (fd < 0)
        return nullptr;
    const cookie_io_functions_t functions{readCookie, writeCookie, seekCookie, closeCookie};
    return ::fopencookie(reinterpret_cast<void*>(static_cast<intptr_t>(fd)), mode, functions);
}

std::FILE* openWriteStream(const std::string& path, int flags, mode_t permissions, const char* mode)
{
    const int fd = env().openForWriting(path, flags, permissions);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = streamOnDescriptor(fd, mode);
    if (stream == nullptr) {
        // close() may change errno, so the reason the stream failed is kept across it.
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

} // namespace platform::fs
