#include "modules/analog_input/alarm_channels.h"

#include "core/host_parameters.h"

namespace
{
QelResult HostReading(CQelNode& node, CQelXmlElement* element)
{
    const QelResult result = node.CQelNode::ReadParameterList(element);
    return result < 0 ? result : 0;
}
} // namespace

CZEBAlarmLow::~CZEBAlarmLow() = default;

QelResult CZEBAlarmLow::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = HostReading(*this, element);
    if (result < 0)
    {
        return result;
    }
    ReadHostParameter(*this, L"configHighLow", configHighLow);
    ReadHostParameter(*this, L"configHHLL", configHHLL);
    ReadHostParameter(*this, L"highLimit", highLimit);
    ReadHostParameter(*this, L"lowLomit", lowLomit);
    ReadHostParameter(*this, L"highHighLimit", highHighLimit);
    ReadHostParameter(*this, L"lowLowLimit", lowLowLimit);
    ReadHostParameter(*this, L"highDeadband", highDeadband);
    ReadHostParameter(*this, L"lowDeadband", lowDeadband);
    ReadHostParameter(*this, L"highHighDeadband", highHighDeadband);
    ReadHostParameter(*this, L"lowLowDeadband", lowLowDeadband);
    ReadHostParameter(*this, L"alarmMode", alarmMode);
    return 0;
}

CZEB20AlarmHigh::~CZEB20AlarmHigh() = default;
QelResult CZEB20AlarmHigh::ReadParameterList(CQelXmlElement* element)
{
    return HostReading(*this, element);
}

CZEB20AlarmLowLow::~CZEB20AlarmLowLow() = default;
QelResult CZEB20AlarmLowLow::ReadParameterList(CQelXmlElement* element)
{
    return HostReading(*this, element);
}

CZEB20AlarmHighHigh::~CZEB20AlarmHighHigh() = default;
QelResult CZEB20AlarmHighHigh::ReadParameterList(CQelXmlElement* element)
{
    return HostReading(*this, element);
}
