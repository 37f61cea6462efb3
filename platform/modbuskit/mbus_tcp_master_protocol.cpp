#include "modbuskit/mbus_tcp_master_protocol.h"

#include <arpa/inet.h>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <modbus/modbus.h>
#include <string>

bool TcpPortFromEnvironment(uint16_t& port)
{
    const char* text = std::getenv("ZEB20_TCP_PORT");
    if (text == nullptr)
    {
        port = MBUS_TCP_DEFAULT_PORT;
        return true;
    }
    unsigned value = 0;
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, value);
    if (error != std::errc{} || at != end || value < 1 || value > 65535)
    {
        return false;
    }
    port = static_cast<uint16_t>(value);
    return true;
}

int MbusTcpMasterProtocol::openProtocol(const wchar_t* hostName)
{
    if (isOpen() != 0)
    {
        return MBUS_ILLEGAL_STATE;
    }
    if (hostName == nullptr)
    {
        return MBUS_ILLEGAL_ARGUMENT;
    }
    std::string host;
    for (const wchar_t* at = hostName; *at != L'\0'; ++at)
    {
        if (*at > 0x7F || host.size() >= INET_ADDRSTRLEN)
        {
            return MBUS_ILLEGAL_ARGUMENT;
        }
        host += static_cast<char>(*at);
    }
    in_addr address{};
    uint16_t port = 0;
    if (inet_pton(AF_INET, host.c_str(), &address) != 1 || address.s_addr == INADDR_ANY ||
        !TcpPortFromEnvironment(port))
    {
        return MBUS_ILLEGAL_ARGUMENT;
    }
    return connectContext(modbus_new_tcp(host.c_str(), port), MbusPhase::Connect);
}
