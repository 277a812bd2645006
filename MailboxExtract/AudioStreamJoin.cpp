/*
 * Joins the WAV streams of a message's audio list into one WAV file. CombineAudioStreams walks the
 * list and gives each stream to Add, which checks its layout and copies the first with its header
 * and the later ones as bare samples; Finish then completes the file and, where needed, corrects
 * the two lengths in the copied header. The running totals link these steps, so Add must see the
 * streams in order and Finish must come last. The output must be seekable and begin empty at
 * offset 0, since header positions in it are those of the first stream. An error ends the join and
 * leaves what was already written.
 */
#include "MailboxExtract/AudioStreamJoin.h"

#include "Common/Src/KxComPtr.h"
#include "Common/Src/KxVariant.h"
#include "MailboxExtract/ExceptionGuard.h"
#include "MailboxExtract/MailboxHelper.h"
#include "MailboxExtract/OperatorOutput.h"
#include "MailboxExtract/StoreText.h"
#include "platform/files/WavLayout.h"
#include "platform/kernel/LittleEndian.h"
#include "platform/text/Cp1252.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr const char16_t* kSourceFile = u"AudioStreamJoin.cpp";
constexpr DWORD kCommitDefault = 0;
constexpr size_t kCopyBufferBytes = 8192;
// The largest value a 32-bit RIFF length can hold. It is held against the size of the whole file,
// although the length itself leaves out the first 8 bytes.
constexpr uint64_t kMaxRiffBytes = 0xFFFFFFFFull;

// Moves the stream and logs a failure under the call text given. The new position is handed out
// only on success.
HRESULT seek(IStream* pStream, LONGLONG llMove, DWORD dwOrigin, const OLECHAR* pszCall, ULONGLONG* pPosition = nullptr)
{
    LARGE_INTEGER move;
    move.QuadPart = llMove;
    ULARGE_INTEGER position;
    const HRESULT hr = pStream->Seek(move, dwOrigin, &position);
    if (FAILED(hr))
        LogFailedCall(pszCall, hr);
    else if (pPosition != nullptr)
        *pPosition = position.QuadPart;
    return hr;
}

} // namespace

