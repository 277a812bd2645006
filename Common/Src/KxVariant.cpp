/*
 * Implements CKxVariant, a VARIANT that owns what it holds, with the hash, the array comparison
 * and the element helpers that go with it. Constructors empty the raw memory before they fill it,
 * because VariantCopyInd and Clear read the type tag to decide what to free. Assignments go
 * through VariantCopyInd or set tag and value themselves, and some keep a tag that already fits.
 * Failed calls are thrown as HRESULT values through KxThrowIfFailed, while bad element ranges are
 * reported and skipped. Compare and KxVariantHash choose by tag, and Compare hands arrays to
 * KxCompareSafeArrays.
 */
#include "Common/Src/KxVariant.h"

#include "Common/Src/KxAssert.h"
#include "Common/Src/KxByteArray.h"
#include "Common/Src/KxDateTime.h"
#include "Common/Src/KxLongBinary.h"
#include "Common/Src/KxString.h"

#include "platform/kernel/MemoryProbe.h"
#include "platform/text/WideString.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kKxSourceFile = "Common/Src/KxVariant";
constexpr const char* kKxHeaderFile = "include/KxVariant";

// The sign of a 64-bit difference, kept exact when it fits 32 bits: a plain 32-bit
// subtraction would wrap and order INT_MIN after 1.
int orderOf(int64_t difference)
{
    if (difference > INT_MAX)
        return 1;
    if (difference < INT_MIN)
        return -1;
    return static_cast<int>(difference);
}

template <typename T> int orderOfValues(T left, T right)
{
    return left < right ? -1 : (right < left ? 1 : 0);
}

VARIANT_BOOL boolOf(LONG value)
{
    // VARIANT_TRUE is -1, so a nonzero value such as 5 must be mapped and not stored as it is.
    return value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
}

int compareTexts(BSTR left, BSTR right)
{
    // SysStringLen gives 0 for a null BSTR, so null and empty texts are equal. Characters are
    // compared in lower case and the first difference decides; when one text begins with the
    // other, the shorter comes first: "ab" against "ABC" gives -1.
    const UINT n1 = SysStringLen(left);
    const UINT n2 = SysStringLen(right);
    for (UINT i = 0; i < n1 && i < n2; ++i) {
        const int c1 = platform::wideToLower(left[i]);
        const int c2 = platform::wideToLower(right[i]);
        if (c1 != c2)
            return c1 - c2;
    }
    return orderOfValues(n1, n2);
}

SAFEARRAY* arrayOf(const VARIANT& var)
{
    if (var.vt & VT_BYREF)
        return var.pparray != nullptr ? *var.pparray : nullptr;
    return var.parray;
}

