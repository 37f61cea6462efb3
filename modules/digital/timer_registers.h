// The register block of one timer/counter sub-module, offsets from its base t = b + 1000 +
// 100 * (k + 1). A 32-bit quantity takes two registers, the high word at the lower address.
#pragma once

#include <cstdint>

namespace timer_reg
{
constexpr uint16_t FUNCTION = 0;          // function code; 0 stops the timer
constexpr uint16_t START = 1;             // 1 starts the function (and takes a new PWM period)
constexpr uint16_t ALARM_STATE = 3;       // low byte 0..3; PWM: 2 written by the start
constexpr uint16_t COUNT = 4;             // pulse or event count (32-bit); PWM: second output enabled
constexpr uint16_t FREQUENCY = 6;         // frequency (32-bit); PWM: period in microseconds
constexpr uint16_t RPM = 8;               // counter; PWM: off time of output 0, 8 + 2j of output j
constexpr uint16_t COUNTER_SETTINGS = 9;  // fcPulsesPerRevolution, fcInternalTrigger, fcExternalEnable
constexpr uint16_t DEBOUNCE_SETTINGS = 8; // fcInternalTrigger, fcdbOutputEnable, low and high time
constexpr uint16_t WM_DUTY_CYCLE = 8;     // hundredths of a percent
constexpr uint16_t WM_PERIOD = 10;
constexpr uint16_t WM_LOW_TIME = 12; // the times are 32-bit microsecond counts
constexpr uint16_t WM_HIGH_TIME = 14;
constexpr uint16_t WM_AVG_LOW_TIME = 16;
constexpr uint16_t WM_AVG_HIGH_TIME = 18;
constexpr uint16_t WM_MAX_LOW_TIME = 20;
constexpr uint16_t WM_MIN_LOW_TIME = 22;
constexpr uint16_t WM_MAX_HIGH_TIME = 24;
constexpr uint16_t WM_MIN_HIGH_TIME = 26;
constexpr uint16_t WM_SETTINGS = 30; // wmInternalTrigger, wmTimebase, events (2), weight
constexpr uint16_t ALARM_BLOCK = 35; // eleven registers, the timer's alarm settings
constexpr uint16_t PWM_PERIOD = 6;
constexpr uint16_t PWM_OFF_TIME = 8;

constexpr int16_t COUNTER_READ_COUNT = 5;   // t+4 .. t+8
constexpr int16_t DEBOUNCE_READ_COUNT = 4;  // t+4 .. t+7
constexpr int16_t WAVEFORM_READ_COUNT = 24; // t+4 .. t+27
constexpr int16_t PWM_READ_COUNT = 6;       // t+6 .. t+11
constexpr int16_t ALARM_BLOCK_COUNT = 11;
constexpr int16_t WM_SETTINGS_COUNT = 5;
} // namespace timer_reg
