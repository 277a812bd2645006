#pragma once
// How the message step calls the message store's objects: a failed call raises its
// HRESULT as the run-time error number, as automation does, and an object handed out
// with a reference of the caller's is taken into a holder.

#include "Common/Src/KxComPtr.h"
#include "platform/db/VbError.h"
#include "platform/kernel/WinTypes.h"

#include <cstdint>

// Throws the VbError of a failed call (number = the HRESULT, "Automation error").
inline void checkStoreCall(HRESULT hr)
{
    if (FAILED(hr))
        throw VbError(static_cast<int32_t>(hr), "Automation error");
}

// Holds object (which may be null) in holder and gives up the caller's own reference.
template <class T> void takeReference(CKxComPtr<T>& holder, T* object)
{
    holder = object;
    if (object != nullptr)
        object->Release();
}
