#include "zeb-sim/sim_timer_block.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr uint16_t kBlockSize = 100;
constexpr uint16_t kFunction = 0;
constexpr uint16_t kCount = 4;     // pulses or events, 32-bit
constexpr uint16_t kFrequency = 6; // Hz, 32-bit
constexpr uint16_t kRpm = 8;       // counter
constexpr uint16_t kPulsesPerRevolution = 9;
constexpr uint16_t kWmDutyCycle = 8; // hundredths of a percent
constexpr uint16_t kWmPeriod = 10;   // then the eight 32-bit times from 12, in microseconds
constexpr uint16_t kWmLastTime = 27;

constexpr uint16_t kCounter = 1;
constexpr uint16_t kCounterDebounce = 2;
constexpr uint16_t kWaveform = 3;

// A slow swing around a centre value, period 20 s.
double Swing(double seconds, double centre, double amplitude)
{
    return centre + amplitude * std::sin(2.0 * std::numbers::pi * seconds / 20.0);
}
} // namespace

SimTimerBlock::SimTimerBlock(uint16_t base) : m_base(base), m_started(Clock::now()), m_lastCount(m_started) {}

bool SimTimerBlock::Covers(uint16_t offset, uint16_t count) const
{
    return offset < m_base + kBlockSize && m_base < offset + count;
}

void SimTimerBlock::Set32(RegisterWindow window, uint16_t offset, uint32_t value) const
{
    Reg(window, offset) = static_cast<uint16_t>(value >> 16);
    Reg(window, static_cast<uint16_t>(offset + 1)) = static_cast<uint16_t>(value & 0xFFFF);
}

uint32_t SimTimerBlock::Get32(RegisterWindow window, uint16_t offset) const
{
    return (static_cast<uint32_t>(Reg(window, offset)) << 16) |
           Reg(window, static_cast<uint16_t>(offset + 1));
}

void SimTimerBlock::Initialise(RegisterWindow)
{
    m_started = Clock::now();
    m_lastCount = m_started;
}

void SimTimerBlock::OnRead(RegisterWindow window, uint16_t offset, uint16_t count)
{
    if (Covers(offset, count))
    {
        Update(window);
    }
}

void SimTimerBlock::OnWrite(RegisterWindow, uint16_t offset, uint16_t count)
{
    if (!Covers(offset, count))
    {
        return;
    }
    const uint16_t first = m_base;
    if (offset <= first + kFunction && first + kFunction < offset + count)
    {
        // A new function starts its signal afresh.
        m_started = Clock::now();
        m_held = false;
    }
    if (offset <= first + kCount + 1 && first + kCount < offset + count)
    {
        m_lastCount = Clock::now();
        m_countFraction = 0.0;
    }
}

void SimTimerBlock::OnRawWrite(RegisterWindow window, uint16_t offset, uint16_t count)
{
    if (!Covers(offset, count))
    {
        return;
    }
    OnWrite(window, offset, count);
    // Measurement registers other than the count stay as set.
    const uint16_t function = Reg(window, kFunction);
    const uint16_t last = function == kWaveform ? kWmLastTime : function == kCounter ? kRpm : kFrequency + 1;
    if (offset <= m_base + last && m_base + kFrequency < offset + count)
    {
        m_held = true;
    }
}

void SimTimerBlock::Update(RegisterWindow window)
{
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - m_started).count();
    const uint16_t function = Reg(window, kFunction);
    if (function == kCounter || function == kCounterDebounce)
    {
        UpdateCounter(window, seconds, function == kCounter);
    }
    else if (function == kWaveform)
    {
        UpdateWaveform(window, seconds);
    }
    else
    {
        m_lastCount = now;
        return;
    }
    // The count goes on at the frequency the block shows.
    const double elapsed = std::chrono::duration<double>(now - m_lastCount).count();
    m_lastCount = now;
    m_countFraction += elapsed * Get32(window, kFrequency);
    const double whole = std::floor(m_countFraction);
    m_countFraction -= whole;
    Set32(window, kCount, static_cast<uint32_t>(Get32(window, kCount) + static_cast<uint64_t>(whole)));
}

void SimTimerBlock::UpdateCounter(RegisterWindow window, double seconds, bool withRpm)
{
    if (m_held)
    {
        return;
    }
    // Counter 600 +- 150 Hz, so that one pulse per revolution gives at most 45000 RPM; debounced
    // counter 500 +- 100 Hz (it is bounded at 3000 Hz).
    const double frequency = withRpm ? Swing(seconds, 600.0, 150.0) : Swing(seconds, 500.0, 100.0);
    const auto hertz = static_cast<uint32_t>(std::lround(frequency));
    Set32(window, kFrequency, hertz);
    if (withRpm)
    {
        const uint16_t perRevolution = Reg(window, kPulsesPerRevolution);
        Reg(window, kRpm) =
            perRevolution == 0 ? 0 : static_cast<uint16_t>(std::min(hertz * 60 / perRevolution, 65535u));
    }
}

void SimTimerBlock::UpdateWaveform(RegisterWindow window, double seconds)
{
    if (m_held)
    {
        return;
    }
    // A 500 +- 100 Hz square wave whose duty cycle swings 25 +- 10 %.
    const auto hertz = static_cast<uint32_t>(std::lround(Swing(seconds, 500.0, 100.0)));
    const uint32_t period = 1000000 / hertz;
    const auto dutyHundredths = static_cast<uint32_t>(std::lround(Swing(seconds, 25.0, 10.0) * 100.0));
    const uint32_t high = period * dutyHundredths / 10000;
    const uint32_t low = period - high;
    Set32(window, kFrequency, hertz);
    Reg(window, kWmDutyCycle) = static_cast<uint16_t>(dutyHundredths);
    Set32(window, kWmPeriod, period);
    // Low, high, average low, average high, max low, min low, max high, min high.
    const uint32_t times[] = {low, high, low, high, low + 5, low - 5, high + 5, high - 5};
    for (uint16_t i = 0; i < 8; ++i)
    {
        Set32(window, static_cast<uint16_t>(kWmPeriod + 2 + 2 * i), times[i]);
    }
}
