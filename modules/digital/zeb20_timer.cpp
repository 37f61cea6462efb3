// The timer sub-module as a node: its channels, its parameters and their read-backs, its alarm settings.
#include "modules/digital/zeb20_timer.h"

#include <string>

#include "core/host_parameters.h"
#include "core/shared_functions.h"
#include "modules/digital/pwm_arithmetic.h"
#include "modules/digital/timer_alarm.h"
#include "modules/digital/timer_channels.h"
#include "modules/digital/timer_formats.h"
#include "modules/digital/timer_registers.h"
#include "modules/shared/module_results.h"
#include "resources/string_ids.h"

using namespace timer_format;

namespace
{
constexpr WORD kChannelNodeKind = 48;
constexpr WORD kFunctionCodeLimit = 8; // a function register at or above it reads as no function

// One row of the timer's channel list, in child order.
struct TimerChannelRow
{
    WORD userType;
    LPCWSTR title; // null: "Duty Cycle-" and the duty index
    double minimum;
    double maximum;
    ET_DATA_TYPE dataType;
    const BYTE* noValue;
    DWORD noValueSize;
    ET_SENSOR_MODE sensorMode;
    LPCWSTR unit;
};

constexpr double kTimeMax = 10000000.0;
constexpr TimerChannelRow kTimerChannels[] = {
    {25, L"Frequency", 0.0, 10000.0, kTypeDword, kNoValue32, 4, kModeFrequency, L"Hz"},
    {26, L"Pulses", 0.0, kTimeMax, kTypeDword, kNoValue32, 4, kModePlain, L""},
    {27, L"RPM", 0.0, 65535.0, kTypeWord, kNoValue16, 2, kModeRpm, L""},
    {28, L"Frequency", 0.0, 3000.0, kTypeDword, kNoValue32, 4, kModeFrequency, L"Hz"},
    {29, L"Pulses", 0.0, kTimeMax, kTypeDword, kNoValue32, 4, kModePlain, L""},
    {38, L"Average High Time", 0.0, kTimeMax, kTypeDword, kNoValue32, 4, kModePlain, L""},
    {37, L"Average Low Time", 0.0, kTimeMax, kTypeDword, kNoValue32, 4, kModePlain, L""},
    {32, L"Duty Cycle", 0.0, 100.0, kTypeFloat, kNoValueFloat, 4, kModePlain, L""},
    {33, L"Events", 0.0, kTimeMax, kTypeDword, kNoValue32, 4, kModePlain, L""},
    {31, L"Frequency", 0.0, 10000.0, kTypeDword, kNoValue32, 4, kModeFrequency, L"Hz"},
    {36, L"High Time", 0.0, kTimeMax, kTypeDword, kNoValue32, 4, kModePlain, L""},
    {35, L"Low Time", 0.0, kTimeMax, kTypeDword, kNoValue32, 4, kModePlain, L""},
    {41, L"Max High Time", 0.0, kTimeMax, kTypeDword, kNoValue32, 4, kModePlain, L""},
    {39, L"Max Low Time", 0.0, kTimeMax, kTypeDword, kNoValue32, 4, kModePlain, L""},
    {42, L"Min High Time", 0.0, kTimeMax, kTypeDword, kNoValue32, 4, kModePlain, L""},
    // The minimum low time carries the same title as the minimum high time.
    {40, L"Min High Time", 0.0, kTimeMax, kTypeDword, kNoValue32, 4, kModePlain, L""},
    {34, L"Period", 0.0, kTimeMax, kTypeDword, kNoValue32, 4, kModePlain, L""},
    {11, L"PWM Frequency", 0.1, 5000.0, kTypeFloat, kNoValueFloat, 4, kModeFrequency, L"Hz"},
    {12, nullptr, 0.0, 100.0, kTypeFloat, kNoValueFloat, 4, kModePlain, L""},
    {12, nullptr, 0.0, 100.0, kTypeFloat, kNoValueFloat, 4, kModePlain, L""},
    {30, L"Alarm", 0.0, 3.0, kTypeByte, kNoValue8, 1, kModePlain, L""},
};

// The index text of the duty-cycle titles.
std::wstring FormatIndex(uint64_t index)
{
    return std::to_wstring(index);
}

template <typename T>
void StoreParameter(CQelNode& node, LPCWSTR name, T& field, T value)
{
    field = value;
    WriteHostParameter(node, name, value);
}
} // namespace

