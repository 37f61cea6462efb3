// A digital I/O module (ZEB20-BNZ, ZEB20-BNZT): five inputs (1005..1009) whose states change over
// time, five output states (1000..1004) and their defaults (110..114), which store what a master
// writes, and the two timer blocks at 1100 and 1200.
#pragma once

#include <array>
#include <chrono>

#include "zeb-sim/sim_io_module.h"
#include "zeb-sim/sim_timer_block.h"

class SimDigitalModule : public SimIoModule
{
public:
    SimDigitalModule(unsigned position, ModuleIdentity identity);

    void Initialise(RegisterWindow window) override;
    void OnRead(RegisterWindow window, uint16_t offset, uint16_t count) override;
    void OnWrite(RegisterWindow window, uint16_t offset, uint16_t count) override;
    // A test's setting of the input registers stops them at the values set.
    void OnRawWrite(RegisterWindow window, uint16_t offset, uint16_t count) override;

private:
    std::chrono::steady_clock::time_point m_start;
    bool m_inputsRunning = true;
    std::array<SimTimerBlock, 2> m_timers{SimTimerBlock(1100), SimTimerBlock(1200)};
};
