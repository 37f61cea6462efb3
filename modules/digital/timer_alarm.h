// The timer's alarm configuration word (thousands: source configuration, hundreds: alarm type,
// tens: limits in use, units: output code) and the limit rules of the counter functions.
#pragma once

#include <cstdint>

// The output code 0..8 of an output pair, each member 0, 1 or 2; 0 when a member is outside.
uint16_t AlarmOutputCode(uint8_t outputLH, uint8_t outputLLHH);
// The pair of a code 0..8; false (the pair unchanged) for any other code.
bool AlarmOutputsFromCode(uint16_t code, uint8_t& outputLH, uint8_t& outputLLHH);

struct AlarmLimitsT
{
    uint8_t alarmLimit; // which limits are in use: 10 L, 20 H, 30 H L, 40 L LL, 50 HH H, 60 all
    uint32_t hh;
    uint32_t h;
    uint32_t l;
    uint32_t ll;
};

// The message id (140..145) of the first rule the limits break, or 0. Counter: by pfAlarmConfig
// 1000 the order, 2000 the order within 10000, 3000 within 65535. Debounced counter: by
// pfdAlarmConfig 1000 the order, 2000 the order within 3000.
uint16_t CounterLimitViolation(uint16_t pfAlarmConfig, const AlarmLimitsT& limits);
uint16_t CounterDebounceLimitViolation(uint16_t pfdAlarmConfig, const AlarmLimitsT& limits);
