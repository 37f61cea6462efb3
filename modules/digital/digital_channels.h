// The digital input and output channels of a digital I/O module. The module reads and delivers
// both; an output also holds its default state and takes one-byte states from the host.
#pragma once

#include "modules/shared/korvantis_packet.h"

class CDigitalInput : public CKorvantisPacket
{
public:
    ~CDigitalInput() override;

    QelResult ReadParameterList(CQelXmlElement* element) override;
};

class CDigitalOutput : public CKorvantisPacket
{
public:
    ~CDigitalOutput() override;

    // The base list, then "defaultOutput" (VT_I1), which keeps its value when missing.
    QelResult ReadParameterList(CQelXmlElement* element) override;
    // One byte: any non-zero byte is state 1, zero is 0; pending until the next flush. E_FAIL for
    // any other size, and nothing changes.
    QelResult SetValue(WORD size, const void* value) override;

    // Stores the default state and writes it as the host parameter "defaultOutput".
    void SetDefaultOutput(BYTE value);
    BYTE GetDefaultOutput() const { return static_cast<BYTE>(defaultOutput); }

private:
    int8_t defaultOutput = 0;
};
