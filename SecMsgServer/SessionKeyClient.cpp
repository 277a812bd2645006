/*
 * Obtains clear session keys over local RPC and carries the service's settings from one call to
 * the next. OpenSessionKeyManager makes the binding and stores the settings block that Bind
 * returns. DecryptSessionKeys sizes its key buffer from those settings, sends them along and
 * stores the block that comes back, so the next call starts from the latest values. Between a
 * failed call and its single retry, HandleRPCError may replace the caller's binding through the
 * pointer. Both entry functions turn exceptions into HRESULTs, and the settings are shared by the
 * whole process.
 */
#include "SecMsgServer/SessionKeyClient.h"

#include "SecMsgServer/ZoSessionKeyConfig.h"
#include "SecMsgServer/ZoSessionKeyStub.h"
#include "platform/kernel/Heap.h"
#include "platform/kernel/LittleEndian.h"
#include "platform/olvane/OlvaneSwitches.h"
#include "platform/olvane/ZoSessionKeyWire.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>

namespace {

constexpr DWORD kSettingsSize = olvane::kSessionKeySettingsSize;
constexpr DWORD kDefaultCallTimeoutMs = 30000;

// 1722 (0x6BA) becomes 0x800706BA, 0 stays S_OK, and a value that is already a negative HRESULT is
// not wrapped a second time.
HRESULT mapped(LONG status)
{
    return HRESULT_FROM_WIN32(status);
}

// The HRESULT a thrown failure of the settings table stands for.
HRESULT caught()
{
    // A bare throw rethrows the exception being handled, so this function may be called only from
    // inside a catch block; elsewhere it would end the process.
    try {
        throw;
    } catch (HRESULT hr) {
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// Composes the string binding and creates the binding from it into *phBinding; false
// when composing fails (the caller tries the next sequence).
bool bindTo(RPC_WSTR protseq, RPC_WSTR address, RPC_WSTR endpoint, RPC_BINDING_HANDLE* phBinding, RPC_STATUS* status)
{
    RPC_WSTR text = nullptr;
    if (RpcStringBindingComposeW(nullptr, protseq, address, endpoint, nullptr, &text) != RPC_S_OK)
        return false;
    *status = RpcBindingFromStringBindingW(text, phBinding);
    // The composed text belongs to the RPC runtime and is released whether or not a binding came
    // out of it.
    RpcStringFreeW(&text);
    // The time-out is fixed on the binding here, so a changed CallTimeout reaches new bindings
    // only. A stored 0 is kept, because value_or replaces just a missing value.
    if (*status == RPC_S_OK)
        RpcBindingSetOption(
            *phBinding, RPC_C_OPT_CALL_TIMEOUT,
            olvane::optionalSwitchValue(kSessionKeyClientKey, "CallTimeout").value_or(kDefaultCallTimeoutMs));
    // True means only that the text was composed; the binding may still have failed, which the
    // caller learns from *status.
    return true;
}

} // namespace

void SplitHostPort(const std::u16string& server, std::u16string* host, std::u16string* port)
{
    // "host:6000" gives "host" and "6000", and "a:b:c" gives "a" and "b:c". A text ending in ":"
    // gives an empty port, since the default applies only when there is no colon.
    const size_t colon = server.find(u':');
    if (colon == std::u16string::npos) {
        *host = server;
        *port = u"5050";
        return;
    }
    *host = server.substr(0, colon);
    *port = server.substr(colon + 1);
}

HRESULT GetBindingHandle(const WCHAR* pszServer, RPC_BINDING_HANDLE* phBinding, const SessionKeyIdentity*)
{
    RPC_PROTSEQ_VECTORW* protseqs = nullptr;
    const RPC_STATUS listed = RpcNetworkInqProtseqsW(&protseqs);
    if (listed != RPC_S_OK)
        return mapped(listed);
    const std::u16string wanted = pszServer == nullptr ? u"ncalrpc" : u"ncacn_ip_tcp";
    HRESULT hr = S_OK;
    for (UINT i = 0; i < protseqs->Count; ++i) {
        if (wanted != protseqs->Protseq[i])
            continue;
        RPC_STATUS status = RPC_S_OK;
        bool composed = false;
        if (pszServer == nullptr) {
            // The runtime takes pointers to writable text, so the endpoint constant is copied into
            // a local string first.
            std::u16string endpoint = olvane::kZoSessionKeyEndpoint;
            composed = bindTo(protseqs->Protseq[i], nullptr, endpoint.data(), phBinding, &status);
        } else {
            // The runtime refuses network bindings (it cannot authenticate the peer), so
            // this ends with its refusal and nothing is sent over the network.
            std::u16string host, port;
            SplitHostPort(pszServer, &host, &port);
            composed = bindTo(protseqs->Protseq[i], host.data(), port.data(), phBinding, &status);
        }
        if (!composed)
            continue;
        // Once a text was composed the search ends, even with a failing status; only a failure to
        // compose moves on to the next sequence.
        hr = mapped(status);
        break;
    }
    RpcProtseqVectorFreeW(&protseqs);
    return hr;
}

HRESULT OpenSessionKeyManager(const WCHAR* pszServer, RPC_BINDING_HANDLE* phBinding,
                              const SessionKeyIdentity* pIdentity)
{
    try {
        const HRESULT hr = GetBindingHandle(pszServer, phBinding, pIdentity);
        if (FAILED(hr))
            return hr;
        BYTE config[kSettingsSize] = {};
        // The count goes in as the room in config and is passed by address, so the call can change
        // it.
        DWORD count = kSettingsSize;
        const error_status_t status = ZoSessionKey_Bind(*phBinding, &count, config);
        if (status != 0)
            return mapped(static_cast<LONG>(status));
        // Settings are stored only after status 0, so a failing Bind leaves the previous ones in
        // force.
        StoreSessionKeySettings(config);
        return S_OK;
    } catch (...) {
        return caught();
    }
}

LONG HandleRPCError(RPC_BINDING_HANDLE* phBinding, RPC_STATUS status)
{
    // Other statuses return unchanged with the binding kept. A positive one, such as 5, makes
    // DecryptSessionKeys try again on the same binding; a negative one stops it.
    if (status != RPC_S_SERVER_UNAVAILABLE && status != RPC_S_CALL_FAILED_DNE)
        return status;
    RPC_WSTR text = nullptr;
    RPC_STATUS rc = RpcBindingToStringBindingW(*phBinding, &text);
    if (rc != RPC_S_OK)
        return rc;
    RPC_WSTR protseq = nullptr;
    RPC_WSTR address = nullptr;
    rc = RpcStringBindingParseW(text, nullptr, &protseq, &address, nullptr, nullptr);
    RpcStringFreeW(&text);
    if (rc != RPC_S_OK)
        return rc;
    // A local binding has no network address; it is made anew as a local one.
    const bool local = std::u16string(protseq) == u"ncalrpc";
    // A copy is needed because address is freed just below, before the new binding is made from
    // it.
    const std::u16string server = address;
    RpcStringFreeW(&protseq);
    RpcStringFreeW(&address);
    // The old handle is given up first. GetBindingHandle then returns 0 on success, which permits
    // the retry, or a negative HRESULT, which prevents it.
    RpcBindingFree(phBinding);
    return GetBindingHandle(local ? nullptr : server.c_str(), phBinding, nullptr);
}

HRESULT DecryptSessionKeys(RPC_BINDING_HANDLE* phBinding, const BYTE* pHeaders, DWORD cbHeaders, BYTE** ppKey,
                           DWORD* pcbKey)
{
    if (cbHeaders == 0 || pHeaders == nullptr || ppKey == nullptr || pcbKey == nullptr)
        return E_INVALIDARG;
    *ppKey = nullptr;
    *pcbKey = 0;
    // Both variables stand outside the try block so that the handler can wipe and free the buffer
    // after an exception.
    BYTE* key = nullptr;
    DWORD offered = 0;
    try {
        BYTE config[kSettingsSize] = {};
        LoadSessionKeySettings(config);
        const LONG size = static_cast<LONG>(platform::getLe32(config + 8));
        // The size is read as signed, so 0xFFFFFFFF counts as -1 and is refused, as is 65537;
        // 65536 is still accepted.
        if (size < 0 || size > kMaxClearSessionKeySize)
            return E_OUTOFMEMORY;
        offered = static_cast<DWORD>(size);
        key = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, offered));
        if (key == nullptr)
            return E_OUTOFMEMORY;
        DWORD keyCount = offered;
        DWORD configCount = kSettingsSize;
        error_status_t status =
            ZoSessionKey_DecryptSessionKeys(*phBinding, cbHeaders, pHeaders, &keyCount, key, &configCount, config);
        // HandleRPCError runs only after a failure. The second call reads *phBinding afresh and so
        // uses a replaced binding.
        if (status != 0 && HandleRPCError(phBinding, static_cast<RPC_STATUS>(status)) >= 0) {
            // The failed call may have changed both counts, so they are set back to the real
            // buffer sizes before the retry.
            keyCount = offered;
            configCount = kSettingsSize;
            status =
                ZoSessionKey_DecryptSessionKeys(*phBinding, cbHeaders, pHeaders, &keyCount, key, &configCount, config);
        }
        if (status == 0) {
            // This comes before the key is handed over: if storing throws, *ppKey is still null
            // and the handler below wipes and frees the key.
            StoreSessionKeySettings(config);
            *ppKey = key;
            *pcbKey = keyCount;
            return S_OK;
        }
        // The whole allocation is wiped, not just keyCount bytes, because the call may have
        // changed that count. OPENSSL_cleanse is used since a plain memset before a free can be
        // optimised away.
        OPENSSL_cleanse(key, offered);
        HeapFree(GetProcessHeap(), 0, key);
        return mapped(static_cast<LONG>(status));
    } catch (...) {
        if (key != nullptr) {
            OPENSSL_cleanse(key, offered);
            HeapFree(GetProcessHeap(), 0, key);
        }
        *ppKey = nullptr;
        *pcbKey = 0;
        return caught();
    }
}

