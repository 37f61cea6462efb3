// Host device and system node bases that own a data timer and run their virtual tick on it.
#pragma once

#include <atomic>

#include "core/data_timer.h"
#include "host/qel_nodes.h"

// The timer machinery on top of a host node class (CQelDevice or CQelSystem). Its virtual
// operations follow the host's: StartTimer, then OnTimer.
template <typename HostNode>
class CNX_LUM_TimerQelNode : public HostNode
{
public:
    CNX_LUM_TimerQelNode() = default;
    // Stops a timer that still runs, so that no tick reaches a destroyed node. Ticks that use a
    // derived class's state are safe only when that class stops the timer in its own destructor.
    ~CNX_LUM_TimerQelNode() override;

    // Clears the stop and in-tick flags and ticks at the node's sample rate (1 Hz for a rate of 0
    // or below); E_FAIL above 2000 Hz or when no worker could be made.
    virtual HRESULT StartTimer();
    // One tick; the base does nothing.
    virtual HRESULT OnTimer();

    // Requests the stop, waits while a tick is busy, and stops the timer. When it returns no tick
    // runs and none will start.
    HRESULT StopTimer();
    // The first half of StopTimer, which returns at once: a tick that has not begun its work does
    // nothing, and the timer's worker ends by itself once a running tick is over. StopTimer then
    // waits for it.
    void RequestStopTimer();

    // The data timer's callback: the node's OnTimer, with any exception swallowed.
    static void TimerCallback(void* node);

    bool IsStopRequested() const { return m_bStopRequested.load(); }
    bool IsInTick() const { return m_bInTick.load(); }
    void SetInTick(bool value) { m_bInTick.store(value); }

protected:
    // Shared between the host thread that starts and stops the timer and the timer's worker.
    std::atomic<bool> m_bStopRequested{false};
    std::atomic<bool> m_bInTick{false};
    std::atomic<bool> m_bBusy{false}; // set and cleared by the tick itself
    CNX_LUM_DataTimer m_DataTimer;
};

// True on a data timer's worker thread while it runs its node's tick.
bool IsInDataTick();
// True when the node whose tick runs on this thread is asked to stop (false outside a tick): what
// the tick waits for will not come before its own stop is waited for.
bool IsDataTickStopRequested();

extern template class CNX_LUM_TimerQelNode<CQelDevice>;
extern template class CNX_LUM_TimerQelNode<CQelSystem>;

// The base of every I/O-module device.
class CNX_LUM_TimerQelDevice : public CNX_LUM_TimerQelNode<CQelDevice>
{
};

// The base of the communication-module systems; nothing starts a system's timer.
class CNX_LUM_TimerQelSystem : public CNX_LUM_TimerQelNode<CQelSystem>
{
};
