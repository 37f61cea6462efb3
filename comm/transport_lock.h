// Holds a transport's critical section for the lifetime of the guard.
#pragma once

#include "win32/win32.h"

class TransportLock
{
public:
    explicit TransportLock(CRITICAL_SECTION& lock) : m_lock(lock) { EnterCriticalSection(&m_lock); }
    ~TransportLock() { LeaveCriticalSection(&m_lock); }
    TransportLock(const TransportLock&) = delete;
    TransportLock& operator=(const TransportLock&) = delete;

private:
    CRITICAL_SECTION& m_lock;
};
