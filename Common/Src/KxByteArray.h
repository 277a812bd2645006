#pragma once
// CKxByteArray: a growable array of bytes, one of the two sources from which a
// CKxVariant is assigned bytes (it then holds a one-dimensional VT_ARRAY|VT_UI1 array).
// The buffer grows in steps (the grow step, or an eighth of the size limited to 4 to
// 1024 bytes) so that growing by small amounts does not copy the whole buffer each time.
//
// Calls outside the array's range (an index outside 0 to GetSize() - 1, a negative size
// or count, a range past the end) are reported through KxAssertReport and change
// nothing. A size that cannot be counted in 32 bits, or memory that cannot be had,
// throws E_OUTOFMEMORY and leaves the array as it was. One thread at a time.

#include "platform/kernel/WinTypes.h"

class CKxByteArray
{
public:
    // Empty: no buffer, size, allocation and grow step 0 (automatic).
    CKxByteArray();
    ~CKxByteArray();
    CKxByteArray(const CKxByteArray&) = delete;
    CKxByteArray& operator=(const CKxByteArray&) = delete;

    // Bytes in use.
    int GetSize() const { return m_nSize; }
    // The buffer; null while nothing is allocated.
    BYTE* GetData() { return m_pData; }
    const BYTE* GetData() const { return m_pData; }

    // Sets the count of bytes in use; new bytes are zero. Size 0 frees the buffer;
    // shrinking keeps it. nGrowBy other than -1 becomes the grow step (0: automatic).
    void SetSize(int nNewSize, int nGrowBy = -1);
    // The byte at nIndex; 0 for an index out of range.
    BYTE GetAt(int nIndex) const;
    // Stores the byte at nIndex; nothing for an index out of range.
    void SetAt(int nIndex, BYTE newElement);
    // Stores the byte at nIndex, growing the array first when nIndex is past the end.
    void SetAtGrowing(int nIndex, BYTE newElement);
    // Appends src's bytes (src may be this array); returns the index of the first one.
    int Append(const CKxByteArray& src);
    // Becomes a copy of src; copying an empty array frees the buffer.
    void Copy(const CKxByteArray& src);
    // Shrinks the allocation to the size in use (none when empty).
    void Compact();
    // Inserts nCount copies of the byte at nIndex; past the end, the gap is zero.
    void InsertAt(int nIndex, BYTE newElement, int nCount = 1);
    // Removes nCount bytes from nIndex on; the allocation stays.
    void RemoveAt(int nIndex, int nCount = 1);
    // Inserts the bytes of pNewArray (which may be this array) at nStartIndex.
    void InsertAt(int nStartIndex, const CKxByteArray* pNewArray);

protected:
    BYTE* m_pData;
    int m_nSize;
    int m_nMaxSize;
    int m_nGrowBy;
};
