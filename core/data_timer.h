// A periodic timer that runs its callback on a worker thread of its own, with the timer's lock held,
// each wait shortened by the duration of the tick before it.
#pragma once

#include <atomic>
#include <mutex>

#include "win32/win32.h"

class CNX_LUM_DataTimer
{
public:
    using Callback = void (*)(void* context);

    CNX_LUM_DataTimer();
    CNX_LUM_DataTimer(const CNX_LUM_DataTimer&) = delete;
    CNX_LUM_DataTimer& operator=(const CNX_LUM_DataTimer&) = delete;
    // Stops a worker that still runs, then releases the event and the lock.
    virtual ~CNX_LUM_DataTimer();

    // Period 1000 / rate ms, rounded to the nearest ms. E_FAIL when the period is 0 (a rate above
    // 2000 Hz, or none above 0) or no worker could be made. A running timer keeps its worker and
    // its period, and the result is S_OK.
    HRESULT Start(double rate, void* context, Callback callback);
    // Ends the worker: a running tick is finished first, and no tick starts after Stop returns.
    // Always S_OK.
    HRESULT Stop();

    DWORD GetPeriod() const { return m_ulPeriod; }

    // The period Start computes for a rate: 0 when no timer can run at it.
    static DWORD PeriodFromRate(double rate);

private:
    static DWORD ThreadProc(void* parameter);

    CRITICAL_SECTION m_Lock; // held around every tick
    Callback m_pCallback = nullptr;
    DWORD m_ulPeriod = 0;
    void* m_pContext = nullptr;
    HANDLE m_hThread = nullptr;
    HANDLE m_hStopEvent = INVALID_HANDLE_VALUE; // made by the first Start, kept until destruction
    // Set by Stop before it signals, so that a worker already waiting for the lock ends without a tick.
    std::atomic<bool> m_bStopping{false};
    // Start and Stop of one timer may come from different host threads.
    std::mutex m_Control;
};
