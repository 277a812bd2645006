#pragma once
// The server's audio I/O library OlvaneKxWav: StreamIOProc, the I/O procedure through
// which the audio library AudioSeal reads and writes audio held in a COM stream. A
// caller hands AudioSeal the procedure together with a stream context; AudioSeal alone
// calls the procedure.

#include "platform/com/Stream.h"

#include <cstdint>

// The context of one stream: the stream (not owned; the caller keeps it alive for the
// length of the library call) and two words the procedure does not use, left 0. The
// stream pointer takes the full 64 bits of a pointer.
struct KxWavStreamContext
{
    IStream* pStream = nullptr;
    DWORD dwReserved1 = 0;
    DWORD dwReserved2 = 0;
};

// Messages of an I/O procedure.
constexpr UINT KXWAV_READ = 0;  // lParam1: buffer, lParam2: bytes wanted; answer: bytes read (0 at the end)
constexpr UINT KXWAV_WRITE = 1; // lParam1: bytes, lParam2: count; answer: bytes written
constexpr UINT KXWAV_SEEK = 2;  // lParam1: offset, lParam2: STREAM_SEEK_SET/CUR/END; answer: new position

// An I/O procedure: answers its message, or -1 when the stream fails or the message is
// unknown.
using KXWAVIOPROC = int64_t (*)(void* pContext, UINT uMsg, intptr_t lParam1, intptr_t lParam2);

// The I/O procedure over the IStream of a KxWavStreamContext.
int64_t StreamIOProc(void* pContext, UINT uMsg, intptr_t lParam1, intptr_t lParam2);
