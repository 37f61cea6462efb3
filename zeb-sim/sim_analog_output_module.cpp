#include "zeb-sim/sim_analog_output_module.h"

#include <utility>

namespace
{
constexpr uint16_t kChannels = 8;
constexpr uint16_t kRangeCodes = 100;
constexpr uint16_t kDefaultOutputs = 110;
constexpr uint16_t kOutputs = 1000;
} // namespace

SimAnalogOutputModule::SimAnalogOutputModule(unsigned position, ModuleIdentity identity, uint16_t zeroCount)
    : SimIoModule(position, std::move(identity)), m_zeroCount(zeroCount)
{
}

void SimAnalogOutputModule::Initialise(RegisterWindow window)
{
    SimIoModule::Initialise(window);
    for (uint16_t i = 0; i < kChannels; ++i)
    {
        window[kRangeCodes + i] = 0;
        window[kDefaultOutputs + i] = m_zeroCount;
        window[kOutputs + i] = m_zeroCount;
    }
}
