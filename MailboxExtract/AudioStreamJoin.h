#pragma once
// Joining the WAV streams of one voice message into one WAV file: the first stream's
// format chunk, then one data chunk holding the samples of every stream in order, with
// the RIFF and data lengths written at the end. The message extraction
// (CMailboxHelper::CombineAudioStreams) adds the streams of a message's audio list into
// the message's temporary file, which it then encodes into the message file.
//
// Streams are checked with the one WAV layout check of platform/files/WavLayout.h, and
// only their "data" chunks are copied, at most 8192 bytes at a time. A stream that is no
// whole RIFF/WAVE stream (no WAV at all, no data chunk, an encrypted stream, a data chunk
// that declares more than the stream holds) or is of another format than the first is
// refused with a level-17 line, so that a message is never written with audio that no
// player could read or with audio missing. A stream whose data ends in part of a sample
// gives its whole samples, so the next one stays in step. The lengths are 32-bit as the
// WAV format has them: a join that would pass 4 GB is refused.

#include "platform/com/Stream.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class CAudioStreamJoin
{
public:
    // pOutput: open for writing and reading, empty, binary; not closed here.
    explicit CAudioStreamJoin(FILE* pOutput) : m_pOutput(pOutput) {}

    // Appends the stream's samples (lPosition counts from 1, for the log lines). The
    // failure of a stream call is returned as it is, everything else as E_FAIL; the output
    // then holds what was written so far and is to be discarded.
    HRESULT Add(IStream* pStream, LONG lPosition);
    // Writes the lengths. E_FAIL when no stream was added or the output fails.
    HRESULT Finish();

private:
    HRESULT CopySamples(IStream* pStream, uint64_t ullBytes);

    FILE* m_pOutput;
    bool m_bFirst = true;
    std::vector<BYTE> m_format; // the first stream's format chunk's content
    uint32_t m_ulBlockAlign = 1;
    uint64_t m_ullDataOffset = 0; // where the samples start in the output
    uint64_t m_ullDataBytes = 0;
};
