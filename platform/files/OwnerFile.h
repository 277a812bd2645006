#pragma once
// Permission checks and creation of the platform layer's own files in the machine
// folder (the registry store, the event log), which are owner-only (mode 0600).
//
// The checks read the owner's permission bits as well as access(): as root access()
// grants everything, and a file made read-only with chmod must stay read-only for
// every account.

#include <string>
#include <sys/stat.h>

namespace platform {

// The file (or folder) may be read by this process.
bool ownerMayRead(const std::string& path, const struct stat& st);

// The file (or folder) exists and may be written by this process.
bool ownerMayWrite(const std::string& path);

// The folder part of a path ("." when it has none).
std::string folderOf(const std::string& path);

// Creates an empty file of mode 0600 whatever the umask. Succeeds when it exists
// already (another process made it first). Returns 0 or an errno value.
int createOwnerOnlyFile(const std::string& path);

// Takes group and other permissions away from an existing file; best effort.
void keepOwnerOnly(const std::string& path, const struct stat& st);

} // namespace platform
