#pragma once
// CKxComPtr: the common library's owning holder of one COM interface pointer. It holds
// null or one counted reference of its own and releases it when it goes.

#include "platform/ole/Unknown.h"

template <class T> class CKxComPtr
{
public:
    CKxComPtr() = default;
    // Takes a reference of its own on a non-null pointer.
    CKxComPtr(T* p) : m_p(p)
    {
        if (m_p != nullptr)
            m_p->AddRef();
    }
    ~CKxComPtr() { Release(); }
    CKxComPtr(const CKxComPtr&) = delete;

    // Releases the old reference, keeps p and takes a reference on it when it is not null.
    CKxComPtr& operator=(T* p)
    {
        if (p != nullptr)
            p->AddRef();
        Release();
        m_p = p;
        return *this;
    }
    // operator=(T*) takes the new reference before it releases the old one, which is
    // what keeps a self-assignment sound.
    CKxComPtr& operator=(const CKxComPtr& other) // NOLINT(bugprone-unhandled-self-assignment): see above
    {
        return *this = other.m_p;
    }

    // Releases the held reference and holds null.
    void Release()
    {
        T* held = m_p;
        m_p = nullptr;
        if (held != nullptr)
            held->Release();
    }
    // The raw pointer; no reference is taken.
    operator T*() const { return m_p; }
    T* operator->() const { return m_p; }
    // Releases any held reference and gives the field's address, for a creation call
    // that writes a new reference into it.
    T** operator&()
    {
        Release();
        return &m_p;
    }

private:
    T* m_p = nullptr;
};
