#pragma once
// Joining the WAV streams of one voice message into one WAV file: the first stream whole,
// header included, then the samples of every later stream, with the RIFF and data
// lengths written at the end. The message extraction
// (CMailboxHelper::CombineAudioStreams) adds the streams of a message's audio list into
// the message's temporary file, which it then encodes into the message file.
//
// Streams are checked with the one WAV layout check of platform/files/WavLayout.h, at
// most 8192 bytes of audio are held at a time. A stream that is no whole RIFF/WAVE stream
// (no WAV at all, no data chunk, an encrypted stream, a data chunk that declares more
// than the stream holds) or is of another format than the first is refused with a
// level-17 line, so that a message is never written with audio that no player could read
// or with audio missing.
//
// A single stream whose lengths are right is copied byte for byte. A stream whose
// lengths are stale (its audio runs past its declared data length) is taken whole with
// its lengths corrected and a level-17 line naming the message. When streams are joined,
// what follows the first stream's audio (a trailing LIST chunk, say) is left out, since a
// player would take it for samples, and a stream whose data ends in part of a sample
// gives its whole samples, so the next one stays in step. The lengths are 32-bit as the
// WAV format has them: a join that would pass 4 GB is refused.

#include "Common/Src/KxComPtr.h"
#include "platform/com/Stream.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class CAudioStreamJoin
{
public:
    // pOutput: open for writing and reading, empty, binary; not closed here. message
    // names the message in the lines (StoreText.h); it must outlive the join.
    CAudioStreamJoin(FILE* pOutput, class CMessageName& message) : m_pOutput(pOutput), m_message(message) {}

    // Appends the stream's audio (lPosition counts from 1, for the log lines). The
    // failure of a stream call is returned as it is, everything else as E_FAIL; the output
    // then holds what was written so far and is to be discarded.
    HRESULT Add(IStream* pStream, LONG lPosition);
    // Writes the lengths where they must change. E_FAIL when no stream was added or the
    // output fails.
    HRESULT Finish();

private:
    HRESULT Copy(IStream* pStream, uint64_t ullBytes);
    HRESULT WriteFailed();

    FILE* m_pOutput;
    CMessageName& m_message;
    int m_nStreams = 0;
    // The first stream, kept to the end: what follows its whole samples (part of a
    // sample, a trailing chunk) is written only when no later stream comes.
    CKxComPtr<IStream> m_spFirst;
    uint64_t m_ullFirstLength = 0;
    uint64_t m_ullFirstPartial = 0; // the bytes of part of a sample that end its audio
    std::vector<BYTE> m_format;     // the first stream's format chunk's content
    uint32_t m_ulBlockAlign = 1;
    uint64_t m_ullDataOffset = 0; // where the samples start in the output
    uint64_t m_ullDataBytes = 0;  // the samples in the output's data chunk
    uint64_t m_ullLength = 0;     // the bytes written to the output
    bool m_bStale = false;        // the first stream's lengths were stale
};