// A double hashed as a 32-bit integer; values beyond the range saturate, NaN gives 0.
UINT hashOfDouble(double value)
{
    // Division by 16 matches the shift by four in the integer hashes: 100.0 gives 6.25, cut to 6,
    // as 100 >> 4 does.
    const double scaled = value / 16;
    // These tests must come before the cast, since converting NaN or an out-of-range double to an
    // integer is undefined.
    if (std::isnan(scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return static_cast<UINT>(INT_MAX);
    if (scaled <= -2147483648.0)
        return static_cast<UINT>(INT_MIN);
    return static_cast<UINT>(static_cast<LONG>(scaled));
}

UINT hashOfPointer(const void* p)
{
    return static_cast<UINT>(reinterpret_cast<uintptr_t>(p) >> 4);
}

// The element checks take only a positive count's range: a negative one would read as a
// huge size.
bool elementsValid(const CKxVariant* p, int nCount, BOOL bReadWrite)
{
    return nCount == 0 ||
           (nCount > 0 && KxIsValidAddress(p, static_cast<size_t>(nCount) * sizeof(CKxVariant), bReadWrite));
}

} // namespace

void KxThrowIfFailed(HRESULT sc)
{
    // Success codes other than S_OK, such as S_FALSE, pass too.
    if (SUCCEEDED(sc))
        return;
    KxVerify(false, u"SUCCEEDED(sc)", kKxSourceFile, __LINE__);
    // Thrown whatever the reporter answered: going on would report a failure as success.
    throw sc;
}

// For memory that holds nothing yet: old content is overwritten, not freed. All zero is VT_EMPTY,
// which can be cleared or copied into.
void KxInitVariant(VARIANT* pv)
{
    if (!KX_VERIFY(pv))
        throw E_POINTER;
    // cppcheck-suppress memsetClassFloat ; all zero bits is 0.0 in the IEEE 754 doubles of every target
    std::memset(static_cast<void*>(pv), 0, sizeof(VARIANT));
}

BOOL KxIsValidAddress(const void* p, size_t nBytes, BOOL bReadWrite)
{
    return p != nullptr && !IsBadReadPtr(p, nBytes) && (!bReadWrite || !IsBadWritePtr(const_cast<void*>(p), nBytes));
}

CKxVariant::CKxVariant()
{
    KxInitVariant(this);
}

CKxVariant::CKxVariant(const VARIANT& varSrc)
{
    // VariantCopyInd clears its destination first, so uninitialized memory could be freed as
    // though it held a string or an interface. It also follows a VT_BYREF source to the value, so
    // the copy does not depend on the source's storage.
    KxInitVariant(this);
    KxThrowIfFailed(VariantCopyInd(this, &varSrc));
}

// VARIANT's own copy would share the source's string or array; VariantCopyInd copies them.
CKxVariant::CKxVariant(const CKxVariant& varSrc) : VARIANT() // NOLINT(bugprone-copy-constructor-init): see above
{
    KxInitVariant(this);
    KxThrowIfFailed(VariantCopyInd(this, &varSrc));
}

CKxVariant::CKxVariant(const VARIANT* pSrc)
{
    KxInitVariant(this);
    KxThrowIfFailed(VariantCopyInd(this, pSrc));
}

CKxVariant::CKxVariant(const OLECHAR* lpszSrc, VARTYPE vtSrc)
{
    KxInitVariant(this);
    KX_ASSERT(vtSrc == VT_BSTR);
    SetText(lpszSrc);
}

CKxVariant::CKxVariant(const CKxString& strSrc)
{
    KxInitVariant(this);
    *this = strSrc;
}

CKxVariant::CKxVariant(SHORT nSrc, VARTYPE vtSrc)
{
    KxInitVariant(this);
    KX_ASSERT(vtSrc == VT_I2 || vtSrc == VT_BOOL);
    if (vtSrc == VT_BOOL) {
        vt = VT_BOOL;
        boolVal = boolOf(nSrc);
    } else {
        vt = VT_I2;
        iVal = nSrc;
    }
}

CKxVariant::CKxVariant(LONG lSrc, VARTYPE vtSrc)
{
    KxInitVariant(this);
    KX_ASSERT(vtSrc == VT_I4 || vtSrc == VT_ERROR || vtSrc == VT_BOOL);
    if (vtSrc == VT_ERROR) {
        vt = VT_ERROR;
        scode = lSrc;
    } else if (vtSrc == VT_BOOL) {
        vt = VT_BOOL;
        boolVal = boolOf(lSrc);
    } else {
        vt = VT_I4;
        lVal = lSrc;
    }
}

CKxVariant::CKxVariant(bool bSrc)
{
    KxInitVariant(this);
    vt = VT_BOOL;
    boolVal = bSrc ? VARIANT_TRUE : VARIANT_FALSE;
}

CKxVariant::~CKxVariant()
{
    Clear();
}

void CKxVariant::Clear()
{
    KxVerify(::VariantClear(this) == NOERROR, u"::VariantClear(this) == NOERROR", kKxHeaderFile, __LINE__);
}

void CKxVariant::SetText(const OLECHAR* lpszSrc)
{
    // Overwrites tag and pointer without freeing, so callers empty the variant first. The tag is
    // set with a null pointer before the allocation, so a throw leaves a VT_BSTR that can still be
    // cleared; null text ends in that state without an error.
    vt = VT_BSTR;
    bstrVal = nullptr;
    if (lpszSrc == nullptr)
        return;
    bstrVal = SysAllocString(lpszSrc);
    if (!KX_VERIFY(bstrVal != NULL))
        throw E_OUTOFMEMORY;
}

CKxVariant& CKxVariant::operator=(const VARIANT& varSrc)
{
    KxThrowIfFailed(VariantCopyInd(this, &varSrc));
    return *this;
}

CKxVariant& CKxVariant::operator=(const CKxVariant& varSrc)
{
    KxThrowIfFailed(VariantCopyInd(this, &varSrc));
    return *this;
}

CKxVariant& CKxVariant::operator=(const VARIANT* pSrc)
{
    KxThrowIfFailed(VariantCopyInd(this, pSrc));
    return *this;
}

CKxVariant& CKxVariant::operator=(const OLECHAR* lpszSrc)
{
    Clear();
    SetText(lpszSrc);
    return *this;
}

CKxVariant& CKxVariant::operator=(const CKxString& strSrc)
{
    // The string's text may be this variant's own; it is copied before the clear.
    BSTR copy = SysAllocStringLen(strSrc.GetText(), static_cast<UINT>(strSrc.NumChars()));
    Clear();
    vt = VT_BSTR;
    bstrVal = copy;
    // Checked after the old content is gone: on failure the variant is left a VT_BSTR with a null
    // pointer.
    if (!KX_VERIFY(bstrVal != NULL))
        throw E_OUTOFMEMORY;
    return *this;
}

CKxVariant& CKxVariant::operator=(IUnknown* pSrc)
{
    if (pSrc != nullptr)
        pSrc->AddRef(); // first: pSrc may be the interface this variant releases now
    Clear();
    vt = VT_UNKNOWN;
    punkVal = pSrc;
    return *this;
}

CKxVariant& CKxVariant::operator=(IDispatch* pSrc)
{
    if (pSrc != nullptr)
        pSrc->AddRef();
    Clear();
    vt = VT_DISPATCH;
    pdispVal = pSrc;
    return *this;
}

CKxVariant& CKxVariant::operator=(BYTE nSrc)
{
    // A VT_UI1 owns nothing, so its value is overwritten in place; content of another type is
    // freed first.
    if (vt != VT_UI1) {
        Clear();
        vt = VT_UI1;
    }
    bVal = nSrc;
    return *this;
}

CKxVariant& CKxVariant::operator=(SHORT nSrc)
{
    // A VT_BOOL stays one: assigning 5 to it stores VARIANT_TRUE. Types other than VT_I2 and
    // VT_BOOL are replaced by VT_I2.
    if (vt == VT_I2) {
        iVal = nSrc;
    } else if (vt == VT_BOOL) {
        boolVal = boolOf(nSrc);
    } else {
        Clear();
        vt = VT_I2;
        iVal = nSrc;
    }
    return *this;
}

CKxVariant& CKxVariant::operator=(LONG lSrc)
{
    // Here VT_ERROR keeps its type too, so the number becomes its status code.
    if (vt == VT_I4) {
        lVal = lSrc;
    } else if (vt == VT_ERROR) {
        scode = lSrc;
    } else if (vt == VT_BOOL) {
        boolVal = boolOf(lSrc);
    } else {
        Clear();
        vt = VT_I4;
        lVal = lSrc;
    }
    return *this;
}

CKxVariant& CKxVariant::operator=(bool bSrc)
{
    Clear();
    vt = VT_BOOL;
    boolVal = bSrc ? VARIANT_TRUE : VARIANT_FALSE;
    return *this;
}

CKxVariant& CKxVariant::operator=(const CY& cySrc)
{
    if (vt != VT_CY) {
        Clear();
        vt = VT_CY;
    }
    cyVal = cySrc;
    return *this;
}

CKxVariant& CKxVariant::operator=(float fltSrc)
{
    if (vt != VT_R4) {
        Clear();
        vt = VT_R4;
    }
    fltVal = fltSrc;
    return *this;
}

CKxVariant& CKxVariant::operator=(double dblSrc)
{
    if (vt != VT_R8) {
        Clear();
        vt = VT_R8;
    }
    dblVal = dblSrc;
    return *this;
}

CKxVariant& CKxVariant::operator=(const CKxDateTime& dtSrc)
{
    if (vt != VT_DATE) {
        Clear();
        vt = VT_DATE;
    }
    date = dtSrc.GetAsDate();
    return *this;
}

CKxVariant& CKxVariant::operator=(const CKxByteArray& arrSrc)
{
    SetBytes(arrSrc.GetData(), static_cast<ULONG>(arrSrc.GetSize()));
    return *this;
}

CKxVariant& CKxVariant::operator=(const CKxLongBinary& lbSrc)
{
    const ULONG nBytes = lbSrc.m_dwDataLength;
    // Length 0 gives an empty byte array without a look at the handle, which may be null then.
    if (nBytes == 0) {
        SetBytes(nullptr, 0);
        return *this;
    }
    // Copying more than the block holds would read past its end.
    if (lbSrc.m_hData == nullptr)
        throw E_POINTER;
    if (nBytes > GlobalSize(lbSrc.m_hData))
        throw E_INVALIDARG;
    const auto* pData = static_cast<const BYTE*>(GlobalLock(lbSrc.m_hData));
    // SetBytes can throw; the block must be unlocked on that path as well, so that its lock count
    // stays balanced.
    try {
        SetBytes(pData, nBytes);
    } catch (...) {
        GlobalUnlock(lbSrc.m_hData);
        throw;
    }
    GlobalUnlock(lbSrc.m_hData);
    return *this;
}

void CKxVariant::SetBytes(const BYTE* pData, ULONG nBytes)
{
    // A one-dimensional array of bytes is reused with its lower bound; anything else is replaced
    // by a new array that starts at 0. With bounds 5 to 7 and four bytes, 7 - 5 + 1 = 3 differs
    // from 4, so the array is resized to 5 to 8. pData may be null only when nBytes is 0.
    if (vt == (VT_ARRAY | VT_UI1) && SafeArrayGetDim(parray) == 1) {
        LONG lLower = 0;
        LONG lUpper = 0;
        KxThrowIfFailed(SafeArrayGetLBound(parray, 1, &lLower));
        KxThrowIfFailed(SafeArrayGetUBound(parray, 1, &lUpper));
        // Counted in 64 bits: the bounds of a large array would wrap a 32-bit count.
        const int64_t nElements = static_cast<int64_t>(lUpper) - lLower + 1;
        if (nElements != static_cast<int64_t>(nBytes)) {
            SAFEARRAYBOUND bound{nBytes, lLower};
            KxThrowIfFailed(SafeArrayRedim(parray, &bound));
        }
    } else {
        const HRESULT hrClear = ::VariantClear(this);
        // A content that cannot be freed (a locked array) would be lost with its memory
        // if it were overwritten; the variant keeps it and the failure is thrown.
        if (!KxVerify(hrClear == NOERROR, u"::VariantClear(&varSrc) == NOERROR", kKxSourceFile, __LINE__))
            throw hrClear;
        SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, nBytes);
        if (!KxVerify(psa != NULL, u"varSrc.parray != NULL", kKxSourceFile, __LINE__))
            throw E_OUTOFMEMORY;
        // Set once the array exists: a failed creation leaves the variant empty after the clear
        // above.
        vt = VT_ARRAY | VT_UI1;
        parray = psa;
    }
    void* pDest = nullptr;
    KxThrowIfFailed(SafeArrayAccessData(parray, &pDest));
    if (nBytes > 0)
        std::memcpy(pDest, pData, nBytes);
    KxThrowIfFailed(SafeArrayUnaccessData(parray));
}

