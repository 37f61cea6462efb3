// The communication module's link settings: registers 50..70 and the initialisation register 98.
#include <vector>

#include "resources/string_ids.h"
#include "systems/zeb20_communication_module.h"

namespace
{
constexpr WORD REG_IP_ADDRESS = 50;  // 50..53, most significant octet first
constexpr WORD REG_SUBNET_MASK = 55; // 55..58
constexpr WORD REG_BAUD_CODE = 60;
constexpr WORD REG_PARITY = 65;
constexpr WORD REG_SLAVE_ID = 68;
constexpr WORD REG_APPLY = 70;
constexpr WORD REG_INIT = 98;
constexpr int16_t kSettingsCount = REG_SLAVE_ID - REG_IP_ADDRESS + 1;
constexpr int16_t kOctetCount = 4;

constexpr uint16_t kMaxOctet = 255;
constexpr uint16_t kMinBaudCodeRead = 1;
constexpr int16_t kMaxBaudCode = 10;
constexpr uint16_t kMinParityRead = 1;
constexpr int8_t kMaxParity = 2;
constexpr uint16_t kMinSlaveId = 16;
constexpr uint16_t kMaxSlaveId = 31;

ResultT InvalidData()
{
    return MakeResult(RESULT_OUT_OF_RANGE, IDS_INVALID_DATA);
}
ResultT OutOfRange()
{
    return MakeResult(RESULT_OUT_OF_RANGE, IDS_VALUE_OUT_OF_RANGE);
}
ResultT NoTransport()
{
    return MakeResult(RESULT_NO_TRANSPORT, IDS_MODBUS_INIT_ERROR);
}

// The four octets at `first`, most significant first; false when one is above 255.
bool DecodeOctets(const std::vector<uint16_t>& values, std::size_t first, uint32_t& out)
{
    uint32_t value = 0;
    for (std::size_t i = first; i < first + kOctetCount; ++i)
    {
        if (values[i] > kMaxOctet)
        {
            return false;
        }
        value = value << 8 | values[i];
    }
    out = value;
    return true;
}
} // namespace

ResultT CZEB20CommunicationModule::ReadComSettings()
{
    if (m_pTransport == nullptr)
    {
        return NoTransport();
    }
    std::vector<uint16_t> v;
    const ResultT result =
        m_pTransport->ReadInputRegisters(m_usBaseAddress + REG_IP_ADDRESS, kSettingsCount, v);
    if (result.State != RESULT_OK)
    {
        return result;
    }
    uint32_t octets = 0;
    if (!DecodeOctets(v, 0, octets))
    {
        return InvalidData();
    }
    SetIpAddress(octets);
    if (!DecodeOctets(v, REG_SUBNET_MASK - REG_IP_ADDRESS, octets))
    {
        return InvalidData();
    }
    SetSubnetMask(octets);
    const uint16_t baudCode = v[REG_BAUD_CODE - REG_IP_ADDRESS];
    if (baudCode < kMinBaudCodeRead || baudCode > kMaxBaudCode)
    {
        return InvalidData();
    }
    SetBaudRate(static_cast<int16_t>(baudCode));
    const uint16_t parity = v[REG_PARITY - REG_IP_ADDRESS];
    if (parity < kMinParityRead || parity > kMaxParity)
    {
        return InvalidData();
    }
    SetPortParity(static_cast<int8_t>(parity));
    const uint16_t slave = v[REG_SLAVE_ID - REG_IP_ADDRESS];
    if (slave < kMinSlaveId || slave > kMaxSlaveId)
    {
        return InvalidData();
    }
    SetSlaveId(static_cast<uint8_t>(slave));
    return ResultOk();
}

ResultT CZEB20CommunicationModule::ApplyComSettings()
{
    ResultT (CZEB20CommunicationModule::*const steps[])() = {
        &CZEB20CommunicationModule::WriteBaudRate,   &CZEB20CommunicationModule::WriteParity,
        &CZEB20CommunicationModule::WriteSubnetMask, &CZEB20CommunicationModule::WriteIpAddress,
        &CZEB20CommunicationModule::WriteFlag70,
    };
    ResultT result = ResultOk();
    for (auto step : steps)
    {
        result = (this->*step)();
        if (result.State != RESULT_OK)
        {
            break;
        }
    }
    return result;
}

ResultT CZEB20CommunicationModule::WriteRegister(WORD reg, WORD value)
{
    if (m_pTransport == nullptr)
    {
        return NoTransport();
    }
    return m_pTransport->WriteSingleRegister(m_usBaseAddress + reg, value);
}

ResultT CZEB20CommunicationModule::WriteOctets(WORD reg, uint32_t value)
{
    if (m_pTransport == nullptr)
    {
        return NoTransport();
    }
    const std::vector<uint16_t> octets{
        static_cast<uint16_t>(value >> 24), static_cast<uint16_t>(value >> 16 & 0xFF),
        static_cast<uint16_t>(value >> 8 & 0xFF), static_cast<uint16_t>(value & 0xFF)};
    return m_pTransport->WriteMultipleRegisters(m_usBaseAddress + reg, kOctetCount, octets);
}

ResultT CZEB20CommunicationModule::WriteBaudRate()
{
    // A negative code is refused as well: register 60 holds a code 0..10 only.
    if (baudrate < 0 || baudrate > kMaxBaudCode)
    {
        return OutOfRange();
    }
    return WriteRegister(REG_BAUD_CODE, static_cast<WORD>(baudrate));
}

ResultT CZEB20CommunicationModule::WriteParity()
{
    if (portParity < 0 || portParity > kMaxParity)
    {
        return OutOfRange();
    }
    return WriteRegister(REG_PARITY, static_cast<WORD>(portParity));
}

ResultT CZEB20CommunicationModule::WriteSubnetMask()
{
    return WriteOctets(REG_SUBNET_MASK, subnetMask);
}
ResultT CZEB20CommunicationModule::WriteIpAddress()
{
    return WriteOctets(REG_IP_ADDRESS, ipAddress);
}
ResultT CZEB20CommunicationModule::WriteFlag70()
{
    return WriteRegister(REG_APPLY, 1);
}
ResultT CZEB20CommunicationModule::WriteInitRegister()
{
    return WriteRegister(REG_INIT, 1);
}
