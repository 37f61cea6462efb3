// The range tables and data-format constants of the two analog output module kinds.
#pragma once

#include <cstdint>
#include <span>

struct OutputRange
{
    uint16_t code;
    double binaryMin;
    double binaryMax;
    double physicalMin;
    double physicalMax;
};

// Current output (ZEB20-UY), in A.
inline constexpr OutputRange kCurrentOutputRanges[] = {
    {0, 0, 3809, 0, 0.02},
    {1, 762, 3809, 0.004, 0.02},
};

// Process voltage output (ZEB20-UQ), in V.
inline constexpr OutputRange kVoltageOutputRanges[] = {
    {0, 89, 3998, -10, 10}, {1, 1073, 3023, -5, 5}, {2, 1561, 2536, -2.5, 2.5},
    {3, 2048, 3998, 0, 10}, {4, 2048, 3023, 0, 5},  {5, 2048, 2536, 0, 2.5},
};

// Every new channel's binary range before its row is applied.
inline constexpr double kUnrangedBinaryMin = 0;
inline constexpr double kUnrangedBinaryMax = 4095;

// The row of a range code, if the table has one.
constexpr const OutputRange* RangeByCode(std::span<const OutputRange> table, uint16_t code)
{
    for (const OutputRange& row : table)
    {
        if (row.code == code)
        {
            return &row;
        }
    }
    return nullptr;
}

// The first row, in code order, whose physical limits equal the configured sensor limits exactly.
constexpr const OutputRange* RangeBySensorLimits(std::span<const OutputRange> table, double sensorMin,
                                                 double sensorMax)
{
    for (const OutputRange& row : table)
    {
        if (row.physicalMin == sensorMin && row.physicalMax == sensorMax)
        {
            return &row;
        }
    }
    return nullptr;
}
