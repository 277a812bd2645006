// The memory and file streams: what is written reads back, seeks stay inside the
// stream, CopyTo moves bytes between them, and a file that cannot be opened gives its
// Windows HRESULT.

#include "platform/com/Stream.h"

#include "platform/testing/TempMachineFolder.h"
#include "platform/text/Cp1252.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

namespace {

// Rewinds first, so the result is the whole stream whatever was read before, and leaves the
// position at the end, which the memory test relies on afterwards.
std::string readAll(IStream* stream)
{
    LARGE_INTEGER start;
    EXPECT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    std::string text;
    char buffer[7];
    ULONG got = 0;
    // The loop ends on a read of zero bytes, not on S_FALSE, because S_FALSE is a success code
    // that also comes with a short last block: twelve bytes arrive as 7, then 5, then 0.
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0)
        text.append(buffer, got);
    return text;
}

TEST(StreamTest, MemoryStreamStartsWithTheBlockAndGrows)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 5);
    std::memcpy(GlobalLock(block), "hello", 5);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
    // A default LARGE_INTEGER is zero, so this seek lands exactly on the end, at 5, and the write
    // that follows appends instead of overwriting "hello".
    LARGE_INTEGER end;
    ULARGE_INTEGER position;
    ASSERT_EQ(stream->Seek(end, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position.QuadPart, 5u);
    ULONG written = 0;
    EXPECT_EQ(stream->Write(", world", 7, &written), S_OK);
    EXPECT_EQ(written, 7u);
    EXPECT_EQ(readAll(stream), "hello, world");

    // The stream now holds 12 bytes, so 13 back from the end would be position -1. The refused
    // seek must leave the position where readAll put it, at the end, or the read below would
    // return bytes.
    LARGE_INTEGER before{-13};
    EXPECT_EQ(stream->Seek(before, STREAM_SEEK_END, &position), STG_E_INVALIDFUNCTION);
    char buffer[20];
    // Starts at a value no read into this buffer can give, so the check for 0 proves that Read
    // stores the count even when it delivers nothing.
    ULONG got = 99;
    EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), S_FALSE); // at the end
    EXPECT_EQ(got, 0u);
    STATSTG stat;
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize.QuadPart, 12u);
    EXPECT_EQ(stream->Release(), 0u); // frees the block too (ASan would see a leak)
}

TEST(StreamTest, FileStreamWritesAndCopiesBetweenStreams)
{
    platform::TempMachineFolder folder;
    const std::u16string path = platform::utf8ToUtf16(folder.file("audio.bin"));
    IStream* file = nullptr;
    ASSERT_EQ(
        SHCreateStreamOnFileEx(path.c_str(), STGM_READWRITE | STGM_CREATE, FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &file),
        S_OK);
    std::string payload(100000, 'x');
    // The pattern repeats every 26 bytes, so a lost or doubled chunk shifts the letters after it
    // unless its length is a multiple of 26.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>('a' + i % 26);
    ULONG written = 0;
    ASSERT_EQ(file->Write(payload.data(), static_cast<ULONG>(payload.size()), &written), S_OK);
    EXPECT_EQ(file->Commit(0), S_OK);

    IStream* memory = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &memory), S_OK);
    // The write left the position at the end, and CopyTo starts from the current position, so
    // without this rewind it would find nothing to copy.
    LARGE_INTEGER start;
    ASSERT_EQ(file->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    // The largest 64-bit count, far more than the file holds: CopyTo has to stop at the end of the
    // source, still return S_OK, and report the 100,000 bytes really moved.
    ULARGE_INTEGER all{~0ull};
    ULARGE_INTEGER read;
    ULARGE_INTEGER copied;
    EXPECT_EQ(file->CopyTo(memory, all, &read, &copied), S_OK);
    EXPECT_EQ(read.QuadPart, payload.size());
    EXPECT_EQ(copied.QuadPart, payload.size());
    EXPECT_EQ(readAll(memory), payload);
    memory->Release();
    file->Release();

    IStream* readOnly = nullptr;
    ASSERT_EQ(SHCreateStreamOnFileEx(path.c_str(), STGM_READ, 0, FALSE, nullptr, &readOnly), S_OK);
    EXPECT_EQ(readOnly->Write("z", 1, nullptr), STG_E_ACCESSDENIED);
    EXPECT_EQ(readAll(readOnly), payload);
    readOnly->Release();
}

