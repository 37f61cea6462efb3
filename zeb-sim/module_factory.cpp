#include "zeb-sim/module_factory.h"

#include <utility>

#include "zeb-sim/sim_analog_input_module.h"
#include "zeb-sim/sim_analog_output_module.h"
#include "zeb-sim/sim_digital_module.h"
#include "zeb-sim/sim_io_module.h"

namespace
{
struct ModelEntry
{
    std::string_view model;
    ModuleCounts counts;
};

constexpr ModelEntry kModels[] = {
    {"ZEB20-LNK4", {0, 0}}, {"ZEB20-LNK2", {0, 0}}, {"ZEB20-HGB", {8, 0}},  {"ZEB20-HGW", {16, 0}},
    {"ZEB20-PHGB", {8, 0}}, {"ZEB20-KRB", {8, 0}},  {"ZEB20-KRW", {16, 0}}, {"ZEB20-XEP", {8, 0}},
    {"ZEB20-XER", {8, 0}},  {"ZEB20-XEF", {8, 0}},  {"ZEB20-XEGL", {8, 0}}, {"ZEB20-WPT75", {6, 0}},
    {"ZEB20-UY", {0, 8}},   {"ZEB20-UQ", {0, 8}},   {"ZEB20-BNZ", {5, 5}},  {"ZEB20-BNZT", {5, 5}},
};
} // namespace

ModuleCounts DefaultCounts(std::string_view model)
{
    for (const auto& entry : kModels)
    {
        if (entry.model == model)
        {
            return entry.counts;
        }
    }
    return {0, 0};
}

std::unique_ptr<SimModule> CreateSimModule(unsigned position, ModuleIdentity identity)
{
    // Kinds with register behaviour of their own are chosen here by identity.model; every other
    // module, an unknown model text included, has the registers common to all modules.
    if (auto analogInput = CreateSimAnalogInputModule(position, identity))
    {
        return analogInput;
    }
    if (identity.model == "ZEB20-UY")
    {
        return std::make_unique<SimAnalogOutputModule>(position, std::move(identity),
                                                       kCurrentOutputZeroCount);
    }
    if (identity.model == "ZEB20-UQ")
    {
        return std::make_unique<SimAnalogOutputModule>(position, std::move(identity),
                                                       kVoltageOutputZeroCount);
    }
    if (identity.model == "ZEB20-BNZ" || identity.model == "ZEB20-BNZT")
    {
        return std::make_unique<SimDigitalModule>(position, std::move(identity));
    }
    return std::make_unique<SimIoModule>(position, std::move(identity));
}