HRESULT CAudioStreamJoin::Add(IStream* pStream, LONG lPosition)
{
    pStream->Commit(kCommitDefault);
    ULONGLONG ullLength = 0;
    // Seeking to the end gives the stream's length. It also leaves the position there, so
    // everything that reads afterwards must seek first.
    HRESULT hr = seek(pStream, 0, STREAM_SEEK_END, u"spStreamSource->Seek(STREAM_SEEK_END)", &ullLength);
    if (FAILED(hr))
        return hr;

    // The stream's layout, by the one check every reader of outside audio uses.
    HRESULT hrRead = S_OK;
    // The reader can answer only true or false, so hrRead carries the error of a failed call out
    // of it. A read that succeeds but comes up short returns false with hrRead still S_OK, and is
    // then judged as a fault of the layout.
    const platform::WavReader read = [&](void* buffer, size_t size, uint64_t offset) {
        if (FAILED(seek(pStream, static_cast<LONGLONG>(offset), STREAM_SEEK_SET,
                        u"spStreamSource->Seek(STREAM_SEEK_SET)"))) {
            hrRead = E_FAIL;
            return false;
        }
        ULONG ulRead = 0;
        const HRESULT hrCall = pStream->Read(buffer, static_cast<ULONG>(size), &ulRead);
        if (FAILED(hrCall)) {
            LogFailedCall(u"spStreamSource->Read(dwDataHeader)", hrCall);
            hrRead = hrCall;
            return false;
        }
        return ulRead == size;
    };
    platform::WavLayout layout;
    const platform::WavFault fault = platform::readWavLayout(read, ullLength, layout);
    // Tested before the fault, which after a failed call would only blame the stream's content for
    // an error in reading it.
    if (FAILED(hrRead))
        return hrRead;
    switch (fault) {
    case platform::WavFault::None:
        break;
    case platform::WavFault::NotWav:
        g_LogClient.Log(kLevelError, u"Audio stream %d is not a WAV stream", lPosition);
        return E_FAIL;
    case platform::WavFault::Sealed:
        g_LogClient.Log(kLevelError, u"Audio stream %d is encrypted; it cannot be joined", lPosition);
        return E_FAIL;
    case platform::WavFault::NoData:
        g_LogClient.Log(kLevelError, u"Stream Corrupt: No data header");
        return E_FAIL;
    case platform::WavFault::DataCutShort: {
        // A message is written only with every sample of every stream.
        const uint64_t ullHeld = ullLength > layout.dataOffset ? ullLength - layout.dataOffset : 0;
        g_LogClient.Log(kLevelError, u"Audio stream %d is cut short: %llu of %u sample bytes", lPosition, ullHeld,
                        layout.dataSize);
        return E_FAIL;
    }
    default:
        g_LogClient.Log(kLevelError, u"Audio stream %d is not a whole WAV stream: %s", lPosition,
                        platform::utf8ToUtf16(platform::wavFaultReason(fault)).c_str());
        return E_FAIL;
    }
    // Logged as an error, but the join goes on. For a first stream the flag is also kept in
    // m_bStale, so that Finish corrects the lengths even if no other stream follows.
    if (layout.staleLengths)
        g_LogClient.Log(kLevelError,
                        u"Audio stream %d has lengths that do not match its audio: its %u bytes of audio are taken "
                        u"whole and the lengths corrected: %s",
                        lPosition, layout.dataSize, m_message.Text());
    const std::vector<BYTE> format(layout.format.begin(), layout.format.end());

    if (m_nStreams == 0) {
        // The first stream as far as its last whole sample, header included; the rest of
        // it when it stays alone (Finish), so a single stream whose lengths are right
        // comes out byte for byte.
        if (ullLength > kMaxRiffBytes) {
            g_LogClient.Log(kLevelError, u"Audio stream %d makes the message's audio larger than a WAV file can hold",
                            lPosition);
            return E_FAIL;
        }
        hr = seek(pStream, 0, STREAM_SEEK_SET, u"spStreamSource->Seek(STREAM_SEEK_SET)");
        if (FAILED(hr))
            return hr;
        m_format = format;
        // The block alignment, the size of one sample across all channels, stands at bytes 12 and
        // 13 of the format data, so at least 14 bytes must be there. Zero is taken as 1 because
        // the value is used as a divisor.
        const uint32_t ulAlign = platform::getLe16(format.data() + 12);
        m_ulBlockAlign = ulAlign == 0 ? 1 : ulAlign;
        m_ullDataOffset = layout.dataOffset;
        m_ullDataBytes = layout.dataSize;
        // With samples at 44, 1001 data bytes and an alignment of 2, the partial sample is 1 byte
        // and m_ullLength becomes 44 + 1001 - 1 = 1044. Those 1044 bytes are copied now; the odd
        // byte waits until it is known whether another stream follows.
        m_ullFirstPartial = m_ullDataBytes % m_ulBlockAlign;
        m_ullFirstLength = ullLength;
        m_bStale = layout.staleLengths;
        // Kept because Finish reads the rest from this stream when it stays the only one.
        m_spFirst = pStream;
        m_ullLength = m_ullDataOffset + m_ullDataBytes - m_ullFirstPartial;
        ++m_nStreams;
        return Copy(pStream, m_ullLength);
    }
    // The format data is compared byte for byte, so a difference in any field refuses the stream.
    // The joined file has only the first stream's header to describe all samples.
    if (format != m_format) {
        g_LogClient.Log(kLevelError, u"Audio stream %d is of another audio format than the first; it cannot be joined",
                        lPosition);
        return E_FAIL;
    }
    // Joined, the first stream gives only its whole samples: what follows them is left out.
    if (m_nStreams == 1 && m_ullFirstPartial != 0) {
        g_LogClient.Log(kLevelInfo, u"Audio stream %d ends in part of a sample; %llu bytes left out", 1,
                        m_ullFirstPartial);
        // These bytes were never copied, so only the count needs correcting. It happens once, as
        // m_nStreams is 2 by the next stream.
        m_ullDataBytes -= m_ullFirstPartial;
    }
    uint64_t ullBytes = layout.dataSize;
    // A partial sample in the middle of the file would shift every sample after it. With an
    // alignment of 4, 1001 bytes are cut to 1000.
    if (const uint64_t ullPartial = ullBytes % m_ulBlockAlign; ullPartial != 0) {
        g_LogClient.Log(kLevelInfo, u"Audio stream %d ends in part of a sample; %llu bytes left out", lPosition,
                        ullPartial);
        ullBytes -= ullPartial;
    }
    // The 1 leaves room for the pad byte Finish may add. Testing before the copy means that a
    // stream which does not fit writes nothing.
    if (m_ullDataOffset + m_ullDataBytes + ullBytes + 1 > kMaxRiffBytes) {
        g_LogClient.Log(kLevelError, u"Audio stream %d makes the message's audio larger than a WAV file can hold",
                        lPosition);
        return E_FAIL;
    }
    // The stream's own header is passed over, and its samples go directly after those already in
    // the file.
    hr = seek(pStream, static_cast<LONGLONG>(layout.dataOffset), STREAM_SEEK_SET,
              u"spStreamSource->Seek(STREAM_SEEK_SET)");
    if (FAILED(hr))
        return hr;
    hr = Copy(pStream, ullBytes);
    // The totals grow even when Copy failed, so after an error from Add the caller must not go on
    // to Finish.
    m_ullDataBytes += ullBytes;
    m_ullLength = m_ullDataOffset + m_ullDataBytes;
    ++m_nStreams;
    return hr;
}