void LoadSessionKeySettings(BYTE* block)
{
    ZoSessionKeyConfig* config = GetSessionKeyConfig();
    // Only byte 4 of the flag's four bytes is written, so clearing the block first keeps bytes 5
    // to 7 at zero.
    std::memset(block, 0, kSettingsSize);
    block[4] = config->GetBool(u"bIsMixedMode") ? 1 : 0;
    platform::setLe32(block + 8, static_cast<uint32_t>(config->GetLong(u"lClearSessionKeySize")));
    platform::setLe32(block, static_cast<uint32_t>(config->GetLong(u"lNumServers")));
    platform::setLe32(block + 12, static_cast<uint32_t>(config->GetLong(u"lUserInfoSize")));
}

void StoreSessionKeySettings(const BYTE* block)
{
    ZoSessionKeyConfig* config = GetSessionKeyConfig();
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so the byte is translated and not copied; any nonzero byte counts
    // as true.
    value.boolVal = block[4] != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    config->Set(u"bIsMixedMode", value);
    // These offsets must match those in LoadSessionKeySettings, or a stored block would be sent
    // back with its numbers exchanged.
    const std::pair<const OLECHAR*, size_t> numbers[] = {
        {u"lClearSessionKeySize", 8}, {u"lNumServers", 0}, {u"lUserInfoSize", 12}};
    for (const auto& [name, offset] : numbers) {
        value.vt = VT_I4;
        // Bytes 20 00 00 00 (hex) at offset 8 are stored as a key size of 32. The same variant is
        // reused without clearing, as neither type owns memory.
        value.lVal = static_cast<LONG>(platform::getLe32(block + offset));
        config->Set(name, value);
    }
}
