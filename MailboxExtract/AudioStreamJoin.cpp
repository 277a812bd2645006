#include "MailboxExtract/AudioStreamJoin.h"

#include "Common/Src/KxComPtr.h"
#include "Common/Src/KxVariant.h"
#include "MailboxExtract/ExceptionGuard.h"
#include "MailboxExtract/MailboxHelper.h"
#include "MailboxExtract/OperatorOutput.h"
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
constexpr uint64_t kMaxRiffBytes = 0xFFFFFFFFull;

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
    HRESULT hr = seek(pStream, 0, STREAM_SEEK_END, u"spStreamSource->Seek(STREAM_SEEK_END)", &ullLength);
    if (FAILED(hr))
        return hr;

    // The stream's layout, by the one check every reader of outside audio uses.
    HRESULT hrRead = S_OK;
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
    const std::vector<BYTE> format(layout.format.begin(), layout.format.end());
    hr = seek(pStream, static_cast<LONGLONG>(layout.dataOffset), STREAM_SEEK_SET,
              u"spStreamSource->Seek(STREAM_SEEK_SET)");
    if (FAILED(hr))
        return hr;

    if (m_bFirst) {
        m_format = format;
        const uint32_t ulAlign = platform::getLe16(format.data() + 12);
        m_ulBlockAlign = ulAlign == 0 ? 1 : ulAlign;
        std::vector<BYTE> header = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0, 0, 0, 0};
        platform::setLe32(header.data() + 16, static_cast<uint32_t>(format.size()));
        header.insert(header.end(), format.begin(), format.end());
        if (format.size() % 2 != 0)
            header.push_back(0);
        header.insert(header.end(), {'d', 'a', 't', 'a', 0, 0, 0, 0});
        if (std::fwrite(header.data(), 1, header.size(), m_pOutput) != header.size()) {
            g_LogClient.Log(kLevelError, u"Failed write to tmp audio file. GetLastError():%X", errno);
            return E_FAIL;
        }
        m_ullDataOffset = header.size();
        m_bFirst = false;
    } else if (format != m_format) {
        g_LogClient.Log(kLevelError, u"Audio stream %d is of another audio format than the first; it cannot be joined",
                        lPosition);
        return E_FAIL;
    }

    uint64_t ullBytes = layout.dataSize;
    if (const uint64_t ullPartial = ullBytes % m_ulBlockAlign; ullPartial != 0) {
        g_LogClient.Log(kLevelInfo, u"Audio stream %d ends in part of a sample; %llu bytes left out", lPosition,
                        ullPartial);
        ullBytes -= ullPartial;
    }
    if (m_ullDataOffset + m_ullDataBytes + ullBytes + 1 > kMaxRiffBytes) {
        g_LogClient.Log(kLevelError, u"Audio stream %d makes the message's audio larger than a WAV file can hold",
                        lPosition);
        return E_FAIL;
    }
    return CopySamples(pStream, ullBytes);
}

HRESULT CAudioStreamJoin::CopySamples(IStream* pStream, uint64_t ullBytes)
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
        if (ulBytesToRead != ulBytesRead) {
            g_LogClient.Log(kLevelError, u"ulBytesToRead != ulBytesRead Incorrect Read Operation");
            return E_FAIL;
        }
        if (std::fwrite(buffer, 1, ulBytesRead, m_pOutput) != ulBytesRead) {
            g_LogClient.Log(kLevelError, u"Failed write to tmp audio file. GetLastError():%X", errno);
            return E_FAIL;
        }
        m_ullDataBytes += ulBytesRead;
        ullBytes -= ulBytesRead;
    }
    return S_OK;
}

HRESULT CAudioStreamJoin::Finish()
{
    if (m_bFirst) {
        // No stream: there is no header to complete.
        g_LogClient.Log(kLevelError, u"Failed to read from tmp audio file. GetLastError():%X", 0);
        return E_FAIL;
    }
    // A chunk of an odd size is followed by a pad byte, which the RIFF length counts.
    const bool bPad = m_ullDataBytes % 2 != 0;
    if (bPad && std::fputc(0, m_pOutput) == EOF) {
        g_LogClient.Log(kLevelError, u"Failed write to tmp audio file. GetLastError():%X", errno);
        return E_FAIL;
    }
    BYTE length[4];
    platform::setLe32(length, static_cast<uint32_t>(m_ullDataOffset + m_ullDataBytes + (bPad ? 1 : 0) - 8));
    if (std::fseek(m_pOutput, 4, SEEK_SET) != 0) {
        LogFailedCall(u"fseek(SEEK_SET)", HRESULT_FROM_WIN32(errno));
        return E_FAIL;
    }
    if (std::fwrite(length, 1, 4, m_pOutput) != 4) {
        g_LogClient.Log(kLevelError, u"Failed write to tmp audio file. GetLastError():%X", errno);
        return E_FAIL;
    }
    platform::setLe32(length, static_cast<uint32_t>(m_ullDataBytes));
    if (std::fseek(m_pOutput, static_cast<long>(m_ullDataOffset - 4), SEEK_SET) != 0) {
        g_LogClient.Log(kLevelError, u"Failed fseek(0):%X", errno);
        return E_FAIL;
    }
    if (std::fwrite(length, 1, 4, m_pOutput) != 4 || std::fflush(m_pOutput) != 0) {
        g_LogClient.Log(kLevelError, u"Failed write to tmp audio file. GetLastError():%X", errno);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CMailboxHelper::CombineAudioStreams(IKxTeskAudioList* pAllAudioStreams, FILE* pFile)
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

        CAudioStreamJoin join(pFile);
        CKxComPtr<IKxTeskAudioListEntry> spAudioListObject;
        hr = pAllAudioStreams->First(&spAudioListObject);
        if (FAILED(hr)) {
            LogFailedCall(u"spAllAudioStreams->First()", hr);
            return TraceExit(kMethod, hr);
        }
        for (LONG lPosition = 1; hr == S_OK; ++lPosition) {
            g_LogClient.Log(kLevelInfo, u"Extracting Audio Object %d", lPosition);
            BSTR bstrKey = nullptr;
            hr = spAudioListObject->get_Key(&bstrKey);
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
        return TraceExit(kMethod, join.Finish());
    });
}
