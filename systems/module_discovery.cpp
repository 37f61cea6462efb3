// Module discovery: the communication module's settings, states and clock, then one device node
// per I/O module found behind it.
#include <algorithm>
#include <string>
#include <vector>

#include "core/host_parameters.h"
#include "core/shared_functions.h"
#include "core/trace_log.h"
#include "modules/shared/korvantis_device.h"
#include "resources/string_ids.h"
#include "systems/module_table.h"
#include "systems/zeb20_communication_module.h"

namespace
{
} // namespace

bool CZEB20CommunicationModule::InitAndDetectModules(const ModuleInfoT* info, CZEB20ModbusBase* transport)
{
    if (info->eConnectionKind <= CONNECTION_KIND_SERIAL_2)
    {
        SetConnType(static_cast<int8_t>(info->eConnectionKind));
    }
    const std::wstring name = L"ZEB20-" + std::to_wstring(info->usSystemNumber) + m_Traits.nameSuffix;
    SetName(name.c_str());
    SetComment(LoadResourceString(m_Traits.commentId).c_str());
    SetSystemNumber(info->usSystemNumber);
    SetSampleRate(1.0, 1);
    SetEnableConfigButton(0);
    // The system owns one link at a time; devices of an earlier discovery are moved to the new one.
    CZEB20ModbusBase* previous = m_pTransport;
    SetTransport(transport);
    if (previous != transport)
    {
        delete previous;
    }
    SetSystemInfo(*info);

    if (m_pTransport == nullptr || !m_pTransport->Open())
    {
        return false;
    }
    WriteInitRegister();
    ReadDeviceSettings();

    const auto installed = static_cast<WORD>(std::count_if(m_vModuleStates.begin(), m_vModuleStates.end(),
                                                           [](uint16_t state) { return state != 0; }));
    if (m_Traits.traceDiscovery)
    {
        GetTraceLog().TraceInfo(
            TRACE_NAME, FormatTraceText(L"%s::InitAndDetectModules, l_usNumberOfInstalledModules = %u",
                                        m_Traits.className, unsigned{installed}));
    }

    // Positions are probed in order whatever their state; only the number of installed modules
    // decides when to stop, and it is tested after a module was found.
    std::vector<ModuleInfoT> found;
    for (std::size_t i = 0; i < m_vModuleStates.size(); ++i)
    {
        ModuleInfoT module;
        module.usSystemNumber = info->usSystemNumber;
        if (m_pTransport->GetModuleData(module, static_cast<WORD>((i + 1) * MODULE_WINDOW_SIZE)).State !=
            RESULT_OK)
        {
            continue;
        }
        found.push_back(module);
        if (found.size() >= installed)
        {
            break;
        }
    }

    for (const ModuleInfoT& record : found)
    {
        const uint16_t userType = ModuleUserTypeFromType(record.eModuleType);
        if (userType == 0)
        {
            continue; // a communication module behind the coupler
        }
        if (auto* module = dynamic_cast<CKorvantisDevice*>(AddChildNode(NodeKindDevice, userType)))
        {
            module->InitFromInfo(record, m_pTransport);
        }
        if (userType == USER_TYPE_DUMMY_DEVICE)
        {
            SetStatus(STATUS_LEVEL_WARNING, LoadResourceString(IDS_UNSUPPORTED_DEVICE).c_str());
        }
    }

    m_pTransport->Close();
    return true;
}

ResultT CZEB20CommunicationModule::ReadDeviceSettings()
{
    m_bSettingsRead = false;
    ResultT result = ReadComSettings();
    if (result.State != RESULT_OK)
    {
        return result;
    }
    result = ReadModuleStates();
    if (result.State != RESULT_OK)
    {
        return result;
    }
    result = ReadRtc();
    if (result.State != RESULT_OK)
    {
        return result;
    }
    m_bSettingsRead = true;
    return result;
}

ResultT CZEB20CommunicationModule::ReadModuleStates()
{
    m_vModuleStates.clear();
    const ResultT result = m_pTransport != nullptr ? m_pTransport->ReadModuleStateRegisters(m_vModuleStates)
                                                   : MakeResult(RESULT_NO_TRANSPORT, IDS_MODBUS_INIT_ERROR);
    if (m_Traits.traceDiscovery)
    {
        GetTraceLog().TraceInfo(TRACE_NAME,
                                FormatTraceText(L"%s::ReadModuleStates, lState.State = %i",
                                                m_Traits.className, static_cast<int>(result.State)));
    }
    if (result.State != RESULT_OK)
    {
        m_vModuleStates.clear();
        return result;
    }
    if (m_Traits.traceDiscovery)
    {
        for (std::size_t i = 0; i < m_vModuleStates.size(); ++i)
        {
            GetTraceLog().TraceInfo(TRACE_NAME,
                                    FormatTraceText(L"%s::ReadModuleStates, m_vModuleStates[%u] = %u",
                                                    m_Traits.className, static_cast<unsigned>(i),
                                                    unsigned{m_vModuleStates[i]}));
        }
    }
    for (unsigned position = 1; position <= std::size(moduleState) && position <= m_vModuleStates.size();
         ++position)
    {
        SetModuleState(position, static_cast<uint8_t>(m_vModuleStates[position - 1] & 0xFF));
    }
    return result;
}
