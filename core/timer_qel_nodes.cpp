#include "core/timer_qel_nodes.h"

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
void CNX_LUM_TimerQelNode<HostNode>::TimerCallback(void* node)
{
    try
    {
        static_cast<CNX_LUM_TimerQelNode*>(node)->OnTimer();
    }
    catch (...)
    {
        // A failed tick never reaches the timer's thread.
    }
}

template class CNX_LUM_TimerQelNode<CQelDevice>;
template class CNX_LUM_TimerQelNode<CQelSystem>;
