#include "platform/olvane/KxTeskStream.h"

#include "platform/com/ComModule.h"
#include "platform/com/Stream.h"
#include "platform/fs/Env.h"
#include "platform/olvane/KxTeskStore.h"
#include "platform/olvane/OlvaneSwitches.h"
#include "platform/text/Cp1252.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdlib.h>
#include <unistd.h>

namespace olvane {
namespace {

// The test switches, read together once per GetStream. Only a build made for the tests
// (VELKAR_TEST_SWITCHES, the Debug build they run) reads them; any other build never
// looks, so opening a message's audio costs no registry read.
struct StreamSwitches
{
    HRESULT getStreamFails = S_OK;
    bool noStream = false;
    bool notAStream = false;
    bool shortWrites = false;
    std::optional<DWORD> readFailsAfter;
};

StreamSwitches streamSwitches()
{
    StreamSwitches switches;
#ifdef VELKAR_TEST_SWITCHES
    const std::vector<std::optional<DWORD>> values = optionalSwitchValues(
        kKxTeskSwitchesKey, {"GetStreamFails", "NoStream", "NotAStream", "ShortWrites", "ReadFailsAfter"});
    switches.getStreamFails = static_cast<HRESULT>(values[0].value_or(0));
    switches.noStream = values[1].value_or(0) != 0;
    switches.notAStream = values[2].value_or(0) != 0;
    switches.shortWrites = values[3].value_or(0) != 0;
    switches.readFailsAfter = values[4];
#endif
    return switches;
}

// An IStream over another with the test switches and, for a new stream, the temporary
// file that replaces the audio file on Commit.
class TeskStream : public platform::ComObjectBase<IFileBackedStream>
{
public:
    TeskStream(IStream* inner, std::string temporary, std::string target, const StreamSwitches& switches)
        : m_inner(inner), m_temporary(std::move(temporary)), m_target(std::move(target)),
          m_shortWrites(switches.shortWrites), m_readFailsAfter(switches.readFailsAfter)
    {
        // A read-only stream over the audio file lets its reader copy the file's bytes
        // in the kernel, unless a switch must see every read.
        IFileBackedStream* file = nullptr;
        if (m_temporary.empty() && !m_readFailsAfter &&
            SUCCEEDED(m_inner->QueryInterface(IID_IFileBackedStream, reinterpret_cast<void**>(&file)))) {
            m_file = file;
            file->Release(); // m_inner holds it
        }
    }
    ~TeskStream() override
    {
        m_inner->Release();
        if (!m_temporary.empty())
            platform::fs::env().removeFile(m_temporary);
    }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pcbRead != nullptr)
            *pcbRead = 0;
        // A read that reaches past the switched limit delivers the bytes up to it and fails.
        bool fails = false;
        if (m_readFailsAfter && m_delivered + cb > *m_readFailsAfter) {
            cb = static_cast<ULONG>(*m_readFailsAfter - std::min<ULONGLONG>(m_delivered, *m_readFailsAfter));
            fails = true;
        }
        ULONG read = 0;
        const HRESULT hr = cb > 0 ? m_inner->Read(pv, cb, &read) : S_OK;
        m_delivered += read;
        if (pcbRead != nullptr)
            *pcbRead = read;
        return fails ? STG_E_READFAULT : hr;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        return m_inner->Write(pv, m_shortWrites && cb > 0 ? cb - 1 : cb, pcbWritten);
    }
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override
    {
        return m_inner->Seek(move, origin, position);
    }
    HRESULT SetSize(ULARGE_INTEGER size) override { return m_inner->SetSize(size); }
    HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override
    {
        return m_inner->CopyTo(pstm, cb, pcbRead, pcbWritten);
    }
    // A new stream's data replaces the audio file only now.
    HRESULT Commit(DWORD flags) override
    {
        HRESULT hr = m_inner->Commit(flags);
        if (SUCCEEDED(hr) && !m_temporary.empty()) {
            if (platform::fs::env().rename(m_temporary, m_target) != 0)
                return STG_E_WRITEFAULT;
            m_temporary.clear();
        }
        return hr;
    }
    HRESULT Revert() override { return m_inner->Revert(); }
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override
    {
        return m_inner->LockRegion(offset, cb, type);
    }
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) override
    {
        return m_inner->UnlockRegion(offset, cb, type);
    }
    HRESULT Stat(STATSTG* stat, DWORD flags) override { return m_inner->Stat(stat, flags); }
    HRESULT FileAtPosition(int* fd, ULONGLONG* remaining) override
    {
        return m_file != nullptr ? m_file->FileAtPosition(fd, remaining) : E_NOTIMPL;
    }
    HRESULT Clone(IStream** ppstm) override
    {
        if (ppstm != nullptr)
            *ppstm = nullptr;
        return E_NOTIMPL;
    }

