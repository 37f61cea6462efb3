#include "driver/export_lock.h"

#include <chrono>

#include "core/timer_qel_nodes.h"

namespace
{
// How often a tick that waits looks whether its own node is asked to stop.
constexpr std::chrono::milliseconds TICK_STOP_POLL{1};
} // namespace

void CExportLock::Lock()
{
    std::unique_lock lock(m_mutex);
    ++m_loadsWaiting;
    m_changed.wait(lock, [this] { return !m_loading && m_walks == 0; });
    --m_loadsWaiting;
    m_loading = true;
}

void CExportLock::Unlock()
{
    {
        std::lock_guard lock(m_mutex);
        m_loading = false;
    }
    m_changed.notify_all();
}

bool CExportLock::LockShared()
{
    std::unique_lock lock(m_mutex);
    const auto mayWalk = [this] { return !m_loading && m_loadsWaiting == 0; };
    if (IsInDataTick())
    {
        while (!mayWalk())
        {
            if (IsDataTickStopRequested())
            {
                return false;
            }
            m_changed.wait_for(lock, TICK_STOP_POLL);
        }
    }
    else
    {
        m_changed.wait(lock, mayWalk);
    }
    ++m_walks;
    return true;
}

void CExportLock::UnlockShared()
{
    bool last = false;
    {
        std::lock_guard lock(m_mutex);
        last = --m_walks == 0;
    }
    if (last)
    {
        m_changed.notify_all();
    }
}
