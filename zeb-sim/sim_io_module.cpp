#include "zeb-sim/sim_io_module.h"

#include <cstdio>

namespace
{
constexpr uint16_t kCommandRegister = 99;
constexpr uint16_t kOutputCommandRegister = 119;
} // namespace

void SimIoModule::OnWrite(RegisterWindow window, uint16_t offset, uint16_t count)
{
    for (const uint16_t reg : {kCommandRegister, kOutputCommandRegister})
    {
        if (Touches(offset, count, reg, 1))
        {
            std::fprintf(stderr, "zeb-sim: position %u (%s) register %u := %u\n", Position(),
                         Identity().model.c_str(), reg, window[reg]);
        }
    }
}
