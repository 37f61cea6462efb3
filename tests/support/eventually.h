// Waits for what a test asserts on instead of for a fixed time: the condition is polled until it
// holds or the bound, generous enough for a slow, loaded machine, has passed.
#pragma once

#include <chrono>
#include <thread>

// Polls `condition` every 5 ms for up to `bound`; true as soon as it holds.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(30))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
