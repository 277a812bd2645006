#pragma once
// Speech-like audio for the demo server's recordings: a run of voiced "syllables"
// (a pitch with a few harmonics, shaped by a soft envelope) separated by short pauses.
// Deterministic: the same seed always gives the same samples, different seeds give
// different pitch, rhythm and length.

#include <cstdint>
#include <vector>

namespace demo {

// Between 1.2 and 2.0 seconds of samples at sampleRate, 16-bit, peaks below full scale.
std::vector<int16_t> speechLikeSamples(uint32_t seed, uint32_t sampleRate);

} // namespace demo
