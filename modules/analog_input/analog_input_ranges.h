// The measuring ranges of the analog-input module kinds: a row's code is what the module holds in
// a channel's range-code register, the rest is the data format the channel gets in the host tree.
#pragma once

#include <cstdint>
#include <span>

#include "host/qel_types.h"

struct AnalogInputRange
{
    uint16_t code;
    double binaryMin;
    double binaryMax;
    double physicalMin;
    double physicalMax;
    ET_SENSOR_MODE sensorMode;
    const wchar_t* unit;
};

// Every row's data type and no-value size; the no-value bytes of a new channel are 2047.
constexpr ET_DATA_TYPE ANALOG_INPUT_DATA_TYPE = 4;
constexpr BYTE ANALOG_INPUT_CREATED_NO_VALUE[2] = {0xFF, 0x07};

constexpr ET_SENSOR_MODE SENSOR_MODE_VOLTAGE = 8;
constexpr ET_SENSOR_MODE SENSOR_MODE_CURRENT = 4;
constexpr ET_SENSOR_MODE SENSOR_MODE_TC_K = 0x1010005;
constexpr ET_SENSOR_MODE SENSOR_MODE_TC_J = 0x2010005;
constexpr ET_SENSOR_MODE SENSOR_MODE_TC_R = 0x4010005;
constexpr ET_SENSOR_MODE SENSOR_MODE_TC_S = 0x5010005;
constexpr ET_SENSOR_MODE SENSOR_MODE_TC_T = 0x7010005;
constexpr ET_SENSOR_MODE SENSOR_MODE_PT = 0x20005;
constexpr ET_SENSOR_MODE SENSOR_MODE_RESISTANCE = 9;
constexpr ET_SENSOR_MODE SENSOR_MODE_PT_NARROW = 5;

// Differential and single-ended voltage (HGB, HGW).
inline constexpr AnalogInputRange kVoltageRanges[] = {
    {0, -4016, 4016, -60, 60, SENSOR_MODE_VOLTAGE, L"V"},
    {1, -4016, 4016, -40, 40, SENSOR_MODE_VOLTAGE, L"V"},
    {2, -4016, 4016, -20, 20, SENSOR_MODE_VOLTAGE, L"V"},
    {3, -4016, 4016, -10, 10, SENSOR_MODE_VOLTAGE, L"V"},
    {4, -4016, 4016, -5, 5, SENSOR_MODE_VOLTAGE, L"V"},
};
// Differential millivoltage (PHGB).
inline constexpr AnalogInputRange kMillivoltRanges[] = {
    {0, -4016, 4016, -2, 2, SENSOR_MODE_VOLTAGE, L"V"},
    {1, -4016, 4016, -1, 1, SENSOR_MODE_VOLTAGE, L"V"},
    {2, -4016, 4016, -0.25, 0.25, SENSOR_MODE_VOLTAGE, L"V"},
    {3, -4016, 4016, -0.1, 0.1, SENSOR_MODE_VOLTAGE, L"V"},
    {4, -4016, 4016, -0.05, 0.05, SENSOR_MODE_VOLTAGE, L"V"},
};
// Differential and single-ended current (KRB, KRW).
inline constexpr AnalogInputRange kCurrentRanges[] = {
    {0, 0, 3809, 0, 0.02, SENSOR_MODE_CURRENT, L"A"},
    {1, 762, 3809, 0.004, 0.02, SENSOR_MODE_CURRENT, L"A"},
};
// Type J thermocouple (XEP).
inline constexpr AnalogInputRange kTypeJRanges[] = {
    {0, -539, 4095, -100, 760, SENSOR_MODE_TC_J, L"\u00B0C"},
    {1, -1078, 4236, -100, 393, SENSOR_MODE_TC_J, L"\u00B0C"},
    {2, -2156, 4290, -100, 199, SENSOR_MODE_TC_J, L"\u00B0C"},
};
// Type K thermocouple (XER).
inline constexpr AnalogInputRange kTypeKRanges[] = {
    {0, -303, 4095, -100, 1350, SENSOR_MODE_TC_K, L"\u00B0C"},
    {1, -607, 3950, -100, 651, SENSOR_MODE_TC_K, L"\u00B0C"},
    {2, -1214, 4029, -100, 332, SENSOR_MODE_TC_K, L"\u00B0C"},
};
// Type T thermocouple (XEF).
inline constexpr AnalogInputRange kTypeTRanges[] = {
    {0, -1024, 4095, -100, 400, SENSOR_MODE_TC_T, L"\u00B0C"},
    {1, -2048, 4505, -100, 220, SENSOR_MODE_TC_T, L"\u00B0C"},
};
// Type R (rows 0, 1) or S (rows 2, 3) thermocouple (XEGL): the sensor mode picks the rows.
inline constexpr AnalogInputRange kTypeRSRanges[] = {
    {0, 0, 4095, 0, 1750, SENSOR_MODE_TC_R, L"\u00B0C"},
    {1, 0, 4634, 0, 990, SENSOR_MODE_TC_R, L"\u00B0C"},
    {2, 0, 4095, 0, 1750, SENSOR_MODE_TC_S, L"\u00B0C"},
    {3, 0, 4541, 0, 970, SENSOR_MODE_TC_S, L"\u00B0C"},
};
// Potentiometer and Pt RTD (WPT75).
inline constexpr AnalogInputRange kPotPtRanges[] = {
    {0, -945, 4016, -200, 850, SENSOR_MODE_PT, L"\u00B0C"},
    {1, -4016, 4016, -200, 200, SENSOR_MODE_PT, L"\u00B0C"},
    {2, -4016, 4016, -100, 100, SENSOR_MODE_PT, L"\u00B0C"},
    {3, 0, 4016, 0, 5000, SENSOR_MODE_RESISTANCE, L"Ohm"},
    {4, -1071, 4016, -80, 300, SENSOR_MODE_PT_NARROW, L"\u00B0C"},
};

// The row of a code the module reports; null when the table has none.
const AnalogInputRange* FindRangeByCode(std::span<const AnalogInputRange> table, uint16_t code);
// The first row, in code order, whose physical ends equal the configured sensor range exactly.
const AnalogInputRange* FindRangeBySensorRange(std::span<const AnalogInputRange> table, double sensorMin,
                                               double sensorMax);
// The same among the rows of the configured sensor mode only (XEGL); null for a mode without rows.
const AnalogInputRange* FindRangeBySensorRangeAndMode(std::span<const AnalogInputRange> table,
                                                      double sensorMin, double sensorMax,
                                                      ET_SENSOR_MODE sensorMode);
