// StreamAid's one class, KxStreamAider, in its server library StreamAid.so.
//
// Unlike the server it replaces, a failure is never passed off as a success: a read
// error of either side is reported and stops the copy, a property whose object is no
// stream is refused rather than called as one, a copy into a file leaves nothing under
// the file's name unless it is whole, and a commit that fails is reported.

#include "StreamAid/IKxStreamAider.h"

#include "Common/Src/KxAssert.h"
#include "Common/Src/KxComPtr.h"
#include "Common/Src/KxJitDebugger.h"
#include "Common/Src/KxReportException.h"
#include "Common/Src/KxString.h"
#include "Common/Src/KxVariant.h"
#include "platform/com/ComDispatchObject.h"
#include "platform/com/Stream.h"
#include "platform/fs/Env.h"
#include "platform/text/Cp1252.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const OLECHAR* kSourcePath = u"StreamAid/KxStreamAider";
constexpr DWORD STGC_DEFAULT = 0;
constexpr LONG kErrorReadFault = 30;

// The stream's own settings, taken once when the library is loaded.
[[maybe_unused]] const bool kLoaded = [] {
    KxSetExceptionReportForm(KxExceptionReportForm::StreamAid);
    KxSetAssertReportForm(KxAssertReportForm::EventLog);
    KxSetStringForm(KxStringForm::NeverNull);
    ReadExceptionDebugSwitch();
    return true;
}();

std::string pathOf(BSTR name)
{
    return platform::utf16ToUtf8(std::u16string(name, SysStringLen(name)));
}

// An open file descriptor, closed when it goes.
class FileHandle
{
public:
    explicit FileHandle(int fd = -1) : m_fd(fd) {}
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return m_fd; }
    bool close()
    {
        const bool ok = m_fd < 0 || ::close(m_fd) == 0;
        m_fd = -1;
        return ok;
    }

private:
    int m_fd;
};

