// An analog output module (ZEB20-UY, ZEB20-UQ): eight channels, each with a range code, a stored
// default output and a live output, all in raw counts. It starts in range 0 with every default
// and output at the count of zero in that range; what a master writes is stored and read back.
#pragma once

#include "zeb-sim/sim_io_module.h"

// The counts of 0 A (0..3809 for 0..0.02 A) and of 0 V (89..3998 for -10..10 V) in range 0.
inline constexpr uint16_t kCurrentOutputZeroCount = 0;
inline constexpr uint16_t kVoltageOutputZeroCount = 2043;

class SimAnalogOutputModule : public SimIoModule
{
public:
    // `zeroCount`: the count of 0 A or 0 V in range 0.
    SimAnalogOutputModule(unsigned position, ModuleIdentity identity, uint16_t zeroCount);

    void Initialise(RegisterWindow window) override;

private:
    uint16_t m_zeroCount;
};
