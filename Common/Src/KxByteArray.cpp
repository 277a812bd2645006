/*
 * Manages a growable byte buffer in which the first m_nSize of m_nMaxSize allocated bytes are in
 * use. Growth goes through SetSize, which zeroes the bytes it adds; the methods that enlarge the
 * array work out the new size in 64 bits, let SetSize make room and then move or copy bytes into
 * place. A failed precondition is reported through KxAssertReport, which returns, so each method
 * decides itself whether to give up. Sizes that cannot be counted and failed allocations are
 * thrown as E_OUTOFMEMORY.
 */
#include "Common/Src/KxByteArray.h"

#include "Common/Src/KxAssert.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr const char* kKxSourceFile = "Common/Src/KxVariant";
// GetAt and SetAt report under this name, the other methods under the one above.
constexpr const char* kKxHeaderFile = "include/KxVariant";

// Reports a failed precondition; gives whether it held.
bool checked(bool ok, const WCHAR* text, const char* file, int line)
{
    if (!ok)
        KxAssertReport(u"Assertion failed", text, file, line);
    return ok;
}

// A macro, so that the report carries the text of the condition and the line where it is checked.
#define KX_CHECK(expr) checked(static_cast<bool>(expr), u"" #expr, kKxSourceFile, __LINE__)

// A size in bytes, or E_OUTOFMEMORY when it cannot be counted in 32 bits.
int countedSize(int64_t size)
{
    if (size > INT_MAX)
        throw E_OUTOFMEMORY;
    return static_cast<int>(size);
}

BYTE* allocate(int nBytes)
{
    // The nothrow form returns null, so that callers see a thrown HRESULT and not std::bad_alloc.
    BYTE* p = new (std::nothrow) BYTE[static_cast<size_t>(nBytes)];
    if (p == nullptr)
        throw E_OUTOFMEMORY;
    return p;
}

} // namespace

CKxByteArray::CKxByteArray() : m_pData(nullptr), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0) {}

CKxByteArray::~CKxByteArray()
{
    delete[] m_pData;
}

void CKxByteArray::SetSize(int nNewSize, int nGrowBy)
{
    if (!KX_CHECK(nNewSize >= 0))
        return;
    // -1 keeps the current step; 0 selects the computed step below.
    if (nGrowBy != -1)
        m_nGrowBy = nGrowBy;

    // Only size 0 frees the block; shrinking to another size keeps the capacity.
    if (nNewSize == 0) {
        delete[] m_pData;
        m_pData = nullptr;
        m_nSize = m_nMaxSize = 0;
    } else if (m_pData == nullptr) {
        // The first allocation is exact, with no spare capacity.
        m_pData = allocate(nNewSize);
        std::memset(m_pData, 0, static_cast<size_t>(nNewSize));
        m_nSize = m_nMaxSize = nNewSize;
    } else if (nNewSize <= m_nMaxSize) {
        // Bytes beyond the old size may be left over from an earlier shrink, so they are zeroed
        // before coming back into use.
        if (nNewSize > m_nSize)
            std::memset(m_pData + m_nSize, 0, static_cast<size_t>(nNewSize - m_nSize));
        m_nSize = nNewSize;
    } else {
        int nStep = m_nGrowBy;
        if (nStep == 0) {
            // An eighth of the size, held between 4 and 1024: a size of 10 gives 1 and so 4, a
            // size of 100 gives 12 and a size of 16384 gives 2048 and so 1024.
            nStep = m_nSize / 8;
            nStep = nStep < 4 ? 4 : (nStep > 1024 ? 1024 : nStep);
        }
        // A step past the 32-bit range is cut at its end: the new size itself still fits.
        const int64_t nStepped = static_cast<int64_t>(m_nMaxSize) + nStep;
        // With size and capacity 100 and a step of 12, asking for 101 allocates 112, while asking
        // for 200 allocates exactly 200.
        const int nNewMax = nNewSize < nStepped ? static_cast<int>(nStepped > INT_MAX ? INT_MAX : nStepped) : nNewSize;
        KX_CHECK(nNewMax >= m_nMaxSize);
        // Allocated before the old block is freed, so a throw leaves the contents and sizes as
        // they were.
        BYTE* pNewData = allocate(nNewMax);
        std::memcpy(pNewData, m_pData, static_cast<size_t>(m_nSize));
        KX_CHECK(nNewSize > m_nSize);
        std::memset(pNewData + m_nSize, 0, static_cast<size_t>(nNewSize - m_nSize));
        delete[] m_pData;
        m_pData = pNewData;
        m_nSize = nNewSize;
        m_nMaxSize = nNewMax;
    }
}

BYTE CKxByteArray::GetAt(int nIndex) const
{
    // After the report an index out of range reads as 0.
    if (!checked(nIndex >= 0 && nIndex < m_nSize, u"nIndex >= 0 && nIndex < m_nSize", kKxHeaderFile, __LINE__))
        return 0;
    return m_pData[nIndex];
}

void CKxByteArray::SetAt(int nIndex, BYTE newElement)
{
    if (checked(nIndex >= 0 && nIndex < m_nSize, u"nIndex >= 0 && nIndex < m_nSize", kKxHeaderFile, __LINE__))
        m_pData[nIndex] = newElement;
}

