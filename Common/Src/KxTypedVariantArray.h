#pragma once
// CKxTypedVariantArray: a one-dimensional safe array of one element type T (VARTYPE vtT)
// held in a VARIANT and kept locked while held, so that ElementAt reaches the elements in
// place. The VARIANT is the caller's (attached), one the object allocated, or the
// object's own after GetOutVariant handed it to a callee to fill. The elements belong to
// the array: clearing the VARIANT frees every BSTR, releases every interface and clears
// every VARIANT element. Failures throw E_INVALIDARG (empty array, more than one
// dimension, index out of range, a source of another type), E_OUTOFMEMORY, or the HRESULT
// of a failed lock or copy.

#include "Common/Src/KxAssert.h"
#include "Common/Src/KxVariant.h"

#include <cstring>
#include <new>

template <typename T, VARTYPE vtT> class CKxTypedVariantArray
{
public:
    // nElements elements; with bAttach the caller's *pSrc is used (and, with bCreate,
    // emptied and given a new array), otherwise the object holds its own copy of *pSrc (a
    // VT_ARRAY|vtT variant) or, without a source, a new array.
    explicit CKxTypedVariantArray(LONG nElements = 0, VARIANT* pSrc = nullptr, BOOL bAttach = FALSE,
                                  BOOL bCreate = TRUE)
        : m_bAttached(bAttach)
    {
        std::memset(static_cast<void*>(&m_var), 0, sizeof m_var);
        try {
            if (bAttach && pSrc != nullptr) {
                m_pvar = pSrc;
                if (bCreate)
                    CreateIn(m_pvar, nElements);
                else if (!HoldsOneDimension(*m_pvar))
                    throw E_INVALIDARG; // an attached source is used in place: it must fit
            } else {
                m_bAttached = FALSE;
                if (pSrc != nullptr && pSrc->vt != (VT_ARRAY | vtT))
                    throw E_INVALIDARG;
                m_pvar = new (std::nothrow) VARIANT;
                if (!KxVerify(m_pvar != nullptr, u"(*ppvar = new VARIANT)", kFile, __LINE__))
                    throw E_OUTOFMEMORY;
                // cppcheck-suppress memsetClassFloat ; all zero bits is 0.0 in the IEEE 754 doubles of every target
                std::memset(static_cast<void*>(m_pvar), 0, sizeof(VARIANT));
                CreateIn(m_pvar, nElements);
                if (pSrc != nullptr)
                    KxThrowIfFailed(VariantCopyInd(m_pvar, pSrc));
            }
            KxThrowIfFailed(SafeArrayAccessData(m_pvar->parray, reinterpret_cast<void**>(&m_pData)));
        } catch (...) {
            Release(); // a constructor that throws leaves nothing behind
            throw;
        }
    }
    virtual ~CKxTypedVariantArray()
    {
        Release();
        KxVerify(VariantClear(&m_var) == NOERROR, u"::VariantClear(this) == NOERROR", kFile, __LINE__);
    }
    CKxTypedVariantArray(const CKxTypedVariantArray&) = delete;
    CKxTypedVariantArray& operator=(const CKxTypedVariantArray&) = delete;

    // Unlocks the array and, unless attached, frees the VARIANT with its elements.
    void Release()
    {
        if (m_pvar == nullptr)
            return;
        if (m_pData != nullptr) {
            SafeArrayUnaccessData(m_pvar->parray);
            m_pData = nullptr;
        }
        if (!m_bAttached) {
            VariantClear(m_pvar);
            if (m_pvar != &m_var)
                delete m_pvar;
        }
        m_pvar = nullptr;
    }

    VARIANT* GetVariant() { return m_pvar; }
    // The object's own VARIANT, emptied, for a callee to fill; what it receives is held
    // unlocked and freed with the object.
    VARIANT* GetOutVariant()
    {
        Release();
        KxVerify(VariantClear(&m_var) == NOERROR, u"::VariantClear(this) == NOERROR", kFile, __LINE__);
        m_bAttached = FALSE;
        m_pData = nullptr;
        m_pvar = &m_var;
        return m_pvar;
    }

    BOOL IsEmpty() const
    {
        return m_pvar == nullptr || m_pvar->vt != (VT_ARRAY | vtT) || m_pvar->parray == nullptr ||
               m_pvar->parray->rgsabound[0].cElements == 0;
    }

    // Element i counted from the first, whatever the lower bound.
    T& ElementAt(LONG i)
    {
        if (IsEmpty()) {
            KxAssertReport(u"Debug message", u"Variant is empty", kFile, __LINE__);
            throw E_INVALIDARG;
        }
        if (m_pvar->parray->cDims > 1) {
            KxAssertReport(u"Debug message", u"Variant array is multidimensional", kFile, __LINE__);
            throw E_INVALIDARG;
        }
        const int64_t count = m_pvar->parray->rgsabound[0].cElements;
        if (i < 0 || i >= count) {
            KxVerify(i < count, u"i < (int) m_pvar->parray->rgsabound[0].cElements", kFile, __LINE__);
            KxAssertReport(u"Debug message", u"Index is out of range", kFile, __LINE__);
            throw E_INVALIDARG;
        }
        return static_cast<T*>(m_pvar->parray->pvData)[i];
    }

private:
    static constexpr const char* kFile = "include/KxVariant";

    static bool HoldsOneDimension(const VARIANT& var)
    {
        return var.vt == (VT_ARRAY | vtT) && var.parray != nullptr && var.parray->cDims == 1;
    }

    // Empties *pvar and gives it a new array of nElements elements with lower bound 0; a
    // failed creation is reported and leaves no array (the lock after it then throws).
    static void CreateIn(VARIANT* pvar, LONG nElements)
    {
        // The array held before may still be locked by a typed array: unlocked here so
        // that it can be freed.
        if (pvar->vt == (VT_ARRAY | vtT) && pvar->parray != nullptr)
            pvar->parray->cLocks = 0;
        VariantClear(pvar);
        // cppcheck-suppress memsetClassFloat ; all zero bits is 0.0 in the IEEE 754 doubles of every target
        std::memset(static_cast<void*>(pvar), 0, sizeof(VARIANT));
        pvar->vt = VT_ARRAY | vtT;
        SAFEARRAYBOUND bound{static_cast<ULONG>(nElements), 0};
        pvar->parray = nElements < 0 ? nullptr : SafeArrayCreate(vtT, 1, &bound);
        if (pvar->parray == nullptr)
            KxAssertReport(u"Assertion failed", u"(*ppvar)->parray", kFile, __LINE__);
    }

    BOOL m_bAttached;
    VARIANT* m_pvar = nullptr;
    T* m_pData = nullptr;
    VARIANT m_var;
};

using CKxBstrArray = CKxTypedVariantArray<BSTR, VT_BSTR>;
using CKxUnknownArray = CKxTypedVariantArray<IUnknown*, VT_UNKNOWN>;
using CKxVariantArray = CKxTypedVariantArray<VARIANT, VT_VARIANT>;
