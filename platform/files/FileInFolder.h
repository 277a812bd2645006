#pragma once
// Opening a file that must lie inside a given folder: the recordings of the server's
// stream-files folder and the audio parts of the message store are outside input, and a
// name among them may be a link out of the folder, a FIFO that would block the open for
// ever, or a device that never ends. The file is opened once, without blocking, and
// checked on the open descriptor (a regular file whose real path lies under the folder),
// so that what is read afterwards is the file that was checked, even when the name is
// swapped for a link in between. The size at open bounds what a reader should take.

#include <cstdint>
#include <string>

namespace platform {

// Where a path leads.
enum class FilePlace {
    Inside,     // a regular file under the folder: fd is open
    Missing,    // no such file (or the folder itself does not exist)
    Outside,    // a file whose real path lies outside the folder
    Link,       // the last element of the path is a link, refused without following it
    NotAFile,   // a FIFO, device, socket or directory
    Unreadable, // the open itself failed for another reason (permissions, say)
    ManyNames,  // a regular file with more than one name (a hard link), refused
};

// How a link as the last element of the path is treated.
enum class FinalLink { Follow, Refuse };

// An opened file. Closes its descriptor.
class FileInFolder
{
public:
    FileInFolder() = default;
    FileInFolder(FileInFolder&& other) noexcept;
    FileInFolder& operator=(FileInFolder&&) = delete;
    FileInFolder(const FileInFolder&) = delete;
    ~FileInFolder();

    // Gives up the descriptor to the caller, who then closes it; -1 when none is open.
    int release();

    FilePlace place = FilePlace::Missing;
    int fd = -1;       // open read-only (close-on-exec, non-blocking) when place is Inside
    uint64_t size = 0; // the file's size at open, when place is Inside
};

// Opens path for reading when it is a regular file under folder (both compared by their
// real paths, so "..", absolute paths and links in the path are judged by where they
// lead). Never blocks on a FIFO; never follows a final link when finalLink is Refuse.
FileInFolder openFileInFolder(const std::string& path, const std::string& folder, FinalLink finalLink);

// Opens relative, a path of names joined by "/", below the open folder folderFd, one
// name at a time, following no link at any step (O_NOFOLLOW): whatever the folder's path
// leads to now, only what lies below the folder that was opened is reached. The file
// must be a regular file with one name only (st_nlink 1): a hard link could make a file
// of anywhere else on the same disk pass for one of the folder. An empty name, an
// absolute one or one with an empty, "." or ".." element is Outside. Never blocks on a
// FIFO.
FileInFolder openFileBelow(int folderFd, const std::string& relative);

// A short English reason for a place other than Inside ("is a link", ...); empty for Inside.
const char* filePlaceReason(FilePlace place);

} // namespace platform
