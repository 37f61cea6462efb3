// The kit's Modbus RTU master on a serial port.
#pragma once

#include <string>

#include "modbuskit/mbus_master_functions.h"
#include "modbuskit/mbus_port_claim.h"

class MbusRtuMasterProtocol : public MbusMasterFunctions
{
public:
    // Drops waiting input before every request.
    MbusRtuMasterProtocol() : MbusMasterFunctions(MbusFraming::Rtu) {}
    ~MbusRtuMasterProtocol() override { closeProtocol(); }
    // Opens port "COMn" with the reply time-out set before: baudRate in bit/s, 8 data bits (the
    // only size RTU allows), stop bits 1 or 2, parity 0 none, 1 odd, 2 even. MBUS_ILLEGAL_ARGUMENT
    // for other settings or port names, MBUS_ILLEGAL_STATE when already open, MBUS_OPEN_ERROR
    // when the port does not open, MBUS_PORT_IN_USE when another process has it open (nothing is
    // sent then, nor any setting changed). The port is this process's alone until closeProtocol.
    int openProtocol(const wchar_t* portName, long baudRate, int dataBits, int stopBits, int parity);
    void closeProtocol() override;

private:
    MbusPortClaim m_claim;
};

// The device path of port "COMn" (n from 1): the environment variable ZEB20_COM<n>, else
// /dev/ttyS<n-1>. False for a name of another form.
bool DevicePathFromPortName(const wchar_t* portName, std::string& path);
