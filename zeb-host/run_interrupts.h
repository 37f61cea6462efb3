// Ctrl-C (SIGINT) and SIGTERM during a run: the first one asks the run to end in order, a second
// one ends the program at once.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include <signal.h>

class RunInterrupts
{
public:
    // Blocks SIGINT and SIGTERM in this thread, and so in every thread started from it from now
    // on, and takes them on a thread of its own: the first calls `onFirst` there, a second one
    // ends the program with status 128 + its number, after one line on stderr.
    explicit RunInterrupts(std::function<void()> onFirst);
    // Ends the thread and restores the signal mask.
    ~RunInterrupts();
    RunInterrupts(const RunInterrupts&) = delete;
    RunInterrupts& operator=(const RunInterrupts&) = delete;

    // The number of the first signal; 0 while none came.
    int Signal() const { return m_Signal.load(); }

private:
    void Watch();

    std::function<void()> m_OnFirst;
    sigset_t m_Previous{};
    int m_SignalFd = -1;
    int m_Stop[2] = {-1, -1};
    std::atomic<int> m_Signal{0};
    std::thread m_Thread;
};
