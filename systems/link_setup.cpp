// Link set-up: the transport by connection type, initialisation and resynchronisation.
#include "comm/zeb20_modbus_serial.h"
#include "comm/zeb20_modbus_tcp.h"
#include "comm/zeb20_modbus_usb.h"
#include "core/host_parameters.h"
#include "core/shared_functions.h"
#include "modules/shared/korvantis_device.h"
#include "resources/string_ids.h"
#include "systems/zeb20_communication_module.h"

namespace
{
constexpr uint32_t kSerialDataBits = 8;
constexpr uint32_t kSerialStopBits = 1;
} // namespace

bool CZEB20CommunicationModule::OpenConnection()
{
    return m_pTransport != nullptr && m_pTransport->Open();
}

bool CZEB20CommunicationModule::CloseConnection()
{
    return m_pTransport != nullptr && m_pTransport->Close();
}

ResultT CZEB20CommunicationModule::EnsureTransport()
{
    if (m_pTransport != nullptr)
    {
        return ResultOk();
    }
    CZEB20ModbusBase* transport = nullptr;
    switch (connType)
    {
    case CONNECTION_KIND_TCP:
    {
        auto* tcp = new CZEB20ModbusTCP();
        tcp->ConfigureAndTest(ipAddress, subnetMask);
        transport = tcp;
        break;
    }
    case CONNECTION_KIND_USB:
    {
        auto* usb = new CZEB20ModbusUsb();
        usb->ConfigureAndTest(static_cast<uint32_t>(usbPort - 1), USB_LINK_BAUD_RATE, USB_LINK_MODE,
                              USB_LINK_TIMEOUT_MS, USB_LINK_SLAVE_ADDRESS);
        transport = usb;
        break;
    }
    case CONNECTION_KIND_SERIAL:
    case CONNECTION_KIND_SERIAL_2:
    {
        auto* serial = new CZEB20ModbusSerial();
        serial->ConfigureAndTest(comPort, static_cast<uint32_t>(baudrate), kSerialDataBits, kSerialStopBits,
                                 static_cast<uint32_t>(portParity), slaveID);
        transport = serial;
        break;
    }
    default:
        return MakeResult(RESULT_NO_TRANSPORT, IDS_MODBUS_INIT_ERROR);
    }
    SetTransport(transport);
    transport->Close();
    return ResultOk();
}

void CZEB20CommunicationModule::ShowIdentityFailure(const ResultT& result)
{
    const WORD level =
        result.usMessageId == IDS_INVALID_SERIAL_NUMBER ? STATUS_LEVEL_ERROR : STATUS_LEVEL_WARNING;
    SetStatus(level, LoadResourceString(result.usMessageId).c_str());
}

ResultT CZEB20CommunicationModule::OpenAndConfigure()
{
    ResultT result = EnsureTransport();
    if (result.State != RESULT_OK)
    {
        return result;
    }
    if (!m_pTransport->Open())
    {
        return MakeResult(RESULT_MODBUS_ERROR, IDS_CONNECTION_FAILED);
    }
    const WORD count = GetChildNodeCount();
    for (WORD i = 0; i < count; ++i)
    {
        auto* module = dynamic_cast<CKorvantisDevice*>(GetChildNode(i));
        if (module == nullptr)
        {
            continue;
        }
        try
        {
            // A device outside slots 1..24 is refused with its status text, and fails like a
            // Configure that fails.
            result = module->RefuseInvalidSlot() ? CKorvantisDevice::SlotRefusal() : module->Configure();
        }
        catch (...)
        {
            continue; // a device that throws is left as it is; the others are still configured
        }
        if (result.State != RESULT_OK)
        {
            m_pTransport->Close();
            return result;
        }
    }

    ModuleInfoT info;
    result = m_pTransport->GetModuleData(info, 0);
    if (result.State == RESULT_OK)
    {
        result = SetSystemInfo(info);
        if (result.State != RESULT_OK)
        {
            ShowIdentityFailure(result);
        }
    }
    if (result.State == RESULT_OK)
    {
        result = ApplyComSettings();
    }
    m_pTransport->Close();
    return result;
}

ResultT CZEB20CommunicationModule::ResyncConfiguration()
{
    ResultT result = EnsureTransport();
    if (result.State != RESULT_OK)
    {
        return result;
    }
    if (!m_pTransport->Open())
    {
        return MakeResult(RESULT_MODBUS_ERROR, IDS_CONNECTION_FAILED);
    }
    const WORD count = GetChildNodeCount();
    for (WORD i = 0; i < count; ++i)
    {
        if (auto* module = dynamic_cast<CKorvantisDevice*>(GetChildNode(i)))
        {
            try
            {
                module->RefreshModuleInfo();
            }
            catch (...)
            {
                // The refresh of the other devices goes on.
            }
        }
    }

    // The link stays open on every way out.
    ModuleInfoT info;
    result = m_pTransport->GetModuleData(info, 0);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    result = SetSystemInfo(info);
    if (result.State != RESULT_OK)
    {
        ShowIdentityFailure(result);
        return result;
    }
    return ApplyComSettings();
}