void CKxByteArray::SetAtGrowing(int nIndex, BYTE newElement)
{
    if (!KX_CHECK(nIndex >= 0))
        return;
    // Skipped positions become zero: writing index 6 of a 3-byte array makes the size 7 and zeroes
    // bytes 3 to 5.
    if (nIndex >= m_nSize)
        SetSize(countedSize(static_cast<int64_t>(nIndex) + 1), -1);
    m_pData[nIndex] = newElement;
}

int CKxByteArray::Append(const CKxByteArray& src)
{
    // Only reports. Appending an array to itself goes on and doubles its contents.
    KX_CHECK(this != &src);
    const int nOldSize = m_nSize;
    const int nSrcSize = src.m_nSize; // src may be this array, whose size changes now
    SetSize(countedSize(static_cast<int64_t>(m_nSize) + nSrcSize), -1);
    // src.m_pData is read after SetSize, so a self-append copies from the new block, and source
    // and target do not overlap. The test also keeps null pointers of empty arrays away from
    // memcpy.
    if (nSrcSize > 0)
        std::memcpy(m_pData + nOldSize, src.m_pData, static_cast<size_t>(nSrcSize));
    return nOldSize;
}

void CKxByteArray::Copy(const CKxByteArray& src)
{
    if (!KX_CHECK(this != &src))
        return;
    SetSize(src.m_nSize, -1);
    if (m_nSize > 0)
        std::memcpy(m_pData, src.m_pData, static_cast<size_t>(m_nSize));
}

void CKxByteArray::Compact()
{
    // No spare capacity, so nothing to give back. Otherwise the bytes move to a block of exactly
    // m_nSize, or to none at all when the array is empty.
    if (m_nSize == m_nMaxSize)
        return;
    BYTE* pNewData = nullptr;
    if (m_nSize != 0) {
        pNewData = allocate(m_nSize);
        std::memcpy(pNewData, m_pData, static_cast<size_t>(m_nSize));
    }
    delete[] m_pData;
    m_pData = pNewData;
    m_nMaxSize = m_nSize;
}

void CKxByteArray::InsertAt(int nIndex, BYTE newElement, int nCount)
{
    // Both conditions are evaluated before leaving, so two bad arguments give two reports.
    const bool indexValid = KX_CHECK(nIndex >= 0);
    const bool countValid = KX_CHECK(nCount > 0);
    if (!indexValid || !countValid)
        return;
    if (nIndex < m_nSize) {
        const int nOldSize = m_nSize;
        SetSize(countedSize(static_cast<int64_t>(m_nSize) + nCount), -1);
        // Inserting 3 bytes at index 2 of 5 makes the size 8 and moves the last 3 bytes from index
        // 2 to index 5. The ranges can overlap, hence memmove.
        std::memmove(m_pData + nIndex + nCount, m_pData + nIndex, static_cast<size_t>(nOldSize - nIndex));
        std::memset(m_pData + nIndex, 0, static_cast<size_t>(nCount));
    } else {
        // At or past the end nothing moves. Size 3, index 5 and count 2 give size 7, with bytes 3
        // and 4 left zero by SetSize.
        SetSize(countedSize(static_cast<int64_t>(nIndex) + nCount), -1);
    }
    KX_CHECK(nIndex + nCount <= m_nSize);
    std::memset(m_pData + nIndex, newElement, static_cast<size_t>(nCount));
}

void CKxByteArray::RemoveAt(int nIndex, int nCount)
{
    const bool indexValid = KX_CHECK(nIndex >= 0);
    const bool countValid = KX_CHECK(nCount >= 0);
    // Summed in 64 bits: a count near the 32-bit end would wrap and pass the check.
    const bool rangeValid = checked(static_cast<int64_t>(nIndex) + nCount <= m_nSize, u"nIndex + nCount <= m_nSize",
                                    kKxSourceFile, __LINE__);
    if (!indexValid || !countValid || !rangeValid || nCount == 0)
        return;
    // Removing 3 bytes at index 2 of 10 moves the 5 bytes from index 5 down to index 2 and leaves
    // a size of 7.
    const int nMoveCount = m_nSize - (nIndex + nCount);
    if (nMoveCount > 0)
        std::memmove(m_pData + nIndex, m_pData + nIndex + nCount, static_cast<size_t>(nMoveCount));
    // The capacity stays, so later growth can reuse it until Compact is called.
    m_nSize -= nCount;
}

void CKxByteArray::InsertAt(int nStartIndex, const CKxByteArray* pNewArray)
{
    const bool arrayValid = KX_CHECK(pNewArray != NULL);
    const bool indexValid = KX_CHECK(nStartIndex >= 0);
    // An empty source has no first byte to read below, so it leaves early.
    if (!arrayValid || !indexValid || pNewArray->GetSize() == 0)
        return;
    // Inserting an array into itself reads the bytes as they were before the insertion.
    CKxByteArray ownCopy;
    if (pNewArray == this) {
        ownCopy.Copy(*this);
        pNewArray = &ownCopy;
    }
    // Opens the gap by inserting the first byte m_nSize times; the copy that follows overwrites
    // this filler with the real bytes.
    InsertAt(nStartIndex, pNewArray->m_pData[0], pNewArray->m_nSize);
    std::memcpy(m_pData + nStartIndex, pNewArray->m_pData, static_cast<size_t>(pNewArray->m_nSize));
}
