/*
 * Derives repeatable GUID-shaped ids by hashing the kind and mixing in the number, with no random
 * source or stored state.
 */
#include "demo/DemoObjectIds.h"

#include <cstdio>

namespace demo {

namespace {

// Each step is reversible, so different inputs never give the same output; within one kind,
// different numbers therefore get different high halves.
uint64_t mix(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

std::string demoObjectId(const std::string& kind, int64_t n)
{
    uint64_t seed = 0xCBF29CE484222325ull; // FNV-1a over the kind
    for (unsigned char c : kind)
        seed = (seed ^ c) * 0x100000001B3ull;
    const uint64_t high = mix(seed ^ static_cast<uint64_t>(n));
    const uint64_t low = mix(high + 0x9E3779B97F4A7C15ull);
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

std::string demoDirectoryId(const std::string& kind, int64_t n)
{
    std::string id;
    // Dropping the four dashes leaves 32 of the 36 characters; only A to F need lowering.
    for (char c : demoObjectId(kind, n))
        if (c != '-')
            id += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    return id;
}

} // namespace demo
