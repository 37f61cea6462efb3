// Bounds the calls of a test that could hang: a step that has not ended within its limit ends the
// test process with a message naming it, instead of holding the run until ctest's own time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class Watchdog
{
public:
    explicit Watchdog(std::chrono::seconds limit);
    // Disarms the watchdog and ends its thread.
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Starts the step `name`: it must end, by the next Step or the end of the scope, within the
    // limit. May be called from any thread.
    void Step(const std::string& name);

private:
    void Watch();

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_step = "start";
    std::chrono::steady_clock::time_point m_deadline;
    bool m_done = false;
    std::thread m_thread;
};
