// The base of the communication-module systems: identity parameters, the module factory, the
// serial-number check, and start and stop of the module devices.
#pragma once

#include <string>

#include "comm/zeb20_modbus_base.h"
#include "core/result.h"
#include "core/timer_qel_nodes.h"

class CZEBBusCoupler : public CNX_LUM_TimerQelSystem
{
public:
    CZEBBusCoupler();
    ~CZEBBusCoupler() override;

    // The module factory, by module user type alone (see systems/module_table.h).
    CNode* CreateChildNode(WORD nodeKind, WORD userType) override;
    QelResult ReadParameterList(CQelXmlElement* element) override;

    virtual DWORD SetEnableConfigButton(BYTE flag);
    // A copy of the module clock's text as last read; empty here.
    virtual std::wstring GetRtcClockText();
    virtual bool OpenConnection();
    virtual bool CloseConnection();
    virtual ResultT OpenAndConfigure();
    virtual ResultT SyncClock();
    virtual HRESULT StartModules();
    virtual HRESULT StopModules();
    // Asks every module device's data timer to stop without waiting, so that StopModules of any
    // system waits only for ticks already running.
    void RequestModuleStops();
    virtual ResultT ResyncConfiguration();

    void SetDevice(LPCWSTR text);
    void SetSerialNumber(LPCWSTR text);
    void SetDateCode(LPCWSTR text);
    void SetFirmwareRev(LPCWSTR text);
    QelResult SetSystemNumber(WORD number);
    LPCWSTR GetSerialNumber() const { return serialNumber.c_str(); }
    WORD GetSystemNumber() const { return systemNumber; }

    // Takes the communication module's identity; (9, 123) when a configured or recorded serial
    // number differs from the module's.
    ResultT SetSystemInfo(const ModuleInfoT& info);

protected:
    std::wstring device;
    std::wstring serialNumber;
    std::wstring dateCode;
    std::wstring firmwareRev;
    WORD systemNumber = 0;
    WORD m_usBaseAddress = 0; // start of the communication module's register window
};