CZEB20Timer::CZEB20Timer() = default;
CZEB20Timer::~CZEB20Timer() = default;

WORD CZEB20Timer::GetType()
{
    return type.load();
}

CNode* CZEB20Timer::CreateChildNode(WORD, WORD userType)
{
    switch (userType)
    {
    case 9:
        return new CZEB20TimerChannel;
    case 11:
        return new CZEB20TimerPWMFrequency;
    case 12:
        return new CZEB20TimerPWMDutyCycle;
    case 17:
        return new CZEB20TimerIChannel;
    case 25:
        return new CZEB20TimerCounterFrequency;
    case 26:
        return new CZEB20TimerCounterPulses;
    case 27:
        return new CZEB20TimerCounterRPM;
    case 28:
        return new CZEB20TimerCounterFrequencyDebounce;
    case 29:
        return new CZEB20TimerCounterPulsesDebounce;
    case 30:
        return new CZEB20TimerAlarm;
    case 31:
        return new CZEB20TimerWMFrequency;
    case 32:
        return new CZEB20TimerWMDutyCycle;
    case 33:
        return new CZEB20TimerWMEvents;
    case 34:
        return new CZEB20TimerWMPeriod;
    case 35:
        return new CZEB20TimerWMLowTime;
    case 36:
        return new CZEB20TimerWMHighTime;
    case 37:
        return new CZEB20TimerWMAvgLowTime;
    case 38:
        return new CZEB20TimerWMAvgHighTime;
    case 39:
        return new CZEB20TimerWMMaxLowTime;
    case 40:
        return new CZEB20TimerWMMinLowTime;
    case 41:
        return new CZEB20TimerWMMaxHighTime;
    case 42:
        return new CZEB20TimerWMMinHighTime;
    default:
        return nullptr;
    }
}

QelResult CZEB20Timer::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = CQelNode::ReadParameterList(element);
    if (result < 0)
    {
        return result;
    }
    uint8_t function = type.load();
    ReadHostParameter(*this, L"type", function);
    type.store(function);
    ReadHostParameter(*this, L"armed", armed);
    ReadHostParameter(*this, L"alarmLimitHH", alarmLimitHH);
    ReadHostParameter(*this, L"alarmLimitH", alarmLimitH);
    ReadHostParameter(*this, L"alarmLimitL", alarmLimitL);
    ReadHostParameter(*this, L"alarmLimitLL", alarmLimitLL);
    ReadHostParameter(*this, L"alarmDeadbandHL", alarmDeadbandHL);
    ReadHostParameter(*this, L"alarmDeadbandHHLL", alarmDeadbandHHLL);
    ReadHostParameter(*this, L"alarmType", alarmType);
    ReadHostParameter(*this, L"alarmLimit", alarmLimit);
    ReadHostParameter(*this, L"alarmOutputLH", alarmOutputLH);
    ReadHostParameter(*this, L"alarmOutputLLHH", alarmOutputLLHH);
    ReadHostParameter(*this, L"osDummy", osDummy);
    ReadHostParameter(*this, L"tbeDummy", tbeDummy);
    ReadHostParameter(*this, L"fgDummy", fgDummy);
    uint32_t secondOutput = pwmOutput1Enable.load();
    ReadHostFlag(*this, L"pwmOutput1Enable", secondOutput);
    pwmOutput1Enable.store(secondOutput);
    ReadHostParameter(*this, L"fcInternalTrigger", fcInternalTrigger);
    ReadHostParameter(*this, L"fcExternalEnable", fcExternalEnable);
    ReadHostParameter(*this, L"fcPulsesPerRevolution", fcPulsesPerRevolution);
    ReadHostParameter(*this, L"fcdbOutputEnable", fcdbOutputEnable);
    ReadHostParameter(*this, L"fcdbLowTime", fcdbLowTime);
    ReadHostParameter(*this, L"fcdbHighTime", fcdbHighTime);
    ReadHostParameter(*this, L"pfAlarmConfig", pfAlarmConfig);
    ReadHostParameter(*this, L"pfdAlarmConfig", pfdAlarmConfig);
    ReadHostParameter(*this, L"wmInternalTrigger", wmInternalTrigger);
    ReadHostParameter(*this, L"wmTimebase", wmTimebase);
    ReadHostParameter(*this, L"wmAverageWeight", wmAverageWeight);
    ReadHostParameter(*this, L"wmEventsToMeasure", wmEventsToMeasure);
    ReadHostParameter(*this, L"wmAlarmConfig", wmAlarmConfig);
    return 0;
}

