// The base of every value channel: the register it writes, a pending raw output value and the
// no-value word of its data format.
#pragma once

#include <atomic>

#include "comm/zeb20_modbus_base.h"
#include "core/result.h"
#include "host/qel_packet.h"

class CKorvantisPacket : public CQelPacket
{
public:
    CKorvantisPacket();
    ~CKorvantisPacket() override;

    QelResult ReadParameterList(CQelXmlElement* element) override;
    // Writes a pending raw value with function 6; the value is no longer pending afterwards,
    // whatever the write reports, except without a transport ((5, 111)) or when the host stored a
    // new value during the write.
    virtual ResultT FlushOutput();
    // The base accepts and ignores the value (input channels).
    virtual QelResult SetValue(WORD size, const void* value);

    // Bind the register before the transport, so that a flush that sees the transport also sees
    // its register.
    void SetTransport(CZEB20ModbusBase* value) { transport.store(value); }
    void SetRegister(WORD value) { outputRegister.store(value); }
    DWORD IsOutputPending() const { return outputPending.load(); }
    WORD GetNoValueWord() const { return noValueWord.load(); }
    // noValueWord from the data format's no-value bytes (first byte low); false for more than 256.
    bool InitNoValue();

protected:
    // Stores the host's two value bytes (low byte first) and then marks them pending, so that the
    // tick that sees the flag also sees the value.
    void StoreRawOutput(const BYTE bytes[2]);

    // Transport and register are bound by a host thread (configuration, start) while the tick may
    // flush.
    std::atomic<CZEB20ModbusBase*> transport{nullptr};
    std::atomic<WORD> outputRegister{0};
    std::atomic<uint16_t> rawOutput{0};
    std::atomic<uint32_t> outputPending{0};
    // Set by a host thread when the data format changes, read by the tick that delivers it.
    std::atomic<WORD> noValueWord{0};
};
