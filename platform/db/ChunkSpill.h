#pragma once
// The bytes appended to one long-binary field before its row is stored. They stay in
// memory up to a limit, then move to an unnamed temporary file in the database's folder
// (gone when closed, never seen by other programs), so a value of hundreds of megabytes
// never needs a buffer of its size. Read back in pieces when the row is stored.

#include "platform/db/Value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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
    uint64_t size() const { return m_size; }
    bool spilled() const { return m_fd >= 0; }

    // Hands every byte, in order, in pieces of at most kPieceSize with their offset.
    // Exceptions of the sink pass through.
    void forEachPiece(const std::function<void(const uint8_t* data, size_t size, uint64_t offset)>& sink);
    // All the bytes in one array (for a read of the pending value).
    Bytes readAll();

private:
    void openFile();
    void flush();

    std::string m_folder;
    size_t m_memoryLimit;
    // Before spilling: every byte. After: the bytes not yet written to the file.
    Bytes m_memory;
    uint64_t m_size = 0;
    uint64_t m_fileSize = 0;
    int m_fd = -1;
};

} // namespace db
