/*
 * Wraps the platform's safe-array calls in an owning VARIANT. The state is the inherited vt and
 * parray: constructors zero them first, assignments deep-copy into them, and the destructor
 * releases them through Clear. Create drops the old array before making a new one, and Attach and
 * Detach move ownership without copying elements. The thin members pass parray to one system call
 * and throw its failing HRESULT, so direct access needs its matching release: AccessData with
 * UnaccessData, Lock with Unlock.
 */
#include "Common/Src/KxSafeArray.h"

#include "Common/Src/KxAssert.h"

#include <cstring>
#include <vector>

namespace {

constexpr const char* kKxSourceFile = "Common/Src/KxVariant";

// All zero bits means vt is VT_EMPTY and parray is null, a state that VariantClear accepts and has
// nothing to free for.
void zero(VARIANT* pv)
{
    // cppcheck-suppress memsetClassFloat ; all zero bits is 0.0 in the IEEE 754 doubles of every target
    std::memset(static_cast<void*>(pv), 0, sizeof(VARIANT));
}

} // namespace

CKxSafeArray::CKxSafeArray()
{
    zero(this);
}

CKxSafeArray::CKxSafeArray(const SAFEARRAY& saSrc, VARTYPE vtSrc) : CKxSafeArray(&saSrc, vtSrc) {}

CKxSafeArray::CKxSafeArray(const SAFEARRAY* pSrc, VARTYPE vtSrc)
{
    zero(this);
    SAFEARRAY* copy = nullptr;
    KxThrowIfFailed(SafeArrayCopy(const_cast<SAFEARRAY*>(pSrc), &copy));
    // Set only once the copy has succeeded. The element type is taken from the caller and not
    // checked against the array: VT_UI1 (0x11) becomes 0x2011.
    vt = static_cast<VARTYPE>(vtSrc | VT_ARRAY);
    parray = copy;
}

// VARIANT's own copy would share the source's array; the assignment copies it.
CKxSafeArray::CKxSafeArray(const CKxSafeArray& saSrc) : VARIANT() // NOLINT(bugprone-copy-constructor-init): see above
{
    // VariantCopyInd clears its destination first. With an uninitialised vt it could try to free a
    // garbage pointer.
    zero(this);
    *this = saSrc;
}

CKxSafeArray::CKxSafeArray(const VARIANT& varSrc)
{
    zero(this);
    *this = varSrc;
}

CKxSafeArray::CKxSafeArray(const VARIANT* pSrc)
{
    zero(this);
    *this = pSrc;
}

CKxSafeArray::~CKxSafeArray()
{
    Clear();
}

// A failure is handed to KX_VERIFY and not thrown as an HRESULT, because the destructor calls this
// too. VariantClear refuses a locked array, for instance.
void CKxSafeArray::Clear()
{
    KX_VERIFY(::VariantClear(this) == NOERROR);
}

CKxSafeArray& CKxSafeArray::operator=(const CKxSafeArray& saSrc)
{
    KX_ASSERT(saSrc.vt & VT_ARRAY);
    KxThrowIfFailed(VariantCopyInd(this, &saSrc));
    return *this;
}

CKxSafeArray& CKxSafeArray::operator=(const VARIANT& varSrc)
{
    KX_ASSERT(varSrc.vt & VT_ARRAY);
    KxThrowIfFailed(VariantCopyInd(this, &varSrc));
    return *this;
}

CKxSafeArray& CKxSafeArray::operator=(const VARIANT* pSrc)
{
    // A null source is the copy's own failure (E_INVALIDARG), not read here.
    KX_ASSERT(pSrc == nullptr || (pSrc->vt & VT_ARRAY));
    KxThrowIfFailed(VariantCopyInd(this, pSrc));
    return *this;
}

CKxSafeArray& CKxSafeArray::operator=(const CKxVariant& varSrc)
{
    // The cast selects the VARIANT overload. Without it this operator would call itself without
    // end.
    return *this = static_cast<const VARIANT&>(varSrc);
}

// Compares the arrays alone, since a bare SAFEARRAY brings no vt to match.
bool CKxSafeArray::operator==(const SAFEARRAY& saSrc) const
{
    return KxCompareSafeArrays(parray, const_cast<SAFEARRAY*>(&saSrc)) == 0;
}

