// The timer's PWM output: the host's frequency and duty-cycle values, and their flush by the tick.
#include "modules/digital/zeb20_timer.h"

#include <typeinfo>

#include "modules/digital/timer_channels.h"

namespace
{
bool IsPwmChannel(const CNode& node)
{
    return typeid(node) == typeid(CZEB20TimerPWMFrequency) || typeid(node) == typeid(CZEB20TimerPWMDutyCycle);
}
} // namespace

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
    const std::lock_guard<std::mutex> guard(m_PwmValueLock);
    const WORD count = GetChildNodeCount();
    for (WORD i = 0; i < count; ++i)
    {
        CNode* child = GetChildNode(i);
        if (child == nullptr || child->GetId() != id || !IsPwmChannel(*child))
        {
            continue;
        }
        // Under any other function t+1 and t+6..t+11 hold that function's settings, which a PWM
        // value would overwrite.
        if (type.load() != TIMER_FUNCTION_PWM)
        {
            return E_FAIL;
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
