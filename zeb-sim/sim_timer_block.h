// One timer/counter block of a simulated digital I/O module: registers t..t+99 of the module's
// window. The function register t+0 and every setting read back what a master wrote (so do the PWM
// period and off times); while a counter, debounced-counter or waveform function is written to
// t+0, the block's measurement registers follow a simulated input signal whenever a master reads
// them: the count (t+4, t+5) goes on at the frequency that t+6, t+7 show. A test's direct setting
// of the count sets where it goes on from; a direct setting of any other measurement register holds
// the measurements at what was set until t+0 is written again (so a frequency set to 0 stops the
// count).
#pragma once

#include <chrono>
#include <cstdint>

#include "zeb-sim/sim_module.h"

class SimTimerBlock
{
public:
    // `base`: the block's first register relative to the module window (1100 or 1200).
    explicit SimTimerBlock(uint16_t base);

    // The hooks of the hosting module, with offsets relative to the module window; ranges outside
    // the block are ignored.
    void Initialise(RegisterWindow window);
    void OnRead(RegisterWindow window, uint16_t offset, uint16_t count);
    void OnWrite(RegisterWindow window, uint16_t offset, uint16_t count);
    void OnRawWrite(RegisterWindow window, uint16_t offset, uint16_t count);

private:
    using Clock = std::chrono::steady_clock;

    bool Covers(uint16_t offset, uint16_t count) const;
    // Brings the measurement registers of the running function up to the present.
    void Update(RegisterWindow window);
    void UpdateCounter(RegisterWindow window, double seconds, bool withRpm);
    void UpdateWaveform(RegisterWindow window, double seconds);
    uint16_t& Reg(RegisterWindow window, uint16_t offset) const { return window[m_base + offset]; }
    void Set32(RegisterWindow window, uint16_t offset, uint32_t value) const;
    uint32_t Get32(RegisterWindow window, uint16_t offset) const;

    uint16_t m_base;
    Clock::time_point m_started;   // when the function register was last written
    Clock::time_point m_lastCount; // when the count was last advanced
    double m_countFraction = 0.0;  // pulses counted but not yet whole
    bool m_held = false;           // a test set a measurement register directly
};
