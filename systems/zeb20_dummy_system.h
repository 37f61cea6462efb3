// The placeholder system: stands for an interface whose window-0 module is no communication module.
#pragma once

#include <string>

#include "comm/zeb20_modbus_base.h"
#include "host/qel_nodes.h"

class CZEB20DummySystem : public CQelSystem
{
public:
    ~CZEB20DummySystem() override;

    QelResult ReadParameterList(CQelXmlElement* element) override;

    bool InitFromInfo(const ModuleInfoT& info);
    bool CopyInfoStrings(const ModuleInfoT& info);
    void SetDevice(LPCWSTR text);
    void SetSerialNumber(LPCWSTR text);
    void SetDateCode(LPCWSTR text);
    void SetFirmwareRev(LPCWSTR text);
    void SetSystemNumber(WORD number);
    WORD GetSystemNumber() const { return systemNumber; }

private:
    std::wstring device;
    std::wstring serialNumber;
    std::wstring dateCode;
    std::wstring firmwareRev;
    WORD systemNumber = 0;
};
