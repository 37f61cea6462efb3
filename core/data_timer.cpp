#include "core/data_timer.h"

#include <sys/prctl.h>

namespace
{

// The worker's timer slack: its timed waits end within this much of their deadline instead of the
// default 50 us, which at 1000 Hz would be a twentieth of the period.
constexpr unsigned long WORKER_TIMER_SLACK_NS = 1000;
constexpr std::chrono::milliseconds AFTER_LATE_TICK{1};

class MonotonicTime : public CNX_LUM_DataTimer::TimeSource
{
public:
    CNX_LUM_DataTimer::Clock::time_point Now() override { return CNX_LUM_DataTimer::Clock::now(); }
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& signal,
                   CNX_LUM_DataTimer::Clock::time_point deadline,
                   const std::function<bool()>& stopped) override
    {
        return signal.wait_until(lock, deadline, stopped);
    }
};

MonotonicTime g_monotonicTime;

} // namespace

CNX_LUM_DataTimer::CNX_LUM_DataTimer() : CNX_LUM_DataTimer(g_monotonicTime) {}

CNX_LUM_DataTimer::CNX_LUM_DataTimer(TimeSource& time) : m_Time(time)
{
    InitializeCriticalSection(&m_Lock);
}

CNX_LUM_DataTimer::~CNX_LUM_DataTimer()
{
    Stop();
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

CNX_LUM_DataTimer::Clock::time_point CNX_LUM_DataTimer::NextDeadline(Clock::time_point due,
                                                                     Clock::time_point end,
                                                                     std::chrono::milliseconds period)
{
    const Clock::time_point next = due + period;
    return end < next ? next : end + AFTER_LATE_TICK;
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
    {
        std::lock_guard lock(m_StopMutex);
        m_bStopSignalled = false;
    }
    m_pContext = context;
    m_pCallback = callback;
    m_ulPeriod = period;
    m_bStopping.store(false);
    m_FirstDeadline = m_Time.Now() + std::chrono::milliseconds(period);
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
    {
        std::lock_guard lock(m_StopMutex);
        m_bStopSignalled = true;
    }
    m_StopSignal.notify_one();
    LeaveCriticalSection(&m_Lock);
    WaitForSingleObject(m_hThread, INFINITE);
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    return S_OK;
}

void CNX_LUM_DataTimer::RequestStop()
{
    std::lock_guard control(m_Control);
    if (m_hThread == nullptr)
    {
        return;
    }
    // A worker waiting for the lock sees the flag; one between ticks, the signal.
    m_bStopping.store(true);
    {
        std::lock_guard lock(m_StopMutex);
        m_bStopSignalled = true;
    }
    m_StopSignal.notify_one();
}

bool CNX_LUM_DataTimer::WaitForStop(Clock::time_point deadline)
{
    std::unique_lock lock(m_StopMutex);
    return m_Time.WaitUntil(lock, m_StopSignal, deadline, [this] { return m_bStopSignalled; });
}

DWORD CNX_LUM_DataTimer::ThreadProc(void* parameter)
{
    auto* timer = static_cast<CNX_LUM_DataTimer*>(parameter);
    prctl(PR_SET_TIMERSLACK, WORKER_TIMER_SLACK_NS, 0, 0, 0);
    const std::chrono::milliseconds period(timer->m_ulPeriod);
    // The deadlines follow the schedule, not the wake-ups: a late wake-up delays one tick only.
    Clock::time_point due = timer->m_FirstDeadline;
    for (;;)
    {
        if (timer->WaitForStop(due))
        {
            return 0;
        }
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
        due = NextDeadline(due, timer->m_Time.Now(), period);
    }
}
