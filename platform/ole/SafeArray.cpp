/*
 * Implements safe arrays as two heap blocks: a descriptor with a hidden type header in front of
 * it, and the element data that pvData points to. Creation allocates the descriptor, fills in the
 * bounds and then allocates the data, whose size follows from those bounds; destruction goes the
 * other way round. The feature flags steer everything done to an element: releaseElements and
 * copyElement read them to decide whether it is a string, an interface, a VARIANT or plain bytes.
 * The lock count in the descriptor is shared by all calls, and those that free or move the data
 * refuse to run while it is above zero.
 */
#include "platform/ole/SafeArray.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The element type lives in a header of this size in front of the descriptor.
constexpr size_t kTypeHeader = 16;
// The limit is 2147483647 bytes: 0x1FFFFFFF elements of 4 bytes still fit, 0x20000000 make
// 2147483648 and do not.
constexpr uint64_t kMaxDataBytes = 0x7FFFFFFF;
constexpr ULONG kMaxLocks = 0xFFFF;
// Elements with one of these flags hold something that must be released; without them an element
// is plain bytes and releaseElements has nothing to do.
constexpr USHORT kOwnedElements = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT;
// Data under one of these flags does not come from this file's calloc, so SafeArrayDestroyData
// leaves the memory alone and SafeArrayRedim refuses to reallocate it.
constexpr USHORT kForeignData = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

// Gives the bytes per element, or 0 for a type that an array cannot hold. Callers use the 0 as
// their type check, so a new type needs a size here and, if its elements own something, a flag in
// featuresOf as well.
ULONG elementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
        return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
        return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH:
        return sizeof(void*);
    case VT_VARIANT:
        return sizeof(VARIANT);
    default:
        return 0;
    }
}

USHORT featuresOf(VARTYPE vt)
{
    switch (vt) {
    case VT_BSTR:
        return FADF_BSTR;
    case VT_UNKNOWN:
        return FADF_UNKNOWN;
    case VT_DISPATCH:
        return FADF_DISPATCH;
    case VT_VARIANT:
        return FADF_VARIANT;
    default:
        return 0;
    }
}

// Steps back from the descriptor to the start of its allocation. This works just for descriptors
// made by SafeArrayAllocDescriptor, which puts kTypeHeader bytes in front; others have no such
// slot.
VARTYPE* typeSlot(SAFEARRAY* psa)
{
    return reinterpret_cast<VARTYPE*>(reinterpret_cast<char*>(psa) - kTypeHeader);
}

// The bound of dimension d, counted from 0 for the first dimension.
SAFEARRAYBOUND& boundOf(SAFEARRAY* psa, UINT d)
{
    // With three dimensions, d = 0 is rgsabound[2] and d = 2 is rgsabound[0].
    return psa->rgsabound[psa->cDims - 1 - d];
}

// Elements in the array, or false when the count or the data size is out of range.
bool countElements(const SAFEARRAY* psa, uint64_t* count)
{
    uint64_t n = 1;
    for (UINT d = 0; d < psa->cDims; ++d) {
        const SAFEARRAYBOUND& bound = psa->rgsabound[d];
        // The upper bound is worked out in 64 bits so that it cannot wrap: lower bound 2147483647
        // with 2 elements gives 2147483648 and is refused. An empty dimension has no last element
        // to check.
        if (bound.cElements > 0 &&
            static_cast<int64_t>(bound.lLbound) + bound.cElements - 1 > std::numeric_limits<LONG>::max())
            return false;
        n *= bound.cElements;
        // Testing after every dimension keeps the 64-bit product from overflowing: the bytes so
        // far are below 2^31 and the next count is below 2^32. An element size of 0 counts as 1,
        // so that the number of elements stays limited too.
        if (n * (psa->cbElements == 0 ? 1 : psa->cbElements) > kMaxDataBytes)
            return false;
    }
    *count = n;
    return true;
}

// Gives 0 when the bounds are out of range, so loops over the elements then do nothing.
uint64_t elementCount(const SAFEARRAY* psa)
{
    uint64_t n = 0;
    return countElements(psa, &n) ? n : 0;
}

