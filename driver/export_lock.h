// The exclusion between the exports that load, replace or clear the node tree and the exports that
// walk it. Loads go first: a walk that comes while a load waits queues behind it, so that walks
// following one another without pause cannot hold a load off.
#pragma once

#include <condition_variable>
#include <mutex>

class CExportLock
{
public:
    // For a load or a clear: waits until no walk and no other load runs.
    void Lock();
    void Unlock();
    // For a walk: waits while a load runs or waits. On a data timer's worker thread the wait ends
    // with false once that tick's own node is asked to stop, since the load it waits for may be
    // waiting for the tick to end; true when the walk may run.
    bool LockShared();
    void UnlockShared();

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_walks = 0;
    unsigned m_loadsWaiting = 0;
    bool m_loading = false;
};
