#pragma once
// What the RPC client (Rpc.cpp) and server (RpcServer.cpp) share of the wire form of a
// call (see Rpc.h): the frame headers, and whole reads and writes
// on a socket with a deadline.

#include "platform/kernel/LittleEndian.h"
#include "platform/rpc/Rpc.h"

#include <chrono>
#include <cstring>
#include <optional>

namespace platform::rpcframe {

inline constexpr BYTE kRequestMagic[4] = {'V', 'R', 'Q', '1'};
inline constexpr BYTE kReplyMagic[4] = {'V', 'R', 'P', '1'};
// Magic, interface UUID, two version numbers, procedure number, body length.
inline constexpr size_t kRequestHeaderSize = 4 + 16 + 2 + 2 + 4 + 4;
// Magic, status, body length.
inline constexpr size_t kReplyHeaderSize = 4 + 4 + 4;

inline void putGuid(std::vector<BYTE>* out, const GUID& guid)
{
    putLe32(out, guid.Data1);
    putLe16(out, guid.Data2);
    putLe16(out, guid.Data3);
    out->insert(out->end(), guid.Data4, guid.Data4 + 8);
}

inline GUID getGuid(const BYTE* in)
{
    GUID guid;
    guid.Data1 = getLe32(in);
    guid.Data2 = getLe16(in + 4);
    guid.Data3 = getLe16(in + 6);
    std::memcpy(guid.Data4, in + 8, 8);
    return guid;
}

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

enum class IoResult {
    Done,
    Closed,   // the peer ended the connection first
    TimedOut, // the deadline passed first
    Failed,
};

// Writes or reads exactly size bytes, waiting no later than the deadline (none: without
// limit).
IoResult writeAll(int fd, const BYTE* data, size_t size, const Deadline& deadline);
IoResult readAll(int fd, BYTE* data, size_t size, const Deadline& deadline);

} // namespace platform::rpcframe
