#include "core/timer_qel_nodes.h"

namespace
{
// The stop flag of the node whose tick runs on this thread; null outside a tick.
thread_local const std::atomic<bool>* t_tickStopRequested = nullptr;

// Marks this thread as running the tick of the node with that stop flag, for its scope.
class TickScope
{
public:
    explicit TickScope(const std::atomic<bool>& stopRequested) { t_tickStopRequested = &stopRequested; }
    ~TickScope() { t_tickStopRequested = nullptr; }
    TickScope(const TickScope&) = delete;
    TickScope& operator=(const TickScope&) = delete;
};
} // namespace

bool IsInDataTick()
{
    return t_tickStopRequested != nullptr;
}

bool IsDataTickStopRequested()
{
    return t_tickStopRequested != nullptr && t_tickStopRequested->load();
}

template <typename HostNode>
CNX_LUM_TimerQelNode<HostNode>::~CNX_LUM_TimerQelNode()
{
    StopTimer();
}

template <typename HostNode>
HRESULT CNX_LUM_TimerQelNode<HostNode>::StartTimer()
{
    m_bStopRequested.store(false);
    m_bInTick.store(false);
    double rate = this->GetSampleRate();
    if (rate <= 0.0)
    {
        rate = 1.0;
    }
    return m_DataTimer.Start(rate, this, &CNX_LUM_TimerQelNode::TimerCallback);
}

template <typename HostNode>
HRESULT CNX_LUM_TimerQelNode<HostNode>::OnTimer()
{
    return S_OK;
}

template <typename HostNode>
HRESULT CNX_LUM_TimerQelNode<HostNode>::StopTimer()
{
    m_bStopRequested.store(true);
    while (m_bBusy.load())
    {
        Sleep(1);
    }
    return m_DataTimer.Stop();
}

template <typename HostNode>
void CNX_LUM_TimerQelNode<HostNode>::RequestStopTimer()
{
    m_bStopRequested.store(true);
    m_DataTimer.RequestStop();
}

template <typename HostNode>
void CNX_LUM_TimerQelNode<HostNode>::TimerCallback(void* node)
{
    auto* timerNode = static_cast<CNX_LUM_TimerQelNode*>(node);
    const TickScope scope(timerNode->m_bStopRequested);
    try
    {
        timerNode->OnTimer();
    }
    catch (...)
    {
        // A failed tick never reaches the timer's thread.
    }
}

template class CNX_LUM_TimerQelNode<CQelDevice>;
template class CNX_LUM_TimerQelNode<CQelSystem>;