// Copies exactly ullBytes from the stream's current position to the output's, so the caller must
// seek first. 20000 bytes go in pieces of 8192, 8192 and 3616.
HRESULT CAudioStreamJoin::Copy(IStream* pStream, uint64_t ullBytes)
{
    BYTE buffer[kCopyBufferBytes];
    while (ullBytes > 0) {
        const ULONG ulBytesToRead = static_cast<ULONG>(std::min<uint64_t>(ullBytes, sizeof buffer));
        ULONG ulBytesRead = 0;
        const HRESULT hr = pStream->Read(buffer, ulBytesToRead, &ulBytesRead);
        if (FAILED(hr)) {
            LogFailedCall(u"spAudioStream->Read(STREAM_SEEK_CUR)", hr);
            return hr;
        }
        // A stream that ends early may still report success. Without this test a read of 0 bytes
        // would leave ullBytes unchanged and the loop would not end.
        if (ulBytesToRead != ulBytesRead) {
            g_LogClient.Log(kLevelError, u"ulBytesToRead != ulBytesRead Incorrect Read Operation");
            return E_FAIL;
        }
        if (std::fwrite(buffer, 1, ulBytesRead, m_pOutput) != ulBytesRead)
            return WriteFailed();
        ullBytes -= ulBytesRead;
    }
    return S_OK;
}

// Must follow the failed call directly, since errno is read here and another call could change it.
HRESULT CAudioStreamJoin::WriteFailed()
{
    g_LogClient.Log(kLevelError, u"Failed write to tmp audio file. GetLastError():%X", errno);
    return E_FAIL;
}

// Completes the file in one of three ways: a lone stream with right lengths gets only its
// remaining bytes, a lone stream with stale lengths gets those and new lengths, and joined streams
// get a pad byte if needed and new lengths.
HRESULT CAudioStreamJoin::Finish()
{
    if (m_nStreams == 0) {
        // No stream: there is no header to complete.
        g_LogClient.Log(kLevelError, u"Failed to read from tmp audio file. GetLastError():%X", 0);
        return E_FAIL;
    }
    if (m_nStreams == 1) {
        // A single stream whole: the rest of it after its whole samples, and, when its
        // lengths are right, nothing changed.
        HRESULT hr = seek(m_spFirst, static_cast<LONGLONG>(m_ullLength), STREAM_SEEK_SET,
                          u"spStreamSource->Seek(STREAM_SEEK_SET)");
        // The rest is a partial sample, if there is one, and whatever follows the audio data. Of a
        // 1200-byte stream whose first 1044 bytes were copied, 156 remain.
        if (SUCCEEDED(hr))
            hr = Copy(m_spFirst, m_ullFirstLength - m_ullLength);
        if (FAILED(hr))
            return hr;
        // The length now covers the whole stream. m_ullDataBytes still counts the partial sample,
        // which has just been written as well, so both values are right for the header below.
        m_ullLength = m_ullFirstLength;
        if (!m_bStale)
            return std::fflush(m_pOutput) == 0 ? S_OK : WriteFailed();
    } else if (m_ullDataBytes % 2 != 0) {
        // Joined samples of an odd size are followed by a pad byte, which the RIFF length
        // counts.
        if (std::fputc(0, m_pOutput) == EOF)
            return WriteFailed();
        ++m_ullLength;
    }
    BYTE length[4];
    // The RIFF length leaves out the 8 bytes of the tag and the length itself. Joined data of 1001
    // bytes at offset 44 with its pad byte makes a file of 1046 bytes: 1038 is written here and
    // 1001, without the pad, as the data length.
    platform::setLe32(length, static_cast<uint32_t>(m_ullLength - 8));
    if (std::fseek(m_pOutput, 4, SEEK_SET) != 0) {
        LogFailedCall(u"fseek(SEEK_SET)", HRESULT_FROM_WIN32(errno));
        return E_FAIL;
    }
    if (std::fwrite(length, 1, 4, m_pOutput) != 4)
        return WriteFailed();
    platform::setLe32(length, static_cast<uint32_t>(m_ullDataBytes));
    // The data length takes the four bytes directly before the samples, at 40 when they begin at
    // 44.
    if (std::fseek(m_pOutput, static_cast<long>(m_ullDataOffset - 4), SEEK_SET) != 0) {
        g_LogClient.Log(kLevelError, u"Failed fseek(0):%X", errno);
        return E_FAIL;
    }
    // The flush is part of the test because buffered bytes may fail to reach the file only then.
    if (std::fwrite(length, 1, 4, m_pOutput) != 4 || std::fflush(m_pOutput) != 0)
        return WriteFailed();
    return S_OK;
}