bool CKxSafeArray::operator==(const SAFEARRAY* pSrc) const
{
    return KxCompareSafeArrays(parray, const_cast<SAFEARRAY*>(pSrc)) == 0;
}

bool CKxSafeArray::operator==(const VARIANT& varSrc) const
{
    // The types must match exactly, so arrays of VT_I4 and VT_UI4 are unequal whatever their
    // elements hold.
    return vt == varSrc.vt && KxCompareSafeArrays(parray, varSrc.parray) == 0;
}

bool CKxSafeArray::operator==(const VARIANT* pSrc) const
{
    return pSrc != nullptr && *this == *pSrc;
}

bool CKxSafeArray::operator==(const CKxSafeArray& saSrc) const
{
    return *this == static_cast<const VARIANT&>(saSrc);
}

bool CKxSafeArray::operator==(const CKxVariant& varSrc) const
{
    return *this == static_cast<const VARIANT&>(varSrc);
}

int CKxSafeArray::Compare(const CKxSafeArray& saSrc) const
{
    return KxCompareSafeArrays(parray, saSrc.parray);
}

void CKxSafeArray::Attach(VARIANT& varSrc)
{
    KX_ASSERT(varSrc.vt & VT_ARRAY);
    // Attaching to itself must stop here, as Clear would destroy the very array being attached.
    if (&varSrc == this)
        return;
    Clear();
    // Moves the raw bytes, so both variants point at one array until the source is marked empty.
    // That leaves a single owner.
    std::memcpy(static_cast<void*>(static_cast<VARIANT*>(this)), &varSrc, sizeof(VARIANT));
    varSrc.vt = VT_EMPTY;
}

// The returned VARIANT shares parray, and emptying vt stops this object from freeing it. The
// caller now owns the array and has to clear it.
VARIANT CKxSafeArray::Detach()
{
    VARIANT result = *this;
    vt = VT_EMPTY;
    return result;
}

void CKxSafeArray::Create(VARTYPE vtSrc, DWORD dwDims, SAFEARRAYBOUND* rgsabound)
{
    KX_ASSERT(dwDims > 0);
    KX_ASSERT(rgsabound != NULL);
    KX_ASSERT(!(vtSrc & VT_ARRAY));
    KX_ASSERT(!(vtSrc & VT_BYREF));
    KX_ASSERT(!(vtSrc & VT_VECTOR));
    KX_ASSERT(vtSrc != VT_EMPTY);
    KX_ASSERT(vtSrc != VT_NULL);
    // The old array goes before the new one is tried, so a failed creation does not bring it back.
    Clear();
    parray = SafeArrayCreate(vtSrc, dwDims, rgsabound);
    if (!KX_VERIFY(parray != NULL)) {
        vt = VT_EMPTY;
        throw E_OUTOFMEMORY;
    }
    vt = static_cast<VARTYPE>(vtSrc | VT_ARRAY);
}

void CKxSafeArray::Create(VARTYPE vtSrc, DWORD dwDims, DWORD* rgElements)
{
    KX_ASSERT(rgElements != NULL);
    // Returns before anything is cleared, so a null list leaves the current array in place.
    if (rgElements == nullptr)
        return;
    std::vector<SAFEARRAYBOUND> bounds(dwDims);
    for (DWORD d = 0; d < dwDims; ++d)
        bounds[d] = SAFEARRAYBOUND{rgElements[d], 0};
    try {
        Create(vtSrc, dwDims, bounds.data());
    } catch (HRESULT) {
        // This form reports no failure: the array stays VT_EMPTY.
    }
}

void CKxSafeArray::CreateOneDimension(VARTYPE vtSrc, DWORD dwElements, const void* pvSrcData, LONG lLbound)
{
    KX_ASSERT(dwElements > 0);
    SAFEARRAYBOUND bound{dwElements, lLbound};
    Create(vtSrc, 1, &bound);
    if (pvSrcData != nullptr) {
        void* pvDestData = nullptr;
        AccessData(&pvDestData);
        // The byte count is widened to size_t before multiplying, so a large DWORD count does not
        // wrap where size_t is 64 bits. Without source data the elements keep the zeros
        // SafeArrayCreate gives them.
        std::memcpy(pvDestData, pvSrcData, static_cast<size_t>(dwElements) * GetElemSize());
        UnaccessData();
    }
}