// The file a copy is written to: a temporary file beside the target, which takes the
// target's name only on Keep. Otherwise both the temporary file and any earlier file of
// that name are removed, so a failed copy never leaves a file that looks complete.
class OutputFile
{
public:
    explicit OutputFile(std::string target)
        : m_target(std::move(target)), m_temporary(m_target + ".partial-XXXXXX"),
          m_fd(platform::fs::env().makeTemporaryFile(m_temporary, O_CLOEXEC))
    {
        if (m_fd.get() < 0)
            m_temporary.clear();
    }
    ~OutputFile()
    {
        if (m_kept)
            return;
        m_fd.close();
        if (!m_temporary.empty()) {
            platform::fs::env().removeFile(m_temporary);
            platform::fs::env().removeFile(m_target);
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool opened() const { return m_fd.get() >= 0; }
    int fd() const { return m_fd.get(); }
    // Takes all n bytes; they reach the file in blocks of kWriteBlock, so the store's
    // small reads do not each cost a write. False when a block could not be written.
    bool write(const char* data, size_t n)
    {
        m_pending.insert(m_pending.end(), data, data + n);
        return m_pending.size() < kWriteBlock || flush();
    }
    // Writes what is pending; false when fewer bytes went.
    bool flush()
    {
        if (platform::fs::env().writeAll(m_fd.get(), m_pending.data(), m_pending.size()) != 0)
            return false;
        m_pending.clear();
        return true;
    }
    bool keep()
    {
        if (!m_fd.close() || platform::fs::env().rename(m_temporary, m_target) != 0)
            return false;
        m_kept = true;
        return true;
    }

private:
    static constexpr size_t kWriteBlock = size_t{64} * 1024;
    std::string m_target;
    std::string m_temporary;
    FileHandle m_fd;
    std::vector<char> m_pending;
    bool m_kept = false;
};

// The stream in what GetStream handed out: E_UNEXPECTED without an object, the failure of
// QueryInterface for an object that is no stream.
HRESULT streamOf(const VARIANT& v, IStream** stream)
{
    *stream = nullptr;
    IUnknown* object = v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH ? v.punkVal : nullptr;
    if (object == nullptr)
        return E_UNEXPECTED;
    return object->QueryInterface(IID_IStream, reinterpret_cast<void**>(stream));
}

// GetStream of the property and the stream in its answer: GetStream's own result on
// success (v keeps the answer alive while the stream is used).
HRESULT openPropertyStream(IKxTeskPropertyManager* manager, KxObjectAccessType access, KxPropId id, VARIANT* v,
                           IStream** stream)
{
    const HRESULT result = manager->GetStream(access, id, v);
    if (FAILED(result))
        return result;
    const HRESULT hr = streamOf(*v, stream);
    return FAILED(hr) ? hr : result;
}

// How a copy in the kernel ended.
enum class KernelCopy {
    Done,        // every byte the stream had is in the file
    NotPossible, // nothing was copied: the two files cannot be copied between this way
    Failed,      // a read or write failed; *hr says which
};

// Copies what a stream over a plain file has left into the output file with
// copy_file_range, so the audio's bytes never pass through this process. The stream is
// moved on past what was copied.
KernelCopy copyInKernel(IFileBackedStream& stream, int out, HRESULT* hr)
{
    int in = -1;
    ULONGLONG left = 0;
    if (FAILED(stream.FileAtPosition(&in, &left)))
        return KernelCopy::NotPossible;
    ULONGLONG copied = 0;
    while (left > 0) {
        const ssize_t n =
            platform::fs::env().copyRange(in, out, static_cast<size_t>(std::min<ULONGLONG>(left, 1u << 30)));
        if (n == 0) // the file is shorter now than when the stream was opened
            break;
        if (n > 0) {
            left -= static_cast<ULONGLONG>(n);
            copied += static_cast<ULONGLONG>(n);
            continue;
        }
        const int error = errno;
        if (copied == 0 && (error == EXDEV || error == ENOSYS || error == EINVAL || error == EOPNOTSUPP))
            return KernelCopy::NotPossible;
        // A full disk is the file's failure, as a short write is; anything else the
        // store's, as a failed read is.
        *hr = error == ENOSPC || error == EDQUOT || error == EFBIG ? E_UNEXPECTED : STG_E_READFAULT;
        return KernelCopy::Failed;
    }
    LARGE_INTEGER move;
    move.QuadPart = static_cast<LONGLONG>(copied);
    if (FAILED(stream.Seek(move, STREAM_SEEK_CUR, nullptr))) {
        *hr = STG_E_READFAULT;
        return KernelCopy::Failed;
    }
    return KernelCopy::Done;
}

// What a method does with an exception it catches: with the ExceptionDebug switch on,
// the registered debugger is started and waited for first; then the report.
HRESULT caught(LONG line, HRESULT hr)
{
    if (KxExceptionDebugSwitch())
        JitDebuggerHandler(0);
    ReportException(kSourcePath, line, hr);
    return hr;
}

class KxStreamAider : public platform::ComDispatchObject<KxStreamAider, IKxStreamAider>
{
    friend class platform::ComDispatchObject<KxStreamAider, IKxStreamAider>;

public:
    HRESULT FileToStreamProperty(BSTR bstrFilename, IKxTeskPropertyManager* pPropertyManager,
                                 KxPropId PropIdDest) override
    {
        try {
            return fileToStream(bstrFilename, pPropertyManager, PropIdDest);
        } catch (HRESULT hr) {
            return caught(__LINE__, hr);
        } catch (...) {
            return caught(__LINE__, E_FAIL);
        }
    }

    HRESULT StreamPropertyToFile(IKxTeskPropertyManager* pPropertyManager, KxPropId PropIdDest,
                                 BSTR bstrFilename) override
    {
        try {
            return streamToFile(pPropertyManager, PropIdDest, bstrFilename);
        } catch (HRESULT hr) {
            return caught(__LINE__, hr);
        } catch (...) {
            return caught(__LINE__, E_FAIL);
        }
    }

protected:
    void* answers(REFIID riid) override { return answersDual(riid, IID_IKxStreamAider); }

private:
    static HRESULT fileToStream(BSTR bstrFilename, IKxTeskPropertyManager* pPropertyManager, KxPropId id)
    {
        if (bstrFilename == nullptr || pPropertyManager == nullptr)
            return E_INVALIDARG;
        FileHandle file(::open(pathOf(bstrFilename).c_str(), O_RDONLY | O_CLOEXEC));
        if (file.get() < 0)
            return E_FAIL;
        posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

        CKxVariant v;
        CKxComPtr<IStream> stream;
        HRESULT result = openPropertyStream(pPropertyManager, KXOBJECTACCESSTYPE_NEW, id, &v, &stream);
        if (FAILED(result))
            return result;

        std::vector<char> buffer(kKxStreamAidBlock);
        ssize_t n = 0;
        do {
            n = ::read(file.get(), buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            // A read error ends the copy as a failure; nothing is committed.
            if (n < 0)
                return HRESULT_FROM_WIN32(kErrorReadFault);
            if (n > 0) {
                ULONG written = 0;
                result = stream->Write(buffer.data(), static_cast<ULONG>(n), &written);
                if (FAILED(result))
                    return result;
                if (written != static_cast<ULONG>(n))
                    return E_UNEXPECTED;
            }
        } while (n == static_cast<ssize_t>(kKxStreamAidBlock) || n < 0);
        file.close();
        // The property keeps the data only once committed: a failed commit is a failure.
        const HRESULT committed = stream->Commit(STGC_DEFAULT);
        return FAILED(committed) ? committed : result;
    }

    static HRESULT streamToFile(IKxTeskPropertyManager* pPropertyManager, KxPropId id, BSTR bstrFilename)
    {
        if (bstrFilename == nullptr || pPropertyManager == nullptr)
            return E_INVALIDARG;
        OutputFile file(pathOf(bstrFilename));
        if (!file.opened())
            return E_FAIL;

        CKxVariant v;
        CKxComPtr<IStream> stream;
        HRESULT result = openPropertyStream(pPropertyManager, KXOBJECTACCESSTYPE_READONLY, id, &v, &stream);
        if (FAILED(result))
            return result;

        // Where both ends are plain files the kernel copies the bytes; any other stream is
        // read in blocks of kKxStreamAidBlock. Either way the stream is read to its end,
        // which it reports with S_FALSE.
        CKxComPtr<IFileBackedStream> fileBacked;
        if (SUCCEEDED(stream->QueryInterface(IID_IFileBackedStream, reinterpret_cast<void**>(&fileBacked)))) {
            HRESULT failure = S_OK;
            switch (copyInKernel(*fileBacked, file.fd(), &failure)) {
            case KernelCopy::Done:
                return file.keep() ? S_FALSE : E_FAIL;
            case KernelCopy::Failed:
                return failure;
            case KernelCopy::NotPossible:
                break;
            }
        }

        std::vector<char> buffer(kKxStreamAidBlock);
        ULONG n = 0;
        do {
            n = 0;
            result = stream->Read(buffer.data(), kKxStreamAidBlock, &n);
            // A read error is the copy's failure, whatever came before it.
            if (FAILED(result))
                return result;
            if (n > kKxStreamAidBlock)
                return E_UNEXPECTED;
            if (n > 0 && !file.write(buffer.data(), n))
                return E_UNEXPECTED;
        } while (n == kKxStreamAidBlock);
        if (!file.flush())
            return E_UNEXPECTED;
        return file.keep() ? result : E_FAIL;
    }

    // By name: (text, object, number) and (object, number, text), arguments last first.
    static HRESULT managerArgument(VARIANT& arg, IKxTeskPropertyManager** manager)
    {
        *manager = nullptr;
        VARIANT* v = arg.vt == (VT_BYREF | VT_VARIANT) ? arg.pvarVal : &arg;
        IUnknown* object = v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH ? v->punkVal : nullptr;
        if (object == nullptr)
            return v->vt == VT_UNKNOWN || v->vt == VT_DISPATCH || v->vt == VT_EMPTY ? S_OK : DISP_E_TYPEMISMATCH;
        return object->QueryInterface(IID_IKxTeskPropertyManager, reinterpret_cast<void**>(manager));
    }
    template <class Call>
    HRESULT invokeCopy(DISPPARAMS* params, EXCEPINFO* excepInfo, UINT text, UINT object, UINT number, Call call)
    {
        CKxVariant name;
        CKxVariant id;
        HRESULT hr = VariantChangeType(&name, &params->rgvarg[text], 0, VT_BSTR);
        if (SUCCEEDED(hr))
            hr = VariantChangeType(&id, &params->rgvarg[number], 0, VT_I4);
        CKxComPtr<IKxTeskPropertyManager> manager;
        if (SUCCEEDED(hr))
            hr = managerArgument(params->rgvarg[object], &manager);
        if (FAILED(hr))
            return DISP_E_TYPEMISMATCH;
        hr = call(name.bstrVal, manager, static_cast<KxPropId>(id.lVal));
        if (FAILED(hr))
            return platform::raiseDispatchException(excepInfo, hr, u"StreamAid.KxStreamAider.1",
                                                    u"The stream could not be copied.");
        return hr;
    }
    HRESULT invokeFileToStream(DISPPARAMS* params, VARIANT*, EXCEPINFO* excepInfo)
    {
        return invokeCopy(params, excepInfo, 2, 1, 0, [this](BSTR name, IKxTeskPropertyManager* manager, KxPropId id) {
            return FileToStreamProperty(name, manager, id);
        });
    }
    HRESULT invokeStreamToFile(DISPPARAMS* params, VARIANT*, EXCEPINFO* excepInfo)
    {
        return invokeCopy(params, excepInfo, 0, 2, 1, [this](BSTR name, IKxTeskPropertyManager* manager, KxPropId id) {
            return StreamPropertyToFile(manager, id, name);
        });
    }

    static constexpr platform::DispatchMember<KxStreamAider> kMembers[] = {
        {u"FileToStreamProperty", DISPID_FileToStreamProperty, DISPATCH_METHOD, 3, &KxStreamAider::invokeFileToStream},
        {u"StreamPropertyToFile", DISPID_StreamPropertyToFile, DISPATCH_METHOD, 3, &KxStreamAider::invokeStreamToFile},
    };
};

const platform::ComTypeLibInfo kTypeLib{LIBID_STREAMAIDLib, 1, 1, "KxStreamAid 1.01 Type Library", IID_IKxStreamAider,
                                        "IKxStreamAider"};

platform::ComClassInfo aiderClass()
{
    platform::ComClassInfo info{CLSID_KxStreamAider,
                                kKxStreamAiderProgId,
                                "StreamAid.KxStreamAider",
                                "KxStreamAider Class",
                                &kTypeLib,
                                &platform::createComObject<KxStreamAider>};
    info.threadingModel = "Apartment";
    info.programmable = true;
    return info;
}

const platform::ComClassInfo kClasses[] = {aiderClass()};

} // namespace

VELKAR_COM_SERVER(kClasses)
