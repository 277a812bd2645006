#pragma once
// The real Env: each operation is the system call it names, with EINTR retried and short
// writes continued. The process uses it unless a test installs another (Env.h).

#include "platform/fs/Env.h"

namespace platform::fs {

class PosixEnv : public Env
{
public:
    int openForWriting(const std::string& path, int flags, mode_t mode) override;
    int makeTemporaryFile(std::string& pathTemplate, int flags) override;
    int writeAll(int fd, const void* data, size_t n) override;
    int writeAllAt(int fd, const void* data, size_t n, off_t offset) override;
    ssize_t copyRange(int in, int out, size_t n) override;
    int sync(int fd) override;
    int syncPath(const std::string& path, bool folder) override;
    int truncate(int fd, off_t size) override;
    int rename(const std::string& from, const std::string& to) override;
    int link(const std::string& from, const std::string& to) override;
    int removeFile(const std::string& path) override;
    int removeFolder(const std::string& path) override;
    int removeTree(const std::string& path) override;
    int makeFolder(const std::string& path, mode_t mode) override;
};

// The one real Env of the process.
PosixEnv& posixEnv();

} // namespace platform::fs
