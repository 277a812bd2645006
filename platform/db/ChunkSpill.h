#pragma once
// The bytes appended to one long-binary field before its row is stored. Bytes handed
// over stay in memory up to a limit, then move to an unnamed temporary file in the
// database's folder (gone when closed, never seen by other programs), so a value of
// hundreds of megabytes never needs a buffer of its size. A range of an open file is
// not copied at all: it is read from that file when the row is stored. Everything is
// read back in pieces, in the order appended.

#include "platform/db/Value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace db {

class ChunkSpill
{
public:
    static constexpr size_t kDefaultMemoryLimit = 4u << 20;
    // Size of the pieces handed to forEachPiece and of the file writes.
    static constexpr size_t kPieceSize = 1u << 20;

    // folder: where the temporary file goes once the bytes outgrow memoryLimit.
    explicit ChunkSpill(std::string folder, size_t memoryLimit = kDefaultMemoryLimit);
    ~ChunkSpill();
    ChunkSpill(const ChunkSpill&) = delete;
    ChunkSpill& operator=(const ChunkSpill&) = delete;

    // Appends bytes; a failing temporary file (full disk) throws VbError 3043 and
    // leaves the bytes appended before.
    void append(const uint8_t* data, size_t size);
    // Appends the next length bytes of the open file fd, from its current offset, without
    // reading them: they are read when the row is stored (forEachPiece). The descriptor
    // is duplicated, so the caller may close its own; its offset moves on by length, as
    // a read would move it. A range that goes on where the last one of the same file
    // ended extends it (a file appended piece by piece keeps one descriptor). Throws 3043
    // when fd cannot be duplicated or positioned (its offset then stays where it was); a
    // file that then holds fewer bytes fails forEachPiece with 3043.
    void appendFile(int fd, uint64_t length);
    uint64_t size() const { return m_size; }
    bool spilled() const { return m_fd >= 0; }

    // Hands every byte, in order, in pieces of at most kPieceSize with their offset.
    // Exceptions of the sink pass through.
    void forEachPiece(const std::function<void(const uint8_t* data, size_t size, uint64_t offset)>& sink);
    // All the bytes in one array (for a read of the pending value).
    Bytes readAll();

private:
    // One run of the value: the own bytes [offset, offset + length) of the memory or the
    // temporary file, or length bytes of a caller's file from offset.
    struct Segment
    {
        int fd; // -1 for own bytes
        uint64_t offset;
        uint64_t length;
        uint64_t device = 0; // of a caller's file: a range that goes on from this one
        uint64_t inode = 0;  // extends it instead of taking another descriptor
    };
    void openFile();
    void flush();
    void readOwn(uint64_t offset, uint8_t* out, size_t size);
    uint64_t m_ownSize = 0;
    std::vector<Segment> m_segments;

    std::string m_folder;
    size_t m_memoryLimit;
    // Before spilling: every own byte. After: the own bytes not yet written to the file.
    Bytes m_memory;
    uint64_t m_size = 0;
    uint64_t m_fileSize = 0;
    int m_fd = -1;
};

} // namespace db