// Frees, releases or clears the elements [first, last) that the array owns.
void releaseElements(SAFEARRAY* psa, uint64_t first, uint64_t last)
{
    // Without data or without owned elements there is nothing to release, and the bounds are not
    // looked at.
    if (psa->pvData == nullptr || (psa->fFeatures & kOwnedElements) == 0)
        return;
    char* data = static_cast<char*>(psa->pvData);
    for (uint64_t i = first; i < last; ++i) {
        void* element = data + i * psa->cbElements;
        // Strings and interface pointers are set to null once released, so releasing the same
        // slots again does no harm.
        if (psa->fFeatures & FADF_BSTR) {
            BSTR* text = static_cast<BSTR*>(element);
            SysFreeString(*text);
            *text = nullptr;
        } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
            IUnknown** object = static_cast<IUnknown**>(element);
            if (*object != nullptr)
                (*object)->Release();
            *object = nullptr;
        } else {
            VariantClear(static_cast<VARIANT*>(element));
        }
    }
}

// Copies one element of the array's kind from source to target, which holds nothing.
HRESULT copyElement(const SAFEARRAY* psa, const void* source, void* target)
{
    if (psa->fFeatures & FADF_BSTR) {
        const BSTR text = *static_cast<const BSTR*>(source);
        BSTR copy = nullptr;
        if (text != nullptr) {
            // Copying by byte length keeps zero characters inside the string and an odd last byte,
            // which a copy up to the first zero would lose. A null BSTR stays null.
            copy = SysAllocStringByteLen(reinterpret_cast<const char*>(text), SysStringByteLen(text));
            if (copy == nullptr)
                return E_OUTOFMEMORY;
        }
        *static_cast<BSTR*>(target) = copy;
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
        IUnknown* object = *static_cast<IUnknown* const*>(source);
        if (object != nullptr)
            object->AddRef();
        *static_cast<IUnknown**>(target) = object;
    } else if (psa->fFeatures & FADF_VARIANT) {
        // VariantCopy clears its target before it writes, so the raw memory must be made a valid
        // empty VARIANT first.
        VariantInit(static_cast<VARIANT*>(target));
        return VariantCopy(static_cast<VARIANT*>(target), static_cast<const VARIANT*>(source));
    } else {
        std::memcpy(target, source, psa->cbElements);
    }
    return S_OK;
}

} // namespace

// The type is checked here and the number of dimensions in SafeArrayAllocDescriptor; the bounds
// are checked last, when SafeArrayAllocData works out the size. A failure at that point frees the
// descriptor, so null leaves nothing behind.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound)
{
    if (rgsabound == nullptr || elementSize(vt) == 0)
        return nullptr;
    SAFEARRAY* psa = nullptr;
    if (FAILED(SafeArrayAllocDescriptorEx(vt, cDims, &psa)))
        return nullptr;
    // The caller lists the first dimension first; the descriptor keeps it last.
    for (UINT d = 0; d < cDims; ++d)
        boundOf(psa, d) = rgsabound[d];
    if (FAILED(SafeArrayAllocData(psa))) {
        SafeArrayDestroyDescriptor(psa);
        return nullptr;
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements)
{
    SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut)
{
    if (ppsaOut == nullptr)
        return E_POINTER;
    *ppsaOut = nullptr;
    if (cDims == 0 || cDims > 0xFFFF)
        return E_INVALIDARG;
    // SAFEARRAY already contains one bound, so only cDims - 1 more are added. The cast to size_t
    // comes with sizeof, and cDims is at least 1 here, so the subtraction cannot wrap.
    const size_t bytes = kTypeHeader + sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
    // The zeroed block starts the array with no locks, no data, no flags and empty bounds.
    auto* block = static_cast<char*>(std::calloc(1, bytes));
    if (block == nullptr)
        return E_OUTOFMEMORY;
    // The caller gets a pointer into the block, not its start, so it must go back through
    // SafeArrayDestroyDescriptor and not to free.
    auto* psa = reinterpret_cast<SAFEARRAY*>(block + kTypeHeader);
    psa->cDims = static_cast<USHORT>(cDims);
    *ppsaOut = psa;
    return S_OK;
}

HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut)
{
    const ULONG size = elementSize(vt);
    // The output is cleared here as well, because SafeArrayAllocDescriptor, which does so
    // otherwise, is not reached.
    if (size == 0) {
        if (ppsaOut != nullptr)
            *ppsaOut = nullptr;
        return E_INVALIDARG;
    }
    const HRESULT hr = SafeArrayAllocDescriptor(cDims, ppsaOut);
    if (FAILED(hr))
        return hr;
    (*ppsaOut)->cbElements = size;
    (*ppsaOut)->fFeatures = static_cast<USHORT>(featuresOf(vt) | FADF_HAVEVARTYPE);
    *typeSlot(*ppsaOut) = vt;
    return S_OK;
}

