#include "modules/digital/pwm_arithmetic.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double kMicro = 1e-6;

// A division by zero gives the infinity IEEE arithmetic would, without relying on it.
double Reciprocal(double value)
{
    if (value == 0.0)
    {
        return std::signbit(value) ? -std::numeric_limits<double>::infinity()
                                   : std::numeric_limits<double>::infinity();
    }
    return 1.0 / value;
}

// Rounds to float; a finite value beyond the float range becomes the infinity of its sign.
float AsFloat(double value)
{
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
    {
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

int32_t Truncate(double value)
{
    // [-2^31, 2^31) truncates toward zero into the range; everything else, NaN included, fails
    // both tests.
    if (value >= -2147483648.0 && value < 2147483648.0)
    {
        return static_cast<int32_t>(value);
    }
    return std::numeric_limits<int32_t>::min();
}
} // namespace

int32_t PeriodMicroseconds(float frequency)
{
    return Truncate(Reciprocal(frequency) / kMicro);
}

int32_t OffTimeMicroseconds(float dutyPercent, float frequency)
{
    const float period = AsFloat(Reciprocal(frequency) / kMicro);
    return Truncate(AsFloat(static_cast<double>(period) * (1.0 - static_cast<double>(dutyPercent) / 100.0)));
}

float DutyFromOffTime(int32_t offTime, float frequency)
{
    return AsFloat((1.0 - kMicro * (static_cast<double>(offTime) * frequency)) * 100.0);
}

float FrequencyFromPeriod(int32_t period)
{
    return AsFloat(Reciprocal(period) / kMicro);
}

float DutyFromPeriodAndOffTime(int32_t period, int32_t offTime)
{
    if (period == 0)
    {
        return std::numeric_limits<float>::quiet_NaN();
    }
    const int64_t onTime = static_cast<int64_t>(period) - offTime;
    return AsFloat((static_cast<double>(onTime) / period) * 100.0);
}

std::array<uint16_t, 2> SplitMicroseconds(int32_t count)
{
    const auto bits = static_cast<uint32_t>(count);
    return {static_cast<uint16_t>(bits >> 16), static_cast<uint16_t>(bits & 0xFFFF)};
}
