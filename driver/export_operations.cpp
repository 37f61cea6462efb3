#include "driver/export_operations.h"

#include <typeinfo>

#include "modules/digital/zeb20_timer.h"
#include "modules/shared/korvantis_device.h"
#include "modules/shared/korvantis_packet.h"
#include "systems/zeb_bus_coupler.h"

namespace
{
constexpr size_t CLOCK_TEXT_BYTES = 100;

enum Command : DWORD
{
    CommandSetClock = 0,
    CommandOutputOn = 1,
    CommandOutputOff = 2,
    CommandOff = 3,
    CommandOn = 4,
};

enum CommandAnswer : BYTE
{
    AnswerDone = 0,
    AnswerFailed = 1,
    AnswerNoLink = 2,
};

// Runs `operation` on each valid and active bus coupler, in child order; the child count is asked
// again before every step. A system whose operation fails (returns false) does not end the walk;
// the result is E_FAIL when any failed.
template <typename Operation>
HRESULT ForEachActiveSystem(CNode& configuration, Operation operation)
{
    HRESULT result = S_OK;
    for (WORD i = 0; i < configuration.GetChildNodeCount(); ++i)
    {
        CNode* child = configuration.GetChildNode(i);
        auto* system = dynamic_cast<CZEBBusCoupler*>(child);
        if (system == nullptr || system->IsValidAndActive() == 0)
        {
            continue;
        }
        if (!operation(*system))
        {
            result = E_FAIL;
        }
    }
    return result;
}

// The clock text as 8-bit characters (the low byte of each), terminator included, at most 100 bytes.
void CopyClockText(LPCWSTR text, BYTE* buffer)
{
    const wchar_t* source = text != nullptr ? text : L"";
    for (size_t i = 0; i < CLOCK_TEXT_BYTES; ++i)
    {
        buffer[i] = static_cast<BYTE>(source[i] & 0xFF);
        if (source[i] == L'\0')
        {
            break;
        }
    }
}

ResultT RunDeviceCommand(CKorvantisDevice& device, DWORD command)
{
    switch (command)
    {
    case CommandOutputOn:
        return device.OutputCommandOn();
    case CommandOutputOff:
        return device.OutputCommandOff();
    case CommandOff:
        return device.CommandOff();
    default:
        return device.CommandOn();
    }
}

// Command 0 on `system`; true when the clock was set (the export then succeeds).
bool SetSystemClock(CZEBBusCoupler& system, BYTE* buffer)
{
    const ResultT result = system.SyncClock();
    if (result.State == RESULT_OK)
    {
        CopyClockText(system.GetRtcClockText().c_str(), buffer);
    }
    else
    {
        buffer[0] = 0;
    }
    system.CloseConnection();
    return result.State == RESULT_OK;
}
} // namespace

HRESULT RunOnConfigurationFile(CZEBAcquisition& configuration, LPCWSTR path, ConfigurationOperation operation)
{
    if (configuration.Load(path, PLUGIN_IDENTIFIER) < 0)
    {
        return E_FAIL;
    }
    switch (operation)
    {
    case ConfigurationOperation::Detect:
        configuration.Detect();
        break;
    case ConfigurationOperation::Init:
        if (configuration.InitSystems().State != RESULT_OK)
        {
            return E_FAIL;
        }
        break;
    case ConfigurationOperation::Sync:
        if (configuration.SyncSystems().State != RESULT_OK)
        {
            return E_FAIL;
        }
        break;
    case ConfigurationOperation::Reset:
        break;
    }
    return configuration.Save(path) < 0 ? E_FAIL : S_OK;
}

HRESULT OpenSystemLinks(CNode& configuration)
{
    return ForEachActiveSystem(configuration, [](CZEBBusCoupler& system)
                               { return system.GetChildNodeCount() == 0 || system.OpenConnection(); });
}

HRESULT StartSystemModules(CNode& configuration)
{
    return ForEachActiveSystem(configuration,
                               [](CZEBBusCoupler& system) { return system.StartModules() >= 0; });
}

