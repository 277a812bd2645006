#pragma once
// The crypt component with which the settings keep the secure-message password at rest.
// The caller gives it, in this order, the algorithm name, the size setting, a secret key
// text, the character set and the text encoding of the cipher text, then encrypts a text
// to hexadecimal digits or decrypts such digits back to the text.
//
// Only the one configuration the program uses is supported: "rijndael", 256, ISO 8859-1,
// "hex". It is built as AES-256-GCM: the key is PBKDF2-HMAC-SHA256 of the key text's
// bytes with a random 16-byte salt and 100,000 iterations; each encryption draws a fresh
// salt and a random 12-byte nonce. The cipher text is, as upper-case hexadecimal digits,
// salt || nonce || encrypted bytes || 16-byte tag, so decryption checks that the key is
// right and that nothing was changed. Text becomes bytes in ISO 8859-1: a character
// outside it is encrypted as "?".
//
// Nothing the component is given or produces is logged or kept beyond the object.

#include <string>

class CryptComponent
{
public:
    CryptComponent() = default;
    ~CryptComponent();
    CryptComponent(const CryptComponent&) = delete;
    CryptComponent& operator=(const CryptComponent&) = delete;

    // Each setter throws VbError 5 "Invalid procedure call or argument" for a setting
    // other than the supported one (names compared without case) and keeps the earlier
    // setting then.
    void setAlgorithmName(const std::string& name); // "rijndael"
    void setKeySize(int bits);                      // 256
    void setSecretKey(const std::string& keyText);  // any text, the empty one excepted
    void setCharset(const std::string& charset);    // "ISO 8859-1" (also "ISO-8859-1")
    void setEncoding(const std::string& encoding);  // "hex"

    // The cipher text of the text as upper-case hexadecimal digits; "" when a setting is
    // missing or the cipher fails.
    std::string Encrypt(const std::string& plainText) const;
    // The text back from Encrypt's digits (either letter case); "" when a setting is
    // missing, the digits are not well formed, the key is another one or the cipher text
    // was changed.
    std::string Decrypt(const std::string& hexText) const;

private:
    bool ready() const;

    bool m_algorithm = false;
    bool m_keySize = false;
    bool m_charset = false;
    bool m_encoding = false;
    std::string m_keyText;
};
