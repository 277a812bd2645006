#pragma once
// The master keys of the server's session-key service and the key headers of secure
// messages. The service turns a key header back into its message's session key; the
// server's side (and the tools that make secure messages) makes a fresh session key with
// its key header. Nothing here logs or prints key material.
//
// Key header (kKeyHeaderSize bytes): "KXSK", version 1 (4 bytes, little-endian), the
// master key's id (4 bytes, little-endian), a nonce (12 bytes), the 32-byte session key
// encrypted with AES-256-GCM under that master key, the 16-byte tag; the first 12 bytes
// are authenticated with it.
//
// Store file: ZoSessionKeySvr.keys in the machine folder, mode 0600, one line per master
// key: its id in decimal, a blank, 64 hex digits. The last line is the key that new
// headers use.

#include "platform/kernel/WinTypes.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace olvane {

using SessionKey = std::array<BYTE, 32>;

constexpr size_t kKeyHeaderSize = 72;
// What openKeyHeader answers (Win32 status codes).
constexpr LONG kKeyHeaderInvalid = 13;      // ERROR_INVALID_DATA: not a key header, or altered
constexpr LONG kKeyHeaderUnknownKey = 1168; // ERROR_NOT_FOUND: a master key the store does not hold

// The store file of the current machine folder.
std::string sessionKeyStorePath();

class SessionKeyStore
{
public:
    SessionKeyStore() = default;
    // Wipes the keys from memory.
    ~SessionKeyStore();
    SessionKeyStore(const SessionKeyStore&) = delete;
    SessionKeyStore& operator=(const SessionKeyStore&) = delete;

    // Reads the store file; false, with the reason in *error (never a key), when it is
    // missing, not of mode 0600 or not in the form above.
    bool load(std::string* error);

    // Adds a new random master key and writes the whole store to its file (mode 0600,
    // replaced in one step). False, with the reason in *error, when it cannot be written.
    bool addMasterKey(std::string* error);

    bool empty() const { return m_keys.empty(); }

    // A fresh random session key and its key header under the newest master key; false
    // when the store is empty or the header cannot be made.
    bool newSessionKey(SessionKey* key, std::vector<BYTE>* header) const;

    // The session key of a key header: 0, kKeyHeaderInvalid or kKeyHeaderUnknownKey.
    LONG openKeyHeader(const BYTE* header, size_t size, SessionKey* key) const;

private:
    std::vector<std::pair<uint32_t, SessionKey>> m_keys;
};

} // namespace olvane
