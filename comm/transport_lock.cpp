#include "comm/transport_lock.h"

namespace
{

// The innermost guard of this thread. A plain pointer: a thread-local object with a destructor
// would keep the plug-in loaded after dlclose for as long as any thread that took a lock lives.
thread_local const TransportLock* t_innermost = nullptr;

} // namespace

TransportLock::TransportLock(CRITICAL_SECTION& lock) : m_lock(lock), m_outer(t_innermost)
{
    EnterCriticalSection(&m_lock);
    t_innermost = this;
}

TransportLock::~TransportLock()
{
    t_innermost = m_outer;
    LeaveCriticalSection(&m_lock);
}

bool TransportLock::IsHeldByThisThread(const CRITICAL_SECTION& lock)
{
    for (const TransportLock* guard = t_innermost; guard != nullptr; guard = guard->m_outer)
    {
        if (&guard->m_lock == &lock)
        {
            return true;
        }
    }
    return false;
}
