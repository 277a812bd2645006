#pragma once
// The Win32 critical section: a lock that is exclusive between threads and re-entrant
// for the thread that holds it, without time-out. Held by its owner as often as it was
// entered; deleting one that a thread holds is not allowed.

#include "platform/kernel/WinTypes.h"

#include <pthread.h>

struct CRITICAL_SECTION
{
    pthread_mutex_t mutex;
};

void InitializeCriticalSection(CRITICAL_SECTION* lpCriticalSection);
void DeleteCriticalSection(CRITICAL_SECTION* lpCriticalSection);
void EnterCriticalSection(CRITICAL_SECTION* lpCriticalSection);
void LeaveCriticalSection(CRITICAL_SECTION* lpCriticalSection);
// TRUE when taken without waiting.
BOOL TryEnterCriticalSection(CRITICAL_SECTION* lpCriticalSection);
