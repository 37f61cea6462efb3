// The simulated module kinds by model text: default input and output counts, and the class that
// gives a module its behaviour.
#pragma once

#include <memory>
#include <string_view>

#include "zeb-sim/sim_module.h"

struct ModuleCounts
{
    uint16_t inputs;
    uint16_t outputs;
};

// The counts a module of this model reports unless the description gives others; {0, 0} for a
// model text outside the ZEB20 line.
ModuleCounts DefaultCounts(std::string_view model);

// The I/O module for position 1..24, of the class its model text selects.
std::unique_ptr<SimModule> CreateSimModule(unsigned position, ModuleIdentity identity);
