#include "export/services/PasswordKey.h"

// The hash is SHA-256 as OpenSSL computes it, through its low-level interface, whose
// state is a plain structure that can be copied.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstring>

namespace {

constexpr size_t kBlockBytes = SHA256_CBLOCK;

// Wipes the states and intermediate values that carry the key text.
template <class T> void wipe(T& value)
{
    OPENSSL_cleanse(&value, sizeof value);
}

} // namespace

bool derivePasswordKey(const unsigned char* keyText, size_t keyTextSize, const unsigned char* salt, size_t saltSize,
                       int rounds, unsigned char* key)
{
    std::memset(key, 0, kPasswordKeyBytes);
    if (rounds < 1)
        return false;

    // The HMAC key: the key text, or its hash when longer than a block; padded with zeros.
    unsigned char hmacKey[kBlockBytes] = {};
    if (keyTextSize > kBlockBytes)
        SHA256(keyText, keyTextSize, hmacKey);
    else if (keyTextSize > 0)
        std::memcpy(hmacKey, keyText, keyTextSize);
    unsigned char pad[kBlockBytes];
    SHA256_CTX inner;
    SHA256_CTX outer;
    for (size_t i = 0; i < kBlockBytes; ++i)
        pad[i] = hmacKey[i] ^ 0x36;
    SHA256_Init(&inner);
    SHA256_Update(&inner, pad, kBlockBytes);
    for (size_t i = 0; i < kBlockBytes; ++i)
        pad[i] = hmacKey[i] ^ 0x5C;
    SHA256_Init(&outer);
    SHA256_Update(&outer, pad, kBlockBytes);

    // U1 = HMAC(salt || INT(1)); Ui = HMAC(Ui-1); the key is U1 ^ U2 ^ ... ^ Urounds.
    unsigned char u[SHA256_DIGEST_LENGTH];
    SHA256_CTX round = inner;
    SHA256_Update(&round, salt, saltSize);
    const unsigned char firstBlock[4] = {0, 0, 0, 1};
    SHA256_Update(&round, firstBlock, sizeof firstBlock);
    SHA256_Final(u, &round);
    round = outer;
    SHA256_Update(&round, u, sizeof u);
    SHA256_Final(u, &round);
    std::memcpy(key, u, kPasswordKeyBytes);
    for (int r = 1; r < rounds; ++r) {
        round = inner;
        SHA256_Update(&round, u, sizeof u);
        SHA256_Final(u, &round);
        round = outer;
        SHA256_Update(&round, u, sizeof u);
        SHA256_Final(u, &round);
        for (size_t i = 0; i < kPasswordKeyBytes; ++i)
            key[i] ^= u[i];
    }
    wipe(hmacKey);
    wipe(pad);
    wipe(inner);
    wipe(outer);
    wipe(round);
    wipe(u);
    return true;
}
