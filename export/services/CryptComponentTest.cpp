/*
 * Checks the encryption component from the outside, through its setters, Encrypt and Decrypt. One
 * helper supplies a fully configured component, and the tests look at the number and kind of
 * digits, the text that comes back and the empty result that stands for failure. Each encryption
 * draws random bytes, so no fixed cipher text is compared; lengths, round trips and deliberate
 * damage take its place. The last test sets its components up by hand to reach the refused and the
 * half-configured states.
 */
#include "export/services/CryptComponent.h"

#include "platform/db/VbError.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>

namespace {

// Components made here differ in nothing but the key text, which the other-key test depends on.
std::unique_ptr<CryptComponent> configured(const std::string& keyText)
{
    auto crypt = std::make_unique<CryptComponent>();
    crypt->setAlgorithmName("rijndael");
    crypt->setKeySize(256);
    crypt->setSecretKey(keyText);
    crypt->setCharset("ISO 8859-1");
    crypt->setEncoding("hex");
    return crypt;
}

// Comes to 88 digits, the whole cipher text of an empty text; "password" adds 8 bytes and so makes
// 104.
constexpr size_t kOverheadDigits = 2 * (16 + 12 + 16); // salt, nonce and tag

struct RoundTrip
{
    const char* label;
    std::string plain;
    std::string back; // what decryption gives: text outside ISO 8859-1 comes back as "?"
    size_t bytes;     // the plain text's length in ISO 8859-1
};

TEST(CryptComponent, RoundTripsTextThroughIso8859_1)
{
    // The byte counts are taken after conversion, not in UTF-8: the euro sign is three bytes there
    // but one "?" here, so that case has 4 bytes and 88 + 8 = 96 digits. In the malformed case
    // only the stray lead byte becomes "?"; the "(" after it survives.
    const RoundTrip cases[] = {
        {"ascii", "Secret#2024", "Secret#2024", 11},
        {"empty", "", "", 0},
        {"Latin-1 letters", "Caf\u00E9 cr\u00E8me \u00FF", "Caf\u00E9 cr\u00E8me \u00FF", 12},
        {"euro sign is not Latin-1", "\u20ACuro", "?uro", 4},
        {"CJK", "\u65E5\u672C", "??", 2},
        {"outside the BMP", "x\U0001F600y", "x?y", 3},
        {"malformed UTF-8", std::string("a\xC3(b", 4), "a?(b", 4},
        {"long", std::string(5000, 'p'), std::string(5000, 'p'), 5000},
    };
    const auto crypt = configured("key text");
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string hex = crypt->Encrypt(c.plain);
        // Even the empty text must give digits, because "" is how Encrypt reports a failure.
        ASSERT_FALSE(hex.empty());
        EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << "upper-case hexadecimal";
        EXPECT_EQ(hex.size(), kOverheadDigits + 2 * c.bytes) << "one byte per character";
        EXPECT_EQ(crypt->Decrypt(hex), c.back);
    }
}

TEST(CryptComponent, EachEncryptionIsFreshAndLowerCaseDigitsDecryptToo)
{
    const auto crypt = configured("key text");
    const std::string first = crypt->Encrypt("password");
    const std::string second = crypt->Encrypt("password");
    EXPECT_NE(first, second) << "a fresh salt and nonce every time";
    EXPECT_EQ(first.find("password"), std::string::npos);
    std::string lower = second;
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(crypt->Decrypt(lower), "password");
}

TEST(CryptComponent, AnotherKeyOrAChangedCipherTextGivesNothing)
{
    const auto crypt = configured("DOMAIN|user|PC|42");
    const std::string hex = crypt->Encrypt("password");
    ASSERT_EQ(hex.size(), kOverheadDigits + 16);

    EXPECT_EQ(configured("DOMAIN|user|PC|43")->Decrypt(hex), "");
    EXPECT_EQ(configured("DOMAIN|user|PC|42")->Decrypt(hex), "password");

    struct Tamper
    {
        const char* label;
        size_t digit;
    };
    // With 104 digits the salt takes 0 to 31, the nonce 32 to 55, the encrypted bytes 56 to 71 and
    // the tag 72 to 103, so one digit is hit in each part.
    const Tamper places[] = {
        {"salt", 0},
        {"nonce", 40},
        {"cipher text", 60},
        {"tag", hex.size() - 1},
    };
    for (const Tamper& t : places) {
        SCOPED_TRACE(t.label);
        std::string changed = hex;
        // The new digit differs from the old one in both branches, so the change is real whatever
        // the random bytes were.
        changed[t.digit] = changed[t.digit] == '0' ? '1' : '0';
        EXPECT_EQ(crypt->Decrypt(changed), "");
    }

    // Covers an odd digit count, a text one byte shorter than the 88-digit minimum, and a
    // full-length text with two non-hexadecimal characters inside the salt.
    const std::string malformed[] = {
        "",
        "ABC",
        hex.substr(0, hex.size() - 1),
        hex.substr(0, kOverheadDigits - 2),
        hex.substr(0, 10) + "XY" + hex.substr(12),
        "$7",
        "ZZZZZZZZZZ",
    };
    for (const std::string& bad : malformed)
        EXPECT_EQ(crypt->Decrypt(bad), "") << bad;
}

TEST(CryptComponent, OnlyTheOneConfigurationIsAccepted)
{
    const std::function<void(CryptComponent&)> refused[] = {
        [](CryptComponent& c) { c.setAlgorithmName("des"); }, [](CryptComponent& c) { c.setKeySize(128); },
        [](CryptComponent& c) { c.setSecretKey(""); },        [](CryptComponent& c) { c.setCharset("UTF-8"); },
        [](CryptComponent& c) { c.setEncoding("base64"); },
    };
    for (const auto& set : refused) {
        CryptComponent crypt;
        try {
            set(crypt);
            ADD_FAILURE() << "accepted";
        } catch (const VbError& e) {
            EXPECT_EQ(e.number, 5);
        }
    }

    // Names compare without case; a component missing any setting does nothing.
    CryptComponent partial;
    partial.setAlgorithmName("Rijndael");
    partial.setKeySize(256);
    partial.setSecretKey("k");
    partial.setCharset("iso-8859-1");
    // The encoding is still unset here, and that one gap must be enough to give "".
    EXPECT_EQ(partial.Encrypt("password"), "");
    partial.setEncoding("HEX");
    const std::string hex = partial.Encrypt("password");
    EXPECT_FALSE(hex.empty());
    EXPECT_EQ(partial.Decrypt(hex), "password");
}

} // namespace