void CKxVariant::ChangeType(VARTYPE vartype, const VARIANT* pSrc)
{
    if (pSrc == nullptr)
        pSrc = this;
    // Converting in place to the type already held is left out. Another source goes through
    // VariantChangeType even when the types match, since its value must still be brought over.
    if (pSrc != this || vartype != vt)
        KxThrowIfFailed(::VariantChangeType(this, pSrc, 0, vartype));
}

void CKxVariant::Attach(VARIANT& varSrc)
{
    if (&varSrc == this)
        return;
    Clear();
    // Moves the content without copying strings or adding references; emptying the source's tag
    // then leaves one owner.
    std::memcpy(static_cast<void*>(static_cast<VARIANT*>(this)), &varSrc, sizeof(VARIANT));
    varSrc.vt = VT_EMPTY;
}

VARIANT CKxVariant::Detach()
{
    // The caller takes over the content and must clear the returned VARIANT, which is a plain
    // structure without a destructor.
    VARIANT result = *this;
    vt = VT_EMPTY;
    return result;
}

int CKxVariant::Compare(const VARIANT& varSrc) const
{
    if (&varSrc == this)
        return 0;
    // Errors come before every other type and equal each other, whatever their codes.
    if (vt == VT_ERROR || varSrc.vt == VT_ERROR) {
        if (vt == varSrc.vt)
            return 0;
        return vt == VT_ERROR ? -1 : 1;
    }
    // Values of different types are not converted: VT_I2 (2) against VT_I4 (3) gives -1, whatever
    // the numbers.
    if (vt != varSrc.vt)
        return static_cast<int>(static_cast<USHORT>(vt)) - static_cast<int>(static_cast<USHORT>(varSrc.vt));
    if (vt & VT_ARRAY)
        return KxCompareSafeArrays(arrayOf(*this), arrayOf(varSrc));
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
        return 0;
    case VT_I2:
    case VT_BOOL:
        // iVal also reads a VT_BOOL, as boolVal shares its storage; VARIANT_TRUE is -1 and so
        // comes before VARIANT_FALSE.
        return static_cast<int>(iVal) - static_cast<int>(varSrc.iVal);
    case VT_UI1:
        return static_cast<int>(bVal) - static_cast<int>(varSrc.bVal);
    case VT_I4:
        return orderOf(static_cast<int64_t>(lVal) - varSrc.lVal);
    case VT_UNKNOWN:
    case VT_DISPATCH:
        // Pointers are 64 bits wide here; their 32-bit difference would lose the order.
        return orderOfValues(reinterpret_cast<uintptr_t>(punkVal), reinterpret_cast<uintptr_t>(varSrc.punkVal));
    case VT_R4:
        return orderOfValues(fltVal, varSrc.fltVal);
    case VT_R8:
        return orderOfValues(dblVal, varSrc.dblVal);
    case VT_CY:
        return orderOfValues(cyVal.int64, varSrc.cyVal.int64);
    case VT_DATE:
        // To the second, as CKxDateTime holds them: all dates out of its range are equal.
        return orderOfValues(CKxDateTime(date).m_time, CKxDateTime(varSrc.date).m_time);
    case VT_BSTR:
        return compareTexts(bstrVal, varSrc.bstrVal);
    default:
        KX_ASSERT(FALSE);
        return -1;
    }
}