// Parameter setters: the field, then the host parameter of the same name (its result unexamined).
void CZEB20Timer::SetType(uint8_t value)
{
    type.store(value);
    WriteHostParameter(*this, L"type", value);
}

void CZEB20Timer::SetAlarmLimitHH(uint32_t value)
{
    StoreParameter(*this, L"alarmLimitHH", alarmLimitHH, value);
}
void CZEB20Timer::SetAlarmLimitH(uint32_t value)
{
    StoreParameter(*this, L"alarmLimitH", alarmLimitH, value);
}
void CZEB20Timer::SetAlarmLimitL(uint32_t value)
{
    StoreParameter(*this, L"alarmLimitL", alarmLimitL, value);
}
void CZEB20Timer::SetAlarmLimitLL(uint32_t value)
{
    StoreParameter(*this, L"alarmLimitLL", alarmLimitLL, value);
}
void CZEB20Timer::SetAlarmDeadbandHL(uint16_t value)
{
    StoreParameter(*this, L"alarmDeadbandHL", alarmDeadbandHL, value);
}
void CZEB20Timer::SetAlarmDeadbandHHLL(uint16_t value)
{
    StoreParameter(*this, L"alarmDeadbandHHLL", alarmDeadbandHHLL, value);
}
void CZEB20Timer::SetAlarmType(uint8_t value)
{
    StoreParameter(*this, L"alarmType", alarmType, value);
}
void CZEB20Timer::SetAlarmLimit(uint8_t value)
{
    StoreParameter(*this, L"alarmLimit", alarmLimit, value);
}
void CZEB20Timer::SetAlarmOutputLH(uint8_t value)
{
    StoreParameter(*this, L"alarmOutputLH", alarmOutputLH, value);
}
void CZEB20Timer::SetAlarmOutputLLHH(uint8_t value)
{
    StoreParameter(*this, L"alarmOutputLLHH", alarmOutputLLHH, value);
}
void CZEB20Timer::SetFcInternalTrigger(uint8_t value)
{
    StoreParameter(*this, L"fcInternalTrigger", fcInternalTrigger, value);
}
void CZEB20Timer::SetFcExternalEnable(uint8_t value)
{
    StoreParameter(*this, L"fcExternalEnable", fcExternalEnable, value);
}
void CZEB20Timer::SetFcPulsesPerRevolution(uint16_t value)
{
    StoreParameter(*this, L"fcPulsesPerRevolution", fcPulsesPerRevolution, value);
}
void CZEB20Timer::SetFcdbOutputEnable(uint8_t value)
{
    StoreParameter(*this, L"fcdbOutputEnable", fcdbOutputEnable, value);
}
void CZEB20Timer::SetFcdbLowTime(uint16_t value)
{
    StoreParameter(*this, L"fcdbLowTime", fcdbLowTime, value);
}
void CZEB20Timer::SetFcdbHighTime(uint16_t value)
{
    StoreParameter(*this, L"fcdbHighTime", fcdbHighTime, value);
}
void CZEB20Timer::SetPfAlarmConfig(uint16_t value)
{
    StoreParameter(*this, L"pfAlarmConfig", pfAlarmConfig, value);
}
void CZEB20Timer::SetPfdAlarmConfig(uint16_t value)
{
    StoreParameter(*this, L"pfdAlarmConfig", pfdAlarmConfig, value);
}
void CZEB20Timer::SetWmInternalTrigger(uint8_t value)
{
    StoreParameter(*this, L"wmInternalTrigger", wmInternalTrigger, value);
}
void CZEB20Timer::SetWmTimebase(uint8_t value)
{
    StoreParameter(*this, L"wmTimebase", wmTimebase, value);
}
void CZEB20Timer::SetWmAverageWeight(uint16_t value)
{
    StoreParameter(*this, L"wmAverageWeight", wmAverageWeight, value);
}
void CZEB20Timer::SetWmEventsToMeasure(int32_t value)
{
    StoreParameter(*this, L"wmEventsToMeasure", wmEventsToMeasure, value);
}

