#include "comm/zeb20_modbus_serial.h"

#include <algorithm>
#include <array>
#include <string>

#include "comm/transport_lock.h"
#include "core/trace_log.h"

namespace
{

constexpr std::array<uint32_t, 11> BAUD_RATES{1200,  2400,   4800,   9600,   19200, 38400,
                                              57600, 115200, 230400, 460800, 921600};

ResultT TransferFailed()
{
    return MakeResult(RESULT_MODBUS_ERROR, 0);
}

} // namespace

CZEB20ModbusSerial::CZEB20ModbusSerial()
{
    m_RtuMaster.setTimeout(2 * m_RtuMaster.getTimeout());
}

CZEB20ModbusSerial::~CZEB20ModbusSerial()
{
    Close();
}

bool CZEB20ModbusSerial::ConfigureAndTest(uint8_t portNumber, uint32_t baudIndex, uint32_t dataBits,
                                          uint32_t stopBits, uint32_t parity, uint8_t slaveAddress)
{
    m_Transactions.RunOperation(
        [&]
        {
            m_ucPortNumber = portNumber;
            if (baudIndex < BAUD_RATES.size())
            {
                m_ulBaudRate = BAUD_RATES[baudIndex];
            }
            m_ulDataBits = dataBits;
            m_ulStopBits = stopBits;
            m_ulParity = parity;
            m_ucSlaveAddress = slaveAddress;
            return true;
        });
    const bool opened = Open();
    if (opened)
    {
        Close();
    }
    return opened;
}

bool CZEB20ModbusSerial::Open()
{
    return m_Transactions.RunOperation(
        [this]
        {
            if (m_bOpen)
            {
                return true;
            }
            const std::wstring portName = L"COM" + std::to_wstring(m_ucPortNumber);
            const int result = m_RtuMaster.openProtocol(
                portName.c_str(), static_cast<long>(m_ulBaudRate), static_cast<int>(m_ulDataBits),
                static_cast<int>(m_ulStopBits), static_cast<int>(m_ulParity));
            if (result != MBUS_SUCCESS)
            {
                std::string path;
                if (result == MBUS_PORT_IN_USE && DevicePathFromPortName(portName.c_str(), path))
                {
                    GetTraceLog().TraceError(
                        TRACE_NAME,
                        FormatTraceText(L"CZEB20ModbusSerial::Open, %hs: in use by another process",
                                        path.c_str()));
                }
                return false;
            }
            m_bOpen = true;
            return true;
        });
}

bool CZEB20ModbusSerial::Close()
{
    return m_Transactions.RunOperation(
        [this]
        {
            if (m_bOpen)
            {
                m_RtuMaster.closeProtocol();
                m_bOpen = false;
            }
            return true;
        });
}

bool CZEB20ModbusSerial::Reconnect()
{
    const TransportLock lock(m_Lock);
    Close();
    return Open();
}

ResultT CZEB20ModbusSerial::FailRequest()
{
    Reconnect();
    return TransferFailed();
}

ResultT CZEB20ModbusSerial::ReadInputRegisters(uint16_t usAddress, int16_t sCount,
                                               std::vector<uint16_t>& values)
{
    values.clear();
    return m_Transactions.Run(
        [&]
        {
            // The kit refuses counts outside 1..125 before it touches the buffer.
            uint16_t buffer[200] = {};
            if (m_RtuMaster.readInputRegisters(m_ucSlaveAddress, usAddress + 1, buffer, sCount) !=
                MBUS_SUCCESS)
            {
                return FailRequest();
            }
            values.assign(buffer, buffer + sCount);
            return ResultOk();
        });
}

ResultT CZEB20ModbusSerial::WriteSingleRegister(uint16_t usAddress, uint16_t usValue)
{
    return m_Transactions.Run(
        [&]
        {
            if (m_RtuMaster.writeSingleRegister(m_ucSlaveAddress, usAddress + 1, usValue) != MBUS_SUCCESS)
            {
                return FailRequest();
            }
            return ResultOk();
        });
}

ResultT CZEB20ModbusSerial::WriteMultipleRegisters(uint16_t usAddress, int16_t sCount,
                                                   const std::vector<uint16_t>& values)
{
    return m_Transactions.Run(
        [&]
        {
            // A list shorter than the count fails like a refused count: no value is made up.
            const size_t count = sCount < 0 ? 0 : static_cast<size_t>(sCount);
            if (values.size() < count)
            {
                return FailRequest();
            }
            // The kit refuses counts outside 1..123; nothing beyond the buffer is copied.
            uint16_t buffer[200] = {};
            std::copy_n(values.begin(), std::min(count, std::size(buffer)), buffer);
            if (m_RtuMaster.writeMultipleRegisters(m_ucSlaveAddress, usAddress + 1, buffer, sCount) !=
                MBUS_SUCCESS)
            {
                return FailRequest();
            }
            return ResultOk();
        });
}
