#include "modbuskit/mbus_master_functions.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <modbus/modbus.h>
#include <vector>

namespace
{

constexpr int MIN_REFERENCE = 1;
constexpr int MAX_REFERENCE = 65536;

constexpr uint8_t FUNCTION_READ_INPUT_REGISTERS = 0x04;
constexpr uint8_t FUNCTION_WRITE_SINGLE_REGISTER = 0x06;
constexpr uint8_t FUNCTION_WRITE_MULTIPLE_REGISTERS = 0x10;

bool ValidRange(int startRef, int refCnt, int maxCount)
{
    return refCnt >= 1 && refCnt <= maxCount && startRef >= MIN_REFERENCE &&
           startRef - 1 + refCnt <= MAX_REFERENCE;
}

void AppendWord(std::vector<uint8_t>& pdu, int value)
{
    pdu.push_back(static_cast<uint8_t>(value >> 8 & 0xFF));
    pdu.push_back(static_cast<uint8_t>(value & 0xFF));
}

// Function code, data address of startRef and a second word (count or value).
std::vector<uint8_t> RequestPdu(uint8_t function, int startRef, int word)
{
    std::vector<uint8_t> pdu{function};
    AppendWord(pdu, startRef - 1);
    AppendWord(pdu, word);
    return pdu;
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
    // Without a byte time-out the response time-out bounds the whole reply, so that a reply that
    // trickles in cannot hold the link for longer.
    const auto timeoutMs = static_cast<uint32_t>(m_timeoutMs);
    if (modbus_set_response_timeout(context, timeoutMs / 1000, timeoutMs % 1000 * 1000) != 0 ||
        modbus_set_byte_timeout(context, 0, 0) != 0)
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

int MbusMasterFunctions::finishRequest(int result)
{
    m_inputMayBeStale = result != MBUS_SUCCESS;
    return result;
}

int MbusMasterFunctions::transact(int slaveAddr, std::span<const uint8_t> pdu, uint8_t reply[],
                                  std::span<const uint8_t>& replyPdu)
{
    if (const int result = prepareRequest(slaveAddr); result != MBUS_SUCCESS)
    {
        return result;
    }
    std::array<uint8_t, MODBUS_MAX_PDU_LENGTH + 1> request{};
    request[0] = static_cast<uint8_t>(slaveAddr);
    std::copy(pdu.begin(), pdu.end(), request.begin() + 1);
    const auto requestLength = static_cast<int>(pdu.size() + 1);
    // libmodbus adds the MBAP header or the CRC to the raw request and receives the whole reply
    // frame, its length taken from the function code, checking an RTU reply's CRC.
    if (modbus_send_raw_request(m_context, request.data(), requestLength) < 0)
    {
        return finishRequest(MbusResultFromErrno(errno, MbusPhase::Request));
    }
    const int length = modbus_receive_confirmation(m_context, reply);
    if (length < 0)
    {
        return finishRequest(MbusResultFromErrno(errno, MbusPhase::Request));
    }
    const std::span<const uint8_t> frame(reply, static_cast<size_t>(length));
    const int result = CheckReply(
        m_framing, std::span<const uint8_t>(request).first(static_cast<size_t>(requestLength)), frame);
    if (result == MBUS_SUCCESS)
    {
        const size_t header = static_cast<size_t>(modbus_get_header_length(m_context));
        replyPdu = frame.subspan(header);
    }
    return finishRequest(result);
}

int MbusMasterFunctions::readInputRegisters(int slaveAddr, int startRef, uint16_t regArr[], int refCnt)
{
    if (regArr == nullptr || !ValidRange(startRef, refCnt, MODBUS_MAX_READ_REGISTERS))
    {
        return MBUS_ILLEGAL_ARGUMENT;
    }
    uint8_t reply[MODBUS_MAX_ADU_LENGTH];
    std::span<const uint8_t> pdu;
    const int result =
        transact(slaveAddr, RequestPdu(FUNCTION_READ_INPUT_REGISTERS, startRef, refCnt), reply, pdu);
    if (result == MBUS_SUCCESS)
    {
        // The check made sure of the byte count: function, byte count, then the values.
        for (int i = 0; i < refCnt; ++i)
        {
            regArr[i] = static_cast<uint16_t>(pdu[2 + 2 * i] << 8 | pdu[3 + 2 * i]);
        }
    }
    return result;
}

int MbusMasterFunctions::writeSingleRegister(int slaveAddr, int regAddr, uint16_t regVal)
{
    if (!ValidRange(regAddr, 1, 1))
    {
        return MBUS_ILLEGAL_ARGUMENT;
    }
    uint8_t reply[MODBUS_MAX_ADU_LENGTH];
    std::span<const uint8_t> pdu;
    return transact(slaveAddr, RequestPdu(FUNCTION_WRITE_SINGLE_REGISTER, regAddr, regVal), reply, pdu);
}

int MbusMasterFunctions::writeMultipleRegisters(int slaveAddr, int startRef, const uint16_t regArr[],
                                                int refCnt)
{
    if (regArr == nullptr || !ValidRange(startRef, refCnt, MODBUS_MAX_WRITE_REGISTERS))
    {
        return MBUS_ILLEGAL_ARGUMENT;
    }
    std::vector<uint8_t> request = RequestPdu(FUNCTION_WRITE_MULTIPLE_REGISTERS, startRef, refCnt);
    request.push_back(static_cast<uint8_t>(2 * refCnt));
    for (int i = 0; i < refCnt; ++i)
    {
        AppendWord(request, regArr[i]);
    }
    uint8_t reply[MODBUS_MAX_ADU_LENGTH];
    std::span<const uint8_t> pdu;
    return transact(slaveAddr, request, reply, pdu);
}
