// Holds a transport's critical section for the lifetime of the guard.
#pragma once

#include "win32/win32.h"

class TransportLock
{
public:
    explicit TransportLock(CRITICAL_SECTION& lock);
    ~TransportLock();
    TransportLock(const TransportLock&) = delete;
    TransportLock& operator=(const TransportLock&) = delete;

    // True while the calling thread holds `lock` through a TransportLock.
    static bool IsHeldByThisThread(const CRITICAL_SECTION& lock);

private:
    CRITICAL_SECTION& m_lock;
    // The guard this thread held before this one; the guards of a thread form a list in its stack.
    const TransportLock* const m_outer;
};
