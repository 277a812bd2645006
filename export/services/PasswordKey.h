#pragma once
// The key the crypt component (CryptComponent.h) encrypts the secure-message password
// with at rest: PBKDF2 with HMAC-SHA-256 (RFC 8018), one block of 32 bytes. It gives
// exactly what OpenSSL's PKCS5_PBKDF2_HMAC gives for the same input, but keeps the two
// hash states of the HMAC in place from one round to the next instead of allocating
// them anew in every one of its 100,000 rounds: half the time in a normal build, and a
// twentieth of it where the allocator is instrumented (the sanitizer build the tests run).

#include <cstddef>

inline constexpr size_t kPasswordKeyBytes = 32;

// Derives the key from the key text and the salt in the given number of rounds (1 or
// more) into key[kPasswordKeyBytes]. False (and key zeroed) when the rounds are fewer
// than 1.
bool derivePasswordKey(const unsigned char* keyText, size_t keyTextSize, const unsigned char* salt, size_t saltSize,
                       int rounds, unsigned char* key);
