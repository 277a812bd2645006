/*
 * Turns each procedure call into a request message, sends it with platform::rpcCall and checks the
 * decoded reply before the caller's memory is touched. Counts and buffers travel as CountedArray
 * values: outgoing fills them, fits checks what returns, and copyBack may run only after fits has
 * accepted the array.
 */
#include "SecMsgServer/ZoSessionKeyStub.h"

#include "platform/olvane/ZoSessionKeyWire.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace {

using olvane::CountedArray;

// The count is read and sent even when bytes is null, so count itself must never be null.
CountedArray outgoing(const DWORD* count, const BYTE* bytes)
{
    CountedArray array;
    array.count = *count;
    array.present = bytes != nullptr;
    if (array.present)
        array.bytes.assign(bytes, bytes + *count);
    return array;
}

// Whether an array that comes back fits the caller's buffer of room bytes (and exactly
// matches when exact is set).
bool fits(const CountedArray& back, const BYTE* buffer, DWORD room, bool exact)
{
    // An array must come back exactly when the caller gave a buffer, so a null buffer is never
    // paired with returned bytes.
    if (back.present != (buffer != nullptr))
        return false;
    return exact ? back.count == room : back.count <= room;
}

void copyBack(const CountedArray& back, DWORD* count, BYTE* buffer)
{
    *count = back.count;
    if (buffer != nullptr)
        std::copy(back.bytes.begin(), back.bytes.end(), buffer);
}

RPC_INTERFACE_ID interfaceId()
{
    return olvane::kZoSessionKeyInterface;
}

} // namespace

error_status_t ZoSessionKey_Bind(RPC_BINDING_HANDLE hBinding, DWORD* pcbConfig, BYTE* pConfig)
{
    if (pcbConfig == nullptr)
        return static_cast<error_status_t>(RPC_X_BAD_STUB_DATA);
    olvane::BindMessage message;
    message.config = outgoing(pcbConfig, pConfig);
    std::vector<BYTE> reply;
    const RPC_STATUS status = platform::rpcCall(hBinding, interfaceId(), olvane::kZoSessionKeyBind,
                                                olvane::encodeBindRequest(message), &reply);
    if (status != RPC_S_OK)
        return static_cast<error_status_t>(status);
    olvane::BindMessage back;
    // The settings are checked against the fixed block size, not *pcbConfig, so a non-null pConfig
    // needs room for the whole block.
    if (!olvane::decodeBindReply(reply, &back) || !fits(back.config, pConfig, olvane::kSessionKeySettingsSize, true))
        return static_cast<error_status_t>(RPC_X_BAD_STUB_DATA);
    copyBack(back.config, pcbConfig, pConfig);
    return back.status;
}

error_status_t ZoSessionKey_DecryptSessionKeys(RPC_BINDING_HANDLE hBinding, DWORD cbHeaders, const BYTE* pHeaders,
                                               DWORD* pcbKey, BYTE* pKey, DWORD* pcbConfig, BYTE* pConfig)
{
    if (pcbKey == nullptr || pcbConfig == nullptr || (pHeaders == nullptr && cbHeaders != 0))
        return static_cast<error_status_t>(RPC_X_BAD_STUB_DATA);
    olvane::DecryptMessage message;
    if (pHeaders != nullptr)
        message.headers.assign(pHeaders, pHeaders + cbHeaders);
    message.key = outgoing(pcbKey, pKey);
    message.config = outgoing(pcbConfig, pConfig);
    std::vector<BYTE> reply;
    const RPC_STATUS status = platform::rpcCall(hBinding, interfaceId(), olvane::kZoSessionKeyDecryptSessionKeys,
                                                olvane::encodeDecryptRequest(message), &reply);
    olvane::DecryptMessage back;
    error_status_t result = static_cast<error_status_t>(status);
    if (status == RPC_S_OK) {
        // Both arrays are checked before either is copied, so a bad settings block leaves the key
        // buffer untouched too. With *pcbKey at 48, a 32-byte key passes and *pcbKey becomes 32.
        if (!olvane::decodeDecryptReply(reply, &back) || !fits(back.key, pKey, *pcbKey, false) ||
            !fits(back.config, pConfig, olvane::kSessionKeySettingsSize, true)) {
            result = static_cast<error_status_t>(RPC_X_BAD_STUB_DATA);
        } else {
            copyBack(back.key, pcbKey, pKey);
            copyBack(back.config, pcbConfig, pConfig);
            result = back.status;
        }
    }
    // The reply and its decoded form can both hold the clear key. Every path after the call ends
    // here, so they are wiped after failures as well.
    OPENSSL_cleanse(reply.data(), reply.size());
    OPENSSL_cleanse(back.key.bytes.data(), back.key.bytes.size());
    return result;
}