UINT KxVariantHash(const VARIANT& var)
{
    switch (var.vt) {
    case VT_EMPTY:
    case VT_NULL:
        return 0;
    case VT_I2:
    case VT_BOOL:
        // Widened with its sign first, so -1 hashes to 0x0FFFFFFF both as VT_I2 and as VT_I4.
        return static_cast<UINT>(static_cast<LONG>(var.iVal)) >> 4;
    case VT_I4:
    case VT_ERROR:
        return static_cast<UINT>(var.lVal) >> 4;
    case VT_R4:
        return hashOfDouble(var.fltVal);
    case VT_R8:
    case VT_DATE:
    case VT_CY:
        return hashOfDouble(var.dblVal); // a currency's bytes read as a double, not converted
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_UNKNOWN:
        // byref overlays the pointers of all three types, so one read serves them.
        return hashOfPointer(var.byref);
    default:
        KX_ASSERT(FALSE);
        return 0;
    }
}

void KxConstructVariants(CKxVariant* pElements, int nCount)
{
    if (!elementsValid(pElements, nCount, TRUE)) {
        KxAssertReport(u"Assertion failed", u"nCount == 0 || KxIsValidAddress(pElements, nCount * sizeof(CKxVariant))",
                       kKxSourceFile, __LINE__);
        return; // a range that cannot be written is never touched
    }
    // For raw memory: the elements are made empty, and old content is not freed.
    for (int i = 0; i < nCount; ++i)
        KxInitVariant(&pElements[i]);
}

