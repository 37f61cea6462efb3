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

std::optional<uint16_t> PhysicalToRaw(double value, const ScaleLimits& limits)
{
    if (limits.physicalMin == limits.physicalMax)
    {
        return std::nullopt;
    }
    const double count = (limits.binaryMax - limits.binaryMin) / (limits.physicalMax - limits.physicalMin) *
                             (value - limits.physicalMin) +
                         limits.binaryMin;
    // Truncation toward zero is defined only for values whose integral part fits 32 bits; the
    // comparisons are false for NaN as well.
    if (!(count > -2147483649.0 && count < 2147483648.0))
    {
        return std::nullopt;
    }
    return static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int32_t>(count)));
}
