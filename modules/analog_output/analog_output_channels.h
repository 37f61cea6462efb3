// The channels of the analog output modules: a configured default output (value and unit, both
// channel parameters) and 2-byte raw output values from the host.
#pragma once

#include <string>

#include "modules/shared/korvantis_packet.h"

class CAnalogOutput : public CKorvantisPacket
{
public:
    explicit CAnalogOutput(LPCWSTR unit);
    ~CAnalogOutput() override;

    QelResult ReadParameterList(CQelXmlElement* element) override;
    // Exactly 2 bytes, low byte first, taken as a raw count for the next tick; any other size
    // fails and leaves a pending value as it was.
    QelResult SetValue(WORD size, const void* value) override;

    QelResult SetDefaultOutputValue(float value);
    QelResult SetDefaultOutputUnit(LPCWSTR unit);
    float GetDefaultOutputValue() const { return defaultOutputValue; }

    // A count read from the module's default-output register into both parameters, converted
    // through the channel's data format; E_FAIL with both unchanged when the binary limits are
    // equal or the value is no float.
    QelResult RawToDefaultOutput(WORD raw);
    // The configured default as a count: 0 with `raw` set, or E_FAIL when it has no count in
    // 0..65535 (Pmin == Pmax, no number, or too far beyond the range); the reason, naming the value
    // and the range, is then the channel's status text.
    QelResult DefaultOutputToRaw(WORD* raw);

protected:
    float defaultOutputValue = 0.0f;
    std::wstring defaultOutputUnit;
};

// A channel of the current output module: its default is in A.
class CZEB20_UY_Channel : public CAnalogOutput
{
public:
    CZEB20_UY_Channel();
    ~CZEB20_UY_Channel() override;
    QelResult ReadParameterList(CQelXmlElement* element) override;
};

// A channel of the process voltage output module: its default is in V.
class CZEB20_UQ_Channel : public CAnalogOutput
{
public:
    CZEB20_UQ_Channel();
    ~CZEB20_UQ_Channel() override;
    QelResult ReadParameterList(CQelXmlElement* element) override;
};
