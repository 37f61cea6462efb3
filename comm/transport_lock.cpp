#include "comm/transport_lock.h"

#include <algorithm>
#include <vector>

namespace
{

// The locks this thread holds, innermost last; a thread holds a few at most.
thread_local std::vector<const CRITICAL_SECTION*> t_heldLocks;

} // namespace

TransportLock::TransportLock(CRITICAL_SECTION& lock) : m_lock(lock)
{
    EnterCriticalSection(&m_lock);
    t_heldLocks.push_back(&m_lock);
}

TransportLock::~TransportLock()
{
    t_heldLocks.pop_back();
    LeaveCriticalSection(&m_lock);
}

bool TransportLock::IsHeldByThisThread(const CRITICAL_SECTION& lock)
{
    return std::find(t_heldLocks.begin(), t_heldLocks.end(), &lock) != t_heldLocks.end();
}
