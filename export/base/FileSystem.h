#pragma once
// The file-system operations of the export program, in the manner of the file-system
// object model it was written against: each failure throws the VbError VB would raise
// (53 "File not found", 76 "Path not found", 70 "Permission denied", 58 "File already
// exists", 61 "Disk full", 75 "Path/File access error"). Paths use "/".

#include "platform/db/VbError.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace fso {

bool FileExists(const std::string& path);
bool FolderExists(const std::string& path);

// Creates one folder level (the parent must exist).
void CreateFolder(const std::string& path);
// Deletes a folder with everything in it, read-only files too.
void DeleteFolder(const std::string& path);
// Deletes a file, read-only or not.
void DeleteFile(const std::string& path);
// Copies a file, replacing the target when overwrite is set. A new target is created
// with the process's default permissions, not the source's.
void CopyFile(const std::string& source, const std::string& target, bool overwrite = true);
// Renames a file within its file system, replacing the target.
void MoveFile(const std::string& source, const std::string& target);

// Writes a whole file: the content goes under a temporary name in the target's folder,
// is made durable and renamed onto path, replacing any earlier file, so a reader finds
// either the earlier file or the whole new one, never a part. The file gets the mode a
// plain creation gives. On failure the earlier file stays and the temporary file is gone;
// throws the VbError of the failing call (76 for a missing folder, 70 for a denied one,
// 61 for a full disk).
void WriteWholeFile(const std::string& path, const std::string& content);

// Makes a file's content, or a folder's entries, durable (fsync).
void SyncPath(const std::string& path);
int64_t FileLen(const std::string& path);
std::time_t FileDateTime(const std::string& path); // last modified
std::string GetParentFolderName(const std::string& path);
std::string GetFileName(const std::string& path);

// Files directly inside a folder (full paths), in no particular order. Links are
// followed: a link to a file is listed as a file.
std::vector<std::string> FilesIn(const std::string& folder);

// What an entry of a folder is itself, without following a link.
enum class EntryKind { File, Folder, Link, Other };
struct FolderEntry
{
    std::string path; // full path
    EntryKind kind;
};
// The entries directly inside a folder, in no particular order, each as it is itself: a
// link is a Link, whatever it points at.
std::vector<FolderEntry> EntriesIn(const std::string& folder);

// The VbError for an errno value; for a full disk (ENOSPC, EDQUOT) or a file at its size
// limit (EFBIG) the text ends with the system's message, e.g. "Disk full (No space left on
// device)".
VbError errorFromErrno(int err);

// Lets tests make a deletion fail: the hook runs before each DeleteFolder and may throw.
void setDeleteFolderHookForTesting(std::function<void(const std::string&)> hook);

} // namespace fso
