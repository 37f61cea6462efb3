// Modbus TCP through the master kit: the transport of a communication module reached over Ethernet.
#pragma once

#include "comm/zeb20_modbus_base.h"
#include "modbuskit/mbus_tcp_master_protocol.h"

class CZEB20ModbusTCP : public CZEB20ModbusBase
{
public:
    // Unit identifier 16.
    CZEB20ModbusTCP();
    ~CZEB20ModbusTCP() override;

    // Stores the IPv4 address (first octet in the most significant byte) and the subnet mask,
    // which the link does not use; opens and closes the connection again. Returns whether it opened.
    bool ConfigureAndTest(uint32_t ipAddress, uint32_t subnetMask);

    bool Open() override;
    // Always true.
    bool Close() override;
    // Closes an open connection with a pause of 1000 ms, then connects again.
    bool Reconnect() override;
    // True for the kit results that mean the connection is not open, could not be made, was closed
    // or broken, or got no reply in time: only these make a transfer reconnect.
    static bool IsConnectionLostError(int result);
    // Ok, or (7, 0) for every failure.
    ResultT ReadInputRegisters(uint16_t usAddress, int16_t sCount, std::vector<uint16_t>& values) override;
    ResultT WriteMultipleRegisters(uint16_t usAddress, int16_t sCount,
                                   const std::vector<uint16_t>& values) override;
    ResultT WriteSingleRegister(uint16_t usAddress, uint16_t usValue) override;

private:
    // Connects the kit to the stored address; under m_Lock.
    int OpenMaster();
    // Reconnects after a lost connection and gives the failure's result; under m_Lock.
    ResultT FailRequest(int result);

    uint32_t m_ulIpAddress = 0;
    uint32_t m_ulSubnetMask = 0;
    MbusTcpMasterProtocol m_TcpMaster;
};
