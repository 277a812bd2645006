#pragma once
// SecMsgServer's client of the server's session-key service: binds to the service and
// learns its settings (OpenSessionKeyManager), and turns the key headers of an encrypted
// message into its clear session key (DecryptSessionKeys). Every operation answers with
// an HRESULT (a status s > 0 becomes 0x80070000 | (s & 0xFFFF), a negative one passes
// unchanged) and writes nothing to any log.
//
// The service is reached locally through the "ncalrpc" endpoint "ZoSessionKeySvr"; a
// named server would need "ncacn_ip_tcp", which the platform's RPC runtime refuses (it has
// no authenticated network transport), so a named server fails with that refusal.
// A call waits for its reply at most the milliseconds of the DWORD value "CallTimeout"
// under HKEY_LOCAL_MACHINE kSessionKeyClientKey (30,000 when unset; 0 waits without
// limit).
//
// Bindings are not locked here: their owner serialises their use.

#include "platform/rpc/Rpc.h"

#include <string>

inline constexpr const char* kSessionKeyClientKey = "Software\\Tavrel\\ZoSessionKeySvr\\Client";

// An authentication identity for a named server: user name, domain, password.
struct SessionKeyIdentity
{
    const WCHAR* User = nullptr;
    const WCHAR* Domain = nullptr;
    const WCHAR* Password = nullptr;
};

// Binds to the service (pszServer null: the local one) into *phBinding and stores the
// settings its Bind returns. On a failing Bind the binding stays in *phBinding.
HRESULT OpenSessionKeyManager(const WCHAR* pszServer, RPC_BINDING_HANDLE* phBinding,
                              const SessionKeyIdentity* pIdentity);

// The clear session key of the key headers: on S_OK *ppKey is a block of *pcbKey bytes
// from the process heap that the caller wipes and frees with HeapFree(GetProcessHeap(),
// ...); on failure *ppKey is null and *pcbKey 0. E_INVALIDARG for no headers or missing
// out pointers, E_OUTOFMEMORY when the key buffer cannot be had (the settings name a key
// size below 0 or above kMaxClearSessionKeySize). A failing call is retried once: after
// status 1722 or 1727 on a binding made anew by HandleRPCError, after any other positive
// status on the same binding.
HRESULT DecryptSessionKeys(RPC_BINDING_HANDLE* phBinding, const BYTE* pHeaders, DWORD cbHeaders, BYTE** ppKey,
                           DWORD* pcbKey);

constexpr LONG kMaxClearSessionKeySize = 65536;

// The binding for the local service (pszServer null) or a named one, into *phBinding;
// S_OK without a binding when the machine offers no matching protocol sequence.
HRESULT GetBindingHandle(const WCHAR* pszServer, RPC_BINDING_HANDLE* phBinding, const SessionKeyIdentity* pIdentity);

// After a failed call: for 1722 and 1727 the binding is replaced by a new one to the same
// place (a local binding by a local one); other statuses come back unchanged. Zero or
// more lets the caller retry; negative stops it.
LONG HandleRPCError(RPC_BINDING_HANDLE* phBinding, RPC_STATUS status);

// The server text split at its first ":": without one, the whole text and port "5050".
void SplitHostPort(const std::u16string& server, std::u16string* host, std::u16string* port);

// The 16-byte settings block from and into the process-wide settings.
void LoadSessionKeySettings(BYTE* block);
void StoreSessionKeySettings(const BYTE* block);
