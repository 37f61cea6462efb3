#include "modbuskit/mbus_master_functions.h"

#include <cerrno>
#include <modbus/modbus.h>

namespace
{

constexpr int MIN_REFERENCE = 1;
constexpr int MAX_REFERENCE = 65536;

bool ValidRange(int startRef, int refCnt, int maxCount)
{
    return refCnt >= 1 && refCnt <= maxCount && startRef >= MIN_REFERENCE &&
           startRef - 1 + refCnt <= MAX_REFERENCE;
}

} // namespace

MbusMasterFunctions::~MbusMasterFunctions()
{
    closeProtocol();
}

int MbusMasterFunctions::setTimeout(int timeOut)
{
    if (isOpen() != 0)
    {
        return MBUS_ILLEGAL_STATE;
    }
    if (timeOut < 1)
    {
        return MBUS_ILLEGAL_ARGUMENT;
    }
    m_timeoutMs = timeOut;
    return MBUS_SUCCESS;
}

void MbusMasterFunctions::closeProtocol()
{
    if (m_context != nullptr)
    {
        modbus_close(m_context);
        modbus_free(m_context);
        m_context = nullptr;
    }
}

int MbusMasterFunctions::connectContext(_modbus* context, MbusPhase phase)
{
    if (context == nullptr)
    {
        return MBUS_ILLEGAL_ARGUMENT;
    }
    const auto timeoutMs = static_cast<uint32_t>(m_timeoutMs);
    if (modbus_set_response_timeout(context, timeoutMs / 1000, timeoutMs % 1000 * 1000) != 0)
    {
        modbus_free(context);
        return MBUS_ILLEGAL_ARGUMENT;
    }
    if (modbus_connect(context) != 0)
    {
        const int result = MbusResultFromErrno(errno, phase);
        modbus_free(context);
        return result;
    }
    m_context = context;
    m_inputMayBeStale = false;
    return MBUS_SUCCESS;
}

int MbusMasterFunctions::prepareRequest(int slaveAddr)
{
    if (m_context == nullptr)
    {
        return MBUS_ILLEGAL_STATE;
    }
    if (modbus_set_slave(m_context, slaveAddr) != 0)
    {
        return MbusResultFromErrno(errno, MbusPhase::Request);
    }
    if (m_flushEveryRequest || m_inputMayBeStale)
    {
        modbus_flush(m_context);
        m_inputMayBeStale = false;
    }
    return MBUS_SUCCESS;
}

int MbusMasterFunctions::finishRequest(bool succeeded)
{
    if (succeeded)
    {
        return MBUS_SUCCESS;
    }
    const int result = MbusResultFromErrno(errno, MbusPhase::Request);
    m_inputMayBeStale = true;
    return result;
}

int MbusMasterFunctions::readInputRegisters(int slaveAddr, int startRef, uint16_t regArr[], int refCnt)
{
    if (regArr == nullptr || !ValidRange(startRef, refCnt, MODBUS_MAX_READ_REGISTERS))
    {
        return MBUS_ILLEGAL_ARGUMENT;
    }
    if (const int result = prepareRequest(slaveAddr); result != MBUS_SUCCESS)
    {
        return result;
    }
    return finishRequest(modbus_read_input_registers(m_context, startRef - 1, refCnt, regArr) == refCnt);
}

int MbusMasterFunctions::writeSingleRegister(int slaveAddr, int regAddr, uint16_t regVal)
{
    if (!ValidRange(regAddr, 1, 1))
    {
        return MBUS_ILLEGAL_ARGUMENT;
    }
    if (const int result = prepareRequest(slaveAddr); result != MBUS_SUCCESS)
    {
        return result;
    }
    return finishRequest(modbus_write_register(m_context, regAddr - 1, regVal) == 1);
}

int MbusMasterFunctions::writeMultipleRegisters(int slaveAddr, int startRef, const uint16_t regArr[],
                                                int refCnt)
{
    if (regArr == nullptr || !ValidRange(startRef, refCnt, MODBUS_MAX_WRITE_REGISTERS))
    {
        return MBUS_ILLEGAL_ARGUMENT;
    }
    if (const int result = prepareRequest(slaveAddr); result != MBUS_SUCCESS)
    {
        return result;
    }
    return finishRequest(modbus_write_registers(m_context, startRef - 1, refCnt, regArr) == refCnt);
}
