// The analog-input range tables and register encodings, on plain values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "modules/analog_input/analog_input_codes.h"
#include "modules/analog_input/analog_input_ranges.h"

namespace
{
struct CodeCase
{
    const char* kind;
    std::span<const AnalogInputRange> table;
    uint16_t code;
    double binaryMin, binaryMax, physicalMin, physicalMax;
    ET_SENSOR_MODE sensorMode;
    const wchar_t* unit;
};

// Values written out from the modules' range tables, one or two rows per kind and its last row.
const CodeCase kCodeCases[] = {
    {"HGB 0", kVoltageRanges, 0, -4016, 4016, -60, 60, 8, L"V"},
    {"HGB 4", kVoltageRanges, 4, -4016, 4016, -5, 5, 8, L"V"},
    {"PHGB 2", kMillivoltRanges, 2, -4016, 4016, -0.25, 0.25, 8, L"V"},
    {"PHGB 4", kMillivoltRanges, 4, -4016, 4016, -0.05, 0.05, 8, L"V"},
    {"KRB 0", kCurrentRanges, 0, 0, 3809, 0, 0.02, 4, L"A"},
    {"KRB 1", kCurrentRanges, 1, 762, 3809, 0.004, 0.02, 4, L"A"},
    {"XEP 1", kTypeJRanges, 1, -1078, 4236, -100, 393, 33619973, L"\u00B0C"},
    {"XEP 2", kTypeJRanges, 2, -2156, 4290, -100, 199, 33619973, L"\u00B0C"},
    {"XER 0", kTypeKRanges, 0, -303, 4095, -100, 1350, 16842757, L"\u00B0C"},
    {"XER 2", kTypeKRanges, 2, -1214, 4029, -100, 332, 16842757, L"\u00B0C"},
    {"XEF 1", kTypeTRanges, 1, -2048, 4505, -100, 220, 117506053, L"\u00B0C"},
    {"XEGL 1", kTypeRSRanges, 1, 0, 4634, 0, 990, 67174405, L"\u00B0C"},
    {"XEGL 3", kTypeRSRanges, 3, 0, 4541, 0, 970, 83951621, L"\u00B0C"},
    {"WPT75 0", kPotPtRanges, 0, -945, 4016, -200, 850, 131077, L"\u00B0C"},
    {"WPT75 3", kPotPtRanges, 3, 0, 4016, 0, 5000, 9, L"Ohm"},
    {"WPT75 4", kPotPtRanges, 4, -1071, 4016, -80, 300, 5, L"\u00B0C"},
};
} // namespace

TEST(AnalogInputRanges, RowByCode)
{
    for (const CodeCase& c : kCodeCases)
    {
        SCOPED_TRACE(c.kind);
        const AnalogInputRange* row = FindRangeByCode(c.table, c.code);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->code, c.code);
        EXPECT_EQ(row->binaryMin, c.binaryMin);
        EXPECT_EQ(row->binaryMax, c.binaryMax);
        EXPECT_EQ(row->physicalMin, c.physicalMin);
        EXPECT_EQ(row->physicalMax, c.physicalMax);
        EXPECT_EQ(row->sensorMode, c.sensorMode);
        EXPECT_STREQ(row->unit, c.unit);
    }
}

TEST(AnalogInputRanges, CodeBeyondTheLastRowHasNone)
{
    EXPECT_EQ(FindRangeByCode(kVoltageRanges, 5), nullptr);
    EXPECT_EQ(FindRangeByCode(kCurrentRanges, 2), nullptr);
    EXPECT_EQ(FindRangeByCode(kTypeTRanges, 0xFFFF), nullptr);
    EXPECT_EQ(FindRangeByCode(kPotPtRanges, 5), nullptr);
}

TEST(AnalogInputRanges, RowBySensorRangeIsAnExactMatchOfBothEnds)
{
    const struct
    {
        std::span<const AnalogInputRange> table;
        double minimum, maximum;
        int code; // -1: no row
    } cases[] = {
        {kCurrentRanges, 0.004, 0.02, 1}, {kCurrentRanges, 0.0040001, 0.02, -1},
        {kPotPtRanges, -200, 200, 1},     {kPotPtRanges, -200, 850, 0},
        {kMillivoltRanges, -0.1, 0.1, 3}, {kVoltageRanges, -10, 10, 3},
        {kVoltageRanges, -10, 10.5, -1},  {kPotPtRanges, 0, 5000, 3},
        {kTypeRSRanges, 0, 1750, 0},      {kTypeKRanges, -100, 651, 1},
    };
    for (const auto& c : cases)
    {
        const AnalogInputRange* row = FindRangeBySensorRange(c.table, c.minimum, c.maximum);
        EXPECT_EQ(row == nullptr ? -1 : row->code, c.code) << c.minimum << ".." << c.maximum;
    }
}

TEST(AnalogInputRanges, TypeRSRowsBySensorMode)
{
    const struct
    {
        double maximum;
        ET_SENSOR_MODE mode;
        int code;
    } cases[] = {
        {1750, 0x4010005, 0}, {1750, 0x5010005, 2}, {990, 0x4010005, 1}, {970, 0x5010005, 3},
        {970, 0x4010005, -1}, {990, 0x5010005, -1}, {1750, 8, -1},       {1750, 0x1010005, -1},
    };
    for (const auto& c : cases)
    {
        const AnalogInputRange* row = FindRangeBySensorRangeAndMode(kTypeRSRanges, 0, c.maximum, c.mode);
        EXPECT_EQ(row == nullptr ? -1 : row->code, c.code) << c.maximum << " mode " << c.mode;
    }
}

