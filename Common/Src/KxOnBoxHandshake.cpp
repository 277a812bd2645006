/*
 * Reads the handshake setting from the registry; a missing key or value means the built-in bytes,
 * while a setting of the wrong type or length is an error.
 */
#include "Common/Src/KxOnBoxHandshake.h"

#include "platform/registry/Registry.h"

#include <cstring>

HRESULT KxReadOnBoxHandshake(BYTE (&abValue)[CKxOnBoxCookieJar::kCookieSize])
{
    // Copied first, so that every early return leaves the built-in bytes in abValue.
    std::memcpy(abValue, kKxDefaultOnBoxHandshake, sizeof abValue);
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKxOnBoxHandshakeKey, 0, KEY_READ, &key);
    if (rc == ERROR_FILE_NOT_FOUND)
        return S_OK;
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(rc);
    // One spare byte: a 17-byte setting fits and fails the size test, a longer one gives
    // ERROR_MORE_DATA.
    BYTE value[CKxOnBoxCookieJar::kCookieSize + 1] = {};
    DWORD size = sizeof value;
    DWORD type = 0;
    rc = RegQueryValueExA(key, kKxOnBoxHandshakeValue, nullptr, &type, value, &size);
    RegCloseKey(key);
    if (rc == ERROR_FILE_NOT_FOUND)
        return S_OK;
    if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && (type != REG_BINARY || size != sizeof abValue)))
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    if (rc != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(rc);
    std::memcpy(abValue, value, sizeof abValue);
    return S_OK;
}
