// The kit's Modbus TCP client.
#pragma once

#include <cstdint>

#include "modbuskit/mbus_master_functions.h"

class MbusTcpMasterProtocol : public MbusMasterFunctions
{
public:
    // Drops waiting input only before the request after a failed one.
    MbusTcpMasterProtocol() : MbusMasterFunctions(MbusFraming::Tcp) {}
    // Connects to hostName, a dotted IPv4 address other than 0.0.0.0, on the port of
    // TcpPortFromEnvironment, within the reply time-out. MBUS_ILLEGAL_ARGUMENT for another host
    // text or a bad port setting, MBUS_ILLEGAL_STATE when already open, MBUS_CONNECT_ERROR when
    // the connection is refused or fails, MBUS_CONNECT_TIMEOUT when the host does not answer.
    int openProtocol(const wchar_t* hostName);
};

inline constexpr uint16_t MBUS_TCP_DEFAULT_PORT = 502;

// The port of the environment variable ZEB20_TCP_PORT (1..65535), MBUS_TCP_DEFAULT_PORT without
// it; false for a value that is no port number.
bool TcpPortFromEnvironment(uint16_t& port);
