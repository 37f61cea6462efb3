#include "modules/digital/zeb20_timer.h"

#include <cstring>
#include <string>
#include <typeinfo>
#include <utility>

#include "core/callbacks.h"
#include "core/host_parameters.h"
#include "core/shared_functions.h"
#include "modules/digital/pwm_arithmetic.h"
#include "modules/digital/timer_alarm.h"
#include "modules/digital/timer_channels.h"
#include "modules/digital/timer_registers.h"
#include "modules/shared/module_results.h"
#include "modules/shared/value_delivery.h"
#include "resources/string_ids.h"

namespace
{
constexpr WORD kChannelNodeKind = 48;
constexpr WORD kFunctionCodeLimit = 8; // a function register at or above it reads as no function
constexpr uint16_t kPwmStartAlarmState = 2;

constexpr BYTE kNoValue32[] = {0xFF, 0xFF, 0xFF, 0x7F};
constexpr BYTE kNoValueFloat[] = {0xFF, 0xFF, 0x7F, 0x7F};
constexpr BYTE kNoValue16[] = {0xFF, 0xFF};
constexpr BYTE kNoValue8[] = {0xFF};

constexpr ET_DATA_TYPE kTypeByte = 1;
constexpr ET_DATA_TYPE kTypeWord = 3;
constexpr ET_DATA_TYPE kTypeDword = 5;
constexpr ET_DATA_TYPE kTypeFloat = 9;
constexpr ET_SENSOR_MODE kModeFrequency = 10;
constexpr ET_SENSOR_MODE kModeRpm = 16;
constexpr ET_SENSOR_MODE kModePlain = 0x10000;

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

void DeliverFloat(const CNode& channel, const int64_t* timeStamp, float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    DeliverLittleEndian(channel, timeStamp, bits);
}

bool IsDeliverable(const CNode* node)
{
    return node != nullptr && node->IsValidAndActive() == 1;
}

template <typename T>
void StoreParameter(CQelNode& node, LPCWSTR name, T& field, T value)
{
    field = value;
    WriteHostParameter(node, name, value);
}

bool IsPwmChannel(const CNode& node)
{
    return typeid(node) == typeid(CZEB20TimerPWMFrequency) || typeid(node) == typeid(CZEB20TimerPWMDutyCycle);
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

// ---- start ----------------------------------------------------------------------------------------

ResultT CZEB20Timer::StartTimerFunction()
{
    ResultT started = ResultOk();
    switch (type.load())
    {
    case TIMER_FUNCTION_COUNTER:
        started = StartCounter();
        break;
    case TIMER_FUNCTION_COUNTER_DEBOUNCE:
        started = StartCounterDebounce();
        break;
    case TIMER_FUNCTION_WAVEFORM:
        started = StartWaveform();
        break;
    case TIMER_FUNCTION_PWM:
        started = StartPwm();
        break;
    default:
        break;
    }
    if (started.State != RESULT_OK)
    {
        return started;
    }
    BindChannels();
    return ResultOk();
}

ResultT CZEB20Timer::StartCounter()
{
    ResultT result = WriteTimerRegister(timer_reg::FUNCTION, TIMER_FUNCTION_COUNTER);
    if (result.State == RESULT_OK)
    {
        result = WriteAlarmSettings();
    }
    if (result.State == RESULT_OK)
    {
        result = WriteTimerRegisters(timer_reg::COUNT, {0, 0});
    }
    if (result.State == RESULT_OK)
    {
        result = WriteTimerRegisters(timer_reg::COUNTER_SETTINGS,
                                     {fcPulsesPerRevolution, fcInternalTrigger, fcExternalEnable});
    }
    if (result.State == RESULT_OK)
    {
        result = WriteTimerRegister(timer_reg::START, 1);
    }
    return result;
}

ResultT CZEB20Timer::StartCounterDebounce()
{
    ResultT result = WriteTimerRegister(timer_reg::FUNCTION, TIMER_FUNCTION_COUNTER_DEBOUNCE);
    if (result.State == RESULT_OK)
    {
        result = WriteTimerRegisters(timer_reg::COUNT, {0, 0});
    }
    if (result.State == RESULT_OK)
    {
        result = WriteTimerRegisters(timer_reg::DEBOUNCE_SETTINGS,
                                     {fcInternalTrigger, fcdbOutputEnable, fcdbLowTime, fcdbHighTime});
    }
    if (result.State == RESULT_OK)
    {
        result = WriteAlarmSettings();
    }
    if (result.State == RESULT_OK)
    {
        result = WriteTimerRegister(timer_reg::START, 1);
    }
    return result;
}

ResultT CZEB20Timer::StartWaveform()
{
    ResultT result = WriteTimerRegister(timer_reg::FUNCTION, TIMER_FUNCTION_WAVEFORM);
    if (result.State == RESULT_OK)
    {
        result = WriteTimerRegisters(timer_reg::COUNT, {0, 0});
    }
    if (result.State == RESULT_OK)
    {
        // Quotient and remainder toward zero, each as a 16-bit word: -1 is written as 0, 0xFFFF.
        const auto high = static_cast<uint16_t>(wmEventsToMeasure / 65536);
        const auto low = static_cast<uint16_t>(wmEventsToMeasure % 65536);
        result = WriteTimerRegisters(timer_reg::WM_SETTINGS,
                                     {wmInternalTrigger, wmTimebase, high, low, wmAverageWeight});
    }
    return result;
}

ResultT CZEB20Timer::StartPwm()
{
    ResultT result = WriteTimerRegister(timer_reg::FUNCTION, TIMER_FUNCTION_PWM);
    if (result.State == RESULT_OK)
    {
        result = WriteTimerRegister(timer_reg::ALARM_STATE, kPwmStartAlarmState);
    }
    if (result.State == RESULT_OK)
    {
        result = WriteTimerRegister(timer_reg::COUNT, GetPwmOutput1Enable() == 1 ? 1 : 0);
    }
    if (result.State != RESULT_OK)
    {
        return result;
    }
    // A period of 200 us (5000 Hz) and off times of 100 us; these results are not examined.
    constexpr std::pair<uint16_t, uint16_t> kInitial[] = {
        {timer_reg::PWM_PERIOD, 0},       {timer_reg::PWM_PERIOD + 1, 200},
        {timer_reg::PWM_OFF_TIME, 0},     {timer_reg::PWM_OFF_TIME + 1, 100},
        {timer_reg::PWM_OFF_TIME + 2, 0}, {timer_reg::PWM_OFF_TIME + 3, 100}};
    for (const auto& [offset, value] : kInitial)
    {
        WriteTimerRegister(offset, value);
    }
    WriteTimerRegister(timer_reg::START, 1);
    // The module now runs at 5000 Hz: a duty cycle converts against that period, unless a frequency
    // from the host is still pending and the next flush writes it (a restart after a flushed
    // frequency would otherwise convert against a period the module no longer has).
    const WORD count = GetChildNodeCount();
    bool frequencyPending = false;
    for (WORD i = 0; i < count && !frequencyPending; ++i)
    {
        const auto* frequency = dynamic_cast<const CZEB20TimerPWMFrequency*>(GetChildNode(i));
        frequencyPending = frequency != nullptr && frequency->IsOutputPending() != 0;
    }
    if (!frequencyPending)
    {
        m_fPwmFrequency.store(kPwmStartFrequency);
    }
    return ResultOk();
}

void CZEB20Timer::BindChannels()
{
    struct BindingRow
    {
        const std::type_info& type;
        BoundChannel which;
        uint16_t offset;
    };
    static const BindingRow kBindings[] = {
        {typeid(CZEB20TimerCounterPulses), BOUND_COUNTER_PULSES, timer_reg::COUNT},
        {typeid(CZEB20TimerCounterFrequency), BOUND_COUNTER_FREQUENCY, timer_reg::FREQUENCY},
        {typeid(CZEB20TimerCounterRPM), BOUND_COUNTER_RPM, timer_reg::RPM},
        {typeid(CZEB20TimerCounterPulsesDebounce), BOUND_DEBOUNCE_PULSES, timer_reg::COUNT},
        {typeid(CZEB20TimerCounterFrequencyDebounce), BOUND_DEBOUNCE_FREQUENCY, timer_reg::FREQUENCY},
        {typeid(CZEB20TimerWMEvents), BOUND_WM_EVENTS, timer_reg::COUNT},
        {typeid(CZEB20TimerWMFrequency), BOUND_WM_FREQUENCY, timer_reg::FREQUENCY},
        {typeid(CZEB20TimerWMDutyCycle), BOUND_WM_DUTY_CYCLE, timer_reg::WM_DUTY_CYCLE},
        {typeid(CZEB20TimerWMPeriod), BOUND_WM_PERIOD, timer_reg::WM_PERIOD},
        {typeid(CZEB20TimerWMLowTime), BOUND_WM_LOW_TIME, timer_reg::WM_LOW_TIME},
        {typeid(CZEB20TimerWMHighTime), BOUND_WM_HIGH_TIME, timer_reg::WM_HIGH_TIME},
        {typeid(CZEB20TimerWMAvgLowTime), BOUND_WM_AVG_LOW_TIME, timer_reg::WM_AVG_LOW_TIME},
        {typeid(CZEB20TimerWMAvgHighTime), BOUND_WM_AVG_HIGH_TIME, timer_reg::WM_AVG_HIGH_TIME},
        {typeid(CZEB20TimerWMMaxLowTime), BOUND_WM_MAX_LOW_TIME, timer_reg::WM_MAX_LOW_TIME},
        {typeid(CZEB20TimerWMMinLowTime), BOUND_WM_MIN_LOW_TIME, timer_reg::WM_MIN_LOW_TIME},
        {typeid(CZEB20TimerWMMaxHighTime), BOUND_WM_MAX_HIGH_TIME, timer_reg::WM_MAX_HIGH_TIME},
        {typeid(CZEB20TimerWMMinHighTime), BOUND_WM_MIN_HIGH_TIME, timer_reg::WM_MIN_HIGH_TIME},
        {typeid(CZEB20TimerAlarm), BOUND_ALARM, timer_reg::ALARM_STATE},
    };

    const WORD base = registerBase.load();
    CZEB20ModbusBase* link = transport.load();
    uint16_t dutyIndex = 0;
    const WORD count = GetChildNodeCount();
    for (WORD i = 0; i < count; ++i)
    {
        try
        {
            auto* channel = dynamic_cast<CKorvantisPacket*>(GetChildNode(i));
            if (channel == nullptr)
            {
                continue;
            }
            const std::type_info& kind = typeid(*channel);
            if (kind == typeid(CZEB20TimerPWMFrequency))
            {
                channel->SetRegister(static_cast<WORD>(base + timer_reg::PWM_PERIOD));
                channel->SetTransport(link);
                continue;
            }
            if (kind == typeid(CZEB20TimerPWMDutyCycle))
            {
                channel->SetRegister(static_cast<WORD>(base + timer_reg::PWM_OFF_TIME + 2 * dutyIndex++));
                channel->SetTransport(link);
                continue;
            }
            for (const BindingRow& row : kBindings)
            {
                if (kind == row.type)
                {
                    channel->SetRegister(static_cast<WORD>(base + row.offset));
                    channel->SetTransport(link);
                    bound[row.which].store(channel);
                    break;
                }
            }
        }
        catch (...)
        {
            // That child stays unbound; the others are bound.
        }
    }
}

// ---- acquisition ----------------------------------------------------------------------------------

CKorvantisPacket* CZEB20Timer::ActiveBound(BoundChannel which) const
{
    CKorvantisPacket* channel = bound[which].load();
    return IsDeliverable(channel) ? channel : nullptr;
}

ResultT CZEB20Timer::Acquire(const int64_t* timeStamp)
{
    switch (type.load())
    {
    case TIMER_FUNCTION_COUNTER:
        return AcquireCounter(timeStamp);
    case TIMER_FUNCTION_COUNTER_DEBOUNCE:
        return AcquireCounterDebounce(timeStamp);
    case TIMER_FUNCTION_WAVEFORM:
        return AcquireWaveform(timeStamp);
    case TIMER_FUNCTION_PWM:
        return AcquirePwm(timeStamp);
    default:
        return ResultOk();
    }
}

ResultT CZEB20Timer::AcquireCounter(const int64_t* timeStamp)
{
    try
    {
        CKorvantisPacket* frequency = ActiveBound(BOUND_COUNTER_FREQUENCY);
        CKorvantisPacket* pulses = ActiveBound(BOUND_COUNTER_PULSES);
        CKorvantisPacket* rpm = ActiveBound(BOUND_COUNTER_RPM);
        if (frequency != nullptr || pulses != nullptr || rpm != nullptr)
        {
            std::vector<uint16_t> w;
            const ResultT read = ReadTimerRegisters(timer_reg::COUNT, timer_reg::COUNTER_READ_COUNT, w);
            if (read.State != RESULT_OK)
            {
                return read;
            }
            if (bound[BOUND_COUNTER_FREQUENCY].load() == nullptr ||
                bound[BOUND_COUNTER_PULSES].load() == nullptr || bound[BOUND_COUNTER_RPM].load() == nullptr)
            {
                return MakeResult(RESULT_IDENTITY_MISMATCH, IDS_ERROR_INIT_PLUGIN);
            }
            if (frequency != nullptr)
            {
                DeliverLittleEndian(*frequency, timeStamp, Pair32(w[2], w[3]));
            }
            if (pulses != nullptr)
            {
                DeliverLittleEndian(*pulses, timeStamp, Pair32(w[0], w[1]));
            }
            if (rpm != nullptr)
            {
                DeliverLittleEndian(*rpm, timeStamp, w[4]);
            }
        }
        return AcquireAlarm(timeStamp);
    }
    catch (...)
    {
        return SoftwareException();
    }
}

ResultT CZEB20Timer::AcquireCounterDebounce(const int64_t* timeStamp)
{
    try
    {
        // Read at every tick, whether or not a channel is active.
        std::vector<uint16_t> w;
        const ResultT read = ReadTimerRegisters(timer_reg::COUNT, timer_reg::DEBOUNCE_READ_COUNT, w);
        if (read.State != RESULT_OK)
        {
            return read;
        }
        if (bound[BOUND_DEBOUNCE_FREQUENCY].load() == nullptr ||
            bound[BOUND_DEBOUNCE_PULSES].load() == nullptr)
        {
            return MakeResult(RESULT_IDENTITY_MISMATCH, IDS_ERROR_INIT_PLUGIN);
        }
        if (CKorvantisPacket* frequency = ActiveBound(BOUND_DEBOUNCE_FREQUENCY); frequency != nullptr)
        {
            DeliverLittleEndian(*frequency, timeStamp, Pair32(w[2], w[3]));
        }
        if (CKorvantisPacket* pulses = ActiveBound(BOUND_DEBOUNCE_PULSES); pulses != nullptr)
        {
            DeliverLittleEndian(*pulses, timeStamp, Pair32(w[0], w[1]));
        }
        return AcquireAlarm(timeStamp);
    }
    catch (...)
    {
        return SoftwareException();
    }
}

ResultT CZEB20Timer::AcquireWaveform(const int64_t* timeStamp)
{
    // Delivery order, each with the index of its high word among the 24 words read from t+4.
    struct WaveformValue
    {
        BoundChannel which;
        std::size_t word;
    };
    constexpr WaveformValue kValues[] = {
        {BOUND_WM_AVG_HIGH_TIME, 14}, {BOUND_WM_AVG_LOW_TIME, 12},  {BOUND_WM_DUTY_CYCLE, 4},
        {BOUND_WM_EVENTS, 0},         {BOUND_WM_FREQUENCY, 2},      {BOUND_WM_HIGH_TIME, 10},
        {BOUND_WM_LOW_TIME, 8},       {BOUND_WM_MAX_HIGH_TIME, 20}, {BOUND_WM_MAX_LOW_TIME, 16},
        {BOUND_WM_MIN_HIGH_TIME, 22}, {BOUND_WM_MIN_LOW_TIME, 18},  {BOUND_WM_PERIOD, 6},
    };
    try
    {
        bool anyActive = false;
        bool allBound = true;
        for (const WaveformValue& value : kValues)
        {
            anyActive = anyActive || ActiveBound(value.which) != nullptr;
            allBound = allBound && bound[value.which].load() != nullptr;
        }
        if (anyActive)
        {
            std::vector<uint16_t> w;
            const ResultT read = ReadTimerRegisters(timer_reg::COUNT, timer_reg::WAVEFORM_READ_COUNT, w);
            if (read.State != RESULT_OK)
            {
                return read;
            }
            if (!allBound)
            {
                return MakeResult(RESULT_IDENTITY_MISMATCH, IDS_ERROR_INIT_PLUGIN);
            }
            for (const WaveformValue& value : kValues)
            {
                CKorvantisPacket* channel = ActiveBound(value.which);
                if (channel == nullptr)
                {
                    continue;
                }
                if (value.which == BOUND_WM_DUTY_CYCLE)
                {
                    DeliverFloat(*channel, timeStamp, WaveformDutyCycle(w[value.word]));
                }
                else
                {
                    DeliverLittleEndian(*channel, timeStamp, Pair32(w[value.word], w[value.word + 1]));
                }
            }
        }
        return AcquireAlarm(timeStamp);
    }
    catch (...)
    {
        return SoftwareException();
    }
}

ResultT CZEB20Timer::AcquirePwm(const int64_t* timeStamp)
{
    try
    {
        // The frequency channel and the first two duty-cycle channels, by class in child order as
        // the start binds them.
        CNode* frequency = nullptr;
        CNode* duty[2] = {nullptr, nullptr};
        std::size_t dutyCount = 0;
        const WORD count = GetChildNodeCount();
        for (WORD i = 0; i < count; ++i)
        {
            CNode* child = GetChildNode(i);
            if (child == nullptr)
            {
                continue;
            }
            if (frequency == nullptr && typeid(*child) == typeid(CZEB20TimerPWMFrequency))
            {
                frequency = child;
            }
            else if (dutyCount < 2 && typeid(*child) == typeid(CZEB20TimerPWMDutyCycle))
            {
                duty[dutyCount++] = child;
            }
        }
        if (frequency == nullptr || dutyCount < 2)
        {
            return ChannelMismatch();
        }

        std::vector<uint16_t> w;
        const ResultT read = ReadTimerRegisters(timer_reg::PWM_PERIOD, timer_reg::PWM_READ_COUNT, w);
        if (read.State != RESULT_OK)
        {
            return read;
        }
        const int32_t period = SignedPair32(w[0], w[1]);
        // A period of 0 gives neither a frequency nor a duty cycle: the channels get no-value.
        auto deliver = [&](const CNode& channel, float value)
        {
            if (period == 0)
            {
                DeliverValue(channel.GetId(), *timeStamp, sizeof kNoValueFloat, kNoValueFloat);
            }
            else
            {
                DeliverFloat(channel, timeStamp, value);
            }
        };
        if (IsDeliverable(frequency))
        {
            deliver(*frequency, FrequencyFromPeriod(period));
        }
        if (IsDeliverable(duty[0]))
        {
            deliver(*duty[0], DutyFromPeriodAndOffTime(period, SignedPair32(w[2], w[3])));
        }
        if (GetPwmOutput1Enable() == 1 && IsDeliverable(duty[1]))
        {
            deliver(*duty[1], DutyFromPeriodAndOffTime(period, SignedPair32(w[4], w[5])));
        }
        return ResultOk();
    }
    catch (...)
    {
        return SoftwareException();
    }
}

ResultT CZEB20Timer::AcquireAlarm(const int64_t* timeStamp)
{
    try
    {
        if (bound[BOUND_ALARM].load() == nullptr)
        {
            return MakeResult(RESULT_IDENTITY_MISMATCH, IDS_ERROR_INIT_PLUGIN);
        }
        if (CKorvantisPacket* alarm = ActiveBound(BOUND_ALARM); alarm != nullptr)
        {
            std::vector<uint16_t> w;
            const ResultT read = ReadTimerRegisters(timer_reg::ALARM_STATE, 1, w);
            if (read.State != RESULT_OK)
            {
                return read;
            }
            DeliverLittleEndian(*alarm, timeStamp, static_cast<uint8_t>(w[0] & 0xFF));
        }
        return ResultOk();
    }
    catch (...)
    {
        return SoftwareException();
    }
}

// ---- PWM output -----------------------------------------------------------------------------------

ResultT CZEB20Timer::FlushOutputs()
{
    const WORD count = GetChildNodeCount();
    for (WORD i = 0; i < count; ++i)
    {
        auto* channel = dynamic_cast<CKorvantisPacket*>(GetChildNode(i));
        if (channel != nullptr && channel->IsActive() && channel->IsOutputPending() != 0)
        {
            channel->FlushOutput();
        }
    }
    return ResultOk();
}

QelResult CZEB20Timer::SetPwmValue(DWORD id, DWORD, DWORD, WORD size, const void* data)
{
    const WORD count = GetChildNodeCount();
    for (WORD i = 0; i < count; ++i)
    {
        CNode* child = GetChildNode(i);
        if (child == nullptr || child->GetId() != id || !IsPwmChannel(*child))
        {
            continue;
        }
        if (auto* duty = dynamic_cast<CZEB20TimerPWMDutyCycle*>(child); duty != nullptr)
        {
            return duty->SetValueAtFrequency(size, data, m_fPwmFrequency.load()) < 0 ? E_FAIL : 0;
        }
        auto* frequency = static_cast<CZEB20TimerPWMFrequency*>(child);
        if (frequency->SetValue(size, data) < 0)
        {
            return E_FAIL;
        }
        m_fPwmFrequency.store(frequency->GetFrequency());
        for (WORD j = 0; j < count; ++j)
        {
            CNode* other = GetChildNode(j);
            if (other != nullptr && typeid(*other) == typeid(CZEB20TimerPWMDutyCycle))
            {
                static_cast<CZEB20TimerPWMDutyCycle*>(other)->RecomputeForFrequency(m_fPwmFrequency.load());
            }
        }
        return 0;
    }
    return E_ABORT;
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
