// The register map of the analog output modules, relative to the module's register base.
#pragma once

#include "win32/win32.h"

namespace analog_output
{
constexpr WORD kChannelCount = 8;

constexpr WORD REG_COMMAND = 99;          // 0 at configuration
constexpr WORD REG_RANGE_CODES = 100;     // 100..107: range code of channel 0..7
constexpr WORD REG_DEFAULT_OUTPUTS = 110; // 110..117: default output of channel 0..7, raw count
constexpr WORD REG_OUTPUT_COMMAND = 119;  // 1 on, 0 off
constexpr WORD REG_OUTPUT_VALUES = 1000;  // 1000..1007: live output of channel 0..7, raw count
} // namespace analog_output
