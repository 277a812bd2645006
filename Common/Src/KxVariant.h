#pragma once
// CKxVariant: the common library's owner of one OLE Automation VARIANT. Whatever the
// variant holds (a BSTR, an interface, a safe array) is freed or released exactly once,
// and every failing OLE Automation call surfaces as a thrown HRESULT (caught as an
// HRESULT). A CKxVariant is exactly a VARIANT (16 bytes, no other members, nothing
// virtual): its address can be passed wherever a VARIANT* is expected, and n of them in
// a row are an array of n VARIANTs. The servers build call arguments and keep
// configuration values with it; one object is used by one thread at a time.
//
// Checks report through KxAssertReport (KxAssert.h) and never change an outcome: a
// failure that throws always throws, whatever the reporter answers.

#include "platform/ole/SafeArray.h"
#include "platform/ole/Variant.h"

#include <cstddef>

class CKxString;
class CKxDateTime;
class CKxByteArray;
class CKxLongBinary;

// Returns for a success code (bit 31 clear); reports "SUCCEEDED(sc)" and throws sc otherwise.
void KxThrowIfFailed(HRESULT sc);
// Zeroes the 16 bytes (VT_EMPTY); throws E_POINTER for a null pointer.
void KxInitVariant(VARIANT* pv);
// TRUE when p is not null and the whole range can be read (and written, when
// bReadWrite is set).
BOOL KxIsValidAddress(const void* p, size_t nBytes, BOOL bReadWrite = TRUE);

class CKxVariant : public VARIANT
{
public:
    CKxVariant();
    // Deep copies (a by-reference source is copied by value); a failing copy throws its
    // HRESULT (E_INVALIDARG for a null source pointer).
    CKxVariant(const VARIANT& varSrc);
    CKxVariant(const CKxVariant& varSrc);
    CKxVariant(const VARIANT* pSrc);
    // VT_BSTR with a copy of the text (null: a null BSTR); E_OUTOFMEMORY when it cannot
    // be allocated. vtSrc other than VT_BSTR is reported and treated as VT_BSTR.
    CKxVariant(const OLECHAR* lpszSrc, VARTYPE vtSrc = VT_BSTR);
    CKxVariant(const CKxString& strSrc);
    // VT_BOOL stores 0 or -1 by the value; any other type gives VT_I2.
    CKxVariant(SHORT nSrc, VARTYPE vtSrc = VT_I2);
    // VT_ERROR stores the SCODE, VT_BOOL 0 or -1; any other type gives VT_I4.
    CKxVariant(LONG lSrc, VARTYPE vtSrc = VT_I4);
    CKxVariant(bool bSrc);
    ~CKxVariant();

    CKxVariant& operator=(const VARIANT& varSrc);
    CKxVariant& operator=(const CKxVariant& varSrc);
    CKxVariant& operator=(const VARIANT* pSrc);
    CKxVariant& operator=(const OLECHAR* lpszSrc);
    // An empty string gives an allocated empty BSTR.
    CKxVariant& operator=(const CKxString& strSrc);
    // Adds a reference to a pointer that is not null.
    CKxVariant& operator=(IUnknown* pSrc);
    CKxVariant& operator=(IDispatch* pSrc);
    CKxVariant& operator=(BYTE nSrc);
    // A VT_BOOL variant stays VT_BOOL (0 or -1).
    CKxVariant& operator=(SHORT nSrc);
    // A VT_I4 or VT_ERROR variant keeps its type; a VT_BOOL one stays VT_BOOL (0 or -1).
    CKxVariant& operator=(LONG lSrc);
    CKxVariant& operator=(bool bSrc);
    CKxVariant& operator=(const CY& cySrc);
    CKxVariant& operator=(float fltSrc);
    CKxVariant& operator=(double dblSrc);
    // VT_DATE with the time as an OLE date.
    CKxVariant& operator=(const CKxDateTime& dtSrc);
    // A one-dimensional VT_ARRAY|VT_UI1 array holding a copy of the bytes. An array of
    // bytes already held is reused (redimensioned to the new count, keeping its lower
    // bound); otherwise the content is freed first and a new array with lower bound 0
    // made. Throws E_OUTOFMEMORY when the array cannot be made (the variant is then
    // empty) and the failing HRESULT of the array calls: a held byte array that cannot
    // be resized (locked, or past the 32-bit bounds) or other content that cannot be
    // freed (a locked array) is kept as it was.
    CKxVariant& operator=(const CKxByteArray& arrSrc);
    // As above, from the block's first m_dwDataLength bytes, with the block locked for
    // the copy. Throws E_POINTER for data without a block and E_INVALIDARG for a length
    // past the block's size.
    CKxVariant& operator=(const CKxLongBinary& lbSrc);

    // Frees the content (VT_EMPTY after); a failing VariantClear is reported, not thrown.
    void Clear();
    // Converts pSrc (null: this variant) to vartype into this variant; a failing
    // conversion throws its HRESULT (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW, ...).
    void ChangeType(VARTYPE vartype, const VARIANT* pSrc = nullptr);
    // Takes over the source's content; the source becomes VT_EMPTY.
    void Attach(VARIANT& varSrc);
    // Hands the content to the caller; this variant becomes VT_EMPTY.
    VARIANT Detach();
    // Three-way order: VT_ERROR first, then by type tag, then by value (text without case,
    // dates to the second); a date that cannot be converted throws E_FAIL.
    int Compare(const VARIANT& varSrc) const;

private:
    void SetText(const OLECHAR* lpszSrc);
    void SetBytes(const BYTE* pData, ULONG nBytes);
};

// A 32-bit hash for keyed tables; texts and interfaces hash by their address.
UINT KxVariantHash(const VARIANT& var);
// n consecutive variants: each set to VT_EMPTY, cleared, or assigned from pSrc (a failing
// copy throws, the elements before it stay copied). A count of 0 or below does nothing.
void KxConstructVariants(CKxVariant* pElements, int nCount);
void KxDestructVariants(CKxVariant* pElements, int nCount);
void KxCopyVariants(CKxVariant* pDest, const CKxVariant* pSrc, int nCount);
// Three-way comparison of two arrays by shape (dimensions, element size, extents), then
// by their stored bytes; 0 when either is null or a call on them fails.
int KxCompareSafeArrays(SAFEARRAY* psa1, SAFEARRAY* psa2);
