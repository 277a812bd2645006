#pragma once
// CKxLongBinary: a block of global memory with the count of its bytes that hold data,
// the other source from which a CKxVariant is assigned bytes. Whoever fills the block
// sets both fields directly; the object frees the block when it is destroyed.

#include "platform/kernel/GlobalMemory.h"

class CKxLongBinary
{
public:
    // No block and no data.
    CKxLongBinary() = default;
    // Frees the block (GlobalFree) when there is one.
    virtual ~CKxLongBinary()
    {
        if (m_hData != nullptr) {
            GlobalFree(m_hData);
            m_hData = nullptr;
        }
    }
    CKxLongBinary(const CKxLongBinary&) = delete;
    CKxLongBinary& operator=(const CKxLongBinary&) = delete;

    // The block (owned), null when there is none.
    HGLOBAL m_hData = nullptr;
    // Bytes of the block that hold data; at most the block's size.
    DWORD m_dwDataLength = 0;
};
