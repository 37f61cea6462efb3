// The timer's functions: the start sequence of each, the binding of its channels, its acquisition per tick.
#include "modules/digital/zeb20_timer.h"

#include <cstring>
#include <typeinfo>
#include <utility>

#include "core/callbacks.h"
#include "modules/digital/pwm_arithmetic.h"
#include "modules/digital/timer_channels.h"
#include "modules/digital/timer_formats.h"
#include "modules/digital/timer_registers.h"
#include "modules/shared/module_results.h"
#include "modules/shared/value_delivery.h"
#include "resources/string_ids.h"

namespace
{
constexpr uint16_t kPwmStartAlarmState = 2;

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
} // namespace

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
                DeliverValue(channel.GetId(), *timeStamp, sizeof timer_format::kNoValueFloat,
                             timer_format::kNoValueFloat);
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