// The element size and the bounds must be set before this call. The pointer is overwritten without
// a look at its old value, so the descriptor should hold no data yet.
HRESULT SafeArrayAllocData(SAFEARRAY* psa)
{
    if (psa == nullptr || psa->cbElements == 0)
        return E_INVALIDARG;
    uint64_t count = 0;
    if (!countElements(psa, &count))
        return E_OUTOFMEMORY;
    // Never a null data pointer, even for no elements: callers lock and compare it.
    const uint64_t bytes = count * psa->cbElements;
    // Zeroed bytes are valid empty elements: null strings, null interfaces and VARIANTs of type
    // VT_EMPTY. Releasing an array that was filled only in part relies on this.
    void* data = std::calloc(1, bytes == 0 ? 1 : static_cast<size_t>(bytes));
    if (data == nullptr)
        return E_OUTOFMEMORY;
    psa->pvData = data;
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa)
{
    if (psa == nullptr)
        return S_OK;
    // The lock test comes before anything is freed, so a refused call leaves the array whole.
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    const HRESULT hr = SafeArrayDestroyData(psa);
    if (FAILED(hr))
        return hr;
    return SafeArrayDestroyDescriptor(psa);
}

HRESULT SafeArrayDestroyData(SAFEARRAY* psa)
{
    if (psa == nullptr)
        return E_INVALIDARG;
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    // The elements go before their memory, since releasing them reads the pointers stored there.
    // This happens for foreign data too, where just the memory itself is kept.
    releaseElements(psa, 0, elementCount(psa));
    if ((psa->fFeatures & kForeignData) == 0) {
        std::free(psa->pvData);
        psa->pvData = nullptr;
    }
    return S_OK;
}

