// The WAV layout check: whole files pass with their audio found past any other chunk;
// every way a file can fail to be a whole WAV gives its own fault.

#include "platform/files/WavLayout.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string le32(uint32_t v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
            static_cast<char>(v >> 24 & 0xFF)};
}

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
    std::string f = std::string("\x01\x00", 2);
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
    return "RIFF" + le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

TEST(WavLayoutTest, EachWayOfNotBeingAWholeWavHasItsFault)
{
    using platform::WavFault;
    const std::string samples(800, 's');
    struct Case
    {
        const char* name;
        std::string bytes;
        WavFault fault;
        uint64_t dataOffset;
        uint32_t dataSize;
    };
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::WavReader read = [&](void* buffer, size_t size, uint64_t offset) {
            if (offset + size > c.bytes.size())
                return false;
            c.bytes.copy(static_cast<char*>(buffer), size, offset);
            return true;
        };
        platform::WavLayout layout;
        EXPECT_EQ(platform::readWavLayout(read, c.bytes.size(), layout), c.fault);
        EXPECT_EQ(std::string(platform::wavFaultReason(c.fault)).empty(), c.fault == WavFault::None);
        if (c.fault == WavFault::None || c.fault == WavFault::DataCutShort) {
            EXPECT_EQ(layout.dataOffset, c.dataOffset);
            EXPECT_EQ(layout.dataSize, c.dataSize);
            EXPECT_EQ(layout.blockAlign(), 2);
        }
    }
}

TEST(WavLayoutTest, AnOpenFileIsCheckedAsFarAsItsSizeAtOpen)
{
    const std::string whole = riff(chunk("fmt ", pcmFormat()) + chunk("data", std::string(800, 's')));
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(whole.data(), 1, whole.size(), file);
    std::fflush(file);
    platform::WavLayout layout;
    EXPECT_EQ(platform::readWavLayout(fileno(file), whole.size(), layout), platform::WavFault::None);
    EXPECT_EQ(platform::readWavLayout(fileno(file), whole.size() - 1, layout), platform::WavFault::DataCutShort);
    std::fclose(file);
}

} // namespace
