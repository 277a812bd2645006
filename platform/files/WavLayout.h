#pragma once
// The one check of a RIFF/WAVE file's layout, for every reader of outside audio (the
// message export's parts, MailboxExtract's streams, the wavcat joiner): the file is a
// RIFF/WAVE file, a usable "fmt " chunk comes before its "data" chunk, and the data
// chunk is whole (the file holds every byte it declares). Chunks between are passed
// over; a chunk of odd size is followed by one pad byte. Sealed (encrypted) audio, whose
// samples lie in a "kxsa" chunk after its key headers "kxsh", has no data chunk to play
// and is told apart so that a caller can say so.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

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
};

// Where the audio of a WAV file lies. dataOffset and dataSize are set for DataCutShort
// too (the declared size), so a caller can say how much is missing.
struct WavLayout
{
    std::string format; // the body of the "fmt " chunk
    uint64_t dataOffset = 0;
    uint32_t dataSize = 0;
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
