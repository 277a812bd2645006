#pragma once
// The common library's locks: CKxLock, an abstract lock; CKxCritSect, a lock over a
// Win32 critical section (exclusive between threads, re-entrant for its holder, no
// time-out); CKxAutoLock, a holder that takes a lock for the length of a block and gives
// it back on every way out of it. No operation returns an error, and nothing thrown by a
// lock leaves a holder.

#include "platform/kernel/CriticalSection.h"

class CKxLock
{
public:
    virtual ~CKxLock() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};

class CKxCritSect : public CKxLock
{
public:
    CKxCritSect() { InitializeCriticalSection(&m_cs); }
    // Must not be destroyed while a thread holds it.
    ~CKxCritSect() override { DeleteCriticalSection(&m_cs); }
    CKxCritSect(const CKxCritSect&) = delete;
    CKxCritSect& operator=(const CKxCritSect&) = delete;

    void Lock() override { EnterCriticalSection(&m_cs); }
    void Unlock() override { LeaveCriticalSection(&m_cs); }

private:
    CRITICAL_SECTION m_cs;
};

class CKxAutoLock
{
public:
    // Takes the lock when bLockNow is set; a Lock() that throws leaves the block running
    // without the lock, and the holder then never unlocks.
    CKxAutoLock(CKxLock* pLock, bool bLockNow) : m_pLock(pLock)
    {
        if (bLockNow && m_pLock != nullptr) {
            try {
                m_pLock->Lock();
                m_bLocked = 1;
            } catch (...) {
            }
        }
    }
    // Gives the lock back when this holder took it; an Unlock() that throws is ignored.
    ~CKxAutoLock()
    {
        if (m_bLocked) {
            m_bLocked = 0;
            try {
                m_pLock->Unlock();
            } catch (...) {
            }
        }
    }
    CKxAutoLock(const CKxAutoLock&) = delete;
    CKxAutoLock& operator=(const CKxAutoLock&) = delete;

private:
    CKxLock* m_pLock;
    int32_t m_bLocked = 0;
};
