// A periodic timer that runs its callback on a worker thread of its own, with the timer's lock held,
// on a fixed schedule: tick k starts at Start + k * period on the monotonic clock.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "win32/win32.h"

class CNX_LUM_DataTimer
{
public:
    using Callback = void (*)(void* context);
    using Clock = std::chrono::steady_clock;

    // The time and the timed wait of the worker: the monotonic clock, or a test's virtual clock.
    class TimeSource
    {
    public:
        virtual ~TimeSource() = default;
        virtual Clock::time_point Now() = 0;
        // Waits on `signal`, with `lock` held on entry and on return, until `deadline` on this
        // clock or until `stopped` holds; returns `stopped`.
        virtual bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& signal,
                               Clock::time_point deadline, const std::function<bool()>& stopped) = 0;
    };

    // On the monotonic clock.
    CNX_LUM_DataTimer();
    // On `time`, which outlives the timer.
    explicit CNX_LUM_DataTimer(TimeSource& time);
    CNX_LUM_DataTimer(const CNX_LUM_DataTimer&) = delete;
    CNX_LUM_DataTimer& operator=(const CNX_LUM_DataTimer&) = delete;
    // Stops a worker that still runs, then releases the lock.
    virtual ~CNX_LUM_DataTimer();

    // Period 1000 / rate ms, rounded to the nearest ms. E_FAIL when the period is 0 (a rate above
    // 2000 Hz, or none above 0) or no worker could be made. A running timer keeps its worker and
    // its period, and the result is S_OK.
    HRESULT Start(double rate, void* context, Callback callback);
    // Ends the worker: a running tick is finished first, and no tick starts after Stop returns.
    // Always S_OK.
    HRESULT Stop();
    // Signals the worker to end without waiting for it: no tick starts after this returns (one
    // already running finishes). Stop still waits for the worker and releases it.
    void RequestStop();

    DWORD GetPeriod() const { return m_ulPeriod; }

    // The period Start computes for a rate: 0 when no timer can run at it.
    static DWORD PeriodFromRate(double rate);
    // The deadline of the tick after one that started at its deadline `due` and ended at `end`:
    // one period after `due`, or 1 ms after `end` when the tick ended at or after that point, so
    // that missed ticks are not caught up.
    static Clock::time_point NextDeadline(Clock::time_point due, Clock::time_point end,
                                          std::chrono::milliseconds period);

private:
    static DWORD ThreadProc(void* parameter);
    // Waits until `deadline` or the stop signal; true when the stop was signalled.
    bool WaitForStop(Clock::time_point deadline);

    TimeSource& m_Time;
    CRITICAL_SECTION m_Lock; // held around every tick
    Callback m_pCallback = nullptr;
    DWORD m_ulPeriod = 0;
    void* m_pContext = nullptr;
    HANDLE m_hThread = nullptr;
    Clock::time_point m_FirstDeadline; // one period after Start; set before the worker runs
    // The stop signal: a wait on the monotonic clock with a deadline finer than a millisecond.
    std::mutex m_StopMutex;
    std::condition_variable m_StopSignal;
    bool m_bStopSignalled = false; // under m_StopMutex
    // Set by Stop before it signals, so that a worker already waiting for the lock ends without a tick.
    std::atomic<bool> m_bStopping{false};
    // Start and Stop of one timer may come from different host threads.
    std::mutex m_Control;
};
