/*
 * Decrypts secure audio from stream to stream, with file and Invoke entry points on top.
 * DecryptStream is the core: it takes the key headers from the input, has ExchangeSessionKey turn
 * them into a clear key, and decrypts into a memory stream. DecryptFile wraps it with file streams
 * and a rename, and the invoke methods unpack VARIANT arguments for both. The binding and library
 * handles are made on demand under m_lock and kept for later calls.
 */
#include "SecMsgServer/MigrateSecureMsg.h"

#include "SecMsgServer/SessionKeyClient.h"
#include "platform/fs/Env.h"
#include "platform/kernel/Heap.h"
#include "platform/ole/Guid.h"
#include "platform/ole/Variant.h"
#include "platform/text/Cp1252.h"

#include <unistd.h>

#include <openssl/crypto.h>

#include <cerrno>

namespace {

constexpr DWORD kReadDenyWrite = STGM_READ | STGM_SHARE_DENY_WRITE;
constexpr DWORD kShareExclusive = 0x10;

// The output is first written under a name of its own in the output's folder, and
// renamed into place only once it is complete, so that no partly written file is ever
// left under the output's name.
std::string partialNameFor(const std::string& output)
{
    // For "/out/a.wav" the result is "/out/.a.wav.<guid>.part". Staying in the same folder keeps
    // the rename within one file system, and the GUID keeps two calls for the same output apart.
    GUID guid;
    CoCreateGuid(&guid);
    const size_t slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : output.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? output : output.substr(slash + 1);
    return folder + "." + name + "." + platform::guidToString(guid) + ".part";
}

HRESULT renameFailure(int error)
{
    switch (error) {
    case ENOENT:
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case ENOSPC:
        return STG_E_MEDIUMFULL;
    default:
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
}

std::string narrow(BSTR text)
{
    // The length comes from the BSTR itself, so an embedded null character does not end the text
    // early.
    return text == nullptr ? std::string() : platform::utf16ToUtf8(std::u16string(text, SysStringLen(text)));
}

// Through Invoke a failure is raised as an exception carrying its HRESULT.
HRESULT finish(HRESULT hr, EXCEPINFO* excepInfo)
{
    if (SUCCEEDED(hr) || excepInfo == nullptr)
        return hr;
    return platform::raiseDispatchException(excepInfo, hr, u"MigrateSecureMsg.MigrateSecureMsg.1", nullptr);
}

} // namespace

CMigrateSecureMsg::~CMigrateSecureMsg()
{
    // The audio handle was made from the crypto handle, so it is released first.
    if (m_hBinding != nullptr)
        RpcBindingFree(&m_hBinding);
    AudioSealRelease(m_hAudioSeal);
    CryptoRelease(m_hCrypto);
}

HRESULT CMigrateSecureMsg::DecryptStream(IStream* pStreamIn, IStream** ppStreamOut)
{
    if (pStreamIn == nullptr || ppStreamOut == nullptr)
        return E_POINTER;
    KxWavStreamContext inContext{pStreamIn};
    // Input that is not encrypted counts as success without output: *ppStreamOut is left
    // untouched. Callers set it to null beforehand and test it afterwards.
    if (AudioSealFileIsEncrypted(nullptr, StreamIOProc, &inContext) == 0)
        return S_OK;

    BYTE* headers = nullptr;
    DWORD headerSize = 0;
    AudioSealGetKeyHeaders(nullptr, StreamIOProc, &inContext, &headers, &headerSize);
    BYTE* key = nullptr;
    DWORD keySize = 0;
    HRESULT hr = ExchangeSessionKey(headers, headerSize, &key, &keySize);
    HAUDIOSEAL audioSeal = nullptr;
    if (SUCCEEDED(hr))
        hr = EnsureCrypto(&audioSeal);
    IStream* plain = nullptr;
    if (SUCCEEDED(hr))
        hr = CreateStreamOnHGlobal(nullptr, TRUE, &plain);
    if (SUCCEEDED(hr)) {
        KxWavStreamContext outContext{plain};
        hr = AudioSealDecryptWithSessionKey(audioSeal, key, keySize, nullptr, StreamIOProc, &inContext, nullptr,
                                            StreamIOProc, &outContext);
        if (hr >= 0) {
            *ppStreamOut = plain;
            // The caller gets its own reference, which balances the Release below. When decryption
            // fails, that Release is the last one and discards the partial audio.
            plain->AddRef();
        }
        plain->Release();
    }
    if (key != nullptr) {
        // HeapFree does not clear memory, so the clear key is wiped first, with a call the
        // compiler will not optimise away.
        OPENSSL_cleanse(key, keySize);
        HeapFree(GetProcessHeap(), 0, key);
    }
    AudioSealFree(headers);
    return hr;
}

HRESULT CMigrateSecureMsg::ExchangeSessionKey(const BYTE* pHeaders, DWORD cbHeaders, BYTE** ppKey, DWORD* pcbKey)
{
    // Held from the listening test until the exchange (with its retry and any new
    // binding) is over, so that no other call frees or replaces the binding in use.
    CKxAutoLock lock(&m_lock, true);
    // Takes m_lock again while this method holds it, so the lock must allow nested entry by the
    // same thread.
    const HRESULT hr = EnsureSessionKeyBinding();
    if (FAILED(hr))
        return hr;
    return DecryptSessionKeys(&m_hBinding, pHeaders, cbHeaders, ppKey, pcbKey);
}

HRESULT CMigrateSecureMsg::DecryptFile(BSTR bstrInFilename, BSTR bstrOutFilename)
{
    IStream* in = nullptr;
    HRESULT hr = SHCreateStreamOnFileEx(bstrInFilename, kReadDenyWrite, FILE_ATTRIBUTE_NORMAL, FALSE, nullptr, &in);
    if (FAILED(hr))
        return hr;
    IStream* plain = nullptr;
    hr = DecryptStream(in, &plain);
    in->Release();
    // A null stream with a success code means the input was not encrypted; no output file is
    // written then.
    if (FAILED(hr) || plain == nullptr)
        return hr;

    STATSTG stat;
    // Stat supplies the byte count for CopyTo. The Seek is needed because CopyTo starts at the
    // current position, which decryption has moved past the data it wrote.
    hr = plain->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr))
        hr = plain->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    const std::string output = narrow(bstrOutFilename);
    const std::string partial = partialNameFor(output);
    IStream* out = nullptr;
    // Without this test an empty name would still give a usable partial name, and a stray file
    // would be created in the current folder.
    if (SUCCEEDED(hr) && output.empty())
        hr = HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    if (SUCCEEDED(hr))
        hr = SHCreateStreamOnFileEx(platform::utf8ToUtf16(partial).c_str(), STGM_READWRITE | kShareExclusive,
                                    FILE_ATTRIBUTE_NORMAL, TRUE, nullptr, &out);
    if (SUCCEEDED(hr)) {
        hr = plain->CopyTo(out, stat.cbSize, nullptr, nullptr);
        if (SUCCEEDED(hr))
            hr = out->Commit(0);
        // The stream is released before the rename, and errno is read before removeFile can change
        // it. A failed copy, commit or rename ends with the partial file removed.
        out->Release();
        if (SUCCEEDED(hr) && platform::fs::env().rename(partial, output) != 0)
            hr = renameFailure(errno);
        if (FAILED(hr))
            platform::fs::env().removeFile(partial);
    }
    plain->Release();
    return hr;
}

