#pragma once
// CKxSafeArray: a VARIANT that holds a safe array of any element type and any number of
// dimensions (or VT_EMPTY), with one member per safe-array operation. Every failing
// call throws its HRESULT; a failed creation throws E_OUTOFMEMORY and leaves VT_EMPTY.
// Like CKxVariant it is exactly a VARIANT and owns what it holds.

#include "Common/Src/KxVariant.h"

class CKxSafeArray : public VARIANT
{
public:
    CKxSafeArray();
    // A copy of the array (null: no array) with vt = vtSrc | VT_ARRAY.
    CKxSafeArray(const SAFEARRAY& saSrc, VARTYPE vtSrc);
    CKxSafeArray(const SAFEARRAY* pSrc, VARTYPE vtSrc);
    CKxSafeArray(const CKxSafeArray& saSrc);
    CKxSafeArray(const VARIANT& varSrc);
    CKxSafeArray(const VARIANT* pSrc);
    ~CKxSafeArray();

    // Deep copies; a source without VT_ARRAY is reported (and copied all the same).
    CKxSafeArray& operator=(const CKxSafeArray& saSrc);
    CKxSafeArray& operator=(const VARIANT& varSrc);
    CKxSafeArray& operator=(const VARIANT* pSrc);
    CKxSafeArray& operator=(const CKxVariant& varSrc);

    bool operator==(const SAFEARRAY& saSrc) const;
    bool operator==(const SAFEARRAY* pSrc) const;
    bool operator==(const CKxSafeArray& saSrc) const;
    bool operator==(const VARIANT& varSrc) const;
    bool operator==(const VARIANT* pSrc) const;
    bool operator==(const CKxVariant& varSrc) const;
    int Compare(const CKxSafeArray& saSrc) const;

    void Clear();
    void Attach(VARIANT& varSrc);
    VARIANT Detach();

    void Create(VARTYPE vtSrc, DWORD dwDims, SAFEARRAYBOUND* rgsabounds);
    // Counts with lower bound 0; a failed creation leaves VT_EMPTY and throws nothing.
    void Create(VARTYPE vtSrc, DWORD dwDims, DWORD* rgElements);
    // dwElements elements from lLbound, filled from pvSrcData (element-size bytes each) when given.
    void CreateOneDimension(VARTYPE vtSrc, DWORD dwElements, const void* pvSrcData = nullptr, LONG lLbound = 0);
    DWORD GetOneDimensionSize() const;
    // The lower bound becomes 0.
    void ResizeOneDimension(DWORD dwElements);

    DWORD GetDim() const;
    DWORD GetElemSize() const;
    void AccessData(void** ppvData);
    void UnaccessData();
    void AllocData();
    void AllocDescriptor(DWORD dwDims);
    void CopyArray(SAFEARRAY** ppsa) const;
    void GetLowerBound(DWORD dwDim, LONG* pLBound) const;
    void GetUpperBound(DWORD dwDim, LONG* pUBound) const;
    void GetElement(LONG* rgIndices, void* pvData) const;
    void PtrOfIndex(LONG* rgIndices, void** ppvData);
    void PutElement(LONG* rgIndices, void* pvData);
    void Redim(SAFEARRAYBOUND* psaboundNew);
    void Lock();
    void Unlock();
    // These two leave VT_EMPTY, so the array is never destroyed twice.
    void Destroy();
    void DestroyData();
    void DestroyDescriptor();
};