TEST(AnalogInputCodes, AlarmCodeDecoding)
{
    const struct
    {
        uint16_t code;
        std::optional<AlarmSetting> setting;
    } cases[] = {
        {0, AlarmSetting{0, 0}},    {1000, AlarmSetting{0, 0}}, {1100, AlarmSetting{0, 0}},
        {1300, AlarmSetting{0, 2}}, {1600, AlarmSetting{0, 5}}, {2000, AlarmSetting{1, 0}},
        {2100, AlarmSetting{1, 0}}, {2600, AlarmSetting{1, 5}}, {2400, AlarmSetting{1, 3}},
        {1700, std::nullopt},       {3000, std::nullopt},       {1050, std::nullopt},
        {999, std::nullopt},        {2999, std::nullopt},       {65535, std::nullopt},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(DecodeAlarmCode(c.code), c.setting) << c.code;
    }
}

TEST(AnalogInputCodes, AlarmCodeEncoding)
{
    EXPECT_EQ(EncodeAlarmCode(false, 7, 9), 0); // a disabled channel, whatever its settings
    EXPECT_EQ(EncodeAlarmCode(true, 0, 0), 1100);
    EXPECT_EQ(EncodeAlarmCode(true, 0, 2), 1300);
    EXPECT_EQ(EncodeAlarmCode(true, 1, 5), 2600);
    EXPECT_EQ(EncodeAlarmCode(true, 2, 0), std::nullopt);
    EXPECT_EQ(EncodeAlarmCode(true, 0, 6), std::nullopt);
}

TEST(AnalogInputCodes, LimitFlagsOfEachSelection)
{
    // high, low, high/low deadband, high-high, low-low, high-high/low-low deadband
    const AlarmLimitFlags expected[] = {
        {0, 1, 1, 0, 0, 0}, {1, 0, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 0},
        {0, 1, 1, 0, 1, 1}, {1, 0, 1, 1, 0, 1}, {1, 1, 1, 1, 1, 1},
    };
    for (uint8_t limit = 0; limit <= 5; ++limit)
    {
        EXPECT_EQ(AlarmFlagsOf(true, limit), expected[limit]) << int(limit);
        EXPECT_EQ(AlarmFlagsOf(false, limit), AlarmLimitFlags{}) << int(limit);
    }
    EXPECT_EQ(AlarmFlagsOf(true, 6), AlarmLimitFlags{});
}

TEST(AnalogInputCodes, RawLimitsMapOntoThePhysicalRange)
{
    EXPECT_DOUBLE_EQ(RawLimitToPhysical(4095, -10, 10), 10);
    EXPECT_DOUBLE_EQ(RawLimitToPhysical(-4095, -10, 10), -10);
    EXPECT_DOUBLE_EQ(RawLimitToPhysical(0, -10, 10), 0);
    EXPECT_DOUBLE_EQ(RawLimitToPhysical(2048, -10, 10), 2048 * 20.0 / 8190);
    EXPECT_DOUBLE_EQ(RawLimitToPhysical(0, 0, 20), 10);
    EXPECT_DOUBLE_EQ(RawLimitToPhysical(-32768, 0, 0.02), -32768 * 0.02 / 8190 + 0.01);
}

TEST(AnalogInputCodes, ScanCountIsTheLargerOfPositionAndAlarmIndex)
{
    const std::vector<uint16_t> none(8, 0);
    const std::vector<uint16_t> alarmAt5 = {0, 0, 1100, 0, 0, 2600, 0, 0};
    EXPECT_EQ(ScanCount(0, none), 0);
    EXPECT_EQ(ScanCount(8, none), 8);
    EXPECT_EQ(ScanCount(3, alarmAt5), 5);
    EXPECT_EQ(ScanCount(6, alarmAt5), 6);
    EXPECT_EQ(ScanCount(0, std::vector<uint16_t>{1100}), 0); // an alarm on channel 0 adds nothing
}

TEST(AnalogInputCodes, SentinelReadings)
{
    const struct
    {
        int16_t word;
        uint16_t userType;
        bool sentinel;
    } cases[] = {
        {6000, 5, true},  {-6000, 5, true}, {7000, 5, true},   {-7000, 8, true},   {8000, 5, false},
        {8000, 10, true}, {6000, 10, true}, {-6001, 5, false}, {-8000, 10, false}, {0, 10, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(IsSentinelReading(static_cast<uint16_t>(c.word), c.userType), c.sentinel)
            << c.word << " on user type " << c.userType;
    }
}

TEST(AnalogInputCodes, ExpectedChannelCountByModuleUserType)
{
    const std::pair<uint16_t, uint16_t> cases[] = {{3, 8},  {5, 8},  {9, 8},   {11, 8}, {12, 8}, {13, 8},
                                                   {16, 8}, {8, 16}, {14, 16}, {10, 6}, {4, 0},  {15, 0},
                                                   {6, 0},  {7, 0},  {0, 0},   {17, 0}};
    for (const auto& [userType, count] : cases)
    {
        EXPECT_EQ(ExpectedChannelCount(userType), count) << userType;
    }
}

TEST(AnalogInputCodes, DataBlockOfEachSelection)
{
    EXPECT_EQ(DataBlockOf(0), 1000);
    EXPECT_EQ(DataBlockOf(1), 1070);
    EXPECT_EQ(DataBlockOf(2), 1050);
    EXPECT_EQ(DataBlockOf(3), 1030);
    EXPECT_EQ(DataBlockOf(4), std::nullopt);
    EXPECT_EQ(DataBlockOf(-1), std::nullopt);
}
