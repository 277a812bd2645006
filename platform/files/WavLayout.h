#pragma once
// The one check of a RIFF/WAVE file's layout, for every reader of outside audio (the
// message export's parts, MailboxExtract's streams, the wavcat joiner): the file is a
// RIFF/WAVE file, a usable "fmt " chunk comes before its "data" chunk, and the data
// chunk is whole (the file holds every byte it declares). Chunks between are passed
// over; a chunk of odd size is followed by one pad byte. Sealed (encrypted) audio, whose
// samples lie in a "kxsa" chunk after its key headers "kxsh", has no data chunk to play
// and is told apart so that a caller can say so.
//
// Stale lengths: a writer that never finished its header leaves a data length smaller
// than the audio that follows (0, typically) or a RIFF length of 0 or 0xFFFFFFFF. Bytes
// after the declared data that do not form well-formed chunks to the end of the file (a
// four-character printable id and a size that fits, chunk after chunk) are audio: the
// layout then takes every byte after the data chunk's header as its audio and says that
// the lengths are stale, so that a writer sets them anew. A well-formed trailing chunk
// (LIST and the like) is no audio and stays out. A data length of 0xFFFFFFFF under a RIFF
// length of 0 or 0xFFFFFFFF is such a placeholder too.
//
// Work is bounded: at most kMaxWavChunks chunks are walked before the data chunk, and as
// many after it, whatever the file's size.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// The most chunks a reader walks before the data chunk (and, to judge the bytes that
// follow it, after it). Audio files hold a handful; a file that holds more is refused.
inline constexpr int kMaxWavChunks = 1000;

// What is wrong with a file's layout; None for a whole WAV file.
enum class WavFault {
    None,
    NotWav,        // no RIFF/WAVE header
    Sealed,        // encrypted audio: key headers before any data chunk
    NoFormat,      // the file ends, or the data chunk comes, before a format chunk
    BadFormat,     // a format chunk too short or too long, or naming no channels or no block size
    NoData,        // the file ends before a data chunk
    ChunkCutShort, // a chunk before the data runs past the end of the file
    DataCutShort,  // the data chunk declares more bytes than the file holds
    TooManyChunks, // more than kMaxWavChunks chunks before the data chunk
};

// Where the audio of a WAV file lies. dataOffset and dataSize are set for DataCutShort
// too (the declared size), so a caller can say how much is missing.
struct WavLayout
{
    std::string format; // the body of the "fmt " chunk
    uint64_t dataOffset = 0;
    // The bytes of audio: the declared data length, or, with stale lengths, every byte
    // from dataOffset to the end of the file.
    uint32_t dataSize = 0;
    uint32_t declaredDataSize = 0; // the data length the file declares
    uint32_t riffSize = 0;         // the RIFF length the file declares
    // The RIFF or data length the file declares is not what it holds: a writer of the
    // audio writes both anew.
    bool staleLengths = false;
    uint16_t blockAlign() const;
};

// Reads exactly size bytes at offset into buffer; false when the file ends before or
// the read fails.
using WavReader = std::function<bool(void* buffer, size_t size, uint64_t offset)>;

// Checks the layout of a file of fileSize bytes read through read, filling layout.
WavFault readWavLayout(const WavReader& read, uint64_t fileSize, WavLayout& layout);

// The layout of the open file fd, as far as fileSize (its size when it was opened).
WavFault readWavLayout(int fd, uint64_t fileSize, WavLayout& layout);

// Reads exactly size bytes at offset of the open file fd; false when the file ends before
// or a read fails.
bool readFileAt(int fd, void* buffer, size_t size, uint64_t offset);

// A short English reason for a fault ("not a WAV file", ...); empty for None.
const char* wavFaultReason(WavFault fault);

} // namespace platform
