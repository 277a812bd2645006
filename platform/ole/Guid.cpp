/*
 * Creates GUIDs and converts them to and from the braced text form. The UTF-16 entry points are
 * thin layers over guidToString and guidFromString, which work on narrow strings. Parsing is
 * strict about length, braces and hyphens but takes hex digits in either case.
 */
#include "platform/ole/Guid.h"

#include "platform/text/Cp1252.h"

#include <uuid/uuid.h>

#include <cctype>
#include <cstdio>

namespace platform {

std::string guidToString(const GUID& guid)
{
    // The text is always 38 characters, so with its NUL it fits.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

namespace {

// Reads digits from the left, shifting four bits for each: "1F" gives 1, then 0x1F. It does not
// check bounds, so the caller must have checked the length, and on failure *value may hold a
// partial number.
bool hexField(const std::string& text, size_t at, size_t digits, uint32_t* value)
{
    *value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const char c = text[at + i];
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        const uint32_t digit = std::isdigit(static_cast<unsigned char>(c))
                                   ? static_cast<uint32_t>(c - '0')
                                   : static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
        *value = (*value << 4) | digit;
    }
    return true;
}

} // namespace

bool guidFromString(const std::string& text, GUID* guid)
{
    *guid = GUID{};
    if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
        text[19] != '-' || text[24] != '-')
        return false;
    // Fields are gathered here and copied out only at the end, so a bad digit late in the text
    // leaves *guid all zero, not half filled.
    GUID parsed;
    uint32_t value = 0;
    if (!hexField(text, 1, 8, &value))
        return false;
    parsed.Data1 = value;
    if (!hexField(text, 10, 4, &value))
        return false;
    parsed.Data2 = static_cast<WORD>(value);
    if (!hexField(text, 15, 4, &value))
        return false;
    parsed.Data3 = static_cast<WORD>(value);
    // Offsets of the byte pairs; the step from 22 to 25 skips the hyphen at 24.
    const size_t bytes[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!hexField(text, bytes[i], 2, &value))
            return false;
        parsed.Data4[i] = static_cast<BYTE>(value);
    }
    *guid = parsed;
    return true;
}

} // namespace platform

HRESULT CoCreateGuid(GUID* pguid)
{
    if (pguid == nullptr)
        return E_POINTER;
    uuid_t raw;
    uuid_generate_random(raw);
    // Puts the first raw byte highest, so the text form shows the bytes in their generated order:
    // 12 34 56 78 becomes 0x12345678. It also keeps the UUID version digit at the start of the
    // third group.
    pguid->Data1 = (DWORD(raw[0]) << 24) | (DWORD(raw[1]) << 16) | (DWORD(raw[2]) << 8) | raw[3];
    pguid->Data2 = static_cast<WORD>((raw[4] << 8) | raw[5]);
    pguid->Data3 = static_cast<WORD>((raw[6] << 8) | raw[7]);
    for (int i = 0; i < 8; ++i)
        pguid->Data4[i] = raw[8 + i];
    return S_OK;
}

int StringFromGUID2(REFGUID rguid, OLECHAR* lpsz, int cchMax)
{
    // 38 characters and the NUL; a smaller buffer is left untouched.
    if (lpsz == nullptr || cchMax < 39)
        return 0;
    const std::string text = platform::guidToString(rguid);
    for (size_t i = 0; i < text.size(); ++i)
        lpsz[i] = static_cast<OLECHAR>(text[i]);
    lpsz[text.size()] = 0;
    return static_cast<int>(text.size() + 1);
}

HRESULT CLSIDFromString(const OLECHAR* lpsz, CLSID* pclsid)
{
    if (pclsid == nullptr)
        return E_POINTER;
    *pclsid = GUID{};
    if (lpsz == nullptr)
        return CO_E_CLASSSTRING;
    std::u16string wide;
    // Stops after 40 characters, which is enough to refuse a longer text, since only 38 are
    // accepted.
    for (size_t i = 0; i < 40 && lpsz[i] != 0; ++i)
        wide += lpsz[i];
    return platform::guidFromString(platform::utf16ToUtf8(wide), pclsid) ? S_OK : CO_E_CLASSSTRING;
}

HRESULT IIDFromString(const OLECHAR* lpsz, IID* lpiid)
{
    // IID and CLSID are the same structure, so the same parsing and failure codes apply.
    return CLSIDFromString(lpsz, lpiid);
}
