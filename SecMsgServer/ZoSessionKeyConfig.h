#pragma once
// The process-wide session-key settings: a table of named values that the session-key
// client fills from every successful answer of the service and sends back with every key
// request. Names compare without regard to case (a null name is the empty name). Every
// read and write holds the table's own lock; any number of objects on any threads may
// use it.

#include "Common/Src/KxLock.h"
#include "Common/Src/KxString.h"
#include "Common/Src/KxVariant.h"

#include <map>

class ZoSessionKeyConfig
{
public:
    ZoSessionKeyConfig() = default;
    virtual ~ZoSessionKeyConfig() = default;
    ZoSessionKeyConfig(const ZoSessionKeyConfig&) = delete;
    ZoSessionKeyConfig& operator=(const ZoSessionKeyConfig&) = delete;

    // A copy of the stored value in *pvarOut (cleared first), VT_EMPTY when the name is
    // absent. Throws E_POINTER for a null pvarOut, or the HRESULT of a failing copy.
    void Get(VARIANT* pvarOut, const OLECHAR* pszName);
    // True only when the stored value's boolean field is VARIANT_TRUE; false when absent.
    bool GetBool(const OLECHAR* pszName);
    // The stored value's 32-bit integer field; 0 when absent.
    LONG GetLong(const OLECHAR* pszName);
    // Replaces any entry of the name with a copy of var, then clears var; S_OK. Throws the
    // HRESULT of a failing copy (var is still cleared).
    HRESULT Set(const OLECHAR* pszName, VARIANT var);

private:
    struct NoCaseLess
    {
        bool operator()(const CKxString& left, const CKxString& right) const;
    };

    std::map<CKxString, CKxVariant, NoCaseLess> m_map;
    CKxCritSect m_lock;
};

// The process-wide table, made on first use under a process-wide lock (exactly one is
// made however many threads ask at once); it lives until the server library unloads.
ZoSessionKeyConfig* GetSessionKeyConfig();
