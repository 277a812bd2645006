#pragma once
// The one way the suite's programs create, write, sync, rename and remove files and
// folders. Every call answers as the system call it stands for does: a descriptor or 0
// on success, -1 with errno set on failure, so callers keep their own error texts (the
// disk-error texts of platform/db/DiskErrors.h are made from that errno). The process
// uses one Env: the real one (PosixEnv.h), or a fault-injecting one that a test installs
// (FaultEnv.h) to fail a chosen operation and show that nothing written before is lost.
// Reading files does not pass through here; only what changes the disk does.

#include <cstddef>
#include <string>
#include <sys/types.h>

namespace platform::fs {

// The kinds of operation an Env counts; Database is a call of the database layer, which
// counts itself through countOperation() (FaultEnv.h) so that one sweep covers both.
enum class Op { Create, Write, Sync, Rename, Remove, MakeFolder, Truncate, Database };
constexpr int kOpCount = 8;
const char* opName(Op op);
// The Op a name gives; false for an unknown name.
bool opFromName(const std::string& name, Op* op);

class Env
{
public:
    virtual ~Env() = default;

    // open(2) of a file for writing (flags hold O_WRONLY or O_RDWR, and O_CREAT, O_EXCL,
    // O_TRUNC, O_APPEND or O_TMPFILE as the caller needs); the descriptor, or -1.
    virtual int openForWriting(const std::string& path, int flags, mode_t mode) = 0;
    // mkostemp(3): pathTemplate ends in "XXXXXX" and is filled in; the descriptor, or -1.
    virtual int makeTemporaryFile(std::string& pathTemplate, int flags) = 0;
    // Writes all n bytes at the descriptor's position, retrying after a signal and
    // continuing a short write; 0, or -1 when a write fails (errno ENOSPC when the
    // system takes no byte without saying why). Bytes written before a failure stay.
    virtual int writeAll(int fd, const void* data, size_t n) = 0;
    // The same at an offset (pwrite(2)); the descriptor's position does not move.
    virtual int writeAllAt(int fd, const void* data, size_t n, off_t offset) = 0;
    // Copies up to n bytes from one descriptor to another (copy_file_range(2), retried
    // after a signal); the bytes copied, 0 at the end of the input, or -1.
    virtual ssize_t copyRange(int in, int out, size_t n) = 0;
    // fsync(2) of an open descriptor; 0 or -1.
    virtual int sync(int fd) = 0;
    // fsync(2) of a file, or of a folder's entries, by path; 0 or -1.
    virtual int syncPath(const std::string& path, bool folder) = 0;
    // ftruncate(2); 0 or -1.
    virtual int truncate(int fd, off_t size) = 0;
    // rename(2); 0 or -1.
    virtual int rename(const std::string& from, const std::string& to) = 0;
    // link(2): a second name for a file, refused when the name exists; 0 or -1. Counted
    // as a rename: it is how a file is put in place without replacing another.
    virtual int link(const std::string& from, const std::string& to) = 0;
    // unlink(2) of a file (or a socket or link); 0 or -1.
    virtual int removeFile(const std::string& path) = 0;
    // rmdir(2) of an empty folder; 0 or -1.
    virtual int removeFolder(const std::string& path) = 0;
    // Removes a folder with everything in it, links removed and never followed; 0 or -1
    // with errno of the first removal that failed (what could be removed is gone).
    virtual int removeTree(const std::string& path) = 0;
    // mkdir(2) of one level; 0 or -1.
    virtual int makeFolder(const std::string& path, mode_t mode) = 0;
};

// The process's Env: the real one unless setEnv() installed another.
Env& env();
// Installs an Env for the whole process (nullptr: the real one again). The caller keeps
// it alive while it is installed.
void setEnv(Env* e);

} // namespace platform::fs
