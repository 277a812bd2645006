/*
 * Seals a WAV by streaming it through AudioSeal under a new session key. sealWavFile loads the key
 * store, draws the key and its header, opens the input and a partial file, and lets AudioSeal move
 * the audio through StreamIOProc. Only a finished partial file is renamed to the output path.
 * Sealing holds the key, streams and handles, so early returns clean up through its destructor.
 */
#include "platform/olvane/SealWav.h"

#include "platform/fs/Env.h"
#include "platform/olvane/AudioSeal.h"
#include "platform/olvane/SessionKeyStore.h"
#include "platform/text/Cp1252.h"

#include <unistd.h>

#include <openssl/crypto.h>

#include <cstdio>

namespace olvane {
namespace {

std::string reasonOf(LONG rc)
{
    switch (rc) {
    case AUDIOSEAL_E_FORMAT:
        return "is no plain WAV with a format and a data chunk";
    case AUDIOSEAL_E_TRUNCATED:
        return "ends inside a chunk";
    case AUDIOSEAL_E_IO:
        return "cannot be read, or the output cannot be written";
    default:
        // Other codes are shown in hex; the cast to unsigned prints -1 as 0xFFFFFFFF, ten
        // characters that fit the buffer.
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(rc));
        return "cannot be sealed (" + std::string(code) + ")";
    }
}

// Owns what sealing one file holds.
struct Sealing
{
    IStream* in = nullptr;
    IStream* out = nullptr;
    HCRYPTO crypto = nullptr;
    HAUDIOSEAL seal = nullptr;
    SessionKey key{};
    // The key is wiped first, and the seal is released before the crypto handle it was created
    // with.
    ~Sealing()
    {
        OPENSSL_cleanse(key.data(), key.size());
        AudioSealRelease(seal);
        CryptoRelease(crypto);
        if (out != nullptr)
            out->Release();
        if (in != nullptr)
            in->Release();
    }
};

} // namespace

bool sealWavFile(const std::string& inPath, const std::string& outPath, std::string* error)
{
    SessionKeyStore store;
    if (!store.load(error))
        return false;
    Sealing s;
    std::vector<BYTE> header;
    if (!store.newSessionKey(&s.key, &header)) {
        *error = "cannot make a session key";
        return false;
    }
    if (FAILED(SHCreateStreamOnFileEx(platform::utf8ToUtf16(inPath).c_str(), STGM_READ, 0, FALSE, nullptr, &s.in))) {
        *error = "cannot open " + inPath;
        return false;
    }
    const std::string partial = outPath + ".sealing";
    platform::fs::env().removeFile(partial);
    if (FAILED(SHCreateStreamOnFileEx(platform::utf8ToUtf16(partial).c_str(), STGM_READWRITE, FILE_ATTRIBUTE_NORMAL,
                                      TRUE, nullptr, &s.out))) {
        *error = "cannot write " + partial;
        return false;
    }
    s.crypto = CryptoInit(0x100, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0x28);
    s.seal = AudioSealInit(0x101, nullptr, s.crypto, 2);
    KxWavStreamContext inContext{s.in};
    KxWavStreamContext outContext{s.out};
    // A missing seal becomes an error code here, so it shares the path below that removes the
    // partial file and sets *error.
    const LONG rc = s.seal == nullptr
                        ? AUDIOSEAL_E_INVALIDARG
                        : AudioSealEncryptWithSessionKey(s.seal, s.key.data(), s.key.size(), header.data(),
                                                         static_cast<DWORD>(header.size()), nullptr, StreamIOProc,
                                                         &inContext, nullptr, StreamIOProc, &outContext);
    // The order matters: the rename runs only after sealing and commit have succeeded, and it is
    // the one step that touches outPath.
    const bool ok = rc >= 0 && SUCCEEDED(s.out->Commit(0)) && platform::fs::env().rename(partial, outPath) == 0;
    if (!ok) {
        platform::fs::env().removeFile(partial);
        *error = rc >= 0 ? "cannot write " + outPath : inPath + " " + reasonOf(rc);
    }
    return ok;
}

} // namespace olvane
