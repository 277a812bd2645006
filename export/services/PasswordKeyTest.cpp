/*
 * Checks derivePasswordKey against two references: OpenSSL's own PBKDF2 over a table of inputs,
 * and a fixed published vector. Two helpers with the same parameters return their keys by value,
 * so a case is one comparison of arrays. The last part covers the refusal of zero rounds and the
 * clearing of the output.
 */
#include "export/services/PasswordKey.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <array>
#include <string>
#include <vector>

namespace {

using Key = std::array<unsigned char, kPasswordKeyBytes>;

Key derived(const std::string& keyText, const std::string& salt, int rounds)
{
    Key key{};
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
    // returns void; after a failure the key is still returned and compared.
    EXPECT_TRUE(derivePasswordKey(reinterpret_cast<const unsigned char*>(keyText.data()), keyText.size(),
                                  reinterpret_cast<const unsigned char*>(salt.data()), salt.size(), rounds,
                                  key.data()));
    return key;
}

Key openSslDerived(const std::string& keyText, const std::string& salt, int rounds)
{
    Key key{};
    // OpenSSL reports success as 1, so any other result fails here, before the keys are compared.
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(keyText.data(), static_cast<int>(keyText.size()),
                                reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                                rounds, EVP_sha256(), static_cast<int>(key.size()), key.data()),
              1);
    return key;
}

TEST(PasswordKeyTest, GivesWhatOpenSslGivesForTheSameInput)
{
    struct Case
    {
        std::string keyText;
        std::string salt;
        int rounds;
    };
    // The length is given because the salt ends in a zero byte: built from the literal alone, the
    // string would stop there and hold 15 bytes instead of 16.
    const std::string salt16("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F\x00", 16);
    // Key texts shorter than, as long as and longer than a hash block (64 bytes), whose
    // HMAC key is then their hash; the number of rounds the component uses among them.
    const Case kCases[] = {
        {"a", salt16, 1},
        {"DOMAIN|user|COMPUTER|7", salt16, 2},
        {std::string(63, 'k'), salt16, 1000},
        {std::string(64, 'k'), salt16, 1000},
        {std::string(65, 'k'), salt16, 1000},
        {std::string(200, '\xE9'), salt16, 100000},
        {"no salt", "", 3},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.keyText.size()) + " bytes, " + std::to_string(c.rounds) + " rounds");
        EXPECT_EQ(derived(c.keyText, c.salt, c.rounds), openSslDerived(c.keyText, c.salt, c.rounds));
    }
}

TEST(PasswordKeyTest, MatchesThePublishedVectorAndRefusesNoRounds)
{
    // RFC 7914, PBKDF2-HMAC-SHA256 of "passwd" and "salt" in one round (its first 32 bytes).
    const Key expected = {0x55, 0xac, 0x04, 0x6e, 0x56, 0xe3, 0x08, 0x9f, 0xec, 0x16, 0x91,
                          0xc2, 0x25, 0x44, 0xb6, 0x05, 0xf9, 0x41, 0x85, 0x21, 0x6d, 0xde,
                          0x04, 0x65, 0xe6, 0x8b, 0x9d, 0x57, 0xc2, 0x0d, 0xac, 0xbc};
    EXPECT_EQ(derived("passwd", "salt", 1), expected);

    Key key;
    // Filled with a pattern so that zeros afterwards can only come from the function; a key that
    // started as zeros would pass even if it were left untouched.
    key.fill(0xAA);
    EXPECT_FALSE(derivePasswordKey(reinterpret_cast<const unsigned char*>("x"), 1, nullptr, 0, 0, key.data()));
    EXPECT_EQ(key, Key{});
}

} // namespace
