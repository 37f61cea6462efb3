#include "comm/rtu_frame.h"

#include <algorithm>

namespace rtu
{
namespace
{

uint8_t HighByte(uint16_t value)
{
    return static_cast<uint8_t>(value >> 8);
}
uint8_t LowByte(uint16_t value)
{
    return static_cast<uint8_t>(value & 0xFF);
}

// Writes the CRC of everything before the last two bytes into those two.
void AppendCrc(std::span<uint8_t> frame)
{
    const uint16_t crc = CalcCrc16(frame.first(frame.size() - 2));
    frame[frame.size() - 2] = LowByte(crc);
    frame[frame.size() - 1] = HighByte(crc);
}

void BuildShortFrame(uint8_t slave, uint8_t function, uint16_t address, uint16_t word,
                     std::span<uint8_t, SHORT_FRAME_LENGTH> frame)
{
    frame[0] = slave;
    frame[1] = function;
    frame[2] = HighByte(address);
    frame[3] = LowByte(address);
    frame[4] = HighByte(word);
    frame[5] = LowByte(word);
    AppendCrc(frame);
}

} // namespace

uint16_t CalcCrc16(std::span<const uint8_t> bytes)
{
    uint16_t crc = 0xFFFF;
    for (const uint8_t byte : bytes)
    {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
        {
            const bool carry = (crc & 1) != 0;
            crc >>= 1;
            if (carry)
            {
                crc ^= 0xA001;
            }
        }
    }
    return crc;
}

void BuildReadInputRegistersFrame(uint8_t slave, uint16_t address, uint8_t count,
                                  std::span<uint8_t, SHORT_FRAME_LENGTH> frame)
{
    BuildShortFrame(slave, FUNCTION_READ_INPUT_REGISTERS, address, count, frame);
}

void BuildWriteSingleRegisterFrame(uint8_t slave, uint16_t address, uint16_t value,
                                   std::span<uint8_t, SHORT_FRAME_LENGTH> frame)
{
    BuildShortFrame(slave, FUNCTION_WRITE_SINGLE_REGISTER, address, value, frame);
}

void BuildWriteMultipleRegistersFrame(uint8_t slave, uint16_t address, std::span<const uint16_t> values,
                                      std::vector<uint8_t>& frame)
{
    const auto count = static_cast<uint8_t>(values.size());
    frame.assign(WriteMultipleFrameLength(values.size()), 0);
    frame[0] = slave;
    frame[1] = FUNCTION_WRITE_MULTIPLE_REGISTERS;
    frame[2] = HighByte(address);
    frame[3] = LowByte(address);
    frame[4] = 0;
    frame[5] = count;
    frame[6] = static_cast<uint8_t>(2 * count);
    size_t at = 7;
    for (const uint16_t value : values)
    {
        frame[at++] = HighByte(value);
        frame[at++] = LowByte(value);
    }
    AppendCrc(frame);
}

bool CheckReplyCrc(std::span<const uint8_t> reply, size_t expectedLength)
{
    if (expectedLength < 2 || reply.size() < expectedLength)
    {
        return false;
    }
    const uint16_t crc = CalcCrc16(reply.first(expectedLength - 2));
    return reply[expectedLength - 2] == LowByte(crc) && reply[expectedLength - 1] == HighByte(crc);
}

bool ReplyAnswersRequest(std::span<const uint8_t> request, std::span<const uint8_t> reply)
{
    // Slave address, function code, then address and count or value.
    constexpr size_t HEADER_LENGTH = 6;
    if (request.size() < HEADER_LENGTH || reply.size() < 3 || reply[0] != request[0] ||
        reply[1] != request[1])
    {
        return false;
    }
    if (request[1] == FUNCTION_READ_INPUT_REGISTERS)
    {
        return request[4] == 0 && reply[2] == 2 * request[5];
    }
    return reply.size() >= HEADER_LENGTH &&
           std::equal(request.begin(), request.begin() + HEADER_LENGTH, reply.begin());
}

bool DecodeRegisterReply(std::span<const uint8_t> reply, size_t count, std::vector<uint16_t>& values)
{
    if (!CheckReplyCrc(reply, ReadReplyLength(count)))
    {
        return false;
    }
    for (size_t i = 0; i < count; ++i)
    {
        values.push_back(static_cast<uint16_t>(reply[3 + 2 * i] << 8 | reply[4 + 2 * i]));
    }
    return true;
}

} // namespace rtu
