#include "modules/analog_output/analog_output_conversion.h"

std::optional<double> RawToPhysical(uint16_t raw, const ScaleLimits& limits)
{
    if (limits.binaryMin == limits.binaryMax)
    {
        return std::nullopt;
    }
    return (limits.physicalMax - limits.physicalMin) / (limits.binaryMax - limits.binaryMin) *
               (raw - limits.binaryMin) +
           limits.physicalMin;
}

std::optional<double> PhysicalToCount(double value, const ScaleLimits& limits)
{
    if (limits.physicalMin == limits.physicalMax)
    {
        return std::nullopt;
    }
    return (limits.binaryMax - limits.binaryMin) / (limits.physicalMax - limits.physicalMin) *
               (value - limits.physicalMin) +
           limits.binaryMin;
}

std::optional<uint16_t> PhysicalToRaw(double value, const ScaleLimits& limits)
{
    const std::optional<double> count = PhysicalToCount(value, limits);
    // Truncation toward zero takes exactly the counts above -1 and below 65536 into 0..65535; the
    // comparisons are false for NaN as well.
    if (!count || !(*count > -1.0 && *count < 65536.0))
    {
        return std::nullopt;
    }
    return static_cast<uint16_t>(*count);
}
