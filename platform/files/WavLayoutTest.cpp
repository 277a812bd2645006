// The WAV layout check: whole files pass with their audio found past any other chunk;
// every way a file can fail to be a whole WAV gives its own fault.

#include "platform/files/WavLayout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Writes what the code under test reads back, low byte first: 800 becomes 20 03 00 00. The braces
// make a string of exactly four characters, zero bytes included.
std::string le32(uint32_t v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
            static_cast<char>(v >> 24 & 0xFF)};
}

// The declared length is separate from the body so that a case can state a wrong one. The pad byte
// follows the real body size, not the declared one: "LIST" with "odd" takes 4 + 4 + 3 + 1 = 12
// bytes.
std::string chunk(const std::string& tag, const std::string& body, uint32_t declared)
{
    return tag + le32(declared) + body + (body.size() % 2 != 0 ? std::string(1, '\0') : "");
}
std::string chunk(const std::string& tag, const std::string& body)
{
    return chunk(tag, body, static_cast<uint32_t>(body.size()));
}

// PCM, one channel, 8,000 samples a second, 16 bits: block size 2.
std::string pcmFormat(uint16_t channels = 1, uint16_t blockAlign = 2)
{
    // The explicit length keeps the zero byte, at which a plain C string would end.
    std::string f = std::string("\x01\x00", 2);
    // Channels and block size are written as one low byte and a zero high byte, so only values up
    // to 255 fit. They land at offsets 2 and 12, where readWavLayout() looks for them.
    f += static_cast<char>(channels);
    f += '\0';
    f += le32(8000) + le32(16000);
    f += static_cast<char>(blockAlign);
    f += '\0';
    f += std::string("\x10\x00", 2);
    return f;
}

