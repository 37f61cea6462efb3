// The Modbus master kit's common master: the requests of functions 4, 6 and 16 and the reply
// time-out, over a libmodbus context that the RTU and TCP masters open. Reference numbers are
// 1-based: the data address on the wire is reference - 1. No retries. A reply is taken only when
// it answers the request (CheckReply); the reply time-out bounds the whole reply, not only its
// first byte. An object is not thread-safe; its user serialises the calls.
#pragma once

#include <cstdint>
#include <span>

#include "modbuskit/mbus_reply_check.h"
#include "modbuskit/mbus_result.h"

struct _modbus;

class MbusMasterFunctions
{
public:
    virtual ~MbusMasterFunctions();
    MbusMasterFunctions(const MbusMasterFunctions&) = delete;
    MbusMasterFunctions& operator=(const MbusMasterFunctions&) = delete;

    // Function 4: refCnt (1..125) registers from startRef into regArr, in register order.
    int readInputRegisters(int slaveAddr, int startRef, uint16_t regArr[], int refCnt);
    // Function 6.
    int writeSingleRegister(int slaveAddr, int regAddr, uint16_t regVal);
    // Function 16: refCnt (1..123) registers from startRef.
    int writeMultipleRegisters(int slaveAddr, int startRef, const uint16_t regArr[], int refCnt);

    // Reply time-out in ms (1000 until set); it can be changed only while closed.
    int getTimeout() const { return m_timeoutMs; }
    int setTimeout(int timeOut);

    // 1 when open, else 0.
    int isOpen() const { return m_context != nullptr ? 1 : 0; }
    virtual void closeProtocol();

protected:
    // On RTU, input that waits before a request is dropped before every request (a serial line
    // may carry noise at any time); on TCP only after a failed request, the only time a reply can
    // come late or leave bytes behind (each flush costs a system call).
    explicit MbusMasterFunctions(MbusFraming framing)
        : m_framing(framing), m_flushEveryRequest(framing == MbusFraming::Rtu)
    {
    }

    // Connects a context that a subclass made and takes it over (freed also on failure); a failure
    // gives the code of `phase` and errno.
    int connectContext(_modbus* context, MbusPhase phase);

private:
    // Sends the PDU `pdu` to slaveAddr and receives its reply into `reply` (at least
    // MODBUS_MAX_ADU_LENGTH bytes); on success `replyPdu` is the reply's PDU within it.
    int transact(int slaveAddr, std::span<const uint8_t> pdu, uint8_t reply[],
                 std::span<const uint8_t>& replyPdu);
    // Sets the slave address of the next request and drops stale input (a late reply, the rest of
    // a refused one).
    int prepareRequest(int slaveAddr);
    // The result of a request: a failure makes the next request drop stale input first.
    int finishRequest(int result);

    _modbus* m_context = nullptr;
    const MbusFraming m_framing;
    int m_timeoutMs = 1000;
    const bool m_flushEveryRequest;
    bool m_inputMayBeStale = false;
};
