#include "platform/db/ChunkSpill.h"

#include "platform/db/DbErrors.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace db {

ChunkSpill::ChunkSpill(std::string folder, size_t memoryLimit) : m_folder(std::move(folder)), m_memoryLimit(memoryLimit)
{
}

ChunkSpill::~ChunkSpill()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void ChunkSpill::openFile()
{
    // An unnamed file in the database's folder: the space is where the value is going
    // anyway, and /tmp may live in memory.
    m_fd = ::open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        std::string pattern = m_folder + "/.dbchunk-XXXXXX";
        m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (m_fd >= 0)
            ::unlink(pattern.c_str());
    }
    if (m_fd < 0)
        throwDaoError(vberr::kDiskOrNetworkError);
}

void ChunkSpill::flush()
{
    size_t done = 0;
    while (done < m_memory.size()) {
        const ssize_t n =
            ::pwrite(m_fd, m_memory.data() + done, m_memory.size() - done, static_cast<off_t>(m_fileSize + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Keep the file as it was: the unwritten tail is dropped with this append.
            const uint64_t kept = m_fileSize;
            if (::ftruncate(m_fd, static_cast<off_t>(kept)) != 0) {
                // nothing more to do: the size below tells what counts
            }
            throwDaoError(vberr::kDiskOrNetworkError);
        }
        done += static_cast<size_t>(n);
    }
    m_fileSize += m_memory.size();
    m_memory.clear();
}

void ChunkSpill::append(const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    if (m_fd < 0 && m_memory.size() + size > m_memoryLimit) {
        openFile();
        try {
            flush();
        } catch (...) {
            ::close(m_fd);
            m_fd = -1;
            m_fileSize = 0;
            throw;
        }
        Bytes().swap(m_memory); // give back the in-memory buffer
        m_memory.reserve(kPieceSize);
    }
    if (m_fd >= 0) {
        const size_t before = m_memory.size();
        m_memory.insert(m_memory.end(), data, data + size);
        if (m_memory.size() >= kPieceSize) {
            try {
                flush();
            } catch (...) {
                m_memory.resize(before); // this append fails as a whole
                throw;
            }
        }
    } else {
        m_memory.insert(m_memory.end(), data, data + size);
    }
    m_size += size;
}

void ChunkSpill::forEachPiece(const std::function<void(const uint8_t*, size_t, uint64_t)>& sink)
{
    if (m_fd < 0) {
        for (uint64_t offset = 0; offset < m_memory.size(); offset += kPieceSize) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(kPieceSize, m_memory.size() - offset));
            sink(m_memory.data() + offset, n, offset);
        }
        return;
    }
    flush();
    Bytes piece(kPieceSize);
    for (uint64_t offset = 0; offset < m_fileSize;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kPieceSize, m_fileSize - offset));
        const ssize_t n = ::pread(m_fd, piece.data(), want, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throwDaoError(vberr::kDiskOrNetworkError);
        sink(piece.data(), static_cast<size_t>(n), offset);
        offset += static_cast<uint64_t>(n);
    }
}

Bytes ChunkSpill::readAll()
{
    Bytes all;
    all.reserve(static_cast<size_t>(m_size));
    forEachPiece([&all](const uint8_t* data, size_t size, uint64_t) { all.insert(all.end(), data, data + size); });
    return all;
}

} // namespace db
