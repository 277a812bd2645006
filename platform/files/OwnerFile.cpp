/*
 * Calls a file readable or writable only when both the owner's mode bit and access() agree, and
 * creates files at mode 0600.
 */
#include "platform/files/OwnerFile.h"
#include "platform/fs/Env.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool ownerMayRead(const std::string& path, const struct stat& st)
{
    return (st.st_mode & S_IRUSR) != 0 && access(path.c_str(), R_OK) == 0;
}

bool ownerMayWrite(const std::string& path)
{
    struct stat st = {};
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0 && access(path.c_str(), W_OK) == 0;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "/a" gives "/", as the part before its slash is empty; "a/b" gives "a".
    return slash == 0 ? "/" : path.substr(0, slash);
}

int createOwnerOnlyFile(const std::string& path)
{
    // O_EXCL makes creation itself the test for existence, so a file another process made first is
    // neither opened nor changed.
    const int fd = platform::fs::env().openForWriting(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return errno == EEXIST ? 0 : errno;
    // The umask may have taken bits away; the mode must be exactly 0600.
    fchmod(fd, S_IRUSR | S_IWUSR);
    close(fd);
    return 0;
}

void keepOwnerOnly(const std::string& path, const struct stat& st)
{
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        chmod(path.c_str(), S_IRUSR | S_IWUSR);
}

} // namespace platform
