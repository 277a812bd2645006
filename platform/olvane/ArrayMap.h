#pragma once
// One safe array made from another, element by element: what the stand-ins' list calls
// answer (the values of a list of ids, the components of a list of names).

#include "platform/ole/SafeArray.h"

namespace olvane {

// A new one-dimensional array of vt with lower bound 0 and as many elements as the
// one-dimensional source; fill(source index, result index, result) puts each element.
// E_INVALIDARG for a source that is not one-dimensional, E_OUTOFMEMORY.
template <class Fill> HRESULT mapOneDimension(SAFEARRAY* source, VARTYPE vt, SAFEARRAY** result, Fill fill)
{
    *result = nullptr;
    if (source == nullptr || SafeArrayGetDim(source) != 1)
        return E_INVALIDARG;
    LONG lower = 0;
    LONG upper = -1;
    SafeArrayGetLBound(source, 1, &lower);
    SafeArrayGetUBound(source, 1, &upper);
    const auto count = static_cast<ULONG>(upper - lower + 1);
    *result = SafeArrayCreateVector(vt, 0, count);
    if (*result == nullptr)
        return E_OUTOFMEMORY;
    for (ULONG i = 0; i < count; ++i) {
        LONG from = lower + static_cast<LONG>(i);
        LONG to = static_cast<LONG>(i);
        fill(&from, &to, *result);
    }
    return S_OK;
}

} // namespace olvane
