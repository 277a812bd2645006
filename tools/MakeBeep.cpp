// MakeBeep: writes the separator sound "beep.wav" that the message export places between
// two joined audio parts of a voice message.
//
//     MakeBeep <output.wav>
//
// A short tone in the audio format of the message store's recordings (16-bit PCM mono
// at 8,000 samples a second), so that wavcat joins it with the parts.

#include "tools/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace {

constexpr double kToneHz = 1000.0;
constexpr double kSeconds = 0.25;
constexpr double kAmplitude = 0.4 * 32767;
constexpr double kRampSeconds = 0.01; // fades in and out, so the tone starts and ends without a click

std::vector<int16_t> beepSamples(uint32_t sampleRate)
{
    const auto count = static_cast<size_t>(kSeconds * sampleRate);
    const double ramp = kRampSeconds * sampleRate;
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        const double edge = std::min({1.0, double(i) / ramp, double(count - 1 - i) / ramp});
        const double t = double(i) / sampleRate;
        samples[i] =
            static_cast<int16_t>(std::lround(kAmplitude * edge * std::sin(2 * std::numbers::pi * kToneHz * t)));
    }
    return samples;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeBeep <output.wav>\n");
        return 1;
    }
    try {
        tools::writeWavFile(argv[1], beepSamples(tools::kRecordingSampleRate), tools::kRecordingSampleRate);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "MakeBeep: %s\n", e.what());
        return 1;
    }
    return 0;
}
