/*
 * Builds a recording as silence followed by alternating syllables and pauses until the drawn
 * length is reached. Pitches, harmonic weights, loudness and durations come from one SplitMix
 * sequence started from the seed, so the order of the draws is part of the result: adding,
 * removing or moving one changes what follows it.
 */
#include "demo/SpeechTones.h"

#include <cmath>
#include <numbers>

namespace demo {

namespace {

// A small generator of our own: the standard distributions are not the same on every
// library, and the recordings must be.
class SplitMix
{
public:
    explicit SplitMix(uint64_t seed) : m_state(seed) {}
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [low, high).
    double between(double low, double high)
    {
        // The top 53 bits fill a double's precision exactly, and the divisor is 2^53, so the
        // fraction stays below 1.
        return low + (high - low) * static_cast<double>(next() >> 11) / 9007199254740992.0;
    }

private:
    uint64_t m_state;
};

} // namespace

std::vector<int16_t> speechLikeSamples(uint32_t seed, uint32_t sampleRate)
{
    SplitMix random(0x5EED0000ull + seed);
    const double rate = sampleRate;
    // At 8000 samples a second this gives from 9600 to just under 16000 samples.
    const size_t total = static_cast<size_t>(rate * random.between(1.2, 2.0));
    const double basePitch = random.between(95.0, 230.0);
    std::vector<int16_t> samples;
    samples.reserve(total);

    // A short lead-in of silence, as a recording starts.
    samples.resize(static_cast<size_t>(rate * random.between(0.05, 0.12)), 0);

    while (samples.size() < total) {
        const size_t length = static_cast<size_t>(rate * random.between(0.09, 0.26));
        const double pitchStart = basePitch * random.between(0.85, 1.2);
        const double pitchEnd = pitchStart * random.between(0.8, 1.15);
        // The weights of the harmonics stand in for the vowel.
        const double h2 = random.between(0.2, 0.8);
        const double h3 = random.between(0.1, 0.6);
        const double h5 = random.between(0.0, 0.3);
        const double loudness = random.between(0.35, 0.7);
        double phase = 0.0;
        for (size_t i = 0; i < length && samples.size() < total; ++i) {
            const double t = static_cast<double>(i) / static_cast<double>(length);
            const double pitch = pitchStart + (pitchEnd - pitchStart) * t;
            // The phase is summed step by step because the pitch glides; computing it from the
            // time and the current pitch would bend the frequency.
            phase += 2.0 * std::numbers::pi * pitch / rate;
            // Zero at the start and falling back towards zero at the end, so a syllable meets the
            // silence around it without a click.
            const double envelope = std::sin(std::numbers::pi * t);
            const double wave =
                std::sin(phase) + h2 * std::sin(2 * phase) + h3 * std::sin(3 * phase) + h5 * std::sin(5 * phase);
            // Dividing by the sum of the weights keeps the wave within -1 to 1. With loudness
            // below 0.7, samples stay within about 22937 and fit 16 bits.
            const double value = loudness * envelope * envelope * wave / (1.0 + h2 + h3 + h5);
            samples.push_back(static_cast<int16_t>(std::lround(value * 32767.0)));
        }
        const size_t pause = static_cast<size_t>(rate * random.between(0.02, 0.12));
        for (size_t i = 0; i < pause && samples.size() < total; ++i)
            samples.push_back(0);
    }
    return samples;
}

} // namespace demo
