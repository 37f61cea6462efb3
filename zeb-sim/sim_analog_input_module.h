// An analog-input module: range codes, alarm and averaging registers that store what a master
// writes, and current, minimum, maximum and average blocks whose values move over time inside the
// binary range of each channel's range code. A test that sets a data word directly (--reg, the
// description's [registers], the control socket's reg) pins it: the word then stays as set.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <span>

#include "zeb-sim/sim_module.h"

struct SimBinaryRange
{
    int16_t minimum;
    int16_t maximum;
};

class SimAnalogInputModule : public SimModule
{
public:
    // `ranges` holds the binary range of each range code the kind has, code 0 first.
    SimAnalogInputModule(unsigned position, ModuleIdentity identity, uint16_t channels,
                         std::span<const SimBinaryRange> ranges);

    void Initialise(RegisterWindow window) override;
    void OnRead(RegisterWindow window, uint16_t offset, uint16_t count) override;
    void OnRawWrite(RegisterWindow window, uint16_t offset, uint16_t count) override;

    static constexpr uint16_t kMaxChannels = 16;

private:
    void Update(RegisterWindow window);

    uint16_t m_channels;
    std::span<const SimBinaryRange> m_ranges;
    std::chrono::steady_clock::time_point m_start;
    // Per data block (current, minimum, maximum, average) and channel: set directly by a test.
    std::array<std::array<bool, kMaxChannels>, 4> m_pinned{};
};

// The analog-input module for a model text, or null when the model is no analog input.
// `identity` is moved from only when a module is made.
std::unique_ptr<SimModule> CreateSimAnalogInputModule(unsigned position, ModuleIdentity& identity);
