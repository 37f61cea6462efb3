#include "modules/digital/timer_alarm.h"

#include <array>

#include "resources/string_ids.h"

namespace
{
// Output code = 3 * m(LH) + m(LLHH) with m(0) = 0, m(2) = 1, m(1) = 2; m is its own inverse.
constexpr std::array<uint8_t, 3> kCodeDigit{0, 2, 1};

constexpr uint32_t kCounterFrequencyBound = 10000;
constexpr uint32_t kCounterRpmBound = 65535;
constexpr uint32_t kDebounceFrequencyBound = 3000;

struct LimitsInUse
{
    bool hh, h, l, ll;
};

LimitsInUse InUse(uint8_t alarmLimit)
{
    switch (alarmLimit)
    {
    case 10:
        return {false, false, true, false};
    case 20:
        return {false, true, false, false};
    case 30:
        return {false, true, true, false};
    case 40:
        return {false, false, true, true};
    case 50:
        return {true, true, false, false};
    case 60:
        return {true, true, true, true};
    default:
        return {false, false, false, false};
    }
}

uint16_t OrderViolation(const AlarmLimitsT& a)
{
    switch (a.alarmLimit)
    {
    case 30:
        return a.h > a.l ? 0 : IDS_ALARM_LIMIT_RULE_H_L;
    case 40:
        return a.l > a.ll ? 0 : IDS_ALARM_LIMIT_RULE_L_LL;
    case 50:
        return a.hh > a.h ? 0 : IDS_ALARM_LIMIT_RULE_HH_H;
    case 60:
        return a.hh > a.h && a.h > a.l && a.l > a.ll ? 0 : IDS_ALARM_LIMIT_RULE_ALL;
    default:
        return 0;
    }
}

bool WithinBound(const AlarmLimitsT& a, uint32_t bound)
{
    const LimitsInUse use = InUse(a.alarmLimit);
    return !(use.hh && a.hh > bound) && !(use.h && a.h > bound) && !(use.l && a.l > bound) &&
           !(use.ll && a.ll > bound);
}

uint16_t BoundThenOrder(const AlarmLimitsT& a, uint32_t bound, uint16_t boundMessage)
{
    return WithinBound(a, bound) ? OrderViolation(a) : boundMessage;
}
} // namespace

uint16_t AlarmOutputCode(uint8_t outputLH, uint8_t outputLLHH)
{
    if (outputLH > 2 || outputLLHH > 2)
    {
        return 0;
    }
    return static_cast<uint16_t>(3 * kCodeDigit[outputLH] + kCodeDigit[outputLLHH]);
}

bool AlarmOutputsFromCode(uint16_t code, uint8_t& outputLH, uint8_t& outputLLHH)
{
    if (code > 8)
    {
        return false;
    }
    outputLH = kCodeDigit[code / 3];
    outputLLHH = kCodeDigit[code % 3];
    return true;
}

uint16_t CounterLimitViolation(uint16_t pfAlarmConfig, const AlarmLimitsT& limits)
{
    switch (pfAlarmConfig)
    {
    case 1000:
        return OrderViolation(limits);
    case 2000:
        return BoundThenOrder(limits, kCounterFrequencyBound, IDS_ALARM_LIMIT_10000HZ);
    case 3000:
        // The RPM bound reports the frequency text as well.
        return BoundThenOrder(limits, kCounterRpmBound, IDS_ALARM_LIMIT_10000HZ);
    default:
        return 0;
    }
}

uint16_t CounterDebounceLimitViolation(uint16_t pfdAlarmConfig, const AlarmLimitsT& limits)
{
    switch (pfdAlarmConfig)
    {
    case 1000:
        return OrderViolation(limits);
    case 2000:
        return BoundThenOrder(limits, kDebounceFrequencyBound, IDS_ALARM_LIMIT_3000HZ);
    default:
        return 0;
    }
}
