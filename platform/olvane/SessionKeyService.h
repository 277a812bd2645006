#pragma once
// The server's session-key service, as the daemon ZoSessionKeySvr runs it: answers the
// procedures Bind (0) and DecryptSessionKeys (3) of its RPC interface
// (ZoSessionKeyWire.h) from the master keys of its store. Bind hands out the service's
// settings block; DecryptSessionKeys turns a key header into the 32-byte session key when
// the caller offers room for it. Only callers of the service's own account (or root) are
// answered; others get ERROR_ACCESS_DENIED. Calls may come on several threads at once.
//
// Settings (DWORD values under HKEY_LOCAL_MACHINE kZoSessionKeySvrKey): "NumServers" (1),
// "MixedMode" (0), "ClearSessionKeySize" (32), "UserInfoSize" (0).
//
// Test switches (DWORD values under kZoSessionKeySvrSwitchesKey), read at every call:
//   "BindStatus"        non-zero: Bind answers this status
//   "DecryptStatus"     non-zero: DecryptSessionKeys answers this status, for the next
//   "DecryptFailures"   calls (counted down), or every call while that value is absent
//   "ReplyDelay"        milliseconds to wait before answering procedures 0 and 3
//   "Answer"            a SessionKeyAnswer other than Normal: answer wrongly
//
// Every call leaves one line in ZoSessionKeySvr.log of the machine folder: the time, the
// procedure and the status answered. No key material is ever logged.

#include "platform/olvane/SessionKeyStore.h"
#include "platform/rpc/RpcServer.h"

#include <mutex>

namespace olvane {

inline constexpr const char* kZoSessionKeySvrKey = "Software\\Tavrel\\ZoSessionKeySvr";
inline constexpr const char* kZoSessionKeySvrSwitchesKey = "Software\\Tavrel\\ZoSessionKeySvr\\Switches";
inline constexpr const char* kZoSessionKeySvrLog = "ZoSessionKeySvr.log";

enum class SessionKeyAnswer : DWORD {
    Normal = 0,
    Garbage = 1,         // a reply frame whose body is no reply
    KeyBeyondBuffer = 2, // a session key longer than the room the caller offered
    ShortSettings = 3,   // a settings block of 8 bytes
    HangUp = 4,          // the connection closed without an answer
};

class SessionKeyService
{
public:
    // The store must outlive the service.
    explicit SessionKeyService(const SessionKeyStore& store) : m_store(store) {}

    platform::RpcAnswer dispatch(const platform::RpcCaller& caller, ULONG procNum, const std::vector<BYTE>& request);

private:
    platform::RpcAnswer bind(const std::vector<BYTE>& request, error_status_t* status);
    platform::RpcAnswer decryptSessionKeys(const std::vector<BYTE>& request, error_status_t* status);

    const SessionKeyStore& m_store;
    // Held while the switch "DecryptFailures" is counted down.
    std::mutex m_countdown;
};

} // namespace olvane