void CZEB20Timer::SetPwmOutput1Enable(uint32_t value)
{
    pwmOutput1Enable.store(value);
    WriteHostFlag(*this, L"pwmOutput1Enable", value);
}

// ---- channels -------------------------------------------------------------------------------------

QelResult CZEB20Timer::SetTimerPacketName(CNode& channel, WORD systemNumber, WORD timerIndex, LPCWSTR title)
{
    const std::wstring name =
        std::to_wstring(systemNumber) + L"-Timer-" + std::to_wstring(timerIndex) + L"-" + title;
    return channel.SetName(name.c_str());
}

ResultT CZEB20Timer::AddTimerPacket(WORD userType, LPCWSTR title, WORD systemNumber, WORD timerIndex,
                                    double minimum, double maximum, ET_DATA_TYPE dataType,
                                    const BYTE* noValue, DWORD noValueSize, ET_SENSOR_MODE sensorMode,
                                    LPCWSTR unit)
{
    auto* packet = dynamic_cast<CPacket*>(AddChildNode(kChannelNodeKind, userType));
    if (packet == nullptr)
    {
        return SoftwareException();
    }
    QelResult result = SetTimerPacketName(*packet, systemNumber, timerIndex, title);
    if (result == 0)
    {
        result = packet->GetDataFormatInfo()->SetBinaryRange(minimum, maximum);
    }
    if (result == 0)
    {
        result = packet->SetDataFormat(dataType, noValue, noValueSize, sensorMode, minimum, maximum, unit);
    }
    if (result == 0)
    {
        result = packet->SetDataDirection(DataDirectionInput);
    }
    if (result != 0)
    {
        return HostRefusal(result);
    }
    return ResultOk();
}

ResultT CZEB20Timer::CreateChannels(WORD systemNumber, WORD timerIndex)
{
    uint64_t dutyIndex = 0;
    for (const TimerChannelRow& row : kTimerChannels)
    {
        const std::wstring title =
            row.title != nullptr ? row.title : L"Duty Cycle-" + FormatIndex(dutyIndex++);
        const ResultT added =
            AddTimerPacket(row.userType, title.c_str(), systemNumber, timerIndex, row.minimum, row.maximum,
                           row.dataType, row.noValue, row.noValueSize, row.sensorMode, row.unit);
        if (added.State != RESULT_OK)
        {
            return added;
        }
    }

    std::vector<uint16_t> words;
    const ResultT read = ReadTimerRegisters(timer_reg::FUNCTION, 1, words);
    if (read.State != RESULT_OK)
    {
        return read;
    }
    const uint16_t function = words[0];
    SetType(static_cast<uint8_t>(function < kFunctionCodeLimit ? function : 0));
    if (function >= 1 && function <= 4)
    {
        ReadAlarmSettings();
    }
    switch (function)
    {
    case TIMER_FUNCTION_NONE:
        return ReadNoFunctionSettings();
    case TIMER_FUNCTION_COUNTER:
        return ReadCounterSettings();
    case TIMER_FUNCTION_COUNTER_DEBOUNCE:
        return ReadCounterDebounceSettings();
    case TIMER_FUNCTION_WAVEFORM:
        return ReadWaveformSettings();
    case TIMER_FUNCTION_PWM:
        return ReadPwmSettings();
    default:
        return ResultOk();
    }
}

// ---- read-backs -----------------------------------------------------------------------------------

ResultT CZEB20Timer::ReadNoFunctionSettings()
{
    SetType(TIMER_FUNCTION_NONE);
    return ResultOk();
}

