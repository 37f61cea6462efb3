// Serves Modbus requests on the register space: decodes the request PDU, lets the fault rules
// have their say, carries the request out, logs it and builds the reply PDU. The links frame the
// PDUs (RTU: slave address and CRC; TCP: the MBAP header) and carry out the faults that concern
// the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zeb-sim/fault_control.h"
#include "zeb-sim/register_space.h"
#include "zeb-sim/request_log.h"

struct Answer
{
    std::vector<uint8_t> pdu;   // the reply, function code first; empty: nothing is sent
    std::optional<Fault> fault; // the injected fault that applied to the request
};

class RequestHandler
{
public:
    RequestHandler(RegisterSpace& space, FaultControl& faults, RequestLog& log);

    // Functions 3 and 4 read, 6 and 16 write; any other function gets exception 1, a bad count
    // exception 3, a register outside the modules' windows exception 2. Safe to call from every
    // link's thread at once.
    Answer Handle(const char* transport, uint8_t slave, std::span<const uint8_t> pdu);
    // Logs a request for another slave address; it is not carried out and gets no reply.
    void Ignore(const char* transport, uint8_t slave, std::span<const uint8_t> pdu);
    // Logs a request whose framing the link refuses; it is not carried out and gets no reply.
    void Refuse(const char* transport, uint8_t slave, std::span<const uint8_t> pdu);

private:
    RegisterSpace& m_space;
    FaultControl& m_faults;
    RequestLog& m_log;
};