HRESULT CMailboxHelper::CombineAudioStreams(IKxTeskAudioList* pAllAudioStreams, FILE* pFile, CMessageName& message)
{
    const OLECHAR* kMethod = u"CMailboxHelper::CombineAudioStreams()";
    return KxGuardedCall(kSourceFile, __LINE__, [&] {
        TraceEntry(kMethod);
        LONG lCount = 0;
        HRESULT hr = pAllAudioStreams->get_Count(&lCount);
        if (FAILED(hr)) {
            LogFailedCall(u"spAllAudioStreams->get_Count()", hr);
            return TraceExit(kMethod, hr);
        }
        g_LogClient.Log(kLevelInfo, u"Audion stream count=%d", lCount);

        CAudioStreamJoin join(pFile, message);
        CKxComPtr<IKxTeskAudioListEntry> spAudioListObject;
        hr = pAllAudioStreams->First(&spAudioListObject);
        if (FAILED(hr)) {
            LogFailedCall(u"spAllAudioStreams->First()", hr);
            return TraceExit(kMethod, hr);
        }
        // Runs as long as First and Next give S_OK. Another success code, such as S_FALSE, ends
        // the list without an error; if First gives it, Finish refuses the join because there was
        // no stream. lCount is only logged and does not limit the loop, and lPosition serves the
        // messages.
        for (LONG lPosition = 1; hr == S_OK; ++lPosition) {
            g_LogClient.Log(kLevelInfo, u"Extracting Audio Object %d", lPosition);
            BSTR bstrKey = nullptr;
            hr = spAudioListObject->get_Key(&bstrKey);
            // The key is not used, but failing to get it ends the join. Freeing it before the test
            // covers both outcomes, and a null string is allowed here.
            SysFreeString(bstrKey);
            if (FAILED(hr)) {
                LogFailedCall(u"spAudioListObject->get_Key()", hr);
                return TraceExit(kMethod, hr);
            }
            CKxVariant varItem;
            hr = spAudioListObject->get_Item(&varItem);
            if (FAILED(hr)) {
                LogFailedCall(u"spAudioListObject->get_Item()", hr);
                return TraceExit(kMethod, hr);
            }
            // The type is tested first because punkVal has a meaning only in a VT_UNKNOWN variant.
            if (varItem.vt != VT_UNKNOWN || varItem.punkVal == nullptr) {
                g_LogClient.Log(kLevelError, u"Invalid Audio Object VT=0x%X", varItem.vt);
                return TraceExit(kMethod, E_FAIL);
            }
            CKxComPtr<IStream> spStreamSource;
            hr = varItem.punkVal->QueryInterface(IID_IStream, reinterpret_cast<void**>(&spStreamSource));
            if (FAILED(hr)) {
                LogFailedCall(u"varItem.punkVal->QueryInterface(__uuidof(IStream))", hr);
                return TraceExit(kMethod, hr);
            }
            hr = join.Add(spStreamSource, lPosition);
            if (FAILED(hr))
                return TraceExit(kMethod, hr);
            hr = pAllAudioStreams->Next(&spAudioListObject);
            if (FAILED(hr)) {
                LogFailedCall(u"spAllAudioStreams->Next()", hr);
                return TraceExit(kMethod, hr);
            }
        }
        // Reached only when every stream was added without error, so the lengths are never
        // completed over a partial join.
        return TraceExit(kMethod, join.Finish());
    });
}