ResultT CZEB20Timer::ReadCounterSettings()
{
    SetType(TIMER_FUNCTION_COUNTER);
    std::vector<uint16_t> words;
    const ResultT read = ReadTimerRegisters(timer_reg::COUNTER_SETTINGS, 3, words);
    if (read.State != RESULT_OK)
    {
        return read;
    }
    try
    {
        SetFcPulsesPerRevolution(words[0]);
        SetFcInternalTrigger(static_cast<uint8_t>(words[1] & 0xFF));
        SetFcExternalEnable(static_cast<uint8_t>(words[2] & 0xFF));
    }
    catch (...)
    {
        return MakeResult(RESULT_EXCEPTION, 0);
    }
    return ResultOk();
}

ResultT CZEB20Timer::ReadCounterDebounceSettings()
{
    SetType(TIMER_FUNCTION_COUNTER_DEBOUNCE);
    std::vector<uint16_t> words;
    const ResultT read = ReadTimerRegisters(timer_reg::DEBOUNCE_SETTINGS, 4, words);
    if (read.State != RESULT_OK)
    {
        return read;
    }
    try
    {
        SetFcInternalTrigger(static_cast<uint8_t>(words[0] & 0xFF));
        SetFcdbOutputEnable(static_cast<uint8_t>(words[1] & 0xFF));
        SetFcdbLowTime(words[2]);
        SetFcdbHighTime(words[3]);
    }
    catch (...)
    {
        return MakeResult(RESULT_EXCEPTION, 0);
    }
    return ResultOk();
}

ResultT CZEB20Timer::ReadWaveformSettings()
{
    SetType(TIMER_FUNCTION_WAVEFORM);
    std::vector<uint16_t> words;
    const ResultT read = ReadTimerRegisters(timer_reg::WM_SETTINGS, timer_reg::WM_SETTINGS_COUNT, words);
    if (read.State != RESULT_OK)
    {
        return read;
    }
    try
    {
        // The same assignment as the start: t+30 the internal trigger, t+31 the time base.
        SetWmInternalTrigger(static_cast<uint8_t>(words[0] & 0xFF));
        SetWmTimebase(static_cast<uint8_t>(words[1] & 0xFF));
        SetWmEventsToMeasure(SignedPair32(words[2], words[3]));
        SetWmAverageWeight(words[4]);
    }
    catch (...)
    {
        return MakeResult(RESULT_EXCEPTION, 0);
    }
    return ResultOk();
}

ResultT CZEB20Timer::ReadPwmSettings()
{
    SetType(TIMER_FUNCTION_PWM);
    std::vector<uint16_t> words;
    const ResultT read = ReadTimerRegisters(timer_reg::COUNT, 1, words);
    if (read.State != RESULT_OK)
    {
        return read;
    }
    SetPwmOutput1Enable(words[0] == 1 ? 1 : 0);
    return ResultOk();
}

// ---- alarm settings -------------------------------------------------------------------------------

ResultT CZEB20Timer::WriteAlarmSettings()
{
    const uint8_t function = type.load();
    const uint16_t source = function == TIMER_FUNCTION_COUNTER            ? pfAlarmConfig
                            : function == TIMER_FUNCTION_COUNTER_DEBOUNCE ? pfdAlarmConfig
                                                                          : 0;
    const uint8_t outputLH = function == TIMER_FUNCTION_COUNTER_DEBOUNCE ? 0 : alarmOutputLH;
    const auto config =
        static_cast<uint16_t>(source + alarmType + alarmLimit + AlarmOutputCode(outputLH, alarmOutputLLHH));
    std::vector<uint16_t> words{config};
    for (const uint32_t limit : {alarmLimitHH, alarmLimitH, alarmLimitL, alarmLimitLL})
    {
        words.push_back(static_cast<uint16_t>(limit >> 16));
        words.push_back(static_cast<uint16_t>(limit & 0xFFFF));
    }
    words.push_back(alarmDeadbandHL);
    words.push_back(alarmDeadbandHHLL);
    return WriteTimerRegisters(timer_reg::ALARM_BLOCK, words);
}

