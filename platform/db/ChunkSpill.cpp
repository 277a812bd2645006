#include "platform/db/ChunkSpill.h"

#include "platform/db/DbErrors.h"
#include "platform/db/DiskErrors.h"
#include "platform/fs/Env.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace db {

ChunkSpill::ChunkSpill(std::string folder, size_t memoryLimit) : m_folder(std::move(folder)), m_memoryLimit(memoryLimit)
{
}

ChunkSpill::~ChunkSpill()
{
    if (m_fd >= 0)
        ::close(m_fd);
    for (const Segment& segment : m_segments) {
        if (segment.fd >= 0)
            ::close(segment.fd);
    }
}

void ChunkSpill::appendFile(int fd, uint64_t length)
{
    if (length == 0)
        return;
    // Two system calls per range (a file is often appended in thousands of small ones):
    // the offset moves on first, and moves back when the range cannot be taken.
    const off_t end = ::lseek(fd, static_cast<off_t>(length), SEEK_CUR);
    if (end < 0)
        throwDaoError(vberr::kDiskOrNetworkError);
    const uint64_t offset = static_cast<uint64_t>(end) - length;
    const auto giveBack = [&] {
        ::lseek(fd, static_cast<off_t>(offset), SEEK_SET);
        throwDaoError(vberr::kDiskOrNetworkError);
    };
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        giveBack();
    Segment* last = m_segments.empty() ? nullptr : &m_segments.back();
    const bool continues = last && last->fd >= 0 && last->device == st.st_dev && last->inode == st.st_ino &&
                           last->offset + last->length == offset;
    if (continues) {
        last->length += length;
    } else {
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            giveBack();
        m_segments.push_back({copy, offset, length, st.st_dev, st.st_ino});
    }
    m_size += length;
}

void ChunkSpill::openFile()
{
    // An unnamed file in the database's folder: the space is where the value is going
    // anyway, and /tmp may live in memory.
    platform::fs::Env& env = platform::fs::env();
    m_fd = env.openForWriting(m_folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        std::string pattern = m_folder + "/.dbchunk-XXXXXX";
        m_fd = env.makeTemporaryFile(pattern, O_CLOEXEC);
        if (m_fd >= 0)
            env.removeFile(pattern);
    }
    if (m_fd < 0)
        throwDiskError(errno);
}

void ChunkSpill::flush()
{
    platform::fs::Env& env = platform::fs::env();
    if (env.writeAllAt(m_fd, m_memory.data(), m_memory.size(), static_cast<off_t>(m_fileSize)) != 0) {
        // Keep the file as it was: the unwritten tail is dropped with this append.
        const int err = errno;
        if (env.truncate(m_fd, static_cast<off_t>(m_fileSize)) != 0) {
            // nothing more to do: the size below tells what counts
        }
        throwDiskError(err);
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
    if (!m_segments.empty() && m_segments.back().fd < 0)
        m_segments.back().length += size;
    else
        m_segments.push_back({-1, m_ownSize, size, 0, 0});
    m_ownSize += size;
    m_size += size;
}

void ChunkSpill::readOwn(uint64_t offset, uint8_t* out, size_t size)
{
    if (m_fd < 0) {
        std::copy_n(m_memory.data() + offset, size, out);
        return;
    }
    for (size_t done = 0; done < size;) {
        const ssize_t n = ::pread(m_fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throwDaoError(vberr::kDiskOrNetworkError);
        done += static_cast<size_t>(n);
    }
}

void ChunkSpill::forEachPiece(const std::function<void(const uint8_t*, size_t, uint64_t)>& sink)
{
    if (m_fd >= 0)
        flush();
    // Filled by each read before it is handed on: no need to zero it first.
    std::unique_ptr<uint8_t[]> piece;
    uint64_t position = 0;
    for (const Segment& segment : m_segments) {
        for (uint64_t done = 0; done < segment.length;) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(kPieceSize, segment.length - done));
            if (segment.fd < 0 && m_fd < 0) {
                // In memory: handed over where it lies.
                sink(m_memory.data() + segment.offset + done, want, position);
            } else {
                if (!piece)
                    piece = std::make_unique_for_overwrite<uint8_t[]>(kPieceSize);
                if (segment.fd < 0) {
                    readOwn(segment.offset + done, piece.get(), want);
                } else {
                    for (size_t got = 0; got < want;) {
                        const ssize_t n = ::pread(segment.fd, piece.get() + got, want - got,
                                                  static_cast<off_t>(segment.offset + done + got));
                        if (n < 0 && errno == EINTR)
                            continue;
                        if (n <= 0) // an error, or a file shorter than it was said to be
                            throwDaoError(vberr::kDiskOrNetworkError);
                        got += static_cast<size_t>(n);
                    }
                }
                sink(piece.get(), want, position);
            }
            done += want;
            position += want;
        }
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
