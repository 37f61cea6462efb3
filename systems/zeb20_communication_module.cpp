#include "systems/zeb20_communication_module.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "core/host_parameters.h"
#include "modules/shared/korvantis_device.h"
#include "resources/string_ids.h"

namespace
{
constexpr CommModuleTraits kLnk2Traits{L"-LNK2", IDS_COMMENT_LNK2, false, L"CZEB20LNK2"};
constexpr CommModuleTraits kLnk4Traits{L"-LNK4", IDS_COMMENT_LNK4, true, L"CZEB20LNK4"};

// "moduleState11" alone goes to the host as a signed byte, so that its state 0x80 reads -128.
constexpr unsigned kSignedStatePosition = 11;
} // namespace

CZEB20CommunicationModule::CZEB20CommunicationModule(const CommModuleTraits& traits) : m_Traits(traits)
{
    m_usBaseAddress = 0;
}

CZEB20CommunicationModule::~CZEB20CommunicationModule()
{
    // The devices borrow the transport: no tick may still use it when it goes. Only the timers are
    // stopped; a tear-down writes nothing to the modules.
    const WORD count = GetChildNodeCount();
    for (WORD i = 0; i < count; ++i)
    {
        if (auto* module = dynamic_cast<CKorvantisDevice*>(GetChildNode(i)))
        {
            module->StopTimer();
        }
    }
    delete m_pTransport;
    m_pTransport = nullptr;
}

CNode* CZEB20CommunicationModule::CreateChildNode(WORD nodeKind, WORD userType)
{
    return CZEBBusCoupler::CreateChildNode(nodeKind, userType);
}

QelResult CZEB20CommunicationModule::ReadParameterList(CQelXmlElement* element)
{
    const QelResult result = CZEBBusCoupler::ReadParameterList(element);
    if (result < 0)
    {
        return result;
    }
    ReadHostParameter(*this, L"baudrate", baudrate);
    ReadHostParameter(*this, L"ipAddress", ipAddress);
    ReadHostParameter(*this, L"subnetMask", subnetMask);
    ReadHostParameter(*this, L"portParity", portParity);
    ReadHostParameter(*this, L"slaveID", slaveID);
    ReadHostParameter(*this, L"logFileName", logFileName);
    ReadHostParameter(*this, L"logStart1", logStart[0]);
    ReadHostParameter(*this, L"logStart2", logStart[1]);
    ReadHostParameter(*this, L"logStart3", logStart[2]);
    ReadHostParameter(*this, L"logStart4", logStart[3]);
    ReadHostParameter(*this, L"logQty1", logQty[0]);
    ReadHostParameter(*this, L"logQty2", logQty[1]);
    ReadHostParameter(*this, L"logQty3", logQty[2]);
    ReadHostParameter(*this, L"logQty4", logQty[3]);
    ReadHostParameter(*this, L"logInterval", logInterval);
    ReadHostParameter(*this, L"logSamples", logSamples);
    ReadHostFlag(*this, L"logEnable", logEnable);
    ReadHostParameter(*this, L"connType", connType);
    ReadHostParameter(*this, L"moduleDiscovery", moduleDiscovery);
    ReadHostParameter(*this, L"reset", reset);
    ReadHostParameter(*this, L"usbPort", usbPort);
    std::wstring clock = GetRtcClockText();
    ReadHostParameter(*this, L"rtcClock", clock);
    StoreClockText(clock);
    ReadHostParameter(*this, L"connTypeSelect", connTypeSelect);
    ReadHostParameter(*this, L"enableConfigButton", enableConfigButton);
    ReadHostParameter(*this, L"syncDateAndTime", syncDateAndTime);
    ReadHostParameter(*this, L"comPort", comPort);
    return 0;
}

DWORD CZEB20CommunicationModule::SetEnableConfigButton(BYTE flag)
{
    enableConfigButton = flag;
    return static_cast<DWORD>(WriteHostParameter(*this, L"enableConfigButton", enableConfigButton));
}

QelResult CZEB20CommunicationModule::SetBaudRate(int16_t value)
{
    baudrate = value;
    return WriteHostParameter(*this, L"baudrate", baudrate);
}

QelResult CZEB20CommunicationModule::SetIpAddress(uint32_t value)
{
    ipAddress = value;
    if (!m_bSettingsRead)
    {
        WriteIpAddress();
    }
    return WriteHostParameter(*this, L"ipAddress", ipAddress);
}

QelResult CZEB20CommunicationModule::SetSubnetMask(uint32_t value)
{
    subnetMask = value;
    return WriteHostParameter(*this, L"subnetMask", subnetMask);
}

QelResult CZEB20CommunicationModule::SetPortParity(int8_t value)
{
    portParity = value;
    return WriteHostParameter(*this, L"portParity", portParity);
}

QelResult CZEB20CommunicationModule::SetSlaveId(uint8_t value)
{
    slaveID = value;
    return WriteHostParameter(*this, L"slaveID", slaveID);
}

QelResult CZEB20CommunicationModule::SetConnType(int8_t value)
{
    connType = value;
    return WriteHostParameter(*this, L"connType", connType);
}

QelResult CZEB20CommunicationModule::SetUsbPort(uint8_t value)
{
    usbPort = value;
    return WriteHostParameter(*this, L"usbPort", usbPort);
}

QelResult CZEB20CommunicationModule::SetModuleState(unsigned position, uint8_t value)
{
    if (position < 1 || position > std::size(moduleState))
    {
        return E_FAIL;
    }
    moduleState[position - 1] = value;
    const std::wstring name = L"moduleState" + std::to_wstring(position);
    if (position == kSignedStatePosition)
    {
        return WriteHostParameter(*this, name.c_str(), static_cast<int8_t>(value));
    }
    return WriteHostParameter(*this, name.c_str(), value);
}

QelResult CZEB20CommunicationModule::SetRtcClock(LPCWSTR text)
{
    const std::wstring field = FieldText(text);
    // The parameter is written under the same lock, so that two commands leave field and parameter
    // with the same text.
    const std::lock_guard lock(m_ClockLock);
    StoreClockTextLocked(field);
    return WriteHostParameter(*this, L"rtcClock", field);
}

std::wstring CZEB20CommunicationModule::GetRtcClockText()
{
    const std::lock_guard lock(m_ClockLock);
    return rtcClock;
}

void CZEB20CommunicationModule::StoreClockText(const std::wstring& text)
{
    const std::lock_guard lock(m_ClockLock);
    StoreClockTextLocked(FieldText(text.c_str()));
}

void CZEB20CommunicationModule::StoreClockTextLocked(const std::wstring& field)
{
    const size_t length = std::min(field.size(), std::size(rtcClock) - 1);
    std::copy_n(field.begin(), length, rtcClock);
    rtcClock[length] = L'\0';
}

void CZEB20CommunicationModule::SetTransport(CZEB20ModbusBase* transport)
{
    m_pTransport = transport;
    const WORD count = GetChildNodeCount();
    for (WORD i = 0; i < count; ++i)
    {
        if (auto* module = dynamic_cast<CKorvantisDevice*>(GetChildNode(i)))
        {
            module->SetTransport(transport);
        }
    }
}

CZEB20LNK2::CZEB20LNK2() : CZEB20CommunicationModule(kLnk2Traits) {}
CZEB20LNK4::CZEB20LNK4() : CZEB20CommunicationModule(kLnk4Traits) {}
