#pragma once
// Little-endian numbers in byte buffers, as the wire and file formats of the platform
// layer store them.

#include "platform/kernel/WinTypes.h"

#include <vector>

namespace platform {

inline void putLe16(std::vector<BYTE>* out, uint16_t value)
{
    out->push_back(static_cast<BYTE>(value));
    out->push_back(static_cast<BYTE>(value >> 8));
}

inline void putLe32(std::vector<BYTE>* out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back(static_cast<BYTE>(value >> shift));
}

inline void setLe32(BYTE* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<BYTE>(value >> (8 * i));
}

inline uint16_t getLe16(const BYTE* in)
{
    return static_cast<uint16_t>(in[0] | in[1] << 8);
}

inline uint32_t getLe32(const BYTE* in)
{
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 | static_cast<uint32_t>(in[2]) << 16 |
           static_cast<uint32_t>(in[3]) << 24;
}

} // namespace platform
