#pragma once
// COM streams: ISequentialStream and IStream as abstract classes in vtable order, and
// the two streams the servers open: one over a block of memory (CreateStreamOnHGlobal)
// and one over a file (SHCreateStreamOnFileEx). A stream is used by one thread at a
// time.

#include "platform/kernel/GlobalMemory.h"
#include "platform/ole/Unknown.h"

struct LARGE_INTEGER
{
    LONGLONG QuadPart = 0;
};

struct ULARGE_INTEGER
{
    ULONGLONG QuadPart = 0;
};

// What Stat tells about a stream; pwcsName is left null (STATFLAG_NONAME is the only
// form supported).
struct STATSTG
{
    OLECHAR* pwcsName = nullptr;
    DWORD type = 0;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode = 0;
    DWORD grfLocksSupported = 0;
    CLSID clsid;
    DWORD grfStateBits = 0;
    DWORD reserved = 0;
};

constexpr DWORD STGTY_STREAM = 2;
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;
constexpr DWORD STREAM_SEEK_SET = 0;
constexpr DWORD STREAM_SEEK_CUR = 1;
constexpr DWORD STREAM_SEEK_END = 2;
constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x40;
constexpr DWORD STGM_SHARE_DENY_WRITE = 0x20;
constexpr DWORD STGM_CREATE = 0x1000;
constexpr DWORD STGM_FAILIFTHERE = 0x0;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001);
constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070);
constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009);
constexpr HRESULT STG_E_INVALIDFLAG = static_cast<HRESULT>(0x800300FF);
constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001D);
constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001E);

class ISequentialStream : public IUnknown
{
public:
    // Reads up to cb bytes; *pcbRead (when given) the bytes read. S_FALSE when fewer
    // than cb were read (the end of the stream).
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    // Writes cb bytes at the seek position; *pcbWritten (when given) the bytes written.
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;

protected:
    ~ISequentialStream() = default;
};

class IStream : public ISequentialStream
{
public:
    // Moves the seek position; a position before the start is STG_E_INVALIDFUNCTION.
    virtual HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER libNewSize) = 0;
    // Copies cb bytes from the seek position into pstm.
    virtual HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) = 0;
    virtual HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) = 0;
    virtual HRESULT Clone(IStream** ppstm) = 0;

protected:
    ~IStream() = default;
};

// A stream over a plain file that lets its reader have the kernel copy the bytes it has
// left (copy_file_range), so they never pass through the reader's buffers. Only a stream
// that is a plain file read as it is answers it; any other stream is read with Read.
class IFileBackedStream : public IStream
{
public:
    // The open file under the stream (still the stream's: the caller neither closes nor
    // keeps it), its offset set to the stream's seek position, and how many bytes the
    // stream has left from there. A reader that takes n bytes from the descriptor moves
    // the stream on by n with Seek (STREAM_SEEK_CUR) before it reads the stream again.
    virtual HRESULT FileAtPosition(int* fd, ULONGLONG* remaining) = 0;

protected:
    ~IFileBackedStream() = default;
};

inline constexpr IID IID_ISequentialStream{
    0x0c733a30, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
inline constexpr IID IID_IStream{0x0000000c, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IFileBackedStream{
    0x03b45b92, 0x4161, 0x45c9, {0x99, 0xbc, 0xc9, 0xbc, 0xff, 0xae, 0x8e, 0xba}};

// A stream over memory. hGlobal null: the stream starts empty; otherwise it starts with
// the block's bytes (and frees the block when released, with fDeleteOnRelease). The
// stream grows as it is written. E_OUTOFMEMORY when memory runs out.
HRESULT CreateStreamOnHGlobal(HGLOBAL hGlobal, BOOL fDeleteOnRelease, IStream** ppstm);

// A stream over the file at pszFile (UTF-16 path). grfMode: STGM_READ, STGM_WRITE or
// STGM_READWRITE, with STGM_CREATE to create or truncate the file (mode 0600).
// HRESULT_FROM_WIN32 of ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND or ERROR_ACCESS_DENIED
// when it cannot be opened. Commit flushes the file to disk.
HRESULT SHCreateStreamOnFileEx(const WCHAR* pszFile, DWORD grfMode, DWORD dwAttributes, BOOL fCreate,
                               IStream* pstmTemplate, IStream** ppstm);

// A read-only stream over a file already open for reading (fd, which the stream then owns
// and closes; also on failure), showing only its first size bytes: reads end there and
// STREAM_SEEK_END and Stat answer it, however the file changes afterwards. It reads
// ahead of the caller (never past size), so small reads cost few read calls. It answers
// IFileBackedStream.
HRESULT CreateStreamOnOpenFile(int fd, ULONGLONG size, IStream** ppstm);
