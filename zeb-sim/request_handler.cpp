#include "zeb-sim/request_handler.h"

#include <string>

#include <modbus/modbus.h>

namespace
{
constexpr uint8_t kReadHoldingRegisters = 3;
constexpr uint8_t kReadInputRegisters = 4;
constexpr uint8_t kWriteSingleRegister = 6;
constexpr uint8_t kWriteMultipleRegisters = 16;
constexpr uint8_t kExceptionFlag = 0x80;

struct Request
{
    uint8_t function = 0;
    uint16_t address = 0;
    uint16_t count = 0;
    bool namesRegisters = false; // functions 3, 4, 6 and 16
    std::vector<uint16_t> values;
};

uint16_t Word(std::span<const uint8_t> bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void AppendWord(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
}

// Decodes `pdu` into `request`; the result is the exception code its form calls for, or 0.
uint8_t Decode(std::span<const uint8_t> pdu, Request& request)
{
    if (pdu.empty())
    {
        return MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
    }
    request.function = pdu[0];
    switch (request.function)
    {
    case kReadHoldingRegisters:
    case kReadInputRegisters:
        if (pdu.size() < 5)
        {
            return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
        }
        request.address = Word(pdu, 1);
        request.count = Word(pdu, 3);
        request.namesRegisters = true;
        return request.count >= 1 && request.count <= MODBUS_MAX_READ_REGISTERS
                   ? 0
                   : MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    case kWriteSingleRegister:
        if (pdu.size() < 5)
        {
            return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
        }
        request.address = Word(pdu, 1);
        request.count = 1;
        request.namesRegisters = true;
        request.values = {Word(pdu, 3)};
        return 0;
    case kWriteMultipleRegisters:
    {
        if (pdu.size() < 6)
        {
            return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
        }
        request.address = Word(pdu, 1);
        request.count = Word(pdu, 3);
        request.namesRegisters = true;
        const size_t byteCount = pdu[5];
        if (request.count < 1 || request.count > MODBUS_MAX_WRITE_REGISTERS ||
            byteCount != 2u * request.count || pdu.size() < 6 + byteCount)
        {
            return MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
        }
        for (size_t i = 0; i < request.count; ++i)
        {
            request.values.push_back(Word(pdu, 6 + 2 * i));
        }
        return 0;
    }
    default:
        return MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
    }
}

std::string LogLine(const char* transport, uint8_t slave, const Request& request)
{
    std::string line = std::string(transport) + " slave=" + std::to_string(slave) +
                       " fc=" + std::to_string(request.function);
    if (request.namesRegisters)
    {
        line += " addr=" + std::to_string(request.address) + " count=" + std::to_string(request.count);
    }
    for (size_t i = 0; i < request.values.size(); ++i)
    {
        line += (i == 0 ? " values=" : ",") + std::to_string(request.values[i]);
    }
    return line;
}

uint8_t Execute(RegisterSpace& space, const Request& request, std::vector<uint8_t>& reply)
{
    reply.push_back(request.function);
    if (request.function == kReadHoldingRegisters || request.function == kReadInputRegisters)
    {
        std::vector<uint16_t> values;
        const uint8_t exception = space.Read(request.address, request.count, values);
        reply.push_back(static_cast<uint8_t>(2 * values.size()));
        for (const uint16_t value : values)
        {
            AppendWord(reply, value);
        }
        return exception;
    }
    AppendWord(reply, request.address);
    AppendWord(reply, request.function == kWriteSingleRegister ? request.values[0] : request.count);
    return space.Write(request.address, request.values);
}

} // namespace

RequestHandler::RequestHandler(RegisterSpace& space, FaultControl& faults, RequestLog& log)
    : m_space(space), m_faults(faults), m_log(log)
{
}

Answer RequestHandler::Handle(const char* transport, uint8_t slave, std::span<const uint8_t> pdu)
{
    Request request;
    uint8_t exception = Decode(pdu, request);
    Answer answer;
    answer.fault = m_faults.Take(request.function, request.address, request.count);
    const auto kind = answer.fault ? std::optional(answer.fault->kind) : std::nullopt;
    if (kind == FaultKind::NoReply || kind == FaultKind::Drop)
    {
        // The request is lost on its way: not carried out, and no reply.
        exception = 0;
    }
    else
    {
        if (kind == FaultKind::Exception)
        {
            exception = static_cast<uint8_t>(answer.fault->parameter);
        }
        else if (exception == 0)
        {
            exception = Execute(m_space, request, answer.pdu);
        }
        if (exception != 0)
        {
            answer.pdu = {static_cast<uint8_t>(request.function | kExceptionFlag), exception};
        }
    }

    std::string line = LogLine(transport, slave, request);
    if (kind)
    {
        line += std::string(" fault=") + FaultKindName(*kind);
    }
    if (exception != 0)
    {
        line += " exception=" + std::to_string(exception);
    }
    m_log.Write(line);
    return answer;
}

void RequestHandler::Ignore(const char* transport, uint8_t slave, std::span<const uint8_t> pdu)
{
    Request request;
    Decode(pdu, request);
    m_log.Write(LogLine(transport, slave, request) + " ignored");
}

void RequestHandler::Refuse(const char* transport, uint8_t slave, std::span<const uint8_t> pdu)
{
    Request request;
    Decode(pdu, request);
    m_log.Write(LogLine(transport, slave, request) + " refused");
}
