// USB detection: finds the communication modules on the USB bridge's devices and adds one system
// per interface to the configuration.
#include <cstring>
#include <cwchar>
#include <string>

#include "comm/zeb20_modbus_usb.h"
#include "core/host_parameters.h"
#include "core/shared_functions.h"
#include "core/trace_log.h"
#include "driver/zeb_acquisition.h"
#include "resources/string_ids.h"
#include "systems/zeb20_communication_module.h"
#include "systems/zeb20_dummy_system.h"
#include "usbbridge/si_usb_xp.h"

ResultT CZEBAcquisition::Detect()
{
    ClearDeviceList();
    EnumerateUsbDevices();
    const ResultT result = ReadDeviceModules();
    if (result.State == RESULT_OK)
    {
        BuildSystemsFromDevices();
    }
    ReleaseUnclaimedTransports();
    return result.State == RESULT_OK ? ResultOk() : result;
}

bool CZEBAcquisition::EnumerateUsbDevices()
{
    DWORD count = 0;
    const SI_STATUS status = SI_GetNumDevices(&count);
    GetTraceLog().TraceInfo(TRACE_NAME, FormatTraceText(L"SI_GetNumDevices, SI_STATUS = %i", status));
    if (status != SI_SUCCESS)
    {
        GetTraceLog().TraceError(TRACE_NAME, FormatTraceText(L"SI_GetNumDevices, SI_STATUS = %i", status));
        return false;
    }
    for (DWORD i = 0; i < count; ++i)
    {
        char product[256] = {};
        const SI_STATUS productStatus = SI_GetProductString(i, product, 0);
        DeviceInfoT record;
        record.eConnectionKind = CONNECTION_KIND_USB;
        // A failed read returns no text: the record then carries an empty product string.
        record.strProduct =
            productStatus == SI_SUCCESS ? std::string(product, strnlen(product, sizeof product)) : "";
        record.ulDeviceNumber = i + 1;
        GetTraceLog().TraceInfo(TRACE_NAME,
                                FormatTraceText(L"SI_GetProductString, SI_STATUS = %i", productStatus));
        GetTraceLog().TraceInfo(
            TRACE_NAME, FormatTraceText(L"Hardware detected: lDevStr = %hs", record.strProduct.c_str()));
        if (productStatus == SI_SUCCESS)
        {
            record.bFound = true;
            auto* transport = new CZEB20ModbusUsb();
            record.bConnected = transport->ConfigureAndTest(i, USB_LINK_BAUD_RATE, USB_LINK_MODE,
                                                            USB_LINK_TIMEOUT_MS, USB_LINK_SLAVE_ADDRESS);
            record.pTransport = transport;
        }
        m_vDevices.push_back(std::move(record));
    }
    return true;
}

ResultT CZEBAcquisition::ReadDeviceModules()
{
    uint16_t systemNumber = 1;
    for (DeviceInfoT& record : m_vDevices)
    {
        record.vModules.clear();
        if (record.pTransport == nullptr)
        {
            continue;
        }
        if (!record.pTransport->Open())
        {
            return MakeResult(RESULT_MODBUS_ERROR, IDS_CONNECTION_FAILED);
        }
        ModuleInfoT info;
        info.eConnectionKind = record.eConnectionKind;
        info.usSystemNumber = systemNumber++;
        if (record.pTransport->GetModuleData(info, 0).State == RESULT_OK)
        {
            record.vModules.push_back(info);
        }
        record.pTransport->Close();
    }
    return ResultOk();
}

void CZEBAcquisition::BuildSystemsFromDevices()
{
    for (DeviceInfoT& record : m_vDevices)
    {
        const auto n = static_cast<int32_t>(record.ulDeviceNumber);
        if (!record.bFound)
        {
            SetStatusWithNumber(IDS_NO_HARDWARE_DETECTED, n);
            continue;
        }
        if (!record.bConnected)
        {
            SetStatusWithNumber(IDS_CONNECTION_FAILED, n);
            continue;
        }
        if (record.vModules.empty())
        {
            SetStatusWithNumber(IDS_NO_MODULES_FOUND, n);
            continue;
        }
        const ModuleInfoT& module = record.vModules.front();
        if (module.eModuleType == eZEB20_LNK2 || module.eModuleType == eZEB20_LNK4)
        {
            const WORD userType = module.eModuleType == eZEB20_LNK2 ? SystemUserTypeLNK2 : SystemUserTypeLNK4;
            auto* system = static_cast<CZEB20CommunicationModule*>(AddSystem(NodeKindSystem, userType));
            if (system == nullptr)
            {
                continue; // no node (the host's ids ran out): the transport is released at the end
            }
            // The system owns the transport from here on, whether or not its link opens.
            CZEB20ModbusBase* transport = record.pTransport;
            record.pTransport = nullptr;
            const bool ok = system->InitAndDetectModules(&module, transport);
            if (record.eConnectionKind == CONNECTION_KIND_USB)
            {
                system->SetUsbPort(static_cast<uint8_t>(n & 0xFF));
            }
            system->CloseConnection();
            if (!ok)
            {
                SetStatusWithNumber(IDS_MODBUS_READ_ERROR, n);
            }
        }
        else
        {
            auto* system = static_cast<CZEB20DummySystem*>(AddSystem(NodeKindSystem, SystemUserTypeDummy));
            if (system == nullptr)
            {
                continue;
            }
            system->InitFromInfo(module);
            SetStatus(STATUS_LEVEL_WARNING, LoadResourceString(IDS_UNSUPPORTED_SYSTEM).c_str());
        }
    }
}

void CZEBAcquisition::SetStatusWithNumber(WORD stringId, int32_t number)
{
    std::wstring text = LoadResourceString(stringId);
    const std::wstring digits = std::to_wstring(number);
    if (text.size() + digits.size() < 255)
    {
        text += digits;
    }
    SetStatus(STATUS_LEVEL_INFORMATION, text.c_str());
}

void CZEBAcquisition::ReleaseUnclaimedTransports()
{
    for (DeviceInfoT& record : m_vDevices)
    {
        delete record.pTransport;
        record.pTransport = nullptr;
    }
}
