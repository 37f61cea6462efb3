#include "core/data_timer.h"

CNX_LUM_DataTimer::CNX_LUM_DataTimer()
{
    InitializeCriticalSection(&m_Lock);
}

CNX_LUM_DataTimer::~CNX_LUM_DataTimer()
{
    Stop();
    if (m_hStopEvent != INVALID_HANDLE_VALUE)
    {
        CloseHandle(m_hStopEvent);
    }
    DeleteCriticalSection(&m_Lock);
}

DWORD CNX_LUM_DataTimer::PeriodFromRate(double rate)
{
    const double period = 1000.0 / rate + 0.5;
    // Non-positive and NaN rates, and periods beyond a 64-bit count, have no period.
    if (!(rate > 0.0) || !(period < 9.2e18))
    {
        return 0;
    }
    // Truncated toward zero to 64 bits, of which the low 32 bits are the period.
    return static_cast<DWORD>(static_cast<uint64_t>(static_cast<int64_t>(period)));
}

HRESULT CNX_LUM_DataTimer::Start(double rate, void* context, Callback callback)
{
    std::lock_guard control(m_Control);
    if (m_hThread != nullptr)
    {
        return S_OK;
    }
    const DWORD period = PeriodFromRate(rate);
    if (period == 0 || callback == nullptr)
    {
        return E_FAIL;
    }
    if (m_hStopEvent == INVALID_HANDLE_VALUE)
    {
        HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (event == nullptr)
        {
            // Without a stop signal the worker could never be ended.
            return E_FAIL;
        }
        m_hStopEvent = event;
    }
    else
    {
        ResetEvent(m_hStopEvent);
    }
    m_pContext = context;
    m_pCallback = callback;
    m_ulPeriod = period;
    m_bStopping.store(false);
    m_hThread = CreateThread(nullptr, 0, &CNX_LUM_DataTimer::ThreadProc, this, 0, nullptr);
    return m_hThread != nullptr ? S_OK : E_FAIL;
}

HRESULT CNX_LUM_DataTimer::Stop()
{
    std::lock_guard control(m_Control);
    if (m_hThread == nullptr)
    {
        return S_OK;
    }
    m_bStopping.store(true);
    // Taking the lock lets a running tick finish; the worker then sees the signal or, when it is
    // already waiting for the lock, the stopping flag, and ends by itself.
    EnterCriticalSection(&m_Lock);
    SetEvent(m_hStopEvent);
    LeaveCriticalSection(&m_Lock);
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    return S_OK;
}

DWORD CNX_LUM_DataTimer::ThreadProc(void* parameter)
{
    auto* timer = static_cast<CNX_LUM_DataTimer*>(parameter);
    DWORD wait = timer->m_ulPeriod;
    for (;;)
    {
        if (WaitForSingleObject(timer->m_hStopEvent, wait) == WAIT_OBJECT_0)
        {
            return 0;
        }
        const DWORD t0 = GetTickCount();
        EnterCriticalSection(&timer->m_Lock);
        const bool stopping = timer->m_bStopping.load();
        if (!stopping)
        {
            try
            {
                timer->m_pCallback(timer->m_pContext);
            }
            catch (...)
            {
                // A failed tick does not end the timer.
            }
        }
        LeaveCriticalSection(&timer->m_Lock);
        if (stopping)
        {
            return 0;
        }
        // Unsigned difference: a wrap of the tick counter does no harm.
        const DWORD elapsed = GetTickCount() - t0;
        wait = elapsed < timer->m_ulPeriod ? timer->m_ulPeriod - elapsed : 1;
    }
}