void KxDestructVariants(CKxVariant* pElements, int nCount)
{
    if (!elementsValid(pElements, nCount, TRUE)) {
        KxAssertReport(u"Assertion failed", u"nCount == 0 || KxIsValidAddress(pElements, nCount * sizeof(CKxVariant))",
                       kKxSourceFile, __LINE__);
        return; // a range that cannot be written is never touched
    }
    // Frees the contents and leaves empty elements; the memory itself stays with the caller.
    for (int i = 0; i < nCount; ++i)
        pElements[i].Clear();
}

void KxCopyVariants(CKxVariant* pDest, const CKxVariant* pSrc, int nCount)
{
    const bool destValid = elementsValid(pDest, nCount, TRUE);
    if (!destValid)
        KxAssertReport(u"Assertion failed", u"nCount == 0 || KxIsValidAddress(pDest, nCount * sizeof(CKxVariant))",
                       kKxSourceFile, __LINE__);
    const bool srcValid = elementsValid(pSrc, nCount, FALSE);
    if (!srcValid)
        KxAssertReport(u"Assertion failed", u"nCount == 0 || KxIsValidAddress(pSrc, nCount * sizeof(CKxVariant))",
                       kKxSourceFile, __LINE__);
    if (!destValid || !srcValid)
        return;
    // Assignment clears each destination element, so pDest must already hold constructed variants.
    // A throw midway leaves the elements before it copied.
    for (int i = 0; i < nCount; ++i)
        pDest[i] = pSrc[i];
}

