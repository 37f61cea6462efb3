#include "modules/analog_output/analog_output_channels.h"

#include <cmath>
#include <cwchar>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include "core/host_parameters.h"
#include "modules/analog_output/analog_output_conversion.h"

namespace
{
ScaleLimits LimitsOf(const CPacketDataFormat& format)
{
    return {format.GetBinaryMin(), format.GetBinaryMax(), format.GetPhysicalMin(), format.GetPhysicalMax()};
}

std::wstring Number(double value)
{
    if (std::isnan(value))
    {
        return L"nan"; // whatever its sign bit
    }
    wchar_t text[32];
    swprintf(text, std::size(text), L"%g", value);
    return text;
}

// A count truncated toward zero, in full digits unless it is far out.
std::wstring Count(double count)
{
    if (!(std::fabs(count) < 1e15))
    {
        return Number(count);
    }
    wchar_t text[32];
    swprintf(text, std::size(text), L"%.0f", std::trunc(count));
    return text;
}

// Why a default output has no count: its value, the count it gives where there is one, and the
// channel's range.
std::wstring RefusedDefaultText(float value, const CPacketDataFormat& format)
{
    const std::wstring unit = FieldText(format.GetPhysicalUnit());
    const std::wstring space = unit.empty() ? L"" : L" ";
    const std::wstring range = L"the range " + Number(format.GetPhysicalMin()) + L".." +
                               Number(format.GetPhysicalMax()) + space + unit;
    std::wstring text = L"Default output " + Number(value) + space + unit;
    const std::optional<double> count = PhysicalToCount(value, LimitsOf(format));
    if (std::isnan(value))
    {
        text += L" is no number (" + range + L")";
    }
    else if (!count)
    {
        text += L" has no count: " + range + L" is empty";
    }
    else
    {
        text += L" gives the count " + Count(*count) + L", outside 0..65535 (" + range + L")";
    }
    return FieldText(text.c_str());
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
    const CPacketDataFormat& format = *GetDataFormatInfo();
    const std::optional<uint16_t> count = PhysicalToRaw(defaultOutputValue, LimitsOf(format));
    if (!count)
    {
        SetStatus(STATUS_LEVEL_ERROR, RefusedDefaultText(defaultOutputValue, format).c_str());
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
