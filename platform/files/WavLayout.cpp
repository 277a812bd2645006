/*
 * Walks a RIFF/WAVE file chunk by chunk from byte 12 to the data chunk, keeping the format body
 * met on the way, then decides how many of the bytes after the data header are audio. All input
 * comes through a WavReader, so the same walk serves an open descriptor and bytes in memory. The
 * first fault ends the walk, and the layout then holds only what was filled in so far.
 */
#include "platform/files/WavLayout.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform {
namespace {

// Limits the string allocated for a format body, whose size is whatever the file declares.
constexpr uint32_t kMaxFormatBytes = 4096;

uint32_t le32(const unsigned char* p)
{
    // Each byte is widened to unsigned before the shift: as an int, a p[3] of 0x80 or more would
    // reach the sign bit. The bytes 20 03 00 00 give 800.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Whether the bytes from offset to fileSize are chunks, one after the other, each with a
// printable four-character id and a size that fits (the last one's pad byte may be
// missing). More than kMaxWavChunks of them count as none.
bool wellFormedChunks(const WavReader& read, uint64_t offset, uint64_t fileSize)
{
    // An offset at or past the end runs no step and counts as well formed: the file ends with its
    // data, or lacks the last pad byte.
    for (int chunks = 0; offset < fileSize; ++chunks) {
        unsigned char header[8];
        if (chunks >= kMaxWavChunks || offset + sizeof header > fileSize || !read(header, sizeof header, offset))
            return false;
        for (int i = 0; i < 4; ++i)
            if (header[i] < 0x20 || header[i] > 0x7E)
                return false;
        const uint32_t size = le32(header + 4);
        const uint64_t end = offset + sizeof header + size;
        if (end > fileSize)
            return false;
        offset = end + (size & 1);
    }
    return true;
}

} // namespace

uint16_t WavLayout::blockAlign() const
{
    return format.size() >= 16 ? le16(reinterpret_cast<const unsigned char*>(format.data()) + 12) : 0;
}

WavFault readWavLayout(const WavReader& read, uint64_t fileSize, WavLayout& layout)
{
    layout = WavLayout{};
    unsigned char riff[12];
    if (fileSize < sizeof riff || !read(riff, sizeof riff, 0) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return WavFault::NotWav;
    layout.riffSize = le32(riff + 4);
    bool haveFormat = false;
    uint64_t offset = sizeof riff;
    for (int chunks = 0;; ++chunks) {
        // The data chunk may be the 1001st header at the latest, after 1000 others.
        if (chunks > kMaxWavChunks)
            return WavFault::TooManyChunks;
        unsigned char header[8];
        if (offset + sizeof header > fileSize || !read(header, sizeof header, offset))
            return haveFormat ? WavFault::NoData : WavFault::NoFormat;
        const uint32_t size = le32(header + 4);
        const uint64_t body = offset + sizeof header;
        // The data chunk is recognised before the check that a body fits, because its length may
        // be a placeholder; it is judged after the loop.
        if (std::memcmp(header, "data", 4) == 0) {
            if (!haveFormat)
                return WavFault::NoFormat;
            layout.dataOffset = body;
            layout.declaredDataSize = size;
            layout.dataSize = size;
            break;
        }
        if (std::memcmp(header, "kxsh", 4) == 0 || std::memcmp(header, "kxsa", 4) == 0)
            return WavFault::Sealed;
        if (body + size > fileSize)
            return WavFault::ChunkCutShort;
        // Only the first format chunk counts; a later one is passed over like any other chunk.
        if (std::memcmp(header, "fmt ", 4) == 0 && !haveFormat) {
            // The lower limit also keeps the two reads at offsets 2 and 12 inside the body.
            if (size < 16 || size > kMaxFormatBytes)
                return WavFault::BadFormat;
            layout.format.resize(size);
            if (!read(layout.format.data(), size, body))
                return WavFault::ChunkCutShort;
            const auto* fmt = reinterpret_cast<const unsigned char*>(layout.format.data());
            if (le16(fmt + 2) == 0 || le16(fmt + 12) == 0)
                return WavFault::BadFormat;
            haveFormat = true;
        }
        offset = body + size + (size & 1);
    }

    // This cannot go below zero: the data header was read whole, so dataOffset is at most
    // fileSize.
    const uint64_t held = fileSize - layout.dataOffset;
    const bool riffPlaceholder = layout.riffSize == 0 || layout.riffSize == 0xFFFFFFFF;
    const uint32_t declared = layout.declaredDataSize;
    // A RIFF length that was never written leaves a data length of 0xFFFFFFFF meaning "to
    // the end" as well; any other length the file does not hold is audio cut short.
    if (declared > held && !(riffPlaceholder && declared == 0xFFFFFFFF))
        return WavFault::DataCutShort;
    // Audio with a stale data length: what follows the declared data is no chunk a
    // writer put there. A WAV file holds at most 4 GB; beyond that nothing is taken.
    if (held <= 0xFFFFFFFF &&
        (declared > held || !wellFormedChunks(read, layout.dataOffset + declared + (declared & 1), fileSize)))
        layout.dataSize = static_cast<uint32_t>(held);
    // The RIFF length leaves out its own 8-byte header, so a file of 844 bytes should declare 836.
    layout.staleLengths = layout.dataSize != declared || riffPlaceholder || layout.riffSize != fileSize - 8;
    return WavFault::None;
}

bool readFileAt(int fd, void* buffer, size_t size, uint64_t offset)
{
    auto* p = static_cast<char*>(buffer);
    while (size > 0) {
        // pread() may deliver less than asked, so the loop goes on from where it stopped. A return
        // of 0 is the end of the file and fails the call, leaving the buffer partly filled.
        const ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

WavFault readWavLayout(int fd, uint64_t fileSize, WavLayout& layout)
{
    return readWavLayout(
        [fd](void* buffer, size_t size, uint64_t offset) { return readFileAt(fd, buffer, size, offset); }, fileSize,
        layout);
}

const char* wavFaultReason(WavFault fault)
{
    switch (fault) {
    case WavFault::None:
        return "";
    case WavFault::NotWav:
        return "not a WAV file";
    case WavFault::Sealed:
        return "encrypted audio";
    case WavFault::NoFormat:
        return "no format chunk before the audio (truncated, or data before the format chunk)";
    case WavFault::BadFormat:
        return "a format chunk too short or too long, or naming no channels or no block size";
    case WavFault::NoData:
        return "no data chunk (truncated?)";
    case WavFault::ChunkCutShort:
        return "truncated: a chunk runs past the end of the file";
    case WavFault::DataCutShort:
        return "truncated: the data chunk declares more bytes than the file holds";
    case WavFault::TooManyChunks:
        return "more chunks before the audio than any WAV file holds";
    }
    // Reached only by a value outside the enum; without a default label, a compiler can warn about
    // a fault that has no reason text.
    return "";
}

} // namespace platform
