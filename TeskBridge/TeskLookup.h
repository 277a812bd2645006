#pragma once
// How TeskBridge finds the data-object layer's manager: it creates the core-service
// manager KxQmMgr as a local server, checks that the core service runs, and asks it for
// the component "Tesk", passing the name of an on-box cookie jar that holds the
// handshake value; the jar is gone when the request returns. Each failing step writes one
// line to the debugger trace.

#include "platform/olvane/KxTesk.h"

// The manager into *ppManager (the caller owns the reference), S_OK; or a failure with
// *ppManager null: E_INVALIDARG for a null ppManager; the creation failure of KxQmMgr;
// E_FAIL when the core service does not run (state other than 32, or no state); the
// handshake setting's or the jar's failure; the failure of FindQmComponentsEx, except
// that E_FAIL lets the lookup go on with whatever the answer holds; E_ACCESSDENIED for a
// refused cookie; E_INVALIDARG for an answer without a usable first element; the failure
// of asking that element for the manager.
HRESULT LookupTeskManager(IKxTeskManager** ppManager);

// Writes "message, file, line, hresult" (the code as 8 hex digits) to the debugger trace,
// at most 511 characters.
void TraceFailure(const OLECHAR* pszMessage, const OLECHAR* pszFile, int nLine, HRESULT hr);
