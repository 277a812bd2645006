#pragma once
// Test support: the HRESULT that a call of the common library throws, or S_OK when it
// throws nothing.

#include "platform/kernel/WinTypes.h"

#include <functional>

inline HRESULT KxThrownHresult(const std::function<void()>& call)
{
    try {
        call();
    } catch (HRESULT hr) {
        return hr;
    }
    return S_OK;
}
