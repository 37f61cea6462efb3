// The Modbus master kit's common master: the requests of functions 4, 6 and 16 and the reply
// time-out, over a libmodbus context that the RTU and TCP masters open. Reference numbers are
// 1-based: the data address on the wire is reference - 1. No retries. An object is not
// thread-safe; its user serialises the calls.
#pragma once

#include <cstdint>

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
    void closeProtocol();

protected:
    // With flushEveryRequest, input that waits before a request is dropped before every request (a
    // serial line may carry noise at any time); without, only after a failed request, the only
    // time a reply can come late over TCP (each flush costs a system call).
    explicit MbusMasterFunctions(bool flushEveryRequest) : m_flushEveryRequest(flushEveryRequest) {}

    // Connects a context that a subclass made and takes it over (freed also on failure); a failure
    // gives the code of `phase` and errno.
    int connectContext(_modbus* context, MbusPhase phase);

private:
    // Sets the slave address of the next request and drops stale input (a late reply).
    int prepareRequest(int slaveAddr);
    // The result of a request: a failure makes the next request drop stale input first.
    int finishRequest(bool succeeded);

    _modbus* m_context = nullptr;
    int m_timeoutMs = 1000;
    const bool m_flushEveryRequest;
    bool m_inputMayBeStale = false;
};
