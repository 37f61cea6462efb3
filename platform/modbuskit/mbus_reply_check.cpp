#include "modbuskit/mbus_reply_check.h"

#include <algorithm>

#include "modbuskit/mbus_result.h"

namespace
{

constexpr size_t TCP_HEADER_LENGTH = 7; // MBAP header, unit id included
constexpr size_t TCP_LENGTH_FIELD_END = 6;
constexpr size_t RTU_HEADER_LENGTH = 1;
constexpr size_t RTU_CRC_LENGTH = 2;

constexpr uint8_t FUNCTION_READ_INPUT_REGISTERS = 0x04;
constexpr uint8_t EXCEPTION_FLAG = 0x80;
constexpr uint8_t LAST_EXCEPTION_CODE = 11;
constexpr size_t WRITE_ECHO_LENGTH = 5; // function, address, value or count

uint16_t Word(std::span<const uint8_t> bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

bool TcpHeaderMatches(std::span<const uint8_t> reply)
{
    return Word(reply, 0) == MBUS_RAW_REQUEST_TRANSACTION_ID && Word(reply, 2) == 0 &&
           Word(reply, 4) == reply.size() - TCP_LENGTH_FIELD_END;
}

int CheckPdu(std::span<const uint8_t> request, std::span<const uint8_t> pdu)
{
    const uint8_t function = request[0];
    if (pdu[0] == (function | EXCEPTION_FLAG))
    {
        return pdu.size() == 2 && pdu[1] >= 1 && pdu[1] <= LAST_EXCEPTION_CODE
                   ? MBUS_EXCEPTION_RESPONSE + pdu[1]
                   : MBUS_INVALID_REPLY;
    }
    if (pdu[0] != function || request.size() < WRITE_ECHO_LENGTH)
    {
        return MBUS_INVALID_REPLY;
    }
    if (function == FUNCTION_READ_INPUT_REGISTERS)
    {
        const size_t byteCount = 2 * size_t{Word(request, 3)};
        return pdu.size() == 2 + byteCount && pdu[1] == byteCount ? MBUS_SUCCESS : MBUS_INVALID_REPLY;
    }
    return pdu.size() == WRITE_ECHO_LENGTH && std::equal(pdu.begin(), pdu.end(), request.begin())
               ? MBUS_SUCCESS
               : MBUS_INVALID_REPLY;
}

} // namespace

int CheckReply(MbusFraming framing, std::span<const uint8_t> request, std::span<const uint8_t> reply)
{
    const bool tcp = framing == MbusFraming::Tcp;
    const size_t header = tcp ? TCP_HEADER_LENGTH : RTU_HEADER_LENGTH;
    const size_t trailer = tcp ? 0 : RTU_CRC_LENGTH;
    if (request.size() < 2 || reply.size() < header + 1 + trailer || (tcp && !TcpHeaderMatches(reply)) ||
        reply[header - 1] != request[0])
    {
        return MBUS_INVALID_REPLY;
    }
    return CheckPdu(request.subspan(1), reply.subspan(header, reply.size() - header - trailer));
}
