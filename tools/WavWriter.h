#pragma once
// Writes audio as a RIFF/WAVE file of 16-bit PCM, mono: the format of the server's
// recordings (voice names, greetings, message audio). MakeBeep writes the separator sound
// with it, the demo builder its recordings.

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

// The sample rate of the server's recordings (16-bit PCM mono at 8,000 samples a second).
constexpr uint32_t kRecordingSampleRate = 8000;

// Writes the samples as a 16-bit PCM mono WAV file at path (a 44-byte header, then the
// samples, little-endian), replacing the file atomically. Throws std::runtime_error
// naming the file when it cannot be written; the earlier file then stays.
void writeWavFile(const std::string& path, const std::vector<int16_t>& samples, uint32_t sampleRate);

} // namespace tools
