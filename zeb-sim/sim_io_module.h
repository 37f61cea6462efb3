// An I/O module with nothing but the registers every module has: the identity block, and the
// initialisation and command registers, which store what a master writes.
#pragma once

#include "zeb-sim/sim_module.h"

class SimIoModule : public SimModule
{
public:
    using SimModule::SimModule;

    // Reports writes of the command registers 99 and 119 on stderr.
    void OnWrite(RegisterWindow window, uint16_t offset, uint16_t count) override;
};
