#pragma once
// OLE Automation safe arrays: a descriptor (dimensions, element size, lock count, data)
// with the bounds of each dimension, and the calls that create, read, change and destroy
// them. Elements of type VT_BSTR, VT_UNKNOWN, VT_DISPATCH and VT_VARIANT belong to the
// array and are freed, released or cleared with it. Bounds are kept as Windows keeps
// them: rgsabound[0] is the last dimension; the functions number dimensions from 1 for
// the first. Elements are stored with the first index varying fastest.
//
// While its lock count is above zero an array can be neither destroyed nor
// redimensioned (DISP_E_ARRAYISLOCKED). Sizes are checked: an array whose data would not
// fit in 32 bits, or whose upper bound would pass the 32-bit range, is not created.

#include "platform/ole/Variant.h"

struct SAFEARRAYBOUND
{
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY
{
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void* pvData;
    SAFEARRAYBOUND rgsabound[1];
};

constexpr USHORT FADF_AUTO = 0x0001;
constexpr USHORT FADF_STATIC = 0x0002;
constexpr USHORT FADF_EMBEDDED = 0x0004;
constexpr USHORT FADF_FIXEDSIZE = 0x0010;
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;

// A new array with zeroed data; null for an element type it cannot hold, no dimensions,
// a null bound list, or a size out of range (see above), and when memory runs out.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// A descriptor for cDims dimensions (1 to 65535) without data; the caller sets the
// element size, the bounds and calls SafeArrayAllocData. The Ex form records the type.
HRESULT SafeArrayAllocDescriptor(UINT cDims, SAFEARRAY** ppsaOut);
HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut);
HRESULT SafeArrayAllocData(SAFEARRAY* psa);
// Frees the elements, the data and the descriptor; null is S_OK.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
HRESULT SafeArrayDestroyData(SAFEARRAY* psa);
HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa);
// Changes the count and lower bound of the last dimension (rgsabound[0]), keeping the
// elements that stay, freeing those that go and zeroing new ones.
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
// nDim counts from 1; DISP_E_BADINDEX outside 1 to the number of dimensions.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// The lock count; E_UNEXPECTED when unlocking an array that is not locked, or when the
// count would pass 65535.
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
// Lock plus the data pointer; Unaccess unlocks.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// The address of an element; rgIndices holds one index per dimension, the first
// dimension first. DISP_E_BADINDEX for an index outside its bounds.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData);
// A copy of an element into pv (a new BSTR, an added reference, a copied VARIANT).
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// Stores a copy of the value: for VT_BSTR pv is the BSTR itself, for interfaces the
// interface pointer, otherwise the address of the value. The old element is freed.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// A deep copy; a null source gives a null copy and S_OK.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);
// Copies the elements of psaSource into psaTarget, which has the same shape.
HRESULT SafeArrayCopyData(SAFEARRAY* psaSource, SAFEARRAY* psaTarget);
