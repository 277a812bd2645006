/*
 * Converts 16-octet directory ids between hexadecimal text, raw octets and an escaped search
 * filter value. Parsing takes both letter cases through hexValue, while the two writers share
 * kDigits and so give lower case.
 */
#include "platform/ldap/DirectoryId.h"

namespace platform::ldap {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

constexpr char kDigits[] = "0123456789abcdef";

} // namespace

std::optional<DirectoryGuid> parseDirectoryId(const std::string& text)
{
    if (text.size() != 32)
        return std::nullopt;
    DirectoryGuid guid{};
    for (size_t i = 0; i < guid.size(); ++i) {
        const int high = hexValue(text[2 * i]);
        const int low = hexValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The digits "A1" give 10 and 1, and 10 << 4 | 1 is 0xA1.
        guid[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return guid;
}

std::string directoryIdText(const std::string& octets)
{
    std::string text;
    text.reserve(octets.size() * 2);
    // As a plain char, an octet such as 0xFF could be negative and index before the start of
    // kDigits.
    for (unsigned char c : octets) {
        text += kDigits[c >> 4];
        text += kDigits[c & 0xF];
    }
    return text;
}

std::string guidFilterValue(const DirectoryGuid& guid)
{
    std::string value;
    value.reserve(guid.size() * 3);
    for (uint8_t octet : guid) {
        value += '\\';
        value += kDigits[octet >> 4];
        value += kDigits[octet & 0xF];
    }
    return value;
}

} // namespace platform::ldap
