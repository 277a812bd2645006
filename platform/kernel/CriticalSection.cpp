/*
 * Backs each critical-section call with one recursive pthread mutex embedded in the caller's
 * structure, which must be initialised before the other calls use it.
 */
#include "platform/kernel/CriticalSection.h"

void InitializeCriticalSection(CRITICAL_SECTION* lpCriticalSection)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // With the recursive type the owning thread can enter again without blocking on itself; each
    // enter needs its own leave.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&lpCriticalSection->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void DeleteCriticalSection(CRITICAL_SECTION* lpCriticalSection)
{
    pthread_mutex_destroy(&lpCriticalSection->mutex);
}

void EnterCriticalSection(CRITICAL_SECTION* lpCriticalSection)
{
    pthread_mutex_lock(&lpCriticalSection->mutex);
}

void LeaveCriticalSection(CRITICAL_SECTION* lpCriticalSection)
{
    pthread_mutex_unlock(&lpCriticalSection->mutex);
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* lpCriticalSection)
{
    return pthread_mutex_trylock(&lpCriticalSection->mutex) == 0 ? TRUE : FALSE;
}
