#include "modules/digital/timer_channels.h"

#include <cstring>

#include "core/host_parameters.h"
#include "modules/digital/pwm_arithmetic.h"
#include "modules/shared/module_results.h"

namespace
{
constexpr int32_t kMinimumPeriod = 200;       // us: at most 5000 Hz
constexpr int32_t kMinimumOffTime = 100;      // us
constexpr int32_t kMaximumOffTime = 10000000; // us
constexpr uint16_t kStartRegisterBelow = 5;   // the period at t+6, the start register at t+1

float FloatFromBytes(const void* value)
{
    float number = 0.0F;
    std::memcpy(&number, value, sizeof number);
    return number;
}
} // namespace

QelResult CZEB20TimerChannel::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = CKorvantisPacket::ReadParameterList(element);
    if (result < 0)
    {
        return result;
    }
    ReadHostParameter(*this, L"timerType", timerType);
    ReadHostParameter(*this, L"armed", armed);
    ReadHostParameter(*this, L"inputPolarity", inputPolarity);
    ReadHostParameter(*this, L"ticksPerRevolution", ticksPerRevolution);
    ReadHostParameter(*this, L"pulseCount", pulseCount);
    ReadHostParameter(*this, L"alarmConfigPF", alarmConfigPF);
    ReadHostParameter(*this, L"functionStatus", functionStatus);
    ReadHostParameter(*this, L"alarmStatus", alarmStatus);
    ReadHostParameter(*this, L"debounce", debounce);
    ReadHostParameter(*this, L"stayOnTime", stayOnTime);
    ReadHostParameter(*this, L"stayOffTime", stayOffTime);
    ReadHostParameter(*this, L"alarmConfigCD", alarmConfigCD);
    ReadHostParameter(*this, L"inputPolarity2", inputPolarity2);
    return 0;
}

CNode* CZEB20TimerChannel::CreateChildNode(WORD, WORD userType)
{
    return userType == 17 ? new CZEB20TimerIChannel : nullptr;
}

ResultT CZEB20TimerPWMOutput::FlushOutput()
{
    if (IsOutputPending() == 0)
    {
        return ResultOk();
    }
    CZEB20ModbusBase* link = transport.load();
    if (link == nullptr)
    {
        return NoTransport();
    }
    std::array<uint16_t, 2> words{};
    {
        const std::lock_guard<std::mutex> guard(m_lock);
        words = m_vOutputWords;
        outputPending.store(0);
    }
    return WriteWords(*link, words);
}

ResultT CZEB20TimerPWMOutput::WriteWords(CZEB20ModbusBase& link, const std::array<uint16_t, 2>& words)
{
    return link.WriteMultipleRegisters(outputRegister.load(), 2, {words[0], words[1]});
}

std::array<uint16_t, 2> CZEB20TimerPWMOutput::GetOutputWords() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_vOutputWords;
}

void CZEB20TimerPWMOutput::StoreMicroseconds(int32_t count)
{
    m_vOutputWords = SplitMicroseconds(count);
    outputPending.store(1);
}

QelResult CZEB20TimerPWMFrequency::SetValue(WORD size, const void* value)
{
    if (size != 4)
    {
        return E_FAIL;
    }
    const float frequency = FloatFromBytes(value);
    int32_t period = PeriodMicroseconds(frequency);
    if (period <= kMinimumPeriod)
    {
        period = kMinimumPeriod;
    }
    const std::lock_guard<std::mutex> guard(m_lock);
    m_fFrequency = frequency;
    StoreMicroseconds(period);
    return 0;
}

float CZEB20TimerPWMFrequency::GetFrequency() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_fFrequency;
}

ResultT CZEB20TimerPWMFrequency::WriteWords(CZEB20ModbusBase& link, const std::array<uint16_t, 2>& words)
{
    // The period write's own result is not what the flush reports: the start register is.
    CZEB20TimerPWMOutput::WriteWords(link, words);
    return link.WriteSingleRegister(static_cast<uint16_t>(outputRegister.load() - kStartRegisterBelow), 1);
}

QelResult CZEB20TimerPWMDutyCycle::SetValueAtFrequency(WORD size, const void* value, float frequency)
{
    if (size != 4)
    {
        return E_FAIL;
    }
    float duty = FloatFromBytes(value);
    // NaN passes both tests; its off time truncates to the minimum below.
    if (duty < 0.0F)
    {
        duty = 0.0F;
    }
    if (duty > 100.0F)
    {
        duty = 100.0F;
    }
    int32_t offTime = OffTimeMicroseconds(duty, frequency);
    if (offTime <= kMinimumOffTime)
    {
        offTime = kMinimumOffTime;
    }
    if (offTime > kMaximumOffTime)
    {
        offTime = kMaximumOffTime;
        duty = DutyFromOffTime(kMaximumOffTime, frequency);
    }
    const std::lock_guard<std::mutex> guard(m_lock);
    m_fDutyCycle = duty;
    StoreMicroseconds(offTime);
    return 0;
}

QelResult CZEB20TimerPWMDutyCycle::RecomputeForFrequency(float frequency)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    int32_t offTime = OffTimeMicroseconds(m_fDutyCycle, frequency);
    if (offTime <= kMinimumOffTime)
    {
        offTime = kMinimumOffTime;
    }
    StoreMicroseconds(offTime);
    return 0;
}

float CZEB20TimerPWMDutyCycle::GetDutyCycle() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_fDutyCycle;
}
