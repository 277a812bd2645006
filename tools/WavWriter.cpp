/*
 * Builds a mono 16-bit WAV file in memory, header first, and passes it to writeFileAtomically in
 * one piece.
 */
#include "tools/WavWriter.h"

#include "tools/AtomicFile.h"

namespace tools {

namespace {

void putLe16(std::string& out, uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

void putLe32(std::string& out, uint32_t v)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

} // namespace

void writeWavFile(const std::string& path, const std::vector<int16_t>& samples, uint32_t sampleRate)
{
    constexpr uint16_t kChannels = 1;
    constexpr uint16_t kBitsPerSample = 16;
    constexpr uint16_t kBlockAlign = kChannels * kBitsPerSample / 8;
    // Sizes are kept in 32 bits, so the audio plus 36 bytes must stay below 4 GiB.
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size()) * kBlockAlign;

    std::string file;
    file.reserve(44 + dataBytes);
    file += "RIFF";
    // The 44-byte header less the first eight bytes: 8000 samples give 36 + 16000 = 16036.
    // Two-byte samples keep the data even, so no pad byte is needed.
    putLe32(file, 36 + dataBytes);
    file += "WAVEfmt ";
    putLe32(file, 16); // size of the PCM format block
    putLe16(file, 1);  // PCM
    putLe16(file, kChannels);
    putLe32(file, sampleRate);
    putLe32(file, sampleRate * kBlockAlign);
    putLe16(file, kBlockAlign);
    putLe16(file, kBitsPerSample);
    file += "data";
    putLe32(file, dataBytes);
    for (int16_t sample : samples)
        putLe16(file, static_cast<uint16_t>(sample));

    writeFileAtomically(path, file);
}

} // namespace tools
