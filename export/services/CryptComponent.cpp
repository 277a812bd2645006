/*
 * Encrypts text to hex and back with AES-256-GCM, under a key derived from the secret text and a
 * random salt. All five setters must have accepted a value, in any order, before Encrypt or
 * Decrypt does anything; until then both return an empty string. A setter throws on a value it
 * does not accept, while a failure during encryption or decryption gives an empty string. The hex
 * text holds salt, nonce, cipher text and tag in that order, and Decrypt cuts it up by the same
 * sizes.
 */
#include "export/services/CryptComponent.h"

#include "export/base/VbRuntime.h"
#include "export/services/PasswordKey.h"
#include "platform/db/VbError.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr size_t kSaltBytes = 16;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr size_t kKeyBytes = 32;
// The count is not stored in the output, so Decrypt has to derive with the same number. Changing
// it makes text encrypted earlier undecryptable.
constexpr int kIterations = 100000;

using Bytes = std::vector<unsigned char>;

[[noreturn]] void invalidSetting()
{
    throw VbError(5, "Invalid procedure call or argument");
}

// Wipes a key or plain text before its memory is given back.
struct Wiped
{
    // Only the block held at the end is wiped. Growing the vector later would release the old
    // block unwiped, so users size it once and at most shrink it.
    Bytes bytes;
    ~Wiped()
    {
        if (!bytes.empty())
            OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

// UTF-8 to ISO 8859-1: a character above U+00FF, and each malformed byte, becomes "?".
Bytes toLatin1(const std::string& utf8)
{
    Bytes out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > utf8.size()) {
            out.push_back('?');
            ++i;
            continue;
        }
        // The mask drops the length bits of the lead byte: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four. For C3 A9, C3 gives 3, and 3 * 64 + 0x29 is E9.
        uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        bool wellFormed = true;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) {
                wellFormed = false;
                break;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Only the lead byte is consumed, so what follows is read afresh: C3 41 becomes "?A".
        if (!wellFormed) {
            out.push_back('?');
            ++i;
            continue;
        }
        out.push_back(code <= 0xFF ? static_cast<unsigned char>(code) : '?');
        i += length;
    }
    return out;
}

std::string fromLatin1(const Bytes& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string toHex(const Bytes& bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0xF];
    }
    return out;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Takes digits of either case. On false, out may hold the bytes read so far; empty text succeeds
// with no bytes, and Decrypt's length check then turns it down.
bool fromHex(const std::string& hex, Bytes* out)
{
    if (hex.size() % 2 != 0)
        return false;
    out->clear();
    out->reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out->push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return true;
}

bool deriveKey(const std::string& keyText, const unsigned char* salt, Wiped* key)
{
    // derivePasswordKey is given no output size, so this keeps the buffer and the length it works
    // with equal.
    static_assert(kKeyBytes == kPasswordKeyBytes);
    key->bytes.assign(kKeyBytes, 0);
    return derivePasswordKey(reinterpret_cast<const unsigned char*>(keyText.data()), keyText.size(), salt, kSaltBytes,
                             kIterations, key->bytes.data());
}

struct ContextFree
{
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

} // namespace

CryptComponent::~CryptComponent()
{
    if (!m_keyText.empty())
        OPENSSL_cleanse(m_keyText.data(), m_keyText.size());
}

// Records only that the name was accepted; the cipher itself is fixed in Encrypt and Decrypt. Key
// size, charset and encoding work the same way.
void CryptComponent::setAlgorithmName(const std::string& name)
{
    if (!vb::EqualsNoCase(name, "rijndael"))
        invalidSetting();
    m_algorithm = true;
}

void CryptComponent::setKeySize(int bits)
{
    if (bits != 256)
        invalidSetting();
    m_keySize = true;
}

void CryptComponent::setSecretKey(const std::string& keyText)
{
    if (keyText.empty())
        invalidSetting();
    m_keyText = keyText;
}

void CryptComponent::setCharset(const std::string& charset)
{
    if (!vb::EqualsNoCase(charset, "ISO 8859-1") && !vb::EqualsNoCase(charset, "ISO-8859-1"))
        invalidSetting();
    m_charset = true;
}

void CryptComponent::setEncoding(const std::string& encoding)
{
    if (!vb::EqualsNoCase(encoding, "hex"))
        invalidSetting();
    m_encoding = true;
}

bool CryptComponent::ready() const
{
    return m_algorithm && m_keySize && m_charset && m_encoding && !m_keyText.empty();
}

// Salt and nonce are drawn anew on each call, so the same text gives different hex each time.
std::string CryptComponent::Encrypt(const std::string& plainText) const
{
    if (!ready())
        return {};
    Wiped plain{toLatin1(plainText)};
    std::array<unsigned char, kSaltBytes> salt{};
    std::array<unsigned char, kNonceBytes> nonce{};
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1 ||
        RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1)
        return {};
    Wiped key;
    if (!deriveKey(m_keyText, salt.data(), &key))
        return {};

    Context context(EVP_CIPHER_CTX_new());
    Bytes cipher(plain.bytes.size() + kTagBytes);
    int written = 0;
    int finalWritten = 0;
    // The order matters: the tag exists only after the final step, and is written straight behind
    // the cipher text.
    if (!context ||
        EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(context.get(), cipher.data(), &written, plain.bytes.data(),
                          static_cast<int>(plain.bytes.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), cipher.data() + written, &finalWritten) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagBytes),
                            cipher.data() + written + finalWritten) != 1)
        return {};
    cipher.resize(static_cast<size_t>(written + finalWritten) + kTagBytes);

    // For a plain text of 3 bytes this makes 16 + 12 + 3 + 16 = 47 bytes, or 94 hex digits.
    Bytes out(salt.begin(), salt.end());
    out.insert(out.end(), nonce.begin(), nonce.end());
    out.insert(out.end(), cipher.begin(), cipher.end());
    return toHex(out);
}

std::string CryptComponent::Decrypt(const std::string& hexText) const
{
    if (!ready())
        return {};
    Bytes in;
    // At least 44 bytes are needed; with fewer, the unsigned subtraction below would wrap round.
    if (!fromHex(hexText, &in) || in.size() < kSaltBytes + kNonceBytes + kTagBytes)
        return {};
    const unsigned char* salt = in.data();
    const unsigned char* nonce = salt + kSaltBytes;
    const unsigned char* cipher = nonce + kNonceBytes;
    const size_t cipherBytes = in.size() - kSaltBytes - kNonceBytes - kTagBytes;
    Bytes tag(cipher + cipherBytes, cipher + cipherBytes + kTagBytes);

    Wiped key;
    if (!deriveKey(m_keyText, salt, &key))
        return {};
    Context context(EVP_CIPHER_CTX_new());
    // The spare byte keeps the buffer from being empty when there is no cipher text.
    Wiped plain{Bytes(cipherBytes + 1)};
    int written = 0;
    int finalWritten = 0;
    // The tag must be set before the final step, which checks it. Text decrypted before that is
    // unverified and stays in the wiped buffer if the check fails.
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.bytes.data(), nonce) != 1 ||
        EVP_DecryptUpdate(context.get(), plain.bytes.data(), &written, cipher, static_cast<int>(cipherBytes)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), plain.bytes.data() + written, &finalWritten) != 1)
        return {}; // a wrong key or a changed cipher text fails the tag
    plain.bytes.resize(static_cast<size_t>(written) + static_cast<size_t>(finalWritten));
    return fromLatin1(plain.bytes);
}
