#include "comm/zeb20_modbus_tcp.h"

#include <algorithm>

#include "comm/transport_lock.h"
#include "core/shared_functions.h"

namespace
{

constexpr uint8_t UNIT_IDENTIFIER = 16;
constexpr DWORD RECONNECT_PAUSE_MS = 1000;

} // namespace

CZEB20ModbusTCP::CZEB20ModbusTCP()
{
    m_ucSlaveAddress = UNIT_IDENTIFIER;
}

CZEB20ModbusTCP::~CZEB20ModbusTCP()
{
    Close();
}

bool CZEB20ModbusTCP::ConfigureAndTest(uint32_t ipAddress, uint32_t subnetMask)
{
    m_Transactions.RunOperation(
        [&]
        {
            m_ulIpAddress = ipAddress;
            m_ulSubnetMask = subnetMask;
            return true;
        });
    const bool opened = Open();
    if (opened)
    {
        Close();
    }
    return opened;
}

int CZEB20ModbusTCP::OpenMaster()
{
    WCHAR host[16] = {};
    FormatIpAddress(m_ulIpAddress, host);
    return m_TcpMaster.openProtocol(host);
}

bool CZEB20ModbusTCP::Open()
{
    return m_Transactions.RunOperation(
        [this]
        {
            if (m_bOpen)
            {
                return true;
            }
            if (OpenMaster() != MBUS_SUCCESS)
            {
                return false;
            }
            m_bOpen = true;
            return true;
        });
}

bool CZEB20ModbusTCP::Close()
{
    return m_Transactions.RunOperation(
        [this]
        {
            if (m_bOpen)
            {
                m_TcpMaster.closeProtocol();
                m_bOpen = false;
            }
            return true;
        });
}

bool CZEB20ModbusTCP::Reconnect()
{
    const TransportLock lock(m_Lock);
    if (m_bOpen)
    {
        m_TcpMaster.closeProtocol();
        // Gives the module time to drop the old connection; every other transfer waits meanwhile.
        Sleep(RECONNECT_PAUSE_MS);
        m_bOpen = false;
    }
    OpenMaster();
    m_bOpen = m_TcpMaster.isOpen() == 1;
    return m_bOpen;
}

bool CZEB20ModbusTCP::IsConnectionLostError(int result)
{
    switch (result)
    {
    case MBUS_ILLEGAL_STATE:
    case MBUS_CONNECT_ERROR:
    case MBUS_CONNECTION_CLOSED:
    case MBUS_CONNECT_TIMEOUT:
    case MBUS_REPLY_TIMEOUT:
        return true;
    default:
        return false;
    }
}

ResultT CZEB20ModbusTCP::FailRequest(int result)
{
    if (IsConnectionLostError(result))
    {
        Reconnect();
    }
    return MakeResult(RESULT_MODBUS_ERROR, 0);
}

ResultT CZEB20ModbusTCP::ReadInputRegisters(uint16_t usAddress, int16_t sCount, std::vector<uint16_t>& values)
{
    return m_Transactions.Run(
        [&]
        {
            values.clear();
            // The kit refuses counts outside 1..125 before it touches the buffer.
            uint16_t buffer[200] = {};
            const int result =
                m_TcpMaster.readInputRegisters(m_ucSlaveAddress, usAddress + 1, buffer, sCount);
            if (result != MBUS_SUCCESS)
            {
                return FailRequest(result);
            }
            values.assign(buffer, buffer + sCount);
            return ResultOk();
        });
}

ResultT CZEB20ModbusTCP::WriteSingleRegister(uint16_t usAddress, uint16_t usValue)
{
    return m_Transactions.Run(
        [&]
        {
            const int result = m_TcpMaster.writeSingleRegister(m_ucSlaveAddress, usAddress + 1, usValue);
            return result == MBUS_SUCCESS ? ResultOk() : FailRequest(result);
        });
}

ResultT CZEB20ModbusTCP::WriteMultipleRegisters(uint16_t usAddress, int16_t sCount,
                                                const std::vector<uint16_t>& values)
{
    return m_Transactions.Run(
        [&]
        {
            // A list shorter than the count is refused like a bad count: no value is made up.
            const size_t count = sCount < 0 ? 0 : static_cast<size_t>(sCount);
            if (values.size() < count)
            {
                return MakeResult(RESULT_MODBUS_ERROR, 0);
            }
            // The kit refuses counts outside 1..123; nothing beyond the buffer is copied.
            uint16_t buffer[200] = {};
            std::copy_n(values.begin(), std::min(count, std::size(buffer)), buffer);
            const int result =
                m_TcpMaster.writeMultipleRegisters(m_ucSlaveAddress, usAddress + 1, buffer, sCount);
            return result == MBUS_SUCCESS ? ResultOk() : FailRequest(result);
        });
}