protected:
    void* answers(REFIID riid) override
    {
        if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream)
            return static_cast<IStream*>(this);
        if (riid == IID_IFileBackedStream && m_file != nullptr)
            return static_cast<IFileBackedStream*>(this);
        return nullptr;
    }

private:
    IStream* m_inner;
    IFileBackedStream* m_file = nullptr; // the inner stream as a file, when it is one
    std::string m_temporary;
    std::string m_target;
    const bool m_shortWrites;
    const std::optional<DWORD> m_readFailsAfter;
    ULONGLONG m_delivered = 0;
};

// What the "NotAStream" switch hands out: an object that is no stream.
class NotAStream : public platform::ComObjectBase<IUnknown>
{
};

HRESULT openFileStream(const std::string& path, DWORD mode, IStream** stream)
{
    return SHCreateStreamOnFileEx(platform::utf8ToUtf16(path).c_str(), mode, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr,
                                  stream);
}

// The stream of the message part's audio file for reading, the read switches applied.
HRESULT openReadStream(const MessageStore& store, const StoreAudioPart& part, const StreamSwitches& switches,
                       IUnknown** stream)
{
    *stream = nullptr;
    // Opened once, checked on the open file and read only from it, up to its size at
    // open: a part that is a link, a FIFO, a device or a directory, has a second name or
    // leads out of the audio folder is refused instead of read.
    int fd = -1;
    uint64_t size = 0;
    const HRESULT opened = store.openAudioPart(part, &fd, &size);
    if (FAILED(opened))
        return opened;
    IStream* file = nullptr;
    const HRESULT hr = CreateStreamOnOpenFile(fd, size, &file);
    if (FAILED(hr))
        return hr;
    *stream = static_cast<IStream*>(new TeskStream(file, {}, {}, switches));
    return S_OK;
}

} // namespace

HRESULT openAudioReadStream(const MessageStore& store, const StoreAudioPart& part, IUnknown** stream)
{
    return openReadStream(store, part, streamSwitches(), stream);
}

HRESULT openAudioStream(const MessageStore& store, const StoreAudioPart& part, KxObjectAccessType access, VARIANT* out)
{
    if (out == nullptr)
        return E_POINTER;
    VariantClear(out);
    const StreamSwitches switches = streamSwitches();
    if (const HRESULT failure = switches.getStreamFails; failure != 0)
        return FAILED(failure) ? failure : E_FAIL;
    if (switches.noStream)
        return S_OK;
    if (switches.notAStream) {
        out->vt = VT_UNKNOWN;
        out->punkVal = new NotAStream;
        return S_OK;
    }
    IUnknown* stream = nullptr;
    if (access == KXOBJECTACCESSTYPE_NEW) {
        const std::string path = store.audioPath(part);
        if (path.empty())
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        std::string temporary = path + ".new-XXXXXX";
        const int fd = platform::fs::env().makeTemporaryFile(temporary, 0);
        if (fd < 0)
            return STG_E_ACCESSDENIED;
        ::close(fd);
        IStream* file = nullptr;
        const HRESULT hr = openFileStream(temporary, STGM_READWRITE | STGM_CREATE, &file);
        if (FAILED(hr)) {
            platform::fs::env().removeFile(temporary);
            return hr;
        }
        stream = static_cast<IStream*>(new TeskStream(file, temporary, path, switches));
    } else {
        const HRESULT hr = openReadStream(store, part, switches, &stream);
        if (FAILED(hr))
            return hr;
    }
    out->vt = VT_UNKNOWN;
    out->punkVal = stream;
    return S_OK;
}

} // namespace olvane
