#pragma once
// The client stubs of the session-key service's two procedures the client calls
// (ZoSessionKeyWire.h). Each takes an explicit binding and returns the procedure's
// error_status_t, or the runtime's status for a call that failed or was faulted (never an
// exception). An [in, out] array is sent with the count the caller gives and must come
// back within it: a reply whose counts exceed the caller's buffers (or whose settings
// block is not 16 bytes) is RPC_X_BAD_STUB_DATA, and nothing of it is copied.

#include "platform/rpc/Rpc.h"

// Procedure 0: *pcbConfig bytes of pConfig out and back.
error_status_t ZoSessionKey_Bind(RPC_BINDING_HANDLE hBinding, DWORD* pcbConfig, BYTE* pConfig);

// Procedure 3: the key headers out; the key buffer (room for *pcbKey bytes) and the
// settings block back.
error_status_t ZoSessionKey_DecryptSessionKeys(RPC_BINDING_HANDLE hBinding, DWORD cbHeaders, const BYTE* pHeaders,
                                               DWORD* pcbKey, BYTE* pKey, DWORD* pcbConfig, BYTE* pConfig);
