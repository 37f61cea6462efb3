// Test support: a configuration root whose factory also makes scripted communication-module
// systems, with scripted devices and channels below them, and a link that records its writes.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "driver/zeb_acquisition.h"
#include "host/qel_node_data.h"
#include "modules/shared/korvantis_device.h"
#include "modules/shared/korvantis_packet.h"
#include "systems/zeb_bus_coupler.h"

inline constexpr WORD USER_TYPE_TEST_SYSTEM = 50;
inline constexpr WORD USER_TYPE_TEST_DEVICE = 60;
inline constexpr WORD USER_TYPE_VALUE_CHANNEL = 61;
inline constexpr WORD USER_TYPE_ALARM_CHANNEL = 62; // a packet that takes no values

inline void SetActive(CNode& node, bool active)
{
    node.Data().fields.active = active;
}

// Records every register write; answers with `result`.
class RecordingLink : public CZEB20ModbusBase
{
public:
    ResultT WriteSingleRegister(uint16_t address, uint16_t value) override
    {
        writes.emplace_back(address, value);
        return result;
    }

    std::vector<std::pair<uint16_t, uint16_t>> writes;
    ResultT result = ResultOk();
};

class TestChannel : public CKorvantisPacket
{
public:
    QelResult SetValue(WORD size, const void* value) override
    {
        if (throws)
        {
            throw std::runtime_error("SetValue");
        }
        const auto* bytes = static_cast<const BYTE*>(value);
        received.assign(bytes, bytes + size);
        return result;
    }

    std::vector<BYTE> received;
    QelResult result = 0;
    bool throws = false;
};

class TestDevice : public CKorvantisDevice
{
public:
    CNode* CreateChildNode(WORD /*nodeKind*/, WORD userType) override
    {
        if (userType == USER_TYPE_VALUE_CHANNEL)
        {
            return new TestChannel();
        }
        return userType == USER_TYPE_ALARM_CHANNEL ? new CQelPacket() : nullptr;
    }
    ResultT InitFromInfo(const ModuleInfoT& /*info*/, CZEB20ModbusBase* /*transport*/) override
    {
        return ResultOk();
    }
    ResultT Configure() override { return ResultOk(); }
    ResultT Reserved() override { return ResultOk(); }
    ResultT Acquire(const int64_t* /*timeStamp*/) override { return ResultOk(); }

    TestChannel* AddValueChannel()
    {
        return static_cast<TestChannel*>(AddChildNode(NodeKindPacket, USER_TYPE_VALUE_CHANNEL));
    }
    CNode* AddAlarmChannel() { return AddChildNode(NodeKindPacket, USER_TYPE_ALARM_CHANNEL); }
    bool IsMarked() const { return outputsDirty.load() != 0; }
};

// Counts the calls of every system operation and answers as scripted. A system named "failing"
// (so that the script survives a save and a load) fails OpenAndConfigure and ResyncConfiguration.
class TestSystem : public CZEBBusCoupler
{
public:
    CNode* CreateChildNode(WORD /*nodeKind*/, WORD userType) override
    {
        return userType == USER_TYPE_TEST_DEVICE ? new TestDevice() : nullptr;
    }

    DWORD SetEnableConfigButton(BYTE flag) override
    {
        buttons.push_back(flag);
        return 0;
    }
    std::wstring GetRtcClockText() override { return clockText; }
    bool OpenConnection() override
    {
        ++opens;
        return opensLink;
    }
    bool CloseConnection() override
    {
        ++closes;
        return false;
    }
    ResultT OpenAndConfigure() override
    {
        ++configures;
        if (throws)
        {
            throw std::runtime_error("OpenAndConfigure");
        }
        SetComment(L"configured");
        return IsFailing() ? MakeResult(RESULT_MODBUS_ERROR, 102) : ResultOk();
    }
    ResultT SyncClock() override
    {
        ++clockSyncs;
        return clockResult;
    }
    HRESULT StartModules() override
    {
        ++starts;
        if (onStartModules)
        {
            onStartModules();
        }
        return startResult;
    }
    HRESULT StopModules() override
    {
        ++stops;
        return startResult;
    }
    ResultT ResyncConfiguration() override
    {
        ++resyncs;
        if (throws)
        {
            throw std::runtime_error("ResyncConfiguration");
        }
        return IsFailing() ? MakeResult(RESULT_IDENTITY_MISMATCH, 123) : ResultOk();
    }

    TestDevice* AddDevice()
    {
        return static_cast<TestDevice*>(AddChildNode(NodeKindDevice, USER_TYPE_TEST_DEVICE));
    }

    int opens = 0;
    int closes = 0;
    int starts = 0;
    int stops = 0;
    int configures = 0;
    int resyncs = 0;
    int clockSyncs = 0;
    std::vector<BYTE> buttons;
    bool opensLink = true;
    bool throws = false;
    HRESULT startResult = S_OK;
    ResultT clockResult = ResultOk();
    std::wstring clockText;
    std::function<void()> onStartModules; // runs inside StartModules

private:
    bool IsFailing() const { return std::wstring(GetName()) == L"failing"; }
};

class TestAcquisition : public CZEBAcquisition
{
public:
    CNode* CreateChildNode(WORD nodeKind, WORD userType) override
    {
        return userType == USER_TYPE_TEST_SYSTEM ? new TestSystem()
                                                 : CZEBAcquisition::CreateChildNode(nodeKind, userType);
    }

    TestSystem* AddTestSystem(LPCWSTR name = L"system")
    {
        auto* system = static_cast<TestSystem*>(AddSystem(NodeKindSystem, USER_TYPE_TEST_SYSTEM));
        system->SetName(name);
        return system;
    }
    CNode* AddPlaceholder() { return AddSystem(NodeKindSystem, SystemUserTypeDummy); }
    TestSystem* System(WORD index) { return dynamic_cast<TestSystem*>(GetChildNode(index)); }
};
