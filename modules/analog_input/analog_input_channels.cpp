#include "modules/analog_input/analog_input_channels.h"

#include <array>
#include <typeinfo>

#include "core/host_parameters.h"

namespace
{
const std::array<const std::type_info*, 9> kChannelClasses = {
    &typeid(CZEB20_KRB_Channel),  &typeid(CZEB20_KRW_Channel),   &typeid(CZEB20_XEP_Channel),
    &typeid(CZEB20_XER_Channel),  &typeid(CZEB20_PHGB_Channel),  &typeid(CZEB20_HGB_Channel),
    &typeid(CZEB20_XEGL_Channel), &typeid(CZEB20_WPT75_Channel), &typeid(CZEB20_XEF_Channel),
};
} // namespace

CAnalogInput::CAnalogInput() = default;
CAnalogInput::~CAnalogInput() = default;

QelResult CAnalogInput::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = CKorvantisPacket::ReadParameterList(element);
    if (result < 0)
    {
        return result;
    }
    ReadHostParameter(*this, L"enInputSelect", enInputSelect);
    ReadHostParameter(*this, L"enAlarmLimit", enAlarmLimit);
    ReadHostFlag(*this, L"bAlarmEnable", bAlarmEnable);
    ReadHostParameter(*this, L"enAlarmType", enAlarmType);
    ReadHostParameter(*this, L"highAlarmLimit", highAlarmLimit);
    ReadHostParameter(*this, L"lowAlarmLimit", lowAlarmLimit);
    ReadHostParameter(*this, L"hlDeadband", hlDeadband);
    ReadHostParameter(*this, L"hhAlarmLimit", hhAlarmLimit);
    ReadHostParameter(*this, L"llAlarmLimit", llAlarmLimit);
    ReadHostParameter(*this, L"hhllDeadband", hhllDeadband);
    ReadHostParameter(*this, L"highAlarmLimitEnabled", highAlarmLimitEnabled);
    ReadHostParameter(*this, L"lowAlarmLimitEnabled", lowAlarmLimitEnabled);
    ReadHostParameter(*this, L"hlDeadbandEnabled", hlDeadbandEnabled);
    ReadHostParameter(*this, L"hhAlarmLimitEnabled", hhAlarmLimitEnabled);
    ReadHostParameter(*this, L"llAlarmLimitEnabled", llAlarmLimitEnabled);
    ReadHostParameter(*this, L"hhllDeadbandEnabled", hhllDeadbandEnabled);
    ReadHostParameter(*this, L"enAverageWeight", enAverageWeight);
    // A loaded channel delivers its sentinel readings as its format's no-value word from the first
    // tick, also when no range application runs in this process.
    InitNoValue();
    return 0;
}

QelResult CAnalogInput::SetAlarmLimit(uint8_t value)
{
    enAlarmLimit = value;
    return WriteHostParameter(*this, L"enAlarmLimit", value);
}
QelResult CAnalogInput::SetAlarmEnable(uint32_t value)
{
    bAlarmEnable = value;
    return WriteHostFlag(*this, L"bAlarmEnable", value);
}
QelResult CAnalogInput::SetAlarmType(uint8_t value)
{
    enAlarmType = value;
    return WriteHostParameter(*this, L"enAlarmType", value);
}
QelResult CAnalogInput::SetHighAlarmLimit(double value)
{
    highAlarmLimit = value;
    return WriteHostParameter(*this, L"highAlarmLimit", value);
}
QelResult CAnalogInput::SetLowAlarmLimit(double value)
{
    lowAlarmLimit = value;
    return WriteHostParameter(*this, L"lowAlarmLimit", value);
}
QelResult CAnalogInput::SetHlDeadband(double value)
{
    hlDeadband = value;
    return WriteHostParameter(*this, L"hlDeadband", value);
}
QelResult CAnalogInput::SetHhAlarmLimit(double value)
{
    hhAlarmLimit = value;
    return WriteHostParameter(*this, L"hhAlarmLimit", value);
}
QelResult CAnalogInput::SetLlAlarmLimit(double value)
{
    llAlarmLimit = value;
    return WriteHostParameter(*this, L"llAlarmLimit", value);
}
QelResult CAnalogInput::SetHhllDeadband(double value)
{
    hhllDeadband = value;
    return WriteHostParameter(*this, L"hhllDeadband", value);
}
QelResult CAnalogInput::SetHighAlarmLimitEnabled(uint8_t value)
{
    highAlarmLimitEnabled = value;
    return WriteHostParameter(*this, L"highAlarmLimitEnabled", value);
}
QelResult CAnalogInput::SetLowAlarmLimitEnabled(uint8_t value)
{
    lowAlarmLimitEnabled = value;
    return WriteHostParameter(*this, L"lowAlarmLimitEnabled", value);
}
QelResult CAnalogInput::SetHlDeadbandEnabled(uint8_t value)
{
    hlDeadbandEnabled = value;
    return WriteHostParameter(*this, L"hlDeadbandEnabled", value);
}
QelResult CAnalogInput::SetHhAlarmLimitEnabled(uint8_t value)
{
    hhAlarmLimitEnabled = value;
    return WriteHostParameter(*this, L"hhAlarmLimitEnabled", value);
}
QelResult CAnalogInput::SetLlAlarmLimitEnabled(uint8_t value)
{
    llAlarmLimitEnabled = value;
    return WriteHostParameter(*this, L"llAlarmLimitEnabled", value);
}
QelResult CAnalogInput::SetHhllDeadbandEnabled(uint8_t value)
{
    hhllDeadbandEnabled = value;
    return WriteHostParameter(*this, L"hhllDeadbandEnabled", value);
}

#define ZEB_ANALOG_INPUT_CHANNEL(Name)                                                                       \
    Name::~Name() = default;                                                                                 \
    QelResult Name::ReadParameterList(CQelXmlElement* element)                                               \
    {                                                                                                        \
        const QelResult result = CAnalogInput::ReadParameterList(element);                                   \
        return result < 0 ? result : 0;                                                                      \
    }

ZEB_ANALOG_INPUT_CHANNEL(CZEB20_HGB_Channel)
ZEB_ANALOG_INPUT_CHANNEL(CZEB20_PHGB_Channel)
ZEB_ANALOG_INPUT_CHANNEL(CZEB20_KRB_Channel)
ZEB_ANALOG_INPUT_CHANNEL(CZEB20_KRW_Channel)
ZEB_ANALOG_INPUT_CHANNEL(CZEB20_XEP_Channel)
ZEB_ANALOG_INPUT_CHANNEL(CZEB20_XER_Channel)
ZEB_ANALOG_INPUT_CHANNEL(CZEB20_XEF_Channel)
ZEB_ANALOG_INPUT_CHANNEL(CZEB20_XEGL_Channel)
ZEB_ANALOG_INPUT_CHANNEL(CZEB20_WPT75_Channel)

#undef ZEB_ANALOG_INPUT_CHANNEL

bool IsAnalogInputChannel(const CNode& node)
{
    for (const std::type_info* type : kChannelClasses)
    {
        if (typeid(node) == *type)
        {
            return true;
        }
    }
    return false;
}
