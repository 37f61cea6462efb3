// The conversions between PWM frequencies and duty cycles and the microsecond counts the timer
// registers hold, and the decoding of the timer's 32-bit register pairs. Every step runs in double
// precision; a value that is not finite or lies outside the signed 32-bit range truncates to
// INT32_MIN, so the callers' lower clamps take it.
#pragma once

#include <array>
#include <cstdint>

// (1 / f) / 1e-6, truncated.
int32_t PeriodMicroseconds(float frequency);
// The period as float, times (1 - d / 100), as float, truncated.
int32_t OffTimeMicroseconds(float dutyPercent, float frequency);
// (1 - 1e-6 * off * f) * 100, as float.
float DutyFromOffTime(int32_t offTime, float frequency);
// (1 / p) / 1e-6, as float; infinite for a period of 0.
float FrequencyFromPeriod(int32_t period);
// ((p - off) / p) * 100, as float; the difference without overflow. NaN for a period of 0.
float DutyFromPeriodAndOffTime(int32_t period, int32_t offTime);

// A positive count as its two registers, high word first.
std::array<uint16_t, 2> SplitMicroseconds(int32_t count);
// high * 65536 + low.
inline uint32_t Pair32(uint16_t high, uint16_t low)
{
    return (static_cast<uint32_t>(high) << 16) | low;
}
// The same pair as a signed count (two's complement).
inline int32_t SignedPair32(uint16_t high, uint16_t low)
{
    return static_cast<int32_t>(Pair32(high, low));
}
// The waveform measurement's duty-cycle word: hundredths of a percent.
inline float WaveformDutyCycle(uint16_t word)
{
    return static_cast<float>(word / 100.0);
}
