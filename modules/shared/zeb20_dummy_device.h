// The placeholder device: keeps an unsupported module's place and identity, and does nothing else.
#pragma once

#include "modules/shared/korvantis_device.h"

class CZEB20DummyDevice : public CKorvantisDevice
{
public:
    ~CZEB20DummyDevice() override;

    QelResult ReadParameterList(CQelXmlElement* element) override;
    ResultT InitFromInfo(const ModuleInfoT& info, CZEB20ModbusBase* transport) override;
    ResultT Configure() override { return ResultOk(); }
    ResultT Reserved() override { return ResultOk(); }
    ResultT Acquire(const int64_t*) override { return ResultOk(); }
};
