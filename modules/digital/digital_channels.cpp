#include "modules/digital/digital_channels.h"

#include "core/host_parameters.h"

CDigitalInput::~CDigitalInput() = default;

QelResult CDigitalInput::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = CKorvantisPacket::ReadParameterList(element);
    return result < 0 ? result : 0;
}

CDigitalOutput::~CDigitalOutput() = default;

QelResult CDigitalOutput::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = CKorvantisPacket::ReadParameterList(element);
    if (result < 0)
    {
        return result;
    }
    ReadHostParameter(*this, L"defaultOutput", defaultOutput);
    return 0;
}

QelResult CDigitalOutput::SetValue(WORD size, const void* value)
{
    if (size != 1)
    {
        return E_FAIL;
    }
    const BYTE state[2] = {static_cast<BYTE>(*static_cast<const BYTE*>(value) != 0 ? 1 : 0), 0};
    StoreRawOutput(state);
    return 0;
}

void CDigitalOutput::SetDefaultOutput(BYTE value)
{
    defaultOutput = static_cast<int8_t>(value);
    WriteHostParameter(*this, L"defaultOutput", defaultOutput);
}
