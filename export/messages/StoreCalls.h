#pragma once
// How the message step calls the message store's objects: a failed call raises its
// HRESULT as the run-time error number, as automation does, and an object handed out
// with a reference of the caller's is taken into a holder.

#include "Common/Src/KxComPtr.h"
#include "platform/db/VbError.h"
#include "platform/kernel/WinTypes.h"
#include "platform/olvane/KxTesk.h"

#include <cstdint>
#include <string>

// Throws the VbError of a failed call (number = the HRESULT, "Automation error"). A
// failure of the store's own (a damaged manifest, one another program held locked for
// too long) says what it is after the description, as the store's error text would.
inline void checkStoreCall(HRESULT hr)
{
    if (FAILED(hr)) {
        const char* reason = storeFailureReason(hr);
        throw VbError(static_cast<int32_t>(hr),
                      reason != nullptr ? std::string("Automation error: ") + reason : "Automation error");
    }
}

// Holds object (which may be null) in holder and gives up the caller's own reference.
template <class T> void takeReference(CKxComPtr<T>& holder, T* object)
{
    holder = object;
    if (object != nullptr)
        object->Release();
}
