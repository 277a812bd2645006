/*
 * Provides IStream over three kinds of storage: bytes in memory, a file descriptor used directly,
 * and an already open file shown up to a fixed size with read-ahead. A shared base does the seek
 * arithmetic and copies between streams through the virtual Read and the target's Write. The plain
 * file stream leaves its position to the descriptor, while the read-ahead stream counts its own
 * and must drop its buffer whenever it moves the descriptor. File streams own their descriptor and
 * close it when destroyed. The creation functions at the end clear the caller's pointer before
 * anything else can fail.
 */
#include "platform/com/Stream.h"

#include "platform/com/ComModule.h"
#include "platform/fs/Env.h"
#include "platform/text/Cp1252.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace {

// One read call, repeated when a signal interrupts it; -1 on a failure.
ssize_t readSome(int fd, char* into, size_t count)
{
    for (;;) {
        const ssize_t got = ::read(fd, into, count);
        // A short count or 0 at the end of the file goes back as it is, so a caller that wants a
        // full block has to loop.
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

// The parts every stream shares: reference counting (a stream made inside a server
// library holds that library loaded), the calls that are not supported, and CopyTo
// through Read and Write.
class StreamBase : public platform::ComObjectBase<IFileBackedStream>
{
public:
    // Answered only by the streams that say so in answers().
    HRESULT FileAtPosition(int* fd, ULONGLONG* remaining) override
    {
        // The outputs get harmless values even though the call is refused, so a caller that looks
        // at them finds no descriptor and no bytes.
        if (fd != nullptr)
            *fd = -1;
        if (remaining != nullptr)
            *remaining = 0;
        return E_NOTIMPL;
    }
    HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override
    {
        if (pstm == nullptr)
            return STG_E_INVALIDPOINTER;
        ULONGLONG read = 0;
        ULONGLONG written = 0;
        HRESULT hr = S_OK;
        char buffer[65536];
        // Copying 150000 bytes takes blocks of 65536, 65536 and 18928. The loop ends early when
        // the source runs out or either side fails.
        while (read < cb.QuadPart) {
            const ULONG want = static_cast<ULONG>(std::min<ULONGLONG>(sizeof buffer, cb.QuadPart - read));
            ULONG got = 0;
            hr = Read(buffer, want, &got);
            // A short read gives S_FALSE, which is not a failure, so the end of the source is
            // recognised by a count of 0.
            if (FAILED(hr) || got == 0)
                break;
            read += got;
            ULONG put = 0;
            hr = pstm->Write(buffer, got, &put);
            // Added before the result is checked, so that the part a failing Write did store is
            // reported. The read count can then be larger than the written one.
            written += put;
            if (FAILED(hr))
                break;
        }
        if (pcbRead != nullptr)
            pcbRead->QuadPart = read;
        if (pcbWritten != nullptr)
            pcbWritten->QuadPart = written;
        // Turns the S_FALSE of a short last read into S_OK: running out of source is a success,
        // and the counts tell how far the copy came.
        return FAILED(hr) ? hr : S_OK;
    }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Clone(IStream** ppstm) override
    {
        if (ppstm != nullptr)
            *ppstm = nullptr;
        return E_NOTIMPL;
    }

protected:
    // The new position for a seek, or false for one before the start.
    static bool seekTarget(LONGLONG current, LONGLONG size, LARGE_INTEGER move, DWORD origin, LONGLONG* target)
    {
        // An unknown origin also falls to size here and is refused on the next line.
        const LONGLONG base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? current : size;
        // With position 10 and size 100, moving by -20 from the current position would give -10
        // and is refused, while the same move from the end gives 80. A target past the end is
        // allowed.
        if (origin > STREAM_SEEK_END || (move.QuadPart < 0 && base + move.QuadPart < 0))
            return false;
        *target = base + move.QuadPart;
        return true;
    }

    void* answers(REFIID riid) override
    {
        // Null stands for an interface the stream does not have. IFileBackedStream is left out
        // although the class derives from it, so that only a stream that can really hand out a
        // file answers to it.
        if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream)
            return static_cast<IStream*>(this);
        return nullptr;
    }
};

// Works on its own copy of the bytes. A global block only supplies the first content, and later
// writes do not reach it.
class MemoryStream : public StreamBase
{
public:
    // The block is remembered only if the stream has to free it; otherwise the destructor passes
    // null to GlobalFree.
    MemoryStream(HGLOBAL block, bool freeOnRelease) : m_block(freeOnRelease ? block : nullptr) {}
    ~MemoryStream() override { GlobalFree(m_block); }

    // Public so that CreateStreamOnHGlobal can fill it directly.
    std::vector<BYTE> m_bytes;

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pv == nullptr && cb != 0)
            return STG_E_INVALIDPOINTER;
        // The position can lie past the end after a seek or a smaller SetSize, and the unsigned
        // subtraction would then wrap. With 10 bytes, position 8 and a request for 5, 2 bytes are
        // available and the answer is S_FALSE.
        const size_t available = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
        const ULONG count = static_cast<ULONG>(std::min<size_t>(cb, available));
        // The caller may pass null with a count of 0, and memcpy must not be given a null pointer
        // even for no bytes.
        if (count != 0)
            std::memcpy(pv, m_bytes.data() + m_position, count);
        m_position += count;
        if (pcbRead != nullptr)
            *pcbRead = count;
        return count == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        if (pcbWritten != nullptr)
            *pcbWritten = 0;
        if (pv == nullptr && cb != 0)
            return STG_E_INVALIDPOINTER;
        try {
            // Only a write that passes the end grows the data, and resize fills any gap with
            // zeros: with 4 bytes and position 6, writing 2 gives 8 bytes, of which bytes 4 and 5
            // are zero.
            if (m_position + cb > m_bytes.size())
                m_bytes.resize(m_position + cb);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        if (cb != 0)
            std::memcpy(m_bytes.data() + m_position, pv, cb);
        m_position += cb;
        if (pcbWritten != nullptr)
            *pcbWritten = cb;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        LONGLONG target = 0;
        if (!seekTarget(static_cast<LONGLONG>(m_position), static_cast<LONGLONG>(m_bytes.size()), move, origin,
                        &target))
            return STG_E_INVALIDFUNCTION;
        // A position past the end adds no bytes by itself; the next Write does.
        m_position = static_cast<size_t>(target);
        if (newPosition != nullptr)
            newPosition->QuadPart = m_position;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override
    {
        try {
            // New bytes are zero, and the position stays where it was even if the data now ends
            // before it. A size the vector cannot hold throws length_error, which is reported like
            // a lack of memory.
            m_bytes.resize(static_cast<size_t>(size.QuadPart));
        } catch (const std::exception&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Stat(STATSTG* stat, DWORD) override
    {
        if (stat == nullptr)
            return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = m_bytes.size();
        stat->grfMode = STGM_READWRITE;
        return S_OK;
    }

private:
    HGLOBAL m_block;
    size_t m_position = 0;
};

// Keeps no position of its own: the descriptor's offset is the position, so whoever else moves
// that offset moves the stream.
class FileStream : public StreamBase
{
public:
    // Takes over the descriptor. The mode decides below which calls are refused and is what Stat
    // reports.
    FileStream(int fd, DWORD mode) : m_fd(fd), m_mode(mode) {}
    ~FileStream() override { ::close(m_fd); }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pcbRead != nullptr)
            *pcbRead = 0;
        if (pv == nullptr && cb != 0)
            return STG_E_INVALIDPOINTER;
        // The two lowest bits of the mode hold the access: read, write, or both.
        if ((m_mode & 0x3) == STGM_WRITE)
            return STG_E_ACCESSDENIED;
        ULONG total = 0;
        // One read call may deliver less than asked without being at the end, so only 0 ends the
        // loop early.
        while (total < cb) {
            const ssize_t got = readSome(m_fd, static_cast<char*>(pv) + total, cb - total);
            if (got < 0)
                return STG_E_READFAULT;
            if (got == 0)
                break;
            total += static_cast<ULONG>(got);
        }
        if (pcbRead != nullptr)
            *pcbRead = total;
        return total == cb ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        if (pcbWritten != nullptr)
            *pcbWritten = 0;
        if (pv == nullptr && cb != 0)
            return STG_E_INVALIDPOINTER;
        if ((m_mode & 0x3) == STGM_READ)
            return STG_E_ACCESSDENIED;
        // Where the write starts, to tell the caller how much a failed write left behind.
        const off_t start = pcbWritten != nullptr ? ::lseek(m_fd, 0, SEEK_CUR) : 0;
        if (platform::fs::env().writeAll(m_fd, pv, cb) != 0) {
            // Saved at once, because the lseek below may change errno.
            const int error = errno;
            if (pcbWritten != nullptr && start >= 0) {
                // The descriptor's offset shows how far the write came: from 100 to 164 means that
                // 64 bytes were stored.
                const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
                *pcbWritten = end > start ? static_cast<ULONG>(end - start) : 0;
            }
            return error == ENOSPC ? STG_E_MEDIUMFULL : STG_E_WRITEFAULT;
        }
        if (pcbWritten != nullptr)
            *pcbWritten = cb;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        struct stat st
        {
        };
        // Moving by 0 only asks for the offset. It fails on a descriptor that cannot seek, such as
        // a pipe, and so does the whole call.
        const off_t current = ::lseek(m_fd, 0, SEEK_CUR);
        if (current < 0 || ::fstat(m_fd, &st) != 0)
            return STG_E_INVALIDFUNCTION;
        LONGLONG target = 0;
        // The target is worked out first and then set as an absolute offset, so a refused move
        // leaves the descriptor where it was.
        if (!seekTarget(current, st.st_size, move, origin, &target) || ::lseek(m_fd, target, SEEK_SET) < 0)
            return STG_E_INVALIDFUNCTION;
        if (newPosition != nullptr)
            newPosition->QuadPart = static_cast<ULONGLONG>(target);
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER size) override
    {
        if ((m_mode & 0x3) == STGM_READ)
            return STG_E_ACCESSDENIED;
        return platform::fs::env().truncate(m_fd, static_cast<off_t>(size.QuadPart)) == 0 ? S_OK : STG_E_MEDIUMFULL;
    }
    HRESULT Commit(DWORD) override
    {
        // EINVAL is how fsync answers for a descriptor that does not support syncing; that is not
        // treated as a lost write.
        return platform::fs::env().sync(m_fd) == 0 || errno == EINVAL ? S_OK : STG_E_WRITEFAULT;
    }
    HRESULT Stat(STATSTG* stat, DWORD) override
    {
        if (stat == nullptr)
            return STG_E_INVALIDPOINTER;
        struct stat st
        {
        };
        if (::fstat(m_fd, &st) != 0)
            return STG_E_ACCESSDENIED;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = static_cast<ULONGLONG>(st.st_size);
        stat->grfMode = m_mode;
        return S_OK;
    }

protected:
    // Protected because OpenFileStream reads and moves the descriptor itself; closing it stays
    // with this class.
    const int m_fd;

private:
    DWORD m_mode;
};

// A read-only stream over a file opened at a known size. It never reads past that size,
// however the file grows (or never ends) afterwards, and it reads ahead: a caller that
// takes the file in small blocks costs one read call per buffer, not one per block. The
// position is counted here, as a device does not keep one and the descriptor's runs
// ahead of it.
class OpenFileStream : public FileStream
{
public:
    // The fixed read mode makes the inherited Write and SetSize refuse with STG_E_ACCESSDENIED.
    OpenFileStream(int fd, ULONGLONG limit) : FileStream(fd, STGM_READ), m_limit(limit) {}

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pcbRead != nullptr)
            *pcbRead = 0;
        if (pv == nullptr && cb != 0)
            return STG_E_INVALIDPOINTER;
        // The inner minimum keeps the subtraction from wrapping when the position is past the
        // limit. With limit 100, a request for 50 at position 90 is cut to 10, and at position 120
        // to 0.
        const ULONG wanted = static_cast<ULONG>(std::min<ULONGLONG>(cb, m_limit - std::min(m_limit, m_at)));
        char* out = static_cast<char*>(pv);
        ULONG total = 0;
        while (total < wanted) {
            // Buffered bytes are used up before the descriptor is read again, since its offset
            // lies behind them in the file. This keeps the order of the bytes right when buffered
            // and direct reads mix in one call.
            if (m_next == m_end) {
                // A request as large as the buffer goes straight to the caller's memory.
                const bool direct = wanted - total >= kReadAhead;
                // Allocated on the first small read, so a stream read only in large blocks never
                // needs it.
                if (!direct && m_buffer.empty())
                    m_buffer.resize(kReadAhead);
                // Reading ahead stops at the limit as well. With limit 100, a first request for 10
                // bytes asks for 100 at once, and if they all arrive the next nine such requests
                // are served from memory. A direct read is already bounded by wanted.
                const ULONGLONG ahead =
                    direct ? wanted - total : std::min<ULONGLONG>(kReadAhead, m_limit - (m_at + total));
                const ssize_t got = readSome(m_fd, direct ? out + total : m_buffer.data(), ahead);
                if (got < 0) {
                    // The bytes delivered before the failure are counted and kept.
                    m_at += total;
                    if (pcbRead != nullptr)
                        *pcbRead = total;
                    return STG_E_READFAULT;
                }
                // The file ended before the limit, so the caller gets a short count and S_FALSE.
                if (got == 0)
                    break;
                if (direct) {
                    total += static_cast<ULONG>(got);
                    // These bytes never entered the buffer, which therefore stays empty.
                    continue;
                }
                m_next = 0;
                m_end = static_cast<size_t>(got);
            }
            const size_t count = std::min<size_t>(m_end - m_next, wanted - total);
            std::memcpy(out + total, m_buffer.data() + m_next, count);
            m_next += count;
            total += static_cast<ULONG>(count);
        }
        // Moved only once the loop is done; until then the current position is m_at + total.
        m_at += total;
        if (pcbRead != nullptr)
            *pcbRead = total;
        // Compared with the original request, not with wanted, so a read cut short by the limit
        // also gives S_FALSE.
        return total == cb ? S_OK : S_FALSE;
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override
    {
        struct stat st
        {
        };
        if (::fstat(m_fd, &st) != 0)
            return STG_E_INVALIDFUNCTION;
        LONGLONG target = 0;
        // The end to seek from is the smaller of the file's present size and the limit: 80 for a
        // file of 80 bytes under a limit of 100, and 100 for one that has grown to 500.
        const auto size = static_cast<LONGLONG>(std::min<ULONGLONG>(static_cast<ULONGLONG>(st.st_size), m_limit));
        if (!seekTarget(static_cast<LONGLONG>(m_at), size, move, origin, &target) ||
            ::lseek(m_fd, target, SEEK_SET) < 0)
            return STG_E_INVALIDFUNCTION;
        m_at = static_cast<ULONGLONG>(target);
        // The descriptor has moved, so bytes read ahead from the old place would be wrong now.
        // Position and buffer change only after lseek succeeded, so a failed seek leaves both
        // usable.
        m_next = m_end = 0;
        if (newPosition != nullptr)
            newPosition->QuadPart = static_cast<ULONGLONG>(target);
        return S_OK;
    }
    HRESULT Stat(STATSTG* stat, DWORD flags) override
    {
        const HRESULT hr = FileStream::Stat(stat, flags);
        // Reports the same end that Read keeps to, even if the file has grown.
        if (SUCCEEDED(hr))
            stat->cbSize.QuadPart = std::min(stat->cbSize.QuadPart, m_limit);
        return hr;
    }
    // Lends the descriptor for reading on from the stream's position. The stream still owns and
    // closes it, and does not learn how far the borrower read: m_at stays as it was, so a Seek is
    // needed before reading through the stream again.
    HRESULT FileAtPosition(int* fd, ULONGLONG* remaining) override
    {
        if (fd == nullptr || remaining == nullptr)
            return E_POINTER;
        // What was read ahead is given up: the descriptor's offset becomes the position.
        if (::lseek(m_fd, static_cast<off_t>(m_at), SEEK_SET) < 0)
            return STG_E_INVALIDFUNCTION;
        m_next = m_end = 0;
        *fd = m_fd;
        *remaining = m_limit - std::min(m_limit, m_at);
        return S_OK;
    }

protected:
    void* answers(REFIID riid) override
    {
        if (riid == IID_IFileBackedStream)
            return static_cast<IFileBackedStream*>(this);
        return FileStream::answers(riid);
    }

private:
    // Both the size of the buffer and the request size from which reads bypass it.
    static constexpr size_t kReadAhead = 65536;

    ULONGLONG m_limit;          // the bytes the stream shows of the file
    ULONGLONG m_at = 0;         // the position the caller sees
    std::vector<char> m_buffer; // bytes read ahead of m_at: [m_next, m_end)
    // Equal to m_end when the buffer holds nothing unread.
    size_t m_next = 0;
    size_t m_end = 0;
};

} // namespace