int KxCompareSafeArrays(SAFEARRAY* psa1, SAFEARRAY* psa2)
{
    if (psa1 == nullptr || psa2 == nullptr)
        return 0;
    const UINT dims1 = SafeArrayGetDim(psa1);
    const UINT dims2 = SafeArrayGetDim(psa2);
    // The order is settled by dimensions, then element size, then extents, and by the bytes last.
    if (dims1 != dims2)
        return static_cast<int>(dims1) - static_cast<int>(dims2);
    const UINT size1 = SafeArrayGetElemsize(psa1);
    const UINT size2 = SafeArrayGetElemsize(psa2);
    if (size1 != size2)
        return orderOf(static_cast<int64_t>(size1) - size2);
    void* data1 = nullptr;
    void* data2 = nullptr;
    try {
        size_t elements = 1;
        for (UINT d = 1; d <= dims1; ++d) {
            LONG lower1 = 0, upper1 = 0, lower2 = 0, upper2 = 0;
            KxThrowIfFailed(SafeArrayGetLBound(psa1, d, &lower1));
            KxThrowIfFailed(SafeArrayGetUBound(psa1, d, &upper1));
            KxThrowIfFailed(SafeArrayGetLBound(psa2, d, &lower2));
            KxThrowIfFailed(SafeArrayGetUBound(psa2, d, &upper2));
            // One less than the count. Bounds 5 to 6 and 0 to 1 both give 1, so lower bounds do
            // not matter; an empty dimension, with upper one below lower, gives -1 and makes
            // elements 0.
            const int64_t extent1 = static_cast<int64_t>(upper1) - lower1;
            const int64_t extent2 = static_cast<int64_t>(upper2) - lower2;
            if (extent1 != extent2)
                return orderOf(extent1 - extent2);
            elements *= static_cast<size_t>(extent1 + 1);
        }
        KxThrowIfFailed(SafeArrayAccessData(psa1, &data1));
        KxThrowIfFailed(SafeArrayAccessData(psa2, &data2));
        const int result = elements == 0 ? 0 : std::memcmp(data1, data2, elements * size1);
        // Cleared before the unlock, so a throw from it does not make the handler unlock the same
        // array again.
        data1 = nullptr;
        KxThrowIfFailed(SafeArrayUnaccessData(psa1));
        data2 = nullptr;
        KxThrowIfFailed(SafeArrayUnaccessData(psa2));
        return result;
    } catch (HRESULT) {
        if (data1 != nullptr)
            SafeArrayUnaccessData(psa1);
        if (data2 != nullptr)
            SafeArrayUnaccessData(psa2);
        return 0;
    }
}