HRESULT CMigrateSecureMsg::EnsureSessionKeyBinding()
{
    CKxAutoLock lock(&m_lock, true);
    // A kept binding is reused only if the service answers now; otherwise it is freed and a new
    // one opened.
    if (m_hBinding != nullptr && RpcMgmtIsServerListening(m_hBinding) == RPC_S_OK)
        return S_OK;
    if (m_hBinding != nullptr)
        RpcBindingFree(&m_hBinding);
    m_hBinding = nullptr;
    const HRESULT hr = OpenSessionKeyManager(nullptr, &m_hBinding, nullptr);
    // A binding whose Bind failed would pass the next listening test without ever being
    // bound (the service's settings never learnt): it is dropped, so the next call binds.
    if (FAILED(hr) && m_hBinding != nullptr)
        RpcBindingFree(&m_hBinding);
    return hr;
}

HRESULT CMigrateSecureMsg::EnsureCrypto(HAUDIOSEAL* phAudioSeal)
{
    CKxAutoLock lock(&m_lock, true);
    // The crypto handle comes first because AudioSealInit takes it. A handle that could not be
    // made stays null, so the next call tries again. The handle passed out still belongs to the
    // object, and callers must not release it.
    if (m_hCrypto == nullptr) {
        const HRESULT hr = InitCryptoLibrary();
        if (FAILED(hr))
            return hr;
    }
    if (m_hAudioSeal == nullptr) {
        m_hAudioSeal = AudioSealInit(0x101, nullptr, m_hCrypto, 2);
        if (m_hAudioSeal == nullptr)
            return E_UNEXPECTED;
    }
    *phAudioSeal = m_hAudioSeal;
    return S_OK;
}