HRESULT StopSystemModules(CNode& configuration)
{
    // Every timer is asked first, so that no tick starts anywhere while one device's stop waits:
    // the ticks of the others would queue on a shared link behind a module that does not answer.
    ForEachActiveSystem(configuration,
                        [](CZEBBusCoupler& system)
                        {
                            system.RequestModuleStops();
                            return true;
                        });
    return ForEachActiveSystem(configuration,
                               [](CZEBBusCoupler& system) { return system.StopModules() >= 0; });
}

HRESULT CloseSystemLinks(CNode& configuration)
{
    // Closing is not checked: finishing always succeeds.
    ForEachActiveSystem(configuration,
                        [](CZEBBusCoupler& system)
                        {
                            if (system.GetChildNodeCount() != 0)
                            {
                                system.CloseConnection();
                            }
                            return true;
                        });
    return S_OK;
}

HRESULT HandValueToChannel(CNode& configuration, DWORD channelId, DWORD pwmArgument1, DWORD pwmArgument2,
                           WORD size, const void* value)
{
    if (value == nullptr)
    {
        return E_FAIL;
    }
    try
    {
        for (WORD i = 0; i < configuration.GetChildNodeCount(); ++i)
        {
            auto* system = dynamic_cast<CZEBBusCoupler*>(configuration.GetChildNode(i));
            if (system == nullptr || system->IsValidAndActive() == 0)
            {
                continue;
            }
            for (WORD j = 0; j < system->GetChildNodeCount(); ++j)
            {
                auto* device = dynamic_cast<CKorvantisDevice*>(system->GetChildNode(j));
                if (device == nullptr || device->IsValidAndActive() == 0)
                {
                    continue;
                }
                for (WORD k = 0; k < device->GetChildNodeCount(); ++k)
                {
                    CNode* child = device->GetChildNode(k);
                    if (child == nullptr || child->IsValidAndActive() == 0)
                    {
                        continue;
                    }
                    // A timer sub-module looks among its own PWM channels; its own id is never
                    // compared, and a value it does not take goes on to the next child.
                    if (typeid(*child) == typeid(CZEB20Timer))
                    {
                        if (static_cast<CZEB20Timer*>(child)->SetPwmValue(channelId, pwmArgument1,
                                                                          pwmArgument2, size, value) >= 0)
                        {
                            device->MarkOutputsDirty();
                            return S_OK;
                        }
                        continue;
                    }
                    if (child->GetId() != channelId)
                    {
                        continue;
                    }
                    // A matching child that takes no values (an alarm channel) counts as not found.
                    auto* channel = dynamic_cast<CKorvantisPacket*>(child);
                    if (channel == nullptr)
                    {
                        continue;
                    }
                    if (channel->SetValue(size, value) < 0)
                    {
                        return E_FAIL;
                    }
                    device->MarkOutputsDirty();
                    return S_OK;
                }
            }
        }
    }
    catch (...)
    {
        return E_FAIL;
    }
    return E_FAIL;
}

HRESULT RunNodeCommand(CNode& configuration, DWORD nodeId, DWORD command, BYTE* buffer)
{
    if (buffer == nullptr || command > CommandOn)
    {
        return E_FAIL;
    }
    for (WORD i = 0; i < configuration.GetChildNodeCount(); ++i)
    {
        auto* system = dynamic_cast<CZEBBusCoupler*>(configuration.GetChildNode(i));
        if (system == nullptr)
        {
            continue;
        }
        if (command == CommandSetClock)
        {
            if (system->GetId() != nodeId)
            {
                continue;
            }
            if (!system->OpenConnection())
            {
                return E_FAIL;
            }
            if (SetSystemClock(*system, buffer))
            {
                return S_OK;
            }
            continue;
        }
        for (WORD j = 0; j < system->GetChildNodeCount(); ++j)
        {
            CNode* child = system->GetChildNode(j);
            auto* device = dynamic_cast<CKorvantisDevice*>(child);
            if (device == nullptr || device->GetId() != nodeId)
            {
                continue;
            }
            if (!system->OpenConnection())
            {
                buffer[0] = AnswerNoLink;
                return E_FAIL;
            }
            const ResultT result = RunDeviceCommand(*device, command);
            system->CloseConnection();
            if (result.State == RESULT_OK)
            {
                buffer[0] = AnswerDone;
                return S_OK;
            }
            buffer[0] = AnswerFailed;
            return E_FAIL;
        }
    }
    return E_FAIL;
}
