/*
 * Turns each message into one call on the IStream of the context and folds failures into -1; a
 * read or write that stops early answers the smaller count.
 */
#include "platform/olvane/OlvaneKxWav.h"

#include <limits>

int64_t StreamIOProc(void* pContext, UINT uMsg, intptr_t lParam1, intptr_t lParam2)
{
    auto* context = static_cast<KxWavStreamContext*>(pContext);
    if (context == nullptr || context->pStream == nullptr)
        return -1;
    IStream* stream = context->pStream;
    switch (uMsg) {
    case KXWAV_READ:
    case KXWAV_WRITE: {
        // The length goes to the stream as a ULONG, so a negative or larger one is refused before
        // the cast could cut it; a null buffer passes only with length 0.
        if (lParam2 < 0 || lParam2 > std::numeric_limits<ULONG>::max() || (lParam1 == 0 && lParam2 != 0))
            return -1;
        ULONG done = 0;
        const ULONG count = static_cast<ULONG>(lParam2);
        const HRESULT hr = uMsg == KXWAV_READ ? stream->Read(reinterpret_cast<void*>(lParam1), count, &done)
                                              : stream->Write(reinterpret_cast<const void*>(lParam1), count, &done);
        return FAILED(hr) ? -1 : static_cast<int64_t>(done);
    }
    case KXWAV_SEEK: {
        LARGE_INTEGER move;
        move.QuadPart = lParam1;
        ULARGE_INTEGER position;
        if (FAILED(stream->Seek(move, static_cast<DWORD>(lParam2), &position)))
            return -1;
        return static_cast<int64_t>(position.QuadPart);
    }
    default:
        return -1;
    }
}
