// Modbus RTU on a COM port through the master kit: the transport of a communication module reached
// through a serial port.
#pragma once

#include "comm/zeb20_modbus_base.h"
#include "modbuskit/mbus_rtu_master_protocol.h"

class CZEB20ModbusSerial : public CZEB20ModbusBase
{
public:
    // The kit's reply time-out becomes twice its default: 2000 ms.
    CZEB20ModbusSerial();
    ~CZEB20ModbusSerial() override;

    // Stores the port number, the baud rate of baudIndex (0..10: 1200 .. 921600 bit/s; another
    // index keeps the rate stored before, none at first, which does not open), data bits, stop
    // bits, parity (0 none, 1 odd, 2 even) and slave address; opens and closes the port again.
    // Returns whether it opened.
    bool ConfigureAndTest(uint8_t portNumber, uint32_t baudIndex, uint32_t dataBits, uint32_t stopBits,
                          uint32_t parity, uint8_t slaveAddress);

    // Opens port "COM<port number>".
    bool Open() override;
    // Always true.
    bool Close() override;
    bool Reconnect() override;
    // Ok, or (7, 0) for every failure, after which the port has been closed and reopened.
    ResultT ReadInputRegisters(uint16_t usAddress, int16_t sCount, std::vector<uint16_t>& values) override;
    ResultT WriteMultipleRegisters(uint16_t usAddress, int16_t sCount,
                                   const std::vector<uint16_t>& values) override;
    ResultT WriteSingleRegister(uint16_t usAddress, uint16_t usValue) override;

private:
    // Reconnects after a failed request and gives its result; under m_Lock.
    ResultT FailRequest();

    uint8_t m_ucPortNumber = 0;
    uint32_t m_ulBaudRate = 0;
    uint32_t m_ulDataBits = 0;
    uint32_t m_ulStopBits = 0;
    uint32_t m_ulParity = 0;
    MbusRtuMasterProtocol m_RtuMaster;
};
