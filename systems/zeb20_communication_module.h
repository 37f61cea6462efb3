// The communication-module systems CZEB20LNK2 and CZEB20LNK4: they own the transport of their link,
// hold the communication settings and module states, discover the I/O modules, set the link up,
// and read and write the module's settings and real-time clock. The two classes differ only in the
// data of CommModuleTraits.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "systems/zeb_bus_coupler.h"

struct CommModuleTraits
{
    const wchar_t* nameSuffix; // "-LNK2" / "-LNK4"
    uint16_t commentId;        // string id of the node comment
    bool traceDiscovery;       // whether discovery writes its trace lines
    const wchar_t* className;  // class name in those lines
};

class CZEB20CommunicationModule : public CZEBBusCoupler
{
public:
    explicit CZEB20CommunicationModule(const CommModuleTraits& traits);
    ~CZEB20CommunicationModule() override;

    CNode* CreateChildNode(WORD nodeKind, WORD userType) override;
    QelResult ReadParameterList(CQelXmlElement* element) override;

    DWORD SetEnableConfigButton(BYTE flag) override;
    // Copied under the clock's lock: command 0 of another host thread may replace it meanwhile.
    std::wstring GetRtcClockText() override;
    bool OpenConnection() override;
    bool CloseConnection() override;
    ResultT OpenAndConfigure() override;
    ResultT SyncClock() override;
    ResultT ResyncConfiguration() override;

    // Setters: store the value and write the parameter of the same name; the host's result.
    QelResult SetBaudRate(int16_t value);
    QelResult SetIpAddress(uint32_t value);
    QelResult SetSubnetMask(uint32_t value);
    QelResult SetPortParity(int8_t value);
    QelResult SetSlaveId(uint8_t value);
    QelResult SetConnType(int8_t value);
    QelResult SetUsbPort(uint8_t value);
    QelResult SetModuleState(unsigned position, uint8_t value); // position 1..24
    QelResult SetRtcClock(LPCWSTR text);

    // Stores the transport and lends it to every device.
    void SetTransport(CZEB20ModbusBase* transport);
    CZEB20ModbusBase* GetTransport() const { return m_pTransport; }

    // Module discovery, right after detection added the node; takes over `transport`.
    bool InitAndDetectModules(const ModuleInfoT* info, CZEB20ModbusBase* transport);
    ResultT ReadDeviceSettings();
    ResultT ReadModuleStates();

    // Communication settings.
    ResultT ReadComSettings();
    ResultT ApplyComSettings();
    ResultT WriteBaudRate();
    ResultT WriteParity();
    ResultT WriteSubnetMask();
    ResultT WriteIpAddress();
    ResultT WriteFlag70();
    ResultT WriteInitRegister();

    // Real-time clock.
    ResultT WriteRtc(const SYSTEMTIME& time);
    ResultT ReadRtc();

private:
    // Creates the transport by connType when there is none; (5, 111) for an unknown type.
    ResultT EnsureTransport();
    // Shows a failed identity check as the node's status: level 3 for 123, else 2.
    void ShowIdentityFailure(const ResultT& result);
    // Function 6 on one register of the module's window; (5, 111) without a transport.
    ResultT WriteRegister(WORD reg, WORD value);
    // Function 16 of the four octets of `value` at `reg`, most significant first.
    ResultT WriteOctets(WORD reg, uint32_t value);
    // The clock text cut to its field, under m_ClockLock (the Locked one: with the lock held).
    void StoreClockText(const std::wstring& text);
    void StoreClockTextLocked(const std::wstring& field);

protected:
    // Fields of the node; protected so that a derived class (tests) can look at the stored state.
    const CommModuleTraits& m_Traits;

    int16_t baudrate = 7;
    uint32_t ipAddress = 0;
    uint32_t subnetMask = 0;
    int8_t portParity = 2;
    uint8_t slaveID = 16;
    std::wstring logFileName;
    uint16_t logStart[4] = {};
    uint16_t logQty[4] = {};
    uint32_t logInterval = 0;
    uint32_t logSamples = 0;
    uint32_t logEnable = 1;
    int8_t connType = 1;
    uint16_t moduleDiscovery = 0;
    uint16_t reset = 0;
    uint8_t usbPort = 1;
    uint8_t moduleState[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The 255 characters and terminator of the clock text, replaced and read whole under m_ClockLock.
    wchar_t rtcClock[256] = {};
    std::mutex m_ClockLock;
    int8_t connTypeSelect = 1;
    uint8_t enableConfigButton = 0;
    std::wstring syncDateAndTime;
    uint8_t comPort = 1;
    bool m_bSettingsRead = false;
    CZEB20ModbusBase* m_pTransport = nullptr; // owned
    std::vector<uint16_t> m_vModuleStates;
};

class CZEB20LNK2 final : public CZEB20CommunicationModule
{
public:
    CZEB20LNK2();
};

class CZEB20LNK4 final : public CZEB20CommunicationModule
{
public:
    CZEB20LNK4();
};
