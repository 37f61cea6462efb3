// The register map of an analog-input module's window, relative to its register base (the
// initialisation register 98 is the device base's). Every per-channel block is one transfer of the
// module's channel count.
#pragma once

#include <cstdint>

namespace analog_input
{
constexpr uint16_t REG_COMMAND = 99;      // 0 at configuration
constexpr uint16_t REG_RANGE_CODES = 100; // + i: range code of channel i
constexpr uint16_t REG_SCAN_COUNT = 118;
constexpr uint16_t REG_AVERAGE_WEIGHTS = 120; // + i: averaging weight of channel i
constexpr uint16_t REG_ALARM_MASK = 704;      // bit i: channel i's alarm enabled
constexpr uint16_t REG_ALARM_CODES = 710;     // + i: alarm code of channel i
// Raw signed limits and deadbands, + i each, in the order the readers store them.
constexpr uint16_t REG_HIGH_LIMITS = 730;
constexpr uint16_t REG_LOW_LIMITS = 750;
constexpr uint16_t REG_HL_DEADBANDS = 770;
constexpr uint16_t REG_HH_LIMITS = 790;
constexpr uint16_t REG_LL_LIMITS = 810;
constexpr uint16_t REG_HHLL_DEADBANDS = 830;
// Data blocks, + i each, raw signed 16-bit.
constexpr uint16_t REG_CURRENT = 1000;
constexpr uint16_t REG_MINIMUM = 1030;
constexpr uint16_t REG_MAXIMUM = 1050;
constexpr uint16_t REG_AVERAGE = 1070;
} // namespace analog_input
