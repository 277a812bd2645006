#pragma once
// CKxBstrList: a growable list of texts held as a one-dimensional BSTR safe array (lower
// bound 0) in a VARIANT, so it passes wherever a VARIANT is expected (GetVariant). The
// log dispatch hands its event strings to the log manager as such a list. Every member
// returns S_OK or E_FAIL and never throws; a list without an array (a failed Create, or
// after Destroy) answers E_FAIL until Create succeeds. Appends grow the array by one
// element each: the lists carry a handful of texts.

#include "platform/ole/SafeArray.h"

class CKxBstrList
{
public:
    CKxBstrList();
    // The texts up to the first null pointer; a failed append leaves a list without array.
    CKxBstrList(const OLECHAR* pszFirst, ...);
    CKxBstrList(const CKxBstrList& other);
    ~CKxBstrList();
    CKxBstrList& operator=(const CKxBstrList& other);

    // A new empty array (the old one destroyed).
    HRESULT Create();
    void Destroy();
    // With flag 1 the array is destroyed and the cursor reset; otherwise nothing.
    void Release(int nFlag);

    // E_FAIL for a null text.
    HRESULT Append(const OLECHAR* pszText);
    // The ANSI (Windows-1252) text; E_FAIL for a null text.
    HRESULT Append(const char* pszText);
    HRESULT Append(ULONG ulValue);
    // The elements of a VT_ARRAY|VT_BSTR variant whose bounds start at 0 (VT_EMPTY: none).
    HRESULT AppendArray(VARIANT var);
    // Appends every element to the target's BSTR array (a target without one gets one).
    HRESULT CopyTo(VARIANT* pvarTarget) const;

    // Elements in pairs (name, value): a copy of the value after the first name equal to
    // pszName (case-sensitive) into *pbstrValue, which is freed first.
    HRESULT Lookup(const OLECHAR* pszName, BSTR* pbstrValue) const;
    // The number of elements (E_FAIL without an array); restarts the walk of GetNext.
    LONG GetCount();
    // A copy of element *plIndex (the list's cursor when null) into *pbstrItem, which is
    // freed first; the index moves on. E_FAIL past the end.
    HRESULT GetNext(BSTR* pbstrItem, LONG* plIndex = nullptr);
    // Elements equal to the text become empty texts.
    HRESULT ClearMatching(const OLECHAR* pszText);
    HRESULT SetAt(const OLECHAR* pszText, LONG* plIndex);

    VARIANT* GetVariant() { return &m_var; }

private:
    void ClearFields();
    LONG Count() const;

    VARIANT m_var;
    LONG m_lCursor;
};
