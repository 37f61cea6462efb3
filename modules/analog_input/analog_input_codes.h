// The encodings of an analog-input module's registers, as small pure functions: alarm codes and
// their limit flags, the raw limit map, the scan count, sentinel readings and the channel count
// that acquisition expects of a module user type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

// The value a channel delivers (`enInputSelect`), and the data block it is read from.
enum InputSelectT : int8_t
{
    INPUT_SELECT_CURRENT = 0,
    INPUT_SELECT_AVERAGE = 1,
    INPUT_SELECT_MAXIMUM = 2,
    INPUT_SELECT_MINIMUM = 3,
};
constexpr int INPUT_SELECT_COUNT = 4;

// The data block of an input selection; null for a value that selects nothing.
std::optional<uint16_t> DataBlockOf(int8_t inputSelect);

// Alarm type and limit selection of a channel whose alarm is on.
struct AlarmSetting
{
    uint8_t type;  // 0 or 1
    uint8_t limit; // `enAlarmLimit`, 0..5
    bool operator==(const AlarmSetting&) const = default;
};
constexpr uint8_t ALARM_LIMIT_MAX = 5;

// Register 710 + i: 1000 (type 0) or 2000 (type 1) plus 100 × (limit + 1); 0 reads as type 0,
// limit 0, and so does a bare 1000 or 2000. Null for a code outside those.
std::optional<AlarmSetting> DecodeAlarmCode(uint16_t code);
// The code of a channel: 0 when its alarm is off, null for a type or limit without a code.
std::optional<uint16_t> EncodeAlarmCode(bool enabled, uint8_t type, uint8_t limit);

// The six limit-enabled flags in the order the channel stores them.
struct AlarmLimitFlags
{
    uint8_t high;
    uint8_t low;
    uint8_t hlDeadband;
    uint8_t highHigh;
    uint8_t lowLow;
    uint8_t hhllDeadband;
    bool operator==(const AlarmLimitFlags&) const = default;
};
// The flags of an enabled channel's limit selection (0..5); all clear when disabled.
AlarmLimitFlags AlarmFlagsOf(bool enabled, uint8_t limit);

// A raw alarm limit or deadband on the channel's physical range: −4095 is the minimum, +4095 the
// maximum, whatever the binary range.
double RawLimitToPhysical(int16_t raw, double physicalMin, double physicalMax);

// Register 118: the larger of the 1-based position of the last valid and active channel (0 for
// none) and the 0-based index of the last non-zero alarm code (0 for none).
uint16_t ScanCount(uint16_t lastActivePosition, std::span<const uint16_t> alarmCodes);

// A data word that carries no value: ±6000 and ±7000, and 8000 on the potentiometer/Pt module.
bool IsSentinelReading(uint16_t word, uint16_t moduleUserType);

// The channels acquisition reads, by module user type; 0 for a type that is no analog input.
uint16_t ExpectedChannelCount(uint16_t moduleUserType);

// Module user type of the potentiometer/Pt module, the one with the extra sentinel.
constexpr uint16_t USER_TYPE_WPT75 = 10;