TEST(StreamTest, FilesThatCannotBeOpenedGiveTheirHresults)
{
    platform::TempMachineFolder folder;
    struct Case
    {
        std::string path;
        DWORD mode;
        HRESULT expected;
    };
    // A missing parent folder gives the same "file not found" as a missing file, even with
    // STGM_CREATE. Opening the folder itself for writing is "access denied". Mode 3 sets the
    // STGM_WRITE and STGM_READWRITE bits together and is refused as a flag error, although "x"
    // does not exist either.
    const Case cases[] = {
        {folder.file("missing.wav"), STGM_READ, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {folder.file("missing/inner.wav"), STGM_READWRITE | STGM_CREATE, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {folder.path(), STGM_READWRITE, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {folder.file("x"), 3, STG_E_INVALIDFLAG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A non-null pointer that is never used as a stream: it is there so that the last check
        // shows a failed open sets the result to null.
        IStream* stream = reinterpret_cast<IStream*>(&folder);
        EXPECT_EQ(SHCreateStreamOnFileEx(platform::utf8ToUtf16(c.path).c_str(), c.mode, 0, FALSE, nullptr, &stream),
                  c.expected);
        EXPECT_EQ(stream, nullptr);
    }
}

TEST(StreamTest, AStreamOverAnOpenFileShowsOnlyItsSizeAtOpen)
{
    platform::TempMachineFolder folder;
    const std::string path = folder.file("growing.wav");
    FILE* grow = std::fopen(path.c_str(), "wb");
    ASSERT_NE(grow, nullptr);
    std::fputs("0123456789", grow);
    // Puts the ten digits into the file itself; until then they may sit only in the stdio buffer.
    std::fflush(grow);
    struct Case
    {
        const char* name;
        int fd;
        ULONGLONG size;
        std::string content;
    };
    // The descriptors are opened here, before the file grows below, and each case needs its own
    // because its stream closes it. The "empty" case opens the same file as the first; only its
    // size of 0 makes it empty.
    const Case cases[] = {
        {"a file grown after the open", ::open(path.c_str(), O_RDONLY), 10, "0123456789"},
        {"a device that never ends", ::open("/dev/zero", O_RDONLY), 3, std::string(3, '\0')},
        {"an empty file", ::open(path.c_str(), O_RDONLY), 0, ""},
    };
    std::fputs("grown", grow);
    // Closing flushes "grown", so the file holds 15 bytes before any stream is made, while the
    // first case must still show 10.
    std::fclose(grow);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.fd, 0);
        IStream* stream = nullptr;
        ASSERT_EQ(CreateStreamOnOpenFile(c.fd, c.size, &stream), S_OK);
        EXPECT_EQ(readAll(stream), c.content);
        // A read past the end delivers what there is and says so.
        LARGE_INTEGER start;
        ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
        char buffer[32];
        ULONG got = 0;
        // For the first case this asks for 15 bytes, just what the grown file holds, so a stream
        // that ignored its size would return them all. The largest request still fits the 32-byte
        // buffer.
        EXPECT_EQ(stream->Read(buffer, static_cast<ULONG>(c.size) + 5, &got), S_FALSE);
        EXPECT_EQ(got, c.size);
        LARGE_INTEGER none;
        ULARGE_INTEGER end;
        ASSERT_EQ(stream->Seek(none, STREAM_SEEK_END, &end), S_OK);
        STATSTG stat;
        ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
        if (std::string(c.name) != "a device that never ends") {
            EXPECT_EQ(end.QuadPart, c.size);
            EXPECT_EQ(stat.cbSize.QuadPart, c.size);
        }
        EXPECT_EQ(stream->Write("x", 1, nullptr), STG_E_ACCESSDENIED);
        stream->Release();
    }
}

// A stream over an open file reads ahead of its caller: whatever the block size, and
// across seeks, it hands out the file's bytes in order and never those past its size.
TEST(StreamTest, AStreamOverAnOpenFileReadsAheadWithoutLosingItsPlace)
{
    platform::TempMachineFolder folder;
    const std::string path = folder.file("long.wav");
    std::string bytes(200000, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0 but byte 256
    // is 1792 + 1, which is 1 in the low eight bits. Data from the wrong offset therefore shows
    // up.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    struct Case
    {
        const char* name;
        ULONG block;
        ULONGLONG size;
    };
    // Every size must be above 65,003, because the seek below reads three bytes at 65,000. The
    // size 150,001 leaves a single byte after 150 full blocks.
    const Case cases[] = {
        {"blocks of 1,000 bytes", 1000, bytes.size()},
        {"single bytes up to a size inside the first buffer", 1, 70000},
        {"blocks larger than the buffer", 100000, bytes.size()},
        {"blocks of 1,000 bytes up to a size that cuts a buffer", 1000, 150001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IStream* stream = nullptr;
        ASSERT_EQ(CreateStreamOnOpenFile(::open(path.c_str(), O_RDONLY), c.size, &stream), S_OK);
        // Reads on from the current position without rewinding. The last request may go beyond
        // want, so bytes delivered past the stream's size would make the text too long and fail
        // the comparison.
        const auto readFrom = [&](size_t want) {
            std::string text;
            std::vector<char> buffer(c.block);
            ULONG got = 0;
            while (text.size() < want && SUCCEEDED(stream->Read(buffer.data(), c.block, &got)) && got > 0)
                text.append(buffer.data(), got);
            return text;
        };
        const std::string shown = bytes.substr(0, c.size);
        EXPECT_TRUE(readFrom(shown.size()) == shown);
        // Back to a place inside what was read ahead, and then relative to it.
        LARGE_INTEGER to;
        ULARGE_INTEGER at;
        to.QuadPart = 65000;
        ASSERT_EQ(stream->Seek(to, STREAM_SEEK_SET, &at), S_OK);
        EXPECT_EQ(at.QuadPart, 65000u);
        char three[3];
        ULONG got = 0;
        ASSERT_EQ(stream->Read(three, 3, &got), S_OK);
        EXPECT_EQ(std::string(three, 3), shown.substr(65000, 3));
        // Three bytes were read at 65,000, so the caller stands at 65,003 and 1,003 back is
        // 64,000. The move must count from there, not from how far the stream has read ahead in
        // the file.
        to.QuadPart = -1003;
        ASSERT_EQ(stream->Seek(to, STREAM_SEEK_CUR, &at), S_OK);
        EXPECT_EQ(at.QuadPart, 64000u);
        EXPECT_TRUE(readFrom(shown.size() - 64000) == shown.substr(64000));
        stream->Release();
    }
}

} // namespace
