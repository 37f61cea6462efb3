// A virtual clock for a data timer: time stands still until the test moves it, so that the timer's
// schedule is checked exactly and at once. The test learns the deadline the worker waits for
// (PendingDeadline) and ends the wait by moving the time there or past it (Set); a tick that takes
// a while moves the time itself (Advance).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "core/data_timer.h"

class VirtualTime : public CNX_LUM_DataTimer::TimeSource
{
public:
    using Clock = CNX_LUM_DataTimer::Clock;

    explicit VirtualTime(Clock::time_point start = Clock::time_point{std::chrono::hours(1000)}) : m_now(start)
    {
    }

    Clock::time_point Now() override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }

    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& signal,
                   Clock::time_point deadline, const std::function<bool()>& stopped) override
    {
        {
            std::lock_guard own(m_mutex);
            m_deadline = deadline;
        }
        m_changed.notify_all();
        // The stop signal wakes the wait; a move of the time is seen within a millisecond.
        while (!stopped() && Now() < deadline)
        {
            signal.wait_for(lock, std::chrono::milliseconds(1));
        }
        {
            std::lock_guard own(m_mutex);
            m_deadline.reset();
        }
        return stopped();
    }

    void Set(Clock::time_point now)
    {
        std::lock_guard lock(m_mutex);
        m_now = now;
    }
    void Advance(Clock::duration by)
    {
        std::lock_guard lock(m_mutex);
        m_now += by;
    }

    // The deadline of the worker's wait once it waits for one still ahead (up to 30 s of real
    // time); none when it does not.
    std::optional<Clock::time_point> PendingDeadline()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(30),
                           [this] { return m_deadline && *m_deadline > m_now; });
        return m_deadline && *m_deadline > m_now ? m_deadline : std::nullopt;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Clock::time_point m_now;
    std::optional<Clock::time_point> m_deadline; // while the worker waits
};
