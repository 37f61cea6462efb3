// The conversions of an output channel's default output between raw counts and physical units,
// through the binary and physical limits of its data format.
#pragma once

#include <cstdint>
#include <optional>

struct ScaleLimits
{
    double binaryMin;
    double binaryMax;
    double physicalMin;
    double physicalMax;
};

// (Pmax - Pmin) / (Bmax - Bmin) * (raw - Bmin) + Pmin; none when the binary limits are equal.
std::optional<double> RawToPhysical(uint16_t raw, const ScaleLimits& limits);

// (Bmax - Bmin) / (Pmax - Pmin) * (value - Pmin) + Bmin, truncated toward zero to 32 bits, of which
// the low 16 bits are the count: no rounding and no clamping to the binary range, so -106 gives
// 65430. None when the physical limits are equal, or when the result is not a number or lies
// outside the 32-bit range.
std::optional<uint16_t> PhysicalToRaw(double value, const ScaleLimits& limits);
