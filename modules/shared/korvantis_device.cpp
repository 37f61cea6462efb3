#include "modules/shared/korvantis_device.h"

#include "core/host_parameters.h"
#include "core/shared_functions.h"
#include "modules/shared/korvantis_packet.h"
#include "modules/shared/module_results.h"
#include "resources/string_ids.h"

namespace
{
constexpr WORD REG_INIT = 98;
constexpr WORD REG_COMMAND = 99;
constexpr WORD REG_OUTPUT_COMMAND = 119;
constexpr WORD COMMAND_ON = 255;
constexpr WORD COMMAND_OFF = 0;
} // namespace

CKorvantisDevice::CKorvantisDevice(std::span<const FlushedChildClass> flushed) : flushedChildren(flushed) {}
// A device destroyed while it ticks (configuration cleared or reloaded during acquisition) stops its
// timer while its own state still exists.
CKorvantisDevice::~CKorvantisDevice()
{
    StopTimer();
}

QelResult CKorvantisDevice::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = CQelNode::ReadParameterList(element);
    if (result < 0)
    {
        return result;
    }
    ReadHostParameter(*this, L"moduleDiscovery", moduleDiscovery);
    ReadHostParameter(*this, L"reset", reset);
    // Slot and register base change together, and only when the slot was read.
    VARIANT value{};
    value.vt = VT_UI1;
    if (ReadParameter(L"slot", value) >= 0)
    {
        slot = value.bVal;
        registerBase = static_cast<WORD>(slot * MODULE_WINDOW_SIZE);
    }
    return 0;
}

HRESULT CKorvantisDevice::StartTimer()
{
    return CNX_LUM_TimerQelDevice::StartTimer();
}

HRESULT CKorvantisDevice::OnTimer()
{
    if (IsStopRequested())
    {
        return S_OK;
    }
    if (IsInTick())
    {
        return E_FAIL;
    }
    SetInTick(true);
    m_bBusy.store(true);

    int64_t timeStamp = 0;
    CQelNode::GetTimeStamp(&timeStamp);

    bool flushed = true;
    // Cleared before the flush, so that a channel the host marks during it is flushed by the next
    // tick rather than left waiting for another value.
    if (outputsDirty.exchange(0) != 0)
    {
        try
        {
            flushed = FlushOutputs();
        }
        catch (...)
        {
            outputsDirty.store(1); // the next tick flushes again
            m_bBusy.store(false);
            SetInTick(false);
            return E_FAIL;
        }
    }
    if (!flushed)
    {
        m_bBusy.store(false);
        SetInTick(false);
        return E_FAIL;
    }

    try
    {
        Acquire(&timeStamp);
    }
    catch (...)
    {
        m_bBusy.store(false);
        SetInTick(false);
        throw;
    }
    m_bBusy.store(false);
    SetInTick(false);
    return S_OK;
}

bool CKorvantisDevice::FlushOutputs()
{
    const WORD count = GetChildNodeCount();
    for (WORD i = 0; i < count; ++i)
    {
        CNode* child = GetChildNode(i);
        if (child == nullptr || !child->IsActive())
        {
            continue;
        }
        for (const FlushedChildClass& flushed : flushedChildren)
        {
            if (typeid(*child) == *flushed.type)
            {
                if (!flushed.flush(*child))
                {
                    return false;
                }
                break;
            }
        }
    }
    return true;
}

bool CKorvantisDevice::FlushChannelOutput(CNode& channel)
{
    return static_cast<CKorvantisPacket&>(channel).FlushOutput().State == RESULT_OK;
}

ResultT CKorvantisDevice::TakeWindowLink(CZEB20ModbusBase*& link)
{
    if (RefuseInvalidSlot())
    {
        return SlotRefusal();
    }
    link = transport.load();
    return link == nullptr ? NoTransport() : ResultOk();
}

ResultT CKorvantisDevice::WriteModuleRegister(WORD offset, WORD value)
{
    CZEB20ModbusBase* link = nullptr;
    const ResultT taken = TakeWindowLink(link);
    if (taken.State != RESULT_OK)
    {
        return taken;
    }
    return link->WriteSingleRegister(static_cast<WORD>(registerBase + offset), value);
}

ResultT CKorvantisDevice::ReadModuleRegisters(WORD offset, WORD count, std::vector<uint16_t>& values)
{
    CZEB20ModbusBase* link = nullptr;
    const ResultT taken = TakeWindowLink(link);
    if (taken.State != RESULT_OK)
    {
        return taken;
    }
    return link->ReadInputRegisters(static_cast<WORD>(registerBase + offset), static_cast<int16_t>(count),
                                    values);
}

ResultT CKorvantisDevice::WriteModuleRegisters(WORD offset, const std::vector<uint16_t>& values)
{
    CZEB20ModbusBase* link = nullptr;
    const ResultT taken = TakeWindowLink(link);
    if (taken.State != RESULT_OK)
    {
        return taken;
    }
    return link->WriteMultipleRegisters(static_cast<WORD>(registerBase + offset),
                                        static_cast<int16_t>(values.size()), values);
}

