#pragma once
// A stdio stream over a descriptor whose writes go through the process's Env (Env.h), for
// the writers that format their output with stdio (fwrite, fputc, fprintf): buffering,
// seeking and reading stay stdio's, and every write that reaches the file is one the
// fault sweeps count and can fail. fileno() of such a stream is -1: a caller that syncs
// the file keeps its descriptor.

#include <cstdio>
#include <string>
#include <sys/types.h>

namespace platform::fs {

// The stream over fd with fdopen(3)'s mode ("w", "a", "w+", ...); it owns fd and closes
// it with fclose. nullptr with errno set (fd then still the caller's); for fd < 0,
// nullptr with errno untouched, so open-and-wrap keeps the open's errno.
std::FILE* streamOnDescriptor(int fd, const char* mode);

// Opens path through env().openForWriting(path, flags, permissions) and makes a stream on
// it; nullptr with errno set.
std::FILE* openWriteStream(const std::string& path, int flags, mode_t permissions, const char* mode);

} // namespace platform::fs