// Copies the block's present content into a new stream; a null handle gives an empty one. The
// block is freed with the stream only if fDeleteOnRelease is set.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm)
{
    if (ppstm == nullptr)
        return E_INVALIDARG;
    *ppstm = nullptr;
    auto* stream = new (std::nothrow) MemoryStream(hGlobal, fDeleteOnRelease != FALSE);
    if (stream == nullptr)
        return E_OUTOFMEMORY;
    if (hGlobal != nullptr) {
        const size_t size = GlobalSize(hGlobal);
        const BYTE* bytes = static_cast<const BYTE*>(GlobalLock(hGlobal));
        try {
            if (bytes != nullptr)
                stream->m_bytes.assign(bytes, bytes + size);
        } catch (const std::bad_alloc&) {
            GlobalUnlock(hGlobal);
            // The caller never received the stream, so its only reference is dropped here.
            stream->Release();
            return E_OUTOFMEMORY;
        }
        GlobalUnlock(hGlobal);
    }
    *ppstm = stream;
    return S_OK;
}

HRESULT SHCreateStreamOnFileEx(const WCHAR* pszFile, DWORD grfMode, DWORD, BOOL fCreate, IStream* pstmTemplate,
                               IStream** ppstm)
{
    if (ppstm == nullptr)
        return E_INVALIDARG;
    *ppstm = nullptr;
    // Template streams are not supported, and the unnamed attributes parameter is ignored.
    if (pszFile == nullptr || pstmTemplate != nullptr)
        return E_INVALIDARG;
    const DWORD access = grfMode & 0x3;
    if (access > STGM_READWRITE)
        return STG_E_INVALIDFLAG;
    std::u16string wide;
    for (size_t i = 0; pszFile[i] != 0; ++i)
        wide += pszFile[i];
    // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
    int flags = O_CLOEXEC | (access == STGM_READ ? O_RDONLY : access == STGM_WRITE ? O_WRONLY : O_RDWR);
    // STGM_CREATE empties a file that already exists. fCreate without it insists on a new file,
    // and O_EXCL makes an existing one fail with EEXIST.
    if (grfMode & STGM_CREATE)
        flags |= O_CREAT | O_TRUNC;
    else if (fCreate)
        flags |= O_CREAT | O_EXCL;
    const std::string path = platform::utf16ToUtf8(wide);
    // Only an open that may change the disk goes through the file-writing layer.
    const int fd = access == STGM_READ && (flags & O_CREAT) == 0
                       ? ::open(path.c_str(), flags, 0600)
                       : platform::fs::env().openForWriting(path, flags, 0600);
    if (fd < 0) {
        // errno is read before any other call can change it. Causes not listed are reported as
        // access denied.
        switch (errno) {
        case ENOENT:
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        case ENOTDIR:
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        case EEXIST:
            return HRESULT_FROM_WIN32(80); // ERROR_FILE_EXISTS
        default:
            return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        }
    }
    // The descriptor is already open, so a failed allocation must come back as null for it to be
    // closed below; an exception would skip that.
    auto* stream = new (std::nothrow) FileStream(fd, grfMode);
    if (stream == nullptr) {
        ::close(fd);
        return E_OUTOFMEMORY;
    }
    *ppstm = stream;
    return S_OK;
}

HRESULT CreateStreamOnOpenFile(int fd, ULONGLONG size, IStream** ppstm)
{
    if (ppstm == nullptr)
        return E_INVALIDARG;
    *ppstm = nullptr;
    // From here on the descriptor belongs to the stream, and it is closed even when the stream
    // cannot be made, so the caller must not close it after E_OUTOFMEMORY. Reading starts at
    // position 0 by the stream's count, so the descriptor should stand at the start of the file.
    auto* stream = new (std::nothrow) OpenFileStream(fd, size);
    if (stream == nullptr) {
        ::close(fd);
        return E_OUTOFMEMORY;
    }
    *ppstm = stream;
    return S_OK;
}
