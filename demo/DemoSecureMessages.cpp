/*
 * Prepares the session-key store and settings, and seals recordings with keys from that store.
 * writeSessionKeyService has to run first, as it makes the store when there is none. To decide
 * whether an existing secure file can stay, the code opens it in memory with the same store and
 * compares the result with the plain recording; only a difference or a failure leads to a new
 * seal. Failures to write are thrown, while a failure to open merely counts as "not sealed".
 */
#include "demo/DemoSecureMessages.h"

#include "platform/olvane/AudioSeal.h"
#include "platform/olvane/OlvaneSwitches.h"
#include "platform/olvane/SealWav.h"
#include "platform/olvane/SessionKeyService.h"
#include "platform/olvane/SessionKeyStore.h"
#include "platform/text/Cp1252.h"
#include "tools/SqliteFileBuilder.h"

#include <unistd.h>

#include <openssl/crypto.h>

#include <optional>
#include <stdexcept>

namespace demo {
namespace {

// Owns what opening one secure file holds.
struct Unsealing
{
    IStream* in = nullptr;
    IStream* out = nullptr;
    BYTE* headers = nullptr;
    HCRYPTO crypto = nullptr;
    HAUDIOSEAL seal = nullptr;
    olvane::SessionKey key{};
    // Runs on every way out of unsealedWithStore, so an early return may find the streams still
    // null. The key is wiped with OPENSSL_cleanse because a plain memset before the end of its
    // life could be optimised away. The seal was made with crypto and goes before it. Do not copy
    // this object: both copies would release the same handles.
    ~Unsealing()
    {
        OPENSSL_cleanse(key.data(), key.size());
        AudioSealRelease(seal);
        CryptoRelease(crypto);
        AudioSealFree(headers);
        if (out != nullptr)
            out->Release();
        if (in != nullptr)
            in->Release();
    }
};

// The plain WAV that the service's store opens the secure file to, read here with the
// store itself; none when the file is missing, not secure, or does not open.
std::optional<std::string> unsealedWithStore(const std::string& securePath)
{
    std::string error;
    olvane::SessionKeyStore store;
    if (!store.load(&error))
        return std::nullopt;
    Unsealing u;
    if (FAILED(SHCreateStreamOnFileEx(platform::utf8ToUtf16(securePath).c_str(), STGM_READ, 0, FALSE, nullptr, &u.in)))
        return std::nullopt;
    KxWavStreamContext inContext{u.in};
    DWORD headerSize = 0;
    // The order matters: the key header is read only from an encrypted file, and the session key
    // comes out of that header. The first step that fails ends the chain.
    if (AudioSealFileIsEncrypted(nullptr, StreamIOProc, &inContext) != 1 ||
        AudioSealGetKeyHeaders(nullptr, StreamIOProc, &inContext, &u.headers, &headerSize) < 0 ||
        store.openKeyHeader(u.headers, headerSize, &u.key) != 0 || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &u.out)))
        return std::nullopt;
    u.crypto = CryptoInit(0x100, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0x28);
    u.seal = AudioSealInit(0x101, nullptr, u.crypto, 2);
    KxWavStreamContext outContext{u.out};
    if (u.seal == nullptr ||
        AudioSealDecryptWithSessionKey(u.seal, u.key.data(), static_cast<DWORD>(u.key.size()), nullptr, StreamIOProc,
                                       &inContext, nullptr, StreamIOProc, &outContext) < 0)
        return std::nullopt;
    // Decrypting leaves the stream at its end, so it is wound back to the start before reading. A
    // short read counts as a failure.
    STATSTG stat;
    LARGE_INTEGER start{};
    if (FAILED(u.out->Stat(&stat, STATFLAG_NONAME)) || FAILED(u.out->Seek(start, STREAM_SEEK_SET, nullptr)))
        return std::nullopt;
    std::string plain(static_cast<size_t>(stat.cbSize.QuadPart), '\0');
    ULONG read = 0;
    if (FAILED(u.out->Read(plain.data(), static_cast<ULONG>(plain.size()), &read)) || read != plain.size())
        return std::nullopt;
    return plain;
}

} // namespace

void writeSessionKeyService()
{
    std::string error;
    // Only a missing store gets a new master key; the settings below are written on every run.
    if (::access(olvane::sessionKeyStorePath().c_str(), F_OK) != 0) {
        olvane::SessionKeyStore store;
        if (!store.addMasterKey(&error))
            throw std::runtime_error(error);
    }
    const std::pair<const char*, DWORD> settings[] = {
        {"NumServers", 1}, {"MixedMode", 0}, {"ClearSessionKeySize", 32}, {"UserInfoSize", 0}};
    for (const auto& [name, value] : settings)
        if (!olvane::setSwitchValue(olvane::kZoSessionKeySvrKey, name, value))
            throw std::runtime_error(std::string("cannot write the session-key setting ") + name);
}

void sealDemoWav(const std::string& plainPath, const std::string& securePath)
{
    std::string error;
    if (!olvane::sealWavFile(plainPath, securePath, &error))
        throw std::runtime_error(error);
}

void sealDemoWavUnlessSealed(const std::string& plainPath, const std::string& securePath)
{
    // A file that did not open gives an empty optional, which equals no string, so it is sealed
    // anew.
    if (unsealedWithStore(securePath) == tools::readTextFile(plainPath))
        return;
    sealDemoWav(plainPath, securePath);
}

} // namespace demo