ResultT CKorvantisDevice::CommandOn()
{
    return WriteModuleRegister(REG_COMMAND, COMMAND_ON);
}
ResultT CKorvantisDevice::CommandOff()
{
    return WriteModuleRegister(REG_COMMAND, COMMAND_OFF);
}
ResultT CKorvantisDevice::OutputCommandOn()
{
    return WriteModuleRegister(REG_OUTPUT_COMMAND, 1);
}
ResultT CKorvantisDevice::OutputCommandOff()
{
    return WriteModuleRegister(REG_OUTPUT_COMMAND, 0);
}
ResultT CKorvantisDevice::WriteInitRegister()
{
    return WriteModuleRegister(REG_INIT, 1);
}

ResultT CKorvantisDevice::RefreshModuleInfo()
{
    if (RefuseInvalidSlot())
    {
        return SlotRefusal();
    }
    ModuleInfoT info;
    if (CZEB20ModbusBase* link = transport.load(); link != nullptr)
    {
        link->GetModuleData(info, registerBase);
    }
    else
    {
        // Without a link nothing is read: the record keeps the window's position, as a failed read
        // would leave it.
        info.usPosition = static_cast<uint16_t>(registerBase / MODULE_WINDOW_SIZE);
        info.usStartAddress = registerBase;
    }
    ApplyModuleInfo(info, transport.load());
    return ResultOk();
}

ResultT CKorvantisDevice::StartModuleAcquisition()
{
    if (IsValidAndActive() != 1)
    {
        return ResultOk();
    }
    if (RefuseInvalidSlot())
    {
        return SlotRefusal();
    }
    const HRESULT result = StartTimer();
    if (result < 0)
    {
        return MakeResult(RESULT_TIMER_ERROR, IDS_ERROR_STOPPING, static_cast<uint32_t>(result));
    }
    return ResultOk();
}

ResultT CKorvantisDevice::StopModuleAcquisition()
{
    if (IsValidAndActive() != 1)
    {
        return ResultOk();
    }
    if (RefuseInvalidSlot())
    {
        return SlotRefusal();
    }
    const HRESULT result = StopTimer();
    if (result < 0)
    {
        return MakeResult(RESULT_TIMER_ERROR, IDS_ERROR_STOPPING, static_cast<uint32_t>(result));
    }
    return ResultOk();
}

void CKorvantisDevice::RequestAcquisitionStop()
{
    if (IsValidAndActive() == 1 && HasValidSlot())
    {
        RequestStopTimer();
    }
}

ResultT CKorvantisDevice::SlotRefusal()
{
    return ValueOutOfRange();
}

bool CKorvantisDevice::RefuseInvalidSlot()
{
    if (HasValidSlot())
    {
        return false;
    }
    SetStatus(STATUS_LEVEL_WARNING,
              (L"Invalid slot " + std::to_wstring(slot) + L": a module sits in slot 1..24").c_str());
    return true;
}

QelResult CKorvantisDevice::ApplyModuleInfo(const ModuleInfoT& info, CZEB20ModbusBase* link)
{
    transport.store(link);
    QelResult result = SetSlot(static_cast<BYTE>(info.usPosition & 0xFF));
    if (result != 0)
    {
        return result;
    }
    if ((result = SetDevice(WidenString(info.usDevDescription).c_str())) != 0)
    {
        return result;
    }
    if ((result = SetFirmwareRev(WidenString(info.strFirmRev).c_str())) != 0)
    {
        return result;
    }
    if ((result = SetDateCode(WidenString(info.strDataCode).c_str())) != 0)
    {
        return result;
    }
    return SetSerialNumber(WidenString(info.strSerialNr).c_str());
}

void CKorvantisDevice::Identify(const ModuleInfoT& info, CZEB20ModbusBase* link, LPCWSTR name, WORD commentId)
{
    ApplyModuleInfo(info, link);
    SetName(name);
    SetComment(LoadResourceString(commentId).c_str());
    WriteInitRegister();
}

QelResult CKorvantisDevice::SetSlot(BYTE value)
{
    slot = value;
    registerBase = static_cast<WORD>(value * MODULE_WINDOW_SIZE);
    return WriteHostParameter(*this, L"slot", static_cast<uint8_t>(value));
}

QelResult CKorvantisDevice::SetDevice(LPCWSTR text)
{
    return SetTextParameter(*this, L"device", device, text);
}

QelResult CKorvantisDevice::SetSerialNumber(LPCWSTR text)
{
    return SetTextParameter(*this, L"serialNumber", serialNumber, text);
}

QelResult CKorvantisDevice::SetDateCode(LPCWSTR text)
{
    return SetTextParameter(*this, L"dateCode", dateCode, text);
}

QelResult CKorvantisDevice::SetFirmwareRev(LPCWSTR text)
{
    return SetTextParameter(*this, L"firmwareRev", firmwareRev, text);
}
