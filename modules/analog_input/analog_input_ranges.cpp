#include "modules/analog_input/analog_input_ranges.h"

const AnalogInputRange* FindRangeByCode(std::span<const AnalogInputRange> table, uint16_t code)
{
    for (const AnalogInputRange& row : table)
    {
        if (row.code == code)
        {
            return &row;
        }
    }
    return nullptr;
}

const AnalogInputRange* FindRangeBySensorRange(std::span<const AnalogInputRange> table, double sensorMin,
                                               double sensorMax)
{
    for (const AnalogInputRange& row : table)
    {
        if (row.physicalMin == sensorMin && row.physicalMax == sensorMax)
        {
            return &row;
        }
    }
    return nullptr;
}

const AnalogInputRange* FindRangeBySensorRangeAndMode(std::span<const AnalogInputRange> table,
                                                      double sensorMin, double sensorMax,
                                                      ET_SENSOR_MODE sensorMode)
{
    for (const AnalogInputRange& row : table)
    {
        if (row.sensorMode == sensorMode && row.physicalMin == sensorMin && row.physicalMax == sensorMax)
        {
            return &row;
        }
    }
    return nullptr;
}
