#pragma once
// For tests of secure audio: plain WAV files as bytes (16-bit PCM mono at 8 kHz), their
// samples read back, memory streams over bytes, and files written and read whole.

#include "platform/com/Stream.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace olvane::test {

inline void putLe(std::vector<BYTE>* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out->push_back(static_cast<BYTE>(value >> (8 * i)));
}

// A plain WAV of the samples; with extraChunk, a "LIST" chunk between format and data.
inline std::vector<BYTE> wavBytes(const std::vector<int16_t>& samples, bool extraChunk = false)
{
    std::vector<BYTE> fmt;
    putLe(&fmt, 1, 2);     // PCM
    putLe(&fmt, 1, 2);     // mono
    putLe(&fmt, 8000, 4);  // samples per second
    putLe(&fmt, 16000, 4); // bytes per second
    putLe(&fmt, 2, 2);     // block align
    putLe(&fmt, 16, 2);    // bits per sample
    std::vector<BYTE> body = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    putLe(&body, static_cast<uint32_t>(fmt.size()), 4);
    body.insert(body.end(), fmt.begin(), fmt.end());
    if (extraChunk) {
        body.insert(body.end(), {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
    }
    body.insert(body.end(), {'d', 'a', 't', 'a'});
    putLe(&body, static_cast<uint32_t>(samples.size() * 2), 4);
    for (int16_t sample : samples)
        putLe(&body, static_cast<uint16_t>(sample), 2);
    std::vector<BYTE> out = {'R', 'I', 'F', 'F'};
    putLe(&out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Samples that differ from one to the next.
inline std::vector<int16_t> testSamples(size_t count)
{
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>((i * 7919) % 65536 - 32768);
    return samples;
}

// The samples of a WAV's "data" chunk; none when it has no complete one.
inline std::optional<std::vector<int16_t>> wavSamples(const std::vector<BYTE>& wav)
{
    if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 || std::memcmp(wav.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    size_t at = 12;
    while (wav.size() - at >= 8) {
        const uint32_t size =
            wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | static_cast<uint32_t>(wav[at + 7]) << 24;
        if (std::memcmp(wav.data() + at, "data", 4) == 0) {
            if (wav.size() - at - 8 < size)
                return std::nullopt;
            std::vector<int16_t> samples(size / 2);
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = static_cast<int16_t>(wav[at + 8 + 2 * i] | wav[at + 9 + 2 * i] << 8);
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

// A memory stream holding the bytes, at its start.
inline IStream* streamOf(const std::vector<BYTE>& bytes)
{
    IStream* stream = nullptr;
    CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
    LARGE_INTEGER start;
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    return stream;
}

// Everything a stream holds.
inline std::vector<BYTE> bytesOf(IStream* stream)
{
    STATSTG stat;
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    LARGE_INTEGER start;
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG read = 0;
    stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
    bytes.resize(read);
    return bytes;
}

inline std::vector<BYTE> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::vector<BYTE>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace olvane::test
