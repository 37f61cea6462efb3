#include "tests/support/watchdog.h"

#include <cstdio>
#include <cstdlib>

Watchdog::Watchdog(std::chrono::seconds limit)
    : m_limit(limit), m_deadline(std::chrono::steady_clock::now() + limit), m_thread([this] { Watch(); })
{
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void Watchdog::Step(const std::string& name)
{
    {
        std::lock_guard lock(m_mutex);
        m_step = name;
        m_deadline = std::chrono::steady_clock::now() + m_limit;
    }
    m_changed.notify_all();
}

void Watchdog::Watch()
{
    std::unique_lock lock(m_mutex);
    while (!m_done)
    {
        if (m_changed.wait_until(lock, m_deadline) == std::cv_status::timeout && !m_done &&
            std::chrono::steady_clock::now() >= m_deadline)
        {
            std::fprintf(stderr, "watchdog: \"%s\" did not end within %lld s\n", m_step.c_str(),
                         static_cast<long long>(m_limit.count()));
            std::abort();
        }
    }
}
