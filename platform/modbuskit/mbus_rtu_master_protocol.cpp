#include "modbuskit/mbus_rtu_master_protocol.h"

#include <cstdlib>
#include <cwchar>
#include <modbus/modbus.h>

namespace
{

constexpr int RTU_DATA_BITS = 8;
constexpr char PARITY_CODES[] = {'N', 'O', 'E'};

} // namespace

bool DevicePathFromPortName(const wchar_t* portName, std::string& path)
{
    if (portName == nullptr || std::wcsncmp(portName, L"COM", 3) != 0)
    {
        return false;
    }
    const wchar_t* digits = portName + 3;
    unsigned number = 0;
    for (const wchar_t* at = digits; *at != L'\0'; ++at)
    {
        if (*at < L'0' || *at > L'9' || at - digits >= 5)
        {
            return false;
        }
        number = number * 10 + static_cast<unsigned>(*at - L'0');
    }
    if (*digits == L'\0' || *digits == L'0')
    {
        return false;
    }
    const std::string variable = "ZEB20_COM" + std::to_string(number);
    const char* configured = std::getenv(variable.c_str());
    path = configured != nullptr ? configured : "/dev/ttyS" + std::to_string(number - 1);
    return true;
}

int MbusRtuMasterProtocol::openProtocol(const wchar_t* portName, long baudRate, int dataBits, int stopBits,
                                        int parity)
{
    if (isOpen() != 0)
    {
        return MBUS_ILLEGAL_STATE;
    }
    std::string path;
    if (!DevicePathFromPortName(portName, path) || baudRate <= 0 || dataBits != RTU_DATA_BITS ||
        (stopBits != 1 && stopBits != 2) || parity < 0 || parity > 2)
    {
        return MBUS_ILLEGAL_ARGUMENT;
    }
    if (const int result = m_claim.claim(path); result != MBUS_SUCCESS)
    {
        return result;
    }
    const int result = connectContext(
        modbus_new_rtu(path.c_str(), static_cast<int>(baudRate), PARITY_CODES[parity], dataBits, stopBits),
        MbusPhase::OpenPort);
    if (result != MBUS_SUCCESS)
    {
        m_claim.release();
        return result;
    }
    m_claim.makeExclusive();
    return MBUS_SUCCESS;
}

void MbusRtuMasterProtocol::closeProtocol()
{
    MbusMasterFunctions::closeProtocol();
    m_claim.release();
}
