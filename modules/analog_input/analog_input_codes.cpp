#include "modules/analog_input/analog_input_codes.h"

#include "modules/analog_input/analog_input_registers.h"

namespace
{
constexpr uint16_t ALARM_TYPE_0_BASE = 1000;
constexpr uint16_t ALARM_TYPE_1_BASE = 2000;
constexpr uint16_t ALARM_LIMIT_STEP = 100;
constexpr double RAW_LIMIT_FULL_SCALE = 4095.0;

// Flags per limit selection: low; high; high and low; low and low-low; high and high-high; all.
constexpr AlarmLimitFlags kLimitFlags[ALARM_LIMIT_MAX + 1] = {
    {0, 1, 1, 0, 0, 0}, {1, 0, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 0},
    {0, 1, 1, 0, 1, 1}, {1, 0, 1, 1, 0, 1}, {1, 1, 1, 1, 1, 1},
};
} // namespace

std::optional<uint16_t> DataBlockOf(int8_t inputSelect)
{
    switch (inputSelect)
    {
    case INPUT_SELECT_CURRENT:
        return analog_input::REG_CURRENT;
    case INPUT_SELECT_AVERAGE:
        return analog_input::REG_AVERAGE;
    case INPUT_SELECT_MAXIMUM:
        return analog_input::REG_MAXIMUM;
    case INPUT_SELECT_MINIMUM:
        return analog_input::REG_MINIMUM;
    default:
        return std::nullopt;
    }
}

std::optional<AlarmSetting> DecodeAlarmCode(uint16_t code)
{
    uint8_t type = 0;
    uint16_t remainder = 0;
    if (code >= ALARM_TYPE_0_BASE && code < ALARM_TYPE_1_BASE)
    {
        remainder = code - ALARM_TYPE_0_BASE;
    }
    else if (code >= ALARM_TYPE_1_BASE && code < 3000)
    {
        type = 1;
        remainder = code - ALARM_TYPE_1_BASE;
    }
    else if (code != 0)
    {
        return std::nullopt;
    }
    // A remainder of 0 counts as the first limit selection, as 100 does.
    if (remainder == 0)
    {
        return AlarmSetting{type, 0};
    }
    if (remainder % ALARM_LIMIT_STEP != 0 || remainder / ALARM_LIMIT_STEP > ALARM_LIMIT_MAX + 1)
    {
        return std::nullopt;
    }
    return AlarmSetting{type, static_cast<uint8_t>(remainder / ALARM_LIMIT_STEP - 1)};
}

std::optional<uint16_t> EncodeAlarmCode(bool enabled, uint8_t type, uint8_t limit)
{
    if (!enabled)
    {
        return 0;
    }
    if (type > 1 || limit > ALARM_LIMIT_MAX)
    {
        return std::nullopt;
    }
    return static_cast<uint16_t>((type == 0 ? ALARM_TYPE_0_BASE : ALARM_TYPE_1_BASE) +
                                 ALARM_LIMIT_STEP * (limit + 1));
}

AlarmLimitFlags AlarmFlagsOf(bool enabled, uint8_t limit)
{
    if (!enabled || limit > ALARM_LIMIT_MAX)
    {
        return {};
    }
    return kLimitFlags[limit];
}

double RawLimitToPhysical(int16_t raw, double physicalMin, double physicalMax)
{
    const double span = RAW_LIMIT_FULL_SCALE - (-RAW_LIMIT_FULL_SCALE);
    const double slope = (physicalMax - physicalMin) / span;
    const double offset = (RAW_LIMIT_FULL_SCALE * physicalMin - (-RAW_LIMIT_FULL_SCALE) * physicalMax) / span;
    return slope * raw + offset;
}

uint16_t ScanCount(uint16_t lastActivePosition, std::span<const uint16_t> alarmCodes)
{
    uint16_t lastAlarm = 0;
    for (size_t i = 0; i < alarmCodes.size(); ++i)
    {
        if (alarmCodes[i] != 0)
        {
            lastAlarm = static_cast<uint16_t>(i);
        }
    }
    return lastActivePosition > lastAlarm ? lastActivePosition : lastAlarm;
}

bool IsSentinelReading(uint16_t word, uint16_t moduleUserType)
{
    const auto value = static_cast<int16_t>(word);
    return value == -6000 || value == 6000 || value == -7000 || value == 7000 ||
           (moduleUserType == USER_TYPE_WPT75 && value == 8000);
}

uint16_t ExpectedChannelCount(uint16_t moduleUserType)
{
    switch (moduleUserType)
    {
    case 3:  // XEP
    case 5:  // HGB
    case 9:  // XER
    case 11: // XEGL
    case 12: // XEF
    case 13: // PHGB
    case 16: // KRB
        return 8;
    case 8:  // HGW
    case 14: // KRW
        return 16;
    case USER_TYPE_WPT75:
        return 6;
    default:
        return 0;
    }
}
