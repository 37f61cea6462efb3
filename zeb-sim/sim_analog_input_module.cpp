#include "zeb-sim/sim_analog_input_module.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>
#include <utility>

namespace
{
constexpr uint16_t kRangeCodeRegister = 100;
constexpr uint16_t kDataBlocks[] = {1000, 1030, 1050, 1070}; // current, minimum, maximum, average
constexpr uint16_t kBlockStride = 20;

// Binary ranges by range code, as the modules' data sheets give them.
constexpr SimBinaryRange kVoltage[] = {
    {-4016, 4016}, {-4016, 4016}, {-4016, 4016}, {-4016, 4016}, {-4016, 4016}};
constexpr SimBinaryRange kCurrent[] = {{0, 3809}, {762, 3809}};
constexpr SimBinaryRange kTypeJ[] = {{-539, 4095}, {-1078, 4236}, {-2156, 4290}};
constexpr SimBinaryRange kTypeK[] = {{-303, 4095}, {-607, 3950}, {-1214, 4029}};
constexpr SimBinaryRange kTypeT[] = {{-1024, 4095}, {-2048, 4505}};
constexpr SimBinaryRange kTypeRS[] = {{0, 4095}, {0, 4634}, {0, 4095}, {0, 4541}};
constexpr SimBinaryRange kPotPt[] = {{-945, 4016}, {-4016, 4016}, {-4016, 4016}, {0, 4016}, {-1071, 4016}};

struct AnalogInputModel
{
    std::string_view model;
    uint16_t channels;
    std::span<const SimBinaryRange> ranges;
};

constexpr AnalogInputModel kModels[] = {
    {"ZEB20-HGB", 8, kVoltage}, {"ZEB20-HGW", 16, kVoltage}, {"ZEB20-PHGB", 8, kVoltage},
    {"ZEB20-KRB", 8, kCurrent}, {"ZEB20-KRW", 16, kCurrent}, {"ZEB20-XEP", 8, kTypeJ},
    {"ZEB20-XER", 8, kTypeK},   {"ZEB20-XEF", 8, kTypeT},    {"ZEB20-XEGL", 8, kTypeRS},
    {"ZEB20-WPT75", 6, kPotPt},
};

// Each channel follows a sine of its own phase over 4 s across the middle 80 % of its range; the
// average lags half a second, minimum and maximum lie 5 % of the range below and above.
constexpr double kPeriodSeconds = 4.0;
constexpr double kSwing = 0.4;
constexpr double kSpread = 0.05;
constexpr double kAverageLagSeconds = 0.5;
} // namespace

SimAnalogInputModule::SimAnalogInputModule(unsigned position, ModuleIdentity identity, uint16_t channels,
                                           std::span<const SimBinaryRange> ranges)
    : SimModule(position, std::move(identity)), m_channels(std::min(channels, kMaxChannels)),
      m_ranges(ranges), m_start(std::chrono::steady_clock::now())
{
}

void SimAnalogInputModule::Initialise(RegisterWindow window)
{
    SimModule::Initialise(window);
    Update(window);
}

void SimAnalogInputModule::OnRead(RegisterWindow window, uint16_t offset, uint16_t count)
{
    if (Touches(offset, count, kDataBlocks[0], kDataBlocks[3] + kBlockStride - kDataBlocks[0]))
    {
        Update(window);
    }
}

void SimAnalogInputModule::OnRawWrite(RegisterWindow, uint16_t offset, uint16_t count)
{
    for (size_t block = 0; block < std::size(kDataBlocks); ++block)
    {
        for (uint16_t i = 0; i < m_channels; ++i)
        {
            if (Touches(offset, count, static_cast<uint16_t>(kDataBlocks[block] + i), 1))
            {
                m_pinned[block][i] = true;
            }
        }
    }
}

void SimAnalogInputModule::Update(RegisterWindow window)
{
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    for (uint16_t i = 0; i < m_channels; ++i)
    {
        // A code without a range (written by a master) keeps the channel on the range of code 0.
        const uint16_t code = window[kRangeCodeRegister + i];
        const SimBinaryRange range = code < m_ranges.size() ? m_ranges[code] : m_ranges[0];
        const double low = range.minimum;
        const double high = range.maximum;
        const double middle = (low + high) / 2;
        const double width = high - low;
        const double phase = 0.7 * i;
        const auto wave = [&](double at)
        { return middle + kSwing * width * std::sin(2 * std::numbers::pi * at / kPeriodSeconds + phase); };
        const double current = wave(t);
        const double values[] = {current, std::max(low, current - kSpread * width),
                                 std::min(high, current + kSpread * width), wave(t - kAverageLagSeconds)};
        for (size_t block = 0; block < std::size(kDataBlocks); ++block)
        {
            if (!m_pinned[block][i])
            {
                window[kDataBlocks[block] + i] =
                    static_cast<uint16_t>(static_cast<int16_t>(std::lround(values[block])));
            }
        }
    }
}

std::unique_ptr<SimModule> CreateSimAnalogInputModule(unsigned position, ModuleIdentity& identity)
{
    for (const AnalogInputModel& model : kModels)
    {
        if (model.model == identity.model)
        {
            return std::make_unique<SimAnalogInputModule>(position, std::move(identity), model.channels,
                                                          model.ranges);
        }
    }
    return nullptr;
}