// Frees the descriptor block alone. Data that pvData still points to is not released, so
// SafeArrayDestroyData has to come first.
HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa)
{
    if (psa == nullptr)
        return E_INVALIDARG;
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    std::free(reinterpret_cast<char*>(psa) - kTypeHeader);
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew)
{
    if (psa == nullptr || psaboundNew == nullptr)
        return E_INVALIDARG;
    if (psa->cLocks > 0 || (psa->fFeatures & FADF_FIXEDSIZE))
        return DISP_E_ARRAYISLOCKED;
    if (psa->fFeatures & kForeignData)
        return E_INVALIDARG;
    const uint64_t oldCount = elementCount(psa);
    // The last dimension varies slowest, so changing it adds or removes elements at the end of the
    // data and the others keep their place. With 2 by 3 elements cut to 2 by 2, elements 0 to 3
    // stay and 4 and 5 go.
    const SAFEARRAYBOUND oldBound = psa->rgsabound[0];
    psa->rgsabound[0] = *psaboundNew;
    uint64_t newCount = 0;
    // The new bound is already in the descriptor because countElements reads it from there, so a
    // refusal has to put the old one back.
    if (!countElements(psa, &newCount)) {
        psa->rgsabound[0] = oldBound;
        return E_OUTOFMEMORY;
    }
    // Elements that drop out are released while their memory is still there; after realloc they
    // could no longer be reached.
    if (newCount < oldCount)
        releaseElements(psa, newCount, oldCount);
    const uint64_t bytes = newCount * psa->cbElements;
    // One byte is asked for when no elements remain, since realloc with size 0 may free the block
    // and return null.
    void* data = std::realloc(psa->pvData, bytes == 0 ? 1 : static_cast<size_t>(bytes));
    if (data == nullptr) {
        // Only a growing array can fail here; nothing was released.
        psa->rgsabound[0] = oldBound;
        return E_OUTOFMEMORY;
    }
    // realloc leaves the added bytes undefined, and a later release or copy would take them for
    // pointers.
    if (newCount > oldCount)
        std::memset(static_cast<char*>(data) + oldCount * psa->cbElements, 0,
                    static_cast<size_t>((newCount - oldCount) * psa->cbElements));
    psa->pvData = data;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa)
{
    return psa == nullptr ? 0 : psa->cDims;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa)
{
    return psa == nullptr ? 0 : psa->cbElements;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound)
{
    if (psa == nullptr || plLbound == nullptr)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    *plLbound = boundOf(psa, nDim - 1).lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound)
{
    if (psa == nullptr || plUbound == nullptr)
        return E_INVALIDARG;
    if (nDim < 1 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    // A lower bound of 10 with 3 elements gives 10 + 3 - 1 = 12.
    const SAFEARRAYBOUND& bound = boundOf(psa, nDim - 1);
    // An empty dimension's upper bound is one below its lower bound.
    *plUbound = static_cast<LONG>(static_cast<int64_t>(bound.lLbound) + bound.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt)
{
    if (psa == nullptr || pvt == nullptr)
        return E_INVALIDARG;
    // The recorded type is the exact one. Without it the flags still tell the four owning types
    // apart, but plain data has just a size, and 4 bytes could be several types, hence the
    // failure.
    if (psa->fFeatures & FADF_HAVEVARTYPE)
        *pvt = *typeSlot(psa);
    else if (psa->fFeatures & FADF_BSTR)
        *pvt = VT_BSTR;
    else if (psa->fFeatures & FADF_UNKNOWN)
        *pvt = VT_UNKNOWN;
    else if (psa->fFeatures & FADF_DISPATCH)
        *pvt = VT_DISPATCH;
    else if (psa->fFeatures & FADF_VARIANT)
        *pvt = VT_VARIANT;
    else
        return E_INVALIDARG;
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa)
{
    if (psa == nullptr)
        return E_INVALIDARG;
    if (psa->cLocks >= kMaxLocks)
        return E_UNEXPECTED;
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa)
{
    if (psa == nullptr)
        return E_INVALIDARG;
    if (psa->cLocks == 0)
        return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData)
{
    if (psa == nullptr || ppvData == nullptr)
        return E_INVALIDARG;
    // The lock is taken before the pointer is given out, so the data cannot be moved or freed
    // until the matching SafeArrayUnaccessData.
    const HRESULT hr = SafeArrayLock(psa);
    if (FAILED(hr))
        return hr;
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa)
{
    return SafeArrayUnlock(psa);
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData)
{
    if (psa == nullptr || rgIndices == nullptr || ppvData == nullptr)
        return E_INVALIDARG;
    if (psa->pvData == nullptr)
        return E_UNEXPECTED;
    uint64_t offset = 0;
    // The stride is the number of elements between neighbours in dimension d. For 2 elements from
    // 1 and 3 from 10, the indices {2, 12} give 1 * 1 + 2 * 2 = element 5.
    uint64_t stride = 1;
    for (UINT d = 0; d < psa->cDims; ++d) {
        const SAFEARRAYBOUND& bound = boundOf(psa, d);
        // The subtraction is done in 64 bits, as two LONGs far apart would overflow. An empty
        // dimension refuses every index, since no index is below a count of 0.
        const int64_t index = static_cast<int64_t>(rgIndices[d]) - bound.lLbound;
        if (index < 0 || index >= static_cast<int64_t>(bound.cElements))
            return DISP_E_BADINDEX;
        offset += static_cast<uint64_t>(index) * stride;
        stride *= bound.cElements;
    }
    *ppvData = static_cast<char*>(psa->pvData) + offset * psa->cbElements;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv)
{
    if (pv == nullptr)
        return E_INVALIDARG;
    void* element = nullptr;
    // This call also rejects a null array, so the lock below can rely on psa.
    HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &element);
    if (FAILED(hr))
        return hr;
    // Copying may run an object's AddRef; while the lock is held, a redim or destroy from there is
    // refused and the element stays in place.
    hr = SafeArrayLock(psa);
    if (FAILED(hr))
        return hr;
    hr = copyElement(psa, element, pv);
    SafeArrayUnlock(psa);
    return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv)
{
    void* element = nullptr;
    HRESULT hr = SafeArrayPtrOfIndex(psa, rgIndices, &element);
    if (FAILED(hr))
        return hr;
    // Null is a value for strings and interfaces and empties the element. For the other types pv
    // is an address to read from, so null is an error.
    if (pv == nullptr && (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH)) == 0)
        return E_INVALIDARG;
    hr = SafeArrayLock(psa);
    if (FAILED(hr))
        return hr;
    if (psa->fFeatures & FADF_VARIANT) {
        // VariantCopy releases the old content of the element itself.
        hr = VariantCopy(static_cast<VARIANT*>(element), static_cast<const VARIANT*>(pv));
    } else if (psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH)) {
        // The new value is copied before the old one goes: they may be the same.
        void* copy = nullptr;
        // Here pv is the value and not its address, so its own address is passed as the source. If
        // the copy fails, the old element is still in place.
        hr = copyElement(psa, &pv, &copy);
        if (SUCCEEDED(hr)) {
            // The distance from the start of the data, divided by the element size, gives back the
            // flat index that releaseElements expects.
            const auto index =
                static_cast<uint64_t>(static_cast<char*>(element) - static_cast<char*>(psa->pvData)) / psa->cbElements;
            releaseElements(psa, index, index + 1);
            std::memcpy(element, &copy, sizeof copy);
        }
    } else {
        // memmove allows pv to point into the array itself.
        std::memmove(element, pv, psa->cbElements);
    }
    SafeArrayUnlock(psa);
    return hr;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut)
{
    if (ppsaOut == nullptr)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (psa == nullptr)
        return S_OK;
    SAFEARRAY* copy = nullptr;
    HRESULT hr = SafeArrayAllocDescriptor(psa->cDims, &copy);
    if (FAILED(hr))
        return hr;
    copy->cbElements = psa->cbElements;
    // The copy gets its own heap data, so the flags for foreign or fixed storage are dropped;
    // otherwise its memory would not be freed and it could not be redimensioned.
    copy->fFeatures = static_cast<USHORT>(psa->fFeatures & ~(kForeignData | FADF_FIXEDSIZE));
    *typeSlot(copy) = *typeSlot(psa);
    // The bounds go in before SafeArrayAllocData, which computes the size from them.
    std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
    hr = SafeArrayAllocData(copy);
    if (SUCCEEDED(hr))
        hr = SafeArrayCopyData(psa, copy);
    if (FAILED(hr)) {
        // Elements not yet copied are still zero, so a half-filled copy can be destroyed in the
        // normal way.
        SafeArrayDestroy(copy);
        return hr;
    }
    *ppsaOut = copy;
    return S_OK;
}