DWORD CKxSafeArray::GetOneDimensionSize() const
{
    KX_ASSERT(GetDim() == 1);
    LONG lower = 0;
    LONG upper = 0;
    GetLowerBound(1, &lower);
    GetUpperBound(1, &upper);
    // Both bounds are inclusive: -5 to -3 gives 3. The 64-bit step avoids overflow when a negative
    // lower bound is subtracted from a large upper one.
    return static_cast<DWORD>(static_cast<int64_t>(upper) - lower + 1);
}

void CKxSafeArray::ResizeOneDimension(DWORD dwElements)
{
    KX_ASSERT(GetDim() == 1);
    SAFEARRAYBOUND bound{dwElements, 0};
    Redim(&bound);
}

DWORD CKxSafeArray::GetDim() const
{
    return SafeArrayGetDim(parray);
}

DWORD CKxSafeArray::GetElemSize() const
{
    return SafeArrayGetElemsize(parray);
}

// Also locks the array. Until UnaccessData is called, it cannot be resized or destroyed.
void CKxSafeArray::AccessData(void** ppvData)
{
    KxThrowIfFailed(SafeArrayAccessData(parray, ppvData));
}

void CKxSafeArray::UnaccessData()
{
    KxThrowIfFailed(SafeArrayUnaccessData(parray));
}

void CKxSafeArray::AllocData()
{
    KxThrowIfFailed(SafeArrayAllocData(parray));
}

void CKxSafeArray::AllocDescriptor(DWORD dwDims)
{
    KxThrowIfFailed(SafeArrayAllocDescriptor(dwDims, &parray));
}

// The caller owns the copy and must destroy it.
void CKxSafeArray::CopyArray(SAFEARRAY** ppsa) const
{
    KxThrowIfFailed(SafeArrayCopy(parray, ppsa));
}

// Dimensions count from 1, not 0.
void CKxSafeArray::GetLowerBound(DWORD dwDim, LONG* pLBound) const
{
    KxThrowIfFailed(SafeArrayGetLBound(parray, dwDim, pLBound));
}

void CKxSafeArray::GetUpperBound(DWORD dwDim, LONG* pUBound) const
{
    KxThrowIfFailed(SafeArrayGetUBound(parray, dwDim, pUBound));
}

// Copies the element out. For VT_BSTR the caller receives its own string and must free it.
void CKxSafeArray::GetElement(LONG* rgIndices, void* pvData) const
{
    KxThrowIfFailed(SafeArrayGetElement(parray, rgIndices, pvData));
}

void CKxSafeArray::PtrOfIndex(LONG* rgIndices, void** ppvData)
{
    KxThrowIfFailed(SafeArrayPtrOfIndex(parray, rgIndices, ppvData));
}

void CKxSafeArray::PutElement(LONG* rgIndices, void* pvData)
{
    KxThrowIfFailed(SafeArrayPutElement(parray, rgIndices, pvData));
}

void CKxSafeArray::Redim(SAFEARRAYBOUND* psaboundNew)
{
    KxThrowIfFailed(SafeArrayRedim(parray, psaboundNew));
}

void CKxSafeArray::Lock()
{
    KxThrowIfFailed(SafeArrayLock(parray));
}

void CKxSafeArray::Unlock()
{
    KxThrowIfFailed(SafeArrayUnlock(parray));
}

void CKxSafeArray::Destroy()
{
    // A locked array throws here, before the reset, so this object still holds it and Destroy can
    // be repeated after Unlock.
    KxThrowIfFailed(SafeArrayDestroy(parray));
    // The array is gone: clearing this variant later must not destroy it again.
    zero(this);
}

void CKxSafeArray::DestroyData()
{
    KxThrowIfFailed(SafeArrayDestroyData(parray));
}

void CKxSafeArray::DestroyDescriptor()
{
    KxThrowIfFailed(SafeArrayDestroyDescriptor(parray));
    zero(this);
}
