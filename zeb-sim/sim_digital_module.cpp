#include "zeb-sim/sim_digital_module.h"

#include <utility>

namespace
{
constexpr uint16_t kInputs = 1005; // 1005..1009
constexpr uint16_t kChannels = 5;

// Input j is a square wave whose state lasts (j + 1) * 200 ms, so the inputs change at different
// rates from the module's start.
constexpr std::chrono::milliseconds kInputHalfPeriod{200};

uint16_t InputState(std::chrono::steady_clock::duration elapsed, uint16_t j)
{
    const auto halfPeriods = elapsed / (kInputHalfPeriod * (j + 1));
    return static_cast<uint16_t>(halfPeriods % 2);
}
} // namespace

SimDigitalModule::SimDigitalModule(unsigned position, ModuleIdentity identity)
    : SimIoModule(position, std::move(identity)), m_start(std::chrono::steady_clock::now())
{
}

void SimDigitalModule::Initialise(RegisterWindow window)
{
    SimIoModule::Initialise(window);
    for (SimTimerBlock& timer : m_timers)
    {
        timer.Initialise(window);
    }
    OnRead(window, kInputs, kChannels);
}

void SimDigitalModule::OnRead(RegisterWindow window, uint16_t offset, uint16_t count)
{
    if (m_inputsRunning && Touches(offset, count, kInputs, kChannels))
    {
        const auto elapsed = std::chrono::steady_clock::now() - m_start;
        for (uint16_t j = 0; j < kChannels; ++j)
        {
            window[kInputs + j] = InputState(elapsed, j);
        }
    }
    for (SimTimerBlock& timer : m_timers)
    {
        timer.OnRead(window, offset, count);
    }
}

void SimDigitalModule::OnWrite(RegisterWindow window, uint16_t offset, uint16_t count)
{
    SimIoModule::OnWrite(window, offset, count);
    for (SimTimerBlock& timer : m_timers)
    {
        timer.OnWrite(window, offset, count);
    }
}

void SimDigitalModule::OnRawWrite(RegisterWindow window, uint16_t offset, uint16_t count)
{
    if (Touches(offset, count, kInputs, kChannels))
    {
        m_inputsRunning = false;
    }
    for (SimTimerBlock& timer : m_timers)
    {
        timer.OnRawWrite(window, offset, count);
    }
}
