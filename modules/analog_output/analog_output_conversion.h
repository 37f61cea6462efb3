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

// (Bmax - Bmin) / (Pmax - Pmin) * (value - Pmin) + Bmin, not yet truncated; none when the physical
// limits are equal.
std::optional<double> PhysicalToCount(double value, const ScaleLimits& limits);

// That count truncated toward zero, with no rounding and no clamping to the binary range: a count
// beyond the binary range that is still one of 0..65535 is kept. None when the physical limits are
// equal or the truncated count is not one of 0..65535, a value that is no number included (-11 V on
// -10..10 V gives -106, whose low 16 bits would drive the output near full scale).
std::optional<uint16_t> PhysicalToRaw(double value, const ScaleLimits& limits);
