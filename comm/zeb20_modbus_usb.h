// Modbus RTU over the USB-to-UART bridge, framed here: the transport of a communication module
// reached through its USB port.
#pragma once

#include "comm/zeb20_modbus_base.h"

// The settings with which detection and link set-up configure every USB transport.
inline constexpr uint32_t USB_LINK_BAUD_RATE = 460800;
inline constexpr uint32_t USB_LINK_MODE = 1;
inline constexpr uint32_t USB_LINK_TIMEOUT_MS = 4000;
inline constexpr uint8_t USB_LINK_SLAVE_ADDRESS = 16;

class CZEB20ModbusUsb : public CZEB20ModbusBase
{
public:
    CZEB20ModbusUsb() = default;
    ~CZEB20ModbusUsb() override;

    // Stores the settings (`mode` changes nothing in the link), opens and closes the link again;
    // returns whether it opened.
    bool ConfigureAndTest(uint32_t deviceIndex, uint32_t baudRate, uint32_t mode, uint32_t timeoutMs,
                          uint8_t slaveAddress);

    bool Open() override;
    // True when the link was closed already or the bridge closed it.
    bool Close() override;
    bool Reconnect() override;
    // Results: ok; (5, 111) without a device handle or for a count outside 1..125; (6, 112) with
    // the bridge status when writing or reading failed; (6, 113) when the reply was not complete
    // within 2000 ms; (6, 114) for a wrong CRC or a reply that does not answer the request (another
    // slave address or function code, a byte count that is not twice the count, a write's echo
    // of another address, value or count). Every failure after the request reconnects.
    ResultT ReadInputRegisters(uint16_t usAddress, int16_t sCount, std::vector<uint16_t>& values) override;
    // As ReadInputRegisters; (5, 106) for a count outside 1..123 or beyond the values given.
    ResultT WriteMultipleRegisters(uint16_t usAddress, int16_t sCount,
                                   const std::vector<uint16_t>& values) override;
    ResultT WriteSingleRegister(uint16_t usAddress, uint16_t usValue) override;

private:
    // Bridge open, time-outs, baud rate, line control and flush; under m_Lock.
    bool OpenDevice();
    // Discards what waits in the receive queue, sends `frame` and receives the reply of m_ulExpectedLength
    // bytes into m_RxBuffer; under m_Lock.
    ResultT Transfer(const uint8_t* frame, uint32_t length);
    // Whether the reply in m_RxBuffer answers `frame`, the request just sent.
    bool AnswersRequest(std::span<const uint8_t> frame) const;
    // The reply failed its check: flush, reconnect, (6, 114).
    ResultT FailCrc();

    HANDLE m_hDevice = nullptr;
    uint32_t m_ulStatus = 0;
    uint32_t m_ulDeviceIndex = 0;
    uint32_t m_ulBaudRate = 0;
    uint32_t m_ulTimeout = 0;
};