HRESULT CMigrateSecureMsg::InitCryptoLibrary()
{
    CKxAutoLock lock(&m_lock, true);
    if (m_hCrypto == nullptr) {
        m_hCrypto = CryptoInit(0x100, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0x28);
        if (m_hCrypto == nullptr)
            return E_UNEXPECTED;
    }
    return S_OK;
}

HRESULT CMigrateSecureMsg::invokeDecryptStream(DISPPARAMS* params, VARIANT*, EXCEPINFO* excepInfo)
{
    // Arguments arrive last first: the input stream, then the variable for the output.
    VARIANT input;
    VariantInit(&input);
    HRESULT hr = VariantChangeType(&input, &params->rgvarg[1], 0, VT_UNKNOWN);
    VARIANT& output = params->rgvarg[0];
    // The variable must be a by-reference IUnknown, checked before ppunkVal is used. Argument
    // errors are returned as they are; only the outcome of DecryptStream goes through finish.
    if (SUCCEEDED(hr) && output.vt != (VT_BYREF | VT_UNKNOWN))
        hr = DISP_E_TYPEMISMATCH;
    IStream* in = nullptr;
    if (SUCCEEDED(hr))
        hr = input.punkVal == nullptr ? E_POINTER
                                      : input.punkVal->QueryInterface(IID_IStream, reinterpret_cast<void**>(&in));
    VariantClear(&input);
    if (FAILED(hr))
        return hr;
    IStream* plain = nullptr;
    hr = DecryptStream(in, &plain);
    in->Release();
    // The object the caller's variable held is released before it is replaced. With no output, the
    // variable keeps its old value.
    if (plain != nullptr) {
        if (*output.ppunkVal != nullptr)
            (*output.ppunkVal)->Release();
        *output.ppunkVal = plain;
    }
    return finish(hr, excepInfo);
}

HRESULT CMigrateSecureMsg::invokeDecryptFile(DISPPARAMS* params, VARIANT*, EXCEPINFO* excepInfo)
{
    VARIANT input;
    VARIANT output;
    VariantInit(&input);
    VariantInit(&output);
    HRESULT hr = VariantChangeType(&input, &params->rgvarg[1], 0, VT_BSTR);
    if (SUCCEEDED(hr))
        hr = VariantChangeType(&output, &params->rgvarg[0], 0, VT_BSTR);
    if (SUCCEEDED(hr))
        hr = finish(DecryptFile(input.bstrVal, output.bstrVal), excepInfo);
    // Cleared only after DecryptFile has used the strings they own. The VariantInit calls above
    // make this valid even when a conversion failed.
    VariantClear(&input);
    VariantClear(&output);
    return hr;
}
