// Test support: a communication-module system whose stored fields can be looked at, devices that
// record their configuration, and typed reads of host parameters.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "modules/shared/korvantis_device.h"
#include "resources/string_ids.h"
#include "systems/zeb20_communication_module.h"

// A device that records the slots of the devices configured, in order, and answers as told.
class ScriptedDevice : public CKorvantisDevice
{
public:
    explicit ScriptedDevice(std::vector<int>* configured) : m_pConfigured(configured) {}

    ResultT InitFromInfo(const ModuleInfoT& info, CZEB20ModbusBase* link) override
    {
        ApplyModuleInfo(info, link);
        return ResultOk();
    }
    ResultT Configure() override
    {
        m_pConfigured->push_back(slot);
        if (throws)
        {
            throw std::runtime_error("configure");
        }
        return configureResult;
    }
    ResultT Reserved() override { return ResultOk(); }
    ResultT Acquire(const int64_t*) override { return ResultOk(); }

    ResultT configureResult = ResultOk();
    bool throws = false;

private:
    std::vector<int>* m_pConfigured;
};

inline constexpr WORD USER_TYPE_SCRIPTED = 99;
inline constexpr CommModuleTraits kProbeTraits{L"-LNK4", IDS_COMMENT_LNK4, false, L"CZEB20LNK4"};

class ProbeSystem : public CZEB20CommunicationModule
{
public:
    ProbeSystem() : CZEB20CommunicationModule(kProbeTraits) {}

    // User type 99 makes a scripted device; every other user type goes to the module factory.
    CNode* CreateChildNode(WORD nodeKind, WORD userType) override
    {
        if (userType == USER_TYPE_SCRIPTED)
        {
            return new ScriptedDevice(&configured);
        }
        return CZEB20CommunicationModule::CreateChildNode(nodeKind, userType);
    }

    ScriptedDevice* AddScripted(BYTE slotNumber)
    {
        auto* module = static_cast<ScriptedDevice*>(AddChildNode(NodeKindDevice, USER_TYPE_SCRIPTED));
        module->SetSlot(slotNumber);
        return module;
    }

    using CZEB20CommunicationModule::baudrate;
    using CZEB20CommunicationModule::comPort;
    using CZEB20CommunicationModule::connType;
    using CZEB20CommunicationModule::connTypeSelect;
    using CZEB20CommunicationModule::dateCode;
    using CZEB20CommunicationModule::device;
    using CZEB20CommunicationModule::enableConfigButton;
    using CZEB20CommunicationModule::firmwareRev;
    using CZEB20CommunicationModule::ipAddress;
    using CZEB20CommunicationModule::logEnable;
    using CZEB20CommunicationModule::logFileName;
    using CZEB20CommunicationModule::logInterval;
    using CZEB20CommunicationModule::logQty;
    using CZEB20CommunicationModule::logSamples;
    using CZEB20CommunicationModule::logStart;
    using CZEB20CommunicationModule::m_usBaseAddress;
    using CZEB20CommunicationModule::m_vModuleStates;
    using CZEB20CommunicationModule::moduleDiscovery;
    using CZEB20CommunicationModule::moduleState;
    using CZEB20CommunicationModule::portParity;
    using CZEB20CommunicationModule::reset;
    using CZEB20CommunicationModule::rtcClock;
    using CZEB20CommunicationModule::slaveID;
    using CZEB20CommunicationModule::subnetMask;
    using CZEB20CommunicationModule::syncDateAndTime;
    using CZEB20CommunicationModule::usbPort;

    std::vector<int> configured;
};

// A parameter read as `vt`: its value as a number, or nothing when the host refuses it.
inline std::optional<int64_t> NumberParameter(CQelNode& node, LPCWSTR name, VARTYPE vt)
{
    VARIANT value{};
    value.vt = vt;
    if (node.ReadParameter(name, value) < 0)
    {
        return std::nullopt;
    }
    switch (vt)
    {
    case VT_I1:
        return value.cVal;
    case VT_UI1:
        return value.bVal;
    case VT_I2:
        return value.iVal;
    case VT_UI2:
        return value.uiVal;
    case VT_UI4:
        return value.ulVal;
    default:
        throw std::logic_error("type not read by these tests");
    }
}

inline std::optional<std::wstring> TextParameter(CQelNode& node, LPCWSTR name)
{
    VARIANT value{};
    value.vt = VT_BSTR;
    if (node.ReadParameter(name, value) < 0)
    {
        return std::nullopt;
    }
    return std::wstring(value.bstrVal);
}

inline ModuleInfoT CommunicationModuleInfo(const std::string& serial = "SN0001", WORD systemNumber = 1)
{
    ModuleInfoT info;
    info.eConnectionKind = CONNECTION_KIND_USB;
    info.eModuleType = eZEB20_LNK4;
    info.usDevDescription = "ZEB20-LNK4";
    info.strSerialNr = serial;
    info.strDataCode = "2519";
    info.strFirmRev = "1.07";
    info.usSystemNumber = systemNumber;
    return info;
}