HRESULT SafeArrayCopyData(SAFEARRAY* psaSource, SAFEARRAY* psaTarget)
{
    if (psaSource == nullptr || psaTarget == nullptr || psaSource->cDims != psaTarget->cDims ||
        psaSource->cbElements != psaTarget->cbElements ||
        (psaSource->fFeatures & kOwnedElements) != (psaTarget->fFeatures & kOwnedElements))
        return E_INVALIDARG;
    // Just the counts have to agree; lower bounds may differ, so an array from 1 to 3 can be
    // copied into one from 0 to 2.
    for (UINT d = 0; d < psaSource->cDims; ++d) {
        if (psaSource->rgsabound[d].cElements != psaTarget->rgsabound[d].cElements)
            return E_INVALIDARG;
    }
    const uint64_t count = elementCount(psaSource);
    if (count > 0 && (psaSource->pvData == nullptr || psaTarget->pvData == nullptr))
        return E_INVALIDARG;
    // copyElement overwrites its target, so what the target owns is released first. When a copy
    // fails, the elements before it are already new and the old ones are gone.
    releaseElements(psaTarget, 0, count);
    const char* from = static_cast<const char*>(psaSource->pvData);
    char* to = static_cast<char*>(psaTarget->pvData);
    for (uint64_t i = 0; i < count; ++i) {
        const HRESULT hr = copyElement(psaSource, from + i * psaSource->cbElements, to + i * psaTarget->cbElements);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
