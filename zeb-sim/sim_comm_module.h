// The communication module: its link settings, the states of the 24 module positions and a
// real-time clock that runs from the time a master sets.
#pragma once

#include <array>
#include <chrono>

#include "zeb-sim/sim_module.h"

class SimCommModule : public SimModule
{
public:
    // `installed` marks the positions 1..24 (index 0..23) that hold a module; `slaveId` is the
    // default of the slave-id register.
    SimCommModule(ModuleIdentity identity, std::array<bool, kModulePositions> installed, uint8_t slaveId);

    void Initialise(RegisterWindow window) override;
    void OnRead(RegisterWindow window, uint16_t offset, uint16_t count) override;
    void OnWrite(RegisterWindow window, uint16_t offset, uint16_t count) override;
    void OnRawWrite(RegisterWindow window, uint16_t offset, uint16_t count) override;

private:
    std::array<bool, kModulePositions> m_installed;
    uint8_t m_slaveId;
    // Module time minus the host's system clock. The module keeps a plain calendar time, so the
    // registers follow from system clock + offset with no time zone applied.
    std::chrono::seconds m_clockOffset;
    // False while the clock registers hold values that are no valid time; they then stay as set.
    bool m_clockRunning = true;
};