std::string riff(const std::string& chunks)
{
    // The 4 counts "WAVE", which belongs to the RIFF body. With 832 bytes of chunks the length is
    // 836 and the whole string 844 bytes.
    return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// The same with the RIFF length a writer left.
std::string riffDeclaring(uint32_t riffSize, const std::string& chunks)
{
    return "RIFF" + le32(riffSize) + "WAVE" + chunks;
}

// Chunks as a stream writer leaves them before it sets the lengths.
std::string emptyChunks(int count)
{
    const std::string empty = chunk("junk", "");
    std::string out;
    // One case asks for two million chunks of 8 bytes, so the 16 MB are reserved once instead of
    // growing step by step.
    out.reserve(empty.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        out += empty;
    return out;
}

TEST(WavLayoutTest, EachWayOfNotBeingAWholeWavHasItsFault)
{
    using platform::WavFault;
    // The letter matters for the stale-length cases: read as a chunk header, eight of them give
    // the printable id "ssss" and a size of 0x73737373, which does not fit in the file. The bytes
    // left after a short data length are therefore taken as audio.
    const std::string samples(800, 's');
    struct Case
    {
        const char* name;
        std::string bytes;
        WavFault fault;
        // The expected offset and size are compared only for None and DataCutShort; the zeros in
        // the other rows are placeholders.
        uint64_t dataOffset;
        uint32_t dataSize;
        bool stale = false;
    };
    // The offsets add up from the parts: 12 for the RIFF header, 24 for the format chunk and 8 for
    // the data header make 44. Two chunks of 12 bytes between them give 68, and a 17-byte format
    // body with its pad gives 46. Where a tail counts as audio, its headers do too: 800 samples
    // and a 10-byte tail give 810.
    const Case cases[] = {
        {"a plain WAV", riff(chunk("fmt ", pcmFormat()) + chunk("data", samples)), WavFault::None, 44, 800},
        {"chunks between format and data",
         riff(chunk("fmt ", pcmFormat()) + chunk("LIST", "odd") + chunk("fact", "1234") + chunk("data", samples)),
         WavFault::None, 68, 800},
        {"data before an odd-sized format chunk's pad", riff(chunk("fmt ", pcmFormat() + "x") + chunk("data", samples)),
         WavFault::None, 46, 800},
        {"no samples", riff(chunk("fmt ", pcmFormat()) + chunk("data", "")), WavFault::None, 44, 0},
        {"an empty file", "", WavFault::NotWav, 0, 0},
        {"a text file", "root:x:0:0:root:/root:/bin/bash\n", WavFault::NotWav, 0, 0},
        {"another RIFF form", "RIFF" + le32(4) + "AVI ", WavFault::NotWav, 0, 0},
        {"sealed audio", riff(chunk("fmt ", pcmFormat()) + chunk("kxsh", "keys") + chunk("kxsa", samples)),
         WavFault::Sealed, 0, 0},
        {"data before the format", riff(chunk("data", samples) + chunk("fmt ", pcmFormat())), WavFault::NoFormat, 0, 0},
        {"the header alone", riff(""), WavFault::NoFormat, 0, 0},
        {"a short format chunk", riff(chunk("fmt ", "12345678") + chunk("data", samples)), WavFault::BadFormat, 0, 0},
        {"no channels", riff(chunk("fmt ", pcmFormat(0, 2)) + chunk("data", samples)), WavFault::BadFormat, 0, 0},
        {"no block size", riff(chunk("fmt ", pcmFormat(1, 0)) + chunk("data", samples)), WavFault::BadFormat, 0, 0},
        {"no data chunk", riff(chunk("fmt ", pcmFormat()) + chunk("LIST", "info")), WavFault::NoData, 0, 0},
        {"a chunk past the end", riff(chunk("fmt ", pcmFormat()) + chunk("LIST", "info", 5000)),
         WavFault::ChunkCutShort, 0, 0},
        {"a format chunk past the end", riff(chunk("fmt ", "", 16)), WavFault::ChunkCutShort, 0, 0},
        {"data cut short", riff(chunk("fmt ", pcmFormat()) + chunk("data", samples, 100000)), WavFault::DataCutShort,
         44, 100000},
        {"a data length of 0xFFFFFFFF under a right RIFF length",
         riff(chunk("fmt ", pcmFormat()) + chunk("data", samples, 0xFFFFFFFF)), WavFault::DataCutShort, 44, 0xFFFFFFFF},
        // Stale lengths: the bytes after the declared data are audio unless they are chunks.
        {"a data length of 0 before the audio", riff(chunk("fmt ", pcmFormat()) + chunk("data", samples, 0)),
         WavFault::None, 44, 800, true},
        {"a data length short of the audio", riff(chunk("fmt ", pcmFormat()) + chunk("data", samples, 300)),
         WavFault::None, 44, 800, true},
        {"a short tail that is no chunk", riff(chunk("fmt ", pcmFormat()) + chunk("data", samples) + "xyz"),
         WavFault::None, 44, 803, true},
        {"a tail with an id that is no text",
         riff(chunk("fmt ", pcmFormat()) + chunk("data", samples) + chunk(std::string("\x01\x02\x03\x04", 4), "ab")),
         WavFault::None, 44, 810, true},
        {"a trailing chunk stays out",
         riff(chunk("fmt ", pcmFormat()) + chunk("data", samples) + chunk("LIST", "info")), WavFault::None, 44, 800},
        {"trailing chunks stay out, the last one's pad missing",
         riff(chunk("fmt ", pcmFormat()) + chunk("data", samples) + chunk("LIST", "info") + "id3 " + le32(3) + "abc"),
         WavFault::None, 44, 800},
        {"an odd data chunk's pad byte and a trailing chunk",
         riff(chunk("fmt ", pcmFormat()) + chunk("data", samples + "s") + chunk("LIST", "info")), WavFault::None, 44,
         801},
        {"a RIFF length of 0", riffDeclaring(0, chunk("fmt ", pcmFormat()) + chunk("data", samples)), WavFault::None,
         44, 800, true},
        {"a RIFF length that is not the file's", riffDeclaring(40, chunk("fmt ", pcmFormat()) + chunk("data", samples)),
         WavFault::None, 44, 800, true},
        {"lengths of 0xFFFFFFFF from a writer that never finished",
         riffDeclaring(0xFFFFFFFF, chunk("fmt ", pcmFormat()) + chunk("data", samples, 0xFFFFFFFF)), WavFault::None, 44,
         800, true},
        {"a RIFF length of 0xFFFFFFFF over audio cut short",
         riffDeclaring(0xFFFFFFFF, chunk("fmt ", pcmFormat()) + chunk("data", samples, 100000)), WavFault::DataCutShort,
         44, 100000},
        // Work is bounded by the number of chunks, not by the file's size.
        {"as many chunks before the audio as a reader walks",
         riff(emptyChunks(platform::kMaxWavChunks - 1) + chunk("fmt ", pcmFormat()) + chunk("data", samples)),
         WavFault::None, 8 * (platform::kMaxWavChunks - 1) + 44, 800},
        {"more chunks before the audio than a reader walks",
         riff(emptyChunks(2000000) + chunk("fmt ", pcmFormat()) + chunk("data", samples)), WavFault::TooManyChunks, 0,
         0},
        {"more chunks after the audio than a reader walks",
         riff(chunk("fmt ", pcmFormat()) + chunk("data", samples) + emptyChunks(platform::kMaxWavChunks + 1)),
         WavFault::None, 44, 800 + 8 * (platform::kMaxWavChunks + 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::WavReader read = [&](void* buffer, size_t size, uint64_t offset) {
            // Refuses a read past the end without a partial copy, since copy() alone would quietly
            // deliver fewer bytes.
            if (offset + size > c.bytes.size())
                return false;
            c.bytes.copy(static_cast<char*>(buffer), size, offset);
            return true;
        };
        platform::WavLayout layout;
        int reads = 0;
        // Wraps the reader to count calls, which shows that the work stays bounded even for the 16
        // MB case.
        const platform::WavReader counted = [&](void* buffer, size_t size, uint64_t offset) {
            ++reads;
            return read(buffer, size, offset);
        };
        EXPECT_EQ(platform::readWavLayout(counted, c.bytes.size(), layout), c.fault);
        // The longest walk takes one read for the RIFF header, 1001 chunk headers, one format body
        // and 1000 headers after the data: 2003 reads, within the limit of 2004.
        EXPECT_LE(reads, 2 * platform::kMaxWavChunks + 4);
        // Ties the text to the fault both ways: None has no reason, and every fault in the table
        // has one.
        EXPECT_EQ(std::string(platform::wavFaultReason(c.fault)).empty(), c.fault == WavFault::None);
        // The other faults end the walk before the data chunk is recorded, so there is no offset
        // or size to compare.
        if (c.fault == WavFault::None || c.fault == WavFault::DataCutShort) {
            EXPECT_EQ(layout.dataOffset, c.dataOffset);
            EXPECT_EQ(layout.dataSize, c.dataSize);
            EXPECT_EQ(layout.blockAlign(), 2);
        }
        // DataCutShort returns before staleLengths is worked out, so the flag says something only
        // for a whole file.
        if (c.fault == WavFault::None) {
            EXPECT_EQ(layout.staleLengths, c.stale);
        }
    }
}

TEST(WavLayoutTest, AnOpenFileIsCheckedAsFarAsItsSizeAtOpen)
{
    const std::string whole = riff(chunk("fmt ", pcmFormat()) + chunk("data", std::string(800, 's')));
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(whole.data(), 1, whole.size(), file);
    // The check reads through the descriptor, which does not see bytes still waiting in the
    // stream's buffer.
    std::fflush(file);
    platform::WavLayout layout;
    // Reads name their own offsets, so it does not matter that writing left the file position at
    // the end, and the second call can start over.
    EXPECT_EQ(platform::readWavLayout(fileno(file), whole.size(), layout), platform::WavFault::None);
    // The size passed in is the limit, not the file's real one: at 843 bytes only 799 of the
    // declared 800 count as held, though the last byte is there to read.
    EXPECT_EQ(platform::readWavLayout(fileno(file), whole.size() - 1, layout), platform::WavFault::DataCutShort);
    std::fclose(file);
}

} // namespace
