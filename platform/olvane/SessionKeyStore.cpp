/*
 * Keeps master keys in memory, loads and saves them as a text file, and wraps and unwraps session
 * keys with them. A line of the file holds a decimal id and 64 hex digits. The last key in m_keys
 * wraps new session keys, while earlier ones stay so that headers made under them still open. A
 * key header is 12 authenticated bytes (magic, the number 1, master key id), a 12-byte nonce, 32
 * encrypted key bytes and a 16-byte tag, 72 bytes in all.
 */
#include "platform/olvane/SessionKeyStore.h"

#include "platform/files/MachineFolder.h"
#include "platform/fs/Env.h"
#include "platform/kernel/LittleEndian.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace olvane {
namespace {

constexpr BYTE kMagic[4] = {'K', 'X', 'S', 'K'};
constexpr size_t kAuthenticated = 12;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

// One AES-256-GCM pass over 32 bytes with the header's first bytes authenticated; the
// tag is written (sealing) or checked (opening).
bool gcm(bool seal, const SessionKey& master, const BYTE* aad, const BYTE* nonce, const BYTE* in, BYTE* out, BYTE* tag)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (ctx == nullptr)
        return false;
    int length = 0;
    BYTE rest[16];
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, master.data(), nonce, seal ? 1 : 0) == 1 &&
              EVP_CipherUpdate(ctx, nullptr, &length, aad, kAuthenticated) == 1 &&
              EVP_CipherUpdate(ctx, out, &length, in, 32) == 1;
    // When opening, the tag must be set before the final call, which checks it. By then out
    // already holds decrypted bytes, so a caller must discard them when this returns false.
    if (ok && !seal)
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1;
    ok = ok && EVP_CipherFinal_ex(ctx, rest, &length) == 1;
    if (ok && seal)
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

bool parseHex(const std::string& text, SessionKey* key)
{
    if (text.size() != 64)
        return false;
    for (size_t i = 0; i < 32; ++i) {
        unsigned value = 0;
        // sscanf alone would accept a sign, as in "+5", so both characters are tested as hex
        // digits too.
        if (std::sscanf(text.c_str() + 2 * i, "%2x", &value) != 1 || !std::isxdigit(text[2 * i]) ||
            !std::isxdigit(text[2 * i + 1]))
            return false;
        (*key)[i] = static_cast<BYTE>(value);
    }
    return true;
}

} // namespace

std::string sessionKeyStorePath()
{
    return platform::machinePath("ZoSessionKeySvr.keys");
}

SessionKeyStore::~SessionKeyStore()
{
    for (auto& entry : m_keys)
        OPENSSL_cleanse(entry.second.data(), entry.second.size());
}

bool SessionKeyStore::load(std::string* error)
{
    const std::string path = sessionKeyStorePath();
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) != 0) {
        *error = "there is no key store " + path;
        return false;
    }
    // One permission bit for group or others is enough to refuse the file: 0640 leaves 040 under
    // the mask, while 0600 and 0400 leave 0.
    if ((st.st_mode & 077) != 0) {
        *error = "the key store " + path + " may be read by others; it must have mode 0600";
        return false;
    }
    std::ifstream in(path);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream fields(line);
        uint32_t id = 0;
        std::string hex;
        SessionKey key{};
        // A blank line fails here as well, since it has no id. Text after the second field is not
        // looked at.
        if (!(fields >> id >> hex) || !parseHex(hex, &key)) {
            OPENSSL_cleanse(hex.data(), hex.size());
            *error = "line " + std::to_string(number) + " of the key store " + path + " is not a key";
            return false;
        }
        OPENSSL_cleanse(hex.data(), hex.size());
        m_keys.emplace_back(id, key);
        OPENSSL_cleanse(key.data(), key.size());
    }
    OPENSSL_cleanse(line.data(), line.size());
    if (m_keys.empty()) {
        *error = "the key store " + path + " holds no key";
        return false;
    }
    return true;
}

bool SessionKeyStore::addMasterKey(std::string* error)
{
    SessionKey key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        *error = "no random bytes for a master key";
        return false;
    }
    // The first key gets id 1, and after 1 and 2 comes 3. Being added last, the new key is the one
    // newSessionKey uses from then on.
    const uint32_t id = m_keys.empty() ? 1 : m_keys.back().first + 1;
    m_keys.emplace_back(id, key);
    OPENSSL_cleanse(key.data(), key.size());

    std::string text;
    for (const auto& [keyId, master] : m_keys) {
        text += std::to_string(keyId) + " ";
        for (BYTE b : master) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", b);
            text += digits;
        }
        text += "\n";
    }
    const std::string path = sessionKeyStorePath();
    const std::string temporary = path + ".new";
    platform::fs::Env& env = platform::fs::env();
    // O_EXCL below refuses an existing file, so a leftover from an earlier attempt must go first.
    env.removeFile(temporary);
    const int fd = env.openForWriting(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // The full set is written and synced under the temporary name before the rename, so path never
    // holds a half-written store.
    bool ok = fd >= 0 && env.writeAll(fd, text.data(), text.size()) == 0 && env.sync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    OPENSSL_cleanse(text.data(), text.size());
    ok = ok && env.rename(temporary, path) == 0;
    if (!ok) {
        env.removeFile(temporary);
        // Takes the new key out of memory again, or session keys would be wrapped under a master
        // key that was never stored.
        m_keys.pop_back();
        *error = "cannot write the key store " + path;
    }
    return ok;
}

bool SessionKeyStore::newSessionKey(SessionKey* key, std::vector<BYTE>* header) const
{
    if (m_keys.empty() || RAND_bytes(key->data(), static_cast<int>(key->size())) != 1)
        return false;
    header->assign(kKeyHeaderSize, 0);
    BYTE* h = header->data();
    std::memcpy(h, kMagic, 4);
    platform::setLe32(h + 4, 1);
    platform::setLe32(h + 8, m_keys.back().first);
    // Each header gets its own random nonce, because GCM loses its protection when a nonce repeats
    // under the same master key.
    if (RAND_bytes(h + kAuthenticated, kNonceSize) != 1)
        return false;
    return gcm(true, m_keys.back().second, h, h + kAuthenticated, key->data(), h + kAuthenticated + kNonceSize,
               h + kAuthenticated + kNonceSize + 32);
}

LONG SessionKeyStore::openKeyHeader(const BYTE* header, size_t size, SessionKey* key) const
{
    if (header == nullptr || size != kKeyHeaderSize || std::memcmp(header, kMagic, 4) != 0 ||
        platform::getLe32(header + 4) != 1)
        return kKeyHeaderInvalid;
    const uint32_t id = platform::getLe32(header + 8);
    for (const auto& [keyId, master] : m_keys) {
        if (keyId != id)
            continue;
        BYTE tag[kTagSize];
        std::memcpy(tag, header + kAuthenticated + kNonceSize + 32, kTagSize);
        // The tag also covers the first 12 bytes, so a header whose id was changed to that of
        // another stored key fails here.
        if (gcm(false, master, header, header + kAuthenticated, header + kAuthenticated + kNonceSize, key->data(), tag))
            return 0;
        // gcm has already written to key by the time the tag is refused, so those bytes are wiped.
        // The first entry with the id decides; later ones are not tried.
        OPENSSL_cleanse(key->data(), key->size());
        return kKeyHeaderInvalid;
    }
    // Reached only when no stored id matches; key is left untouched.
    return kKeyHeaderUnknownKey;
}

} // namespace olvane