ResultT CZEB20Timer::ReadAlarmSettings()
{
    std::vector<uint16_t> w;
    const ResultT read = ReadTimerRegisters(timer_reg::ALARM_BLOCK, timer_reg::ALARM_BLOCK_COUNT, w);
    if (read.State != RESULT_OK)
    {
        return read;
    }
    const uint16_t config = w[0];
    const auto source = static_cast<uint16_t>((config / 1000) * 1000);
    const uint16_t hundreds = (config % 1000) / 100;
    // The alarm type is one byte: 300 and above do not fit, and the field keeps its value.
    if (hundreds < 3)
    {
        SetAlarmType(static_cast<uint8_t>(hundreds * 100));
    }
    SetAlarmLimit(static_cast<uint8_t>(((config % 100) / 10) * 10));
    uint8_t outputLH = alarmOutputLH;
    uint8_t outputLLHH = alarmOutputLLHH;
    if (AlarmOutputsFromCode(config % 10, outputLH, outputLLHH))
    {
        SetAlarmOutputLH(outputLH);
        SetAlarmOutputLLHH(outputLLHH);
    }
    if (type.load() == TIMER_FUNCTION_COUNTER)
    {
        SetPfAlarmConfig(source);
    }
    else if (type.load() == TIMER_FUNCTION_COUNTER_DEBOUNCE)
    {
        SetPfdAlarmConfig(source);
    }
    SetAlarmLimitHH(Pair32(w[1], w[2]));
    SetAlarmLimitH(Pair32(w[3], w[4]));
    SetAlarmLimitL(Pair32(w[5], w[6]));
    SetAlarmLimitLL(Pair32(w[7], w[8]));
    SetAlarmDeadbandHL(w[9]);
    SetAlarmDeadbandHHLL(w[10]);
    return ResultOk();
}

ResultT CZEB20Timer::ValidateAlarmLimits()
{
    switch (type.load())
    {
    case TIMER_FUNCTION_COUNTER:
        return ValidateCounterAlarmLimits();
    case TIMER_FUNCTION_COUNTER_DEBOUNCE:
        return ValidateCounterDebounceAlarmLimits();
    case TIMER_FUNCTION_WAVEFORM:
        return ValidateWaveformAlarmLimits();
    default:
        return ResultOk();
    }
}

ResultT CZEB20Timer::ValidateCounterAlarmLimits()
{
    ReportLimitViolation(CounterLimitViolation(
        pfAlarmConfig, {alarmLimit, alarmLimitHH, alarmLimitH, alarmLimitL, alarmLimitLL}));
    return ResultOk();
}

ResultT CZEB20Timer::ValidateCounterDebounceAlarmLimits()
{
    ReportLimitViolation(CounterDebounceLimitViolation(
        pfdAlarmConfig, {alarmLimit, alarmLimitHH, alarmLimitH, alarmLimitL, alarmLimitLL}));
    return ResultOk();
}

ResultT CZEB20Timer::ValidateWaveformAlarmLimits()
{
    return ResultOk();
}

void CZEB20Timer::ReportLimitViolation(uint16_t messageId)
{
    // A later validation without a violation leaves an earlier text in place.
    if (messageId != 0)
    {
        SetStatus(3, LoadResourceString(messageId).c_str());
    }
}

// ---- transfers ------------------------------------------------------------------------------------

ResultT CZEB20Timer::ReadTimerRegisters(WORD offset, int16_t count, std::vector<uint16_t>& values)
{
    CZEB20ModbusBase* link = transport.load();
    if (link == nullptr)
    {
        return NoTransport();
    }
    return link->ReadInputRegisters(static_cast<uint16_t>(registerBase.load() + offset), count, values);
}

ResultT CZEB20Timer::WriteTimerRegisters(WORD offset, const std::vector<uint16_t>& values)
{
    CZEB20ModbusBase* link = transport.load();
    if (link == nullptr)
    {
        return NoTransport();
    }
    return link->WriteMultipleRegisters(static_cast<uint16_t>(registerBase.load() + offset),
                                        static_cast<int16_t>(values.size()), values);
}

ResultT CZEB20Timer::WriteTimerRegister(WORD offset, WORD value)
{
    CZEB20ModbusBase* link = transport.load();
    if (link == nullptr)
    {
        return NoTransport();
    }
    return link->WriteSingleRegister(static_cast<uint16_t>(registerBase.load() + offset), value);
}
