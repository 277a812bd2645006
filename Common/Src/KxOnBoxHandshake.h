#pragma once
// The handshake value of the on-box cookie: the 16 bytes that TeskBridge writes into its
// cookie jar and that the core service compares. Both sides read it from the machine's
// setting HKEY_LOCAL_MACHINE "SOFTWARE\Tavrel\SystemParameters\1.0" value
// "OnBoxHandshake" (REG_BINARY, 16 bytes), and use the built-in value when the setting is
// absent, so an installation can change it on both sides at once.

#include "Common/Src/KxObcj.h"

inline constexpr const char* kKxOnBoxHandshakeKey = "SOFTWARE\\Tavrel\\SystemParameters\\1.0";
inline constexpr const char* kKxOnBoxHandshakeValue = "OnBoxHandshake";

// The built-in value, used without the setting.
inline constexpr BYTE kKxDefaultOnBoxHandshake[CKxOnBoxCookieJar::kCookieSize] = {
    0x4B, 0x78, 0x51, 0x6D, 0x4F, 0x6E, 0x42, 0x6F, 0x78, 0x9A, 0x3C, 0xE1, 0x07, 0x5D, 0xB2, 0x68};

// Fills abValue from the setting, or with the built-in value when there is none; S_OK.
// A setting that is not exactly 16 bytes of REG_BINARY gives
// HRESULT_FROM_WIN32(ERROR_INVALID_DATA), an unreadable registry HRESULT_FROM_WIN32 of
// its status; abValue is then the built-in value, and the caller must not use it.
HRESULT KxReadOnBoxHandshake(BYTE (&abValue)[CKxOnBoxCookieJar::kCookieSize]);
