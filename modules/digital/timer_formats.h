// The data formats of the timer's channels: data types, sensor modes and no-value bytes.
#pragma once

#include "host/qel_types.h"

namespace timer_format
{
constexpr BYTE kNoValue32[] = {0xFF, 0xFF, 0xFF, 0x7F};
constexpr BYTE kNoValueFloat[] = {0xFF, 0xFF, 0x7F, 0x7F};
constexpr BYTE kNoValue16[] = {0xFF, 0xFF};
constexpr BYTE kNoValue8[] = {0xFF};

constexpr ET_DATA_TYPE kTypeByte = 1;
constexpr ET_DATA_TYPE kTypeWord = 3;
constexpr ET_DATA_TYPE kTypeDword = 5;
constexpr ET_DATA_TYPE kTypeFloat = 9;
constexpr ET_SENSOR_MODE kModeFrequency = 10;
constexpr ET_SENSOR_MODE kModeRpm = 16;
constexpr ET_SENSOR_MODE kModePlain = 0x10000;
} // namespace timer_format
