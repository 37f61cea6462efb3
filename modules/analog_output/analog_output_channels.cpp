#include "modules/analog_output/analog_output_channels.h"

#include <cmath>
#include <limits>

#include "core/host_parameters.h"
#include "modules/analog_output/analog_output_conversion.h"

namespace
{
ScaleLimits LimitsOf(const CPacketDataFormat& format)
{
    return {format.GetBinaryMin(), format.GetBinaryMax(), format.GetPhysicalMin(), format.GetPhysicalMax()};
}
} // namespace

CAnalogOutput::CAnalogOutput(LPCWSTR unit) : defaultOutputUnit(FieldText(unit)) {}
CAnalogOutput::~CAnalogOutput() = default;

QelResult CAnalogOutput::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = CKorvantisPacket::ReadParameterList(element);
    if (result < 0)
    {
        return result;
    }
    ReadHostParameter(*this, L"defaultOutputValue", defaultOutputValue);
    ReadHostParameter(*this, L"defaultOutputUnit", defaultOutputUnit);
    return 0;
}

QelResult CAnalogOutput::SetValue(WORD size, const void* value)
{
    if (size != 2)
    {
        return E_FAIL;
    }
    StoreRawOutput(static_cast<const BYTE*>(value));
    return 0;
}

QelResult CAnalogOutput::SetDefaultOutputValue(float value)
{
    defaultOutputValue = value;
    return WriteHostParameter(*this, L"defaultOutputValue", value);
}

QelResult CAnalogOutput::SetDefaultOutputUnit(LPCWSTR unit)
{
    return SetTextParameter(*this, L"defaultOutputUnit", defaultOutputUnit, unit);
}

QelResult CAnalogOutput::RawToDefaultOutput(WORD raw)
{
    const CPacketDataFormat& format = *GetDataFormatInfo();
    const std::optional<double> value = RawToPhysical(raw, LimitsOf(format));
    // A value beyond the float range (limits far out of any module's) has no float to become.
    if (!value || std::fabs(*value) > std::numeric_limits<float>::max())
    {
        return E_FAIL;
    }
    if (SetDefaultOutputUnit(format.GetPhysicalUnit()) < 0)
    {
        return E_FAIL;
    }
    return SetDefaultOutputValue(static_cast<float>(*value));
}

QelResult CAnalogOutput::DefaultOutputToRaw(WORD* raw)
{
    const std::optional<uint16_t> count = PhysicalToRaw(defaultOutputValue, LimitsOf(*GetDataFormatInfo()));
    if (!count)
    {
        return E_FAIL;
    }
    *raw = *count;
    return 0;
}

CZEB20_UY_Channel::CZEB20_UY_Channel() : CAnalogOutput(L"A") {}
CZEB20_UY_Channel::~CZEB20_UY_Channel() = default;

QelResult CZEB20_UY_Channel::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = CAnalogOutput::ReadParameterList(element);
    return result < 0 ? result : 0;
}

CZEB20_UQ_Channel::CZEB20_UQ_Channel() : CAnalogOutput(L"V") {}
CZEB20_UQ_Channel::~CZEB20_UQ_Channel() = default;

QelResult CZEB20_UQ_Channel::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = CAnalogOutput::ReadParameterList(element);
    return result < 0 ? result : 0;
}
