// Modbus RTU frames of functions 4, 6 and 16 and the CRC-16 that ends every frame. Pure functions:
// they touch nothing but their arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rtu
{

constexpr uint8_t FUNCTION_READ_INPUT_REGISTERS = 0x04;
constexpr uint8_t FUNCTION_WRITE_SINGLE_REGISTER = 0x06;
constexpr uint8_t FUNCTION_WRITE_MULTIPLE_REGISTERS = 0x10;

constexpr size_t SHORT_FRAME_LENGTH = 8; // the requests of functions 4 and 6
constexpr size_t WRITE_REPLY_LENGTH = 8; // the replies of functions 6 and 16

constexpr size_t ReadReplyLength(size_t count)
{
    return 2 * count + 5;
}
constexpr size_t WriteMultipleFrameLength(size_t count)
{
    return 2 * count + 9;
}

// CRC-16/MODBUS: start 0xFFFF, reflected polynomial 0xA001. It goes on the wire low byte first.
uint16_t CalcCrc16(std::span<const uint8_t> bytes);

// Addresses and values go big-endian; the count of functions 4 and 16 fills byte 5, byte 4 is 0.
void BuildReadInputRegistersFrame(uint8_t slave, uint16_t address, uint8_t count,
                                  std::span<uint8_t, SHORT_FRAME_LENGTH> frame);
void BuildWriteSingleRegisterFrame(uint8_t slave, uint16_t address, uint16_t value,
                                   std::span<uint8_t, SHORT_FRAME_LENGTH> frame);
// `frame` gets the exact length WriteMultipleFrameLength(values.size()); values.size() <= 123.
void BuildWriteMultipleRegistersFrame(uint8_t slave, uint16_t address, std::span<const uint16_t> values,
                                      std::vector<uint8_t>& frame);

// True when `reply` (the bytes received) holds at least `expectedLength` bytes, and the last two
// of those are the CRC of the ones before them. Nothing else of the reply is examined.
bool CheckReplyCrc(std::span<const uint8_t> reply, size_t expectedLength);

// True when `reply` (the bytes received) is the reply to `request`, a frame built above: slave
// address and function code are the request's, a function-4 reply's byte count is twice the
// count asked for, and a write's reply echoes the address and the value (function 6) or the count
// (function 16). The CRC is not examined.
bool ReplyAnswersRequest(std::span<const uint8_t> request, std::span<const uint8_t> reply);

// Appends the `count` big-endian register values of a function-4 reply, from its byte 3 on; false
// (and nothing appended) when CheckReplyCrc fails for the reply length of `count` registers.
bool DecodeRegisterReply(std::span<const uint8_t> reply, size_t count, std::vector<uint16_t>& values);

} // namespace rtu
