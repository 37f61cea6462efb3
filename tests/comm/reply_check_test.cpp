// Every transport against a peer that answers with a reply to another request: the transfer
// fails, delivers nothing and confirms no write, and the link carries the next transfer.
#include <gtest/gtest.h>

#include <memory>

#include "comm/zeb20_modbus_serial.h"
#include "comm/zeb20_modbus_tcp.h"
#include "comm/zeb20_modbus_usb.h"
#include "tests/support/pty_peer.h"
#include "tests/support/modbus_peer.h"

namespace
{

enum class Link
{
    Usb,
    Serial,
    Tcp,
};

std::string LinkName(const testing::TestParamInfo<Link>& link)
{
    return link.param == Link::Usb ? "Usb" : link.param == Link::Serial ? "Serial" : "Tcp";
}

class TransportReplyCheck : public testing::TestWithParam<Link>
{
protected:
    TransportReplyCheck()
        : peer(GetParam() == Link::Tcp ? ModbusPeer::Link::Tcp : ModbusPeer::Link::Rtu),
          usbDevices("ZEB20_USB_DEVICES", peer.SlavePath()), com("ZEB20_COM7", peer.SlavePath()),
          tcpPort("ZEB20_TCP_PORT", std::to_string(peer.Port()))
    {
    }

    void SetUp() override
    {
        switch (GetParam())
        {
        case Link::Usb:
        {
            auto usb = std::make_unique<CZEB20ModbusUsb>();
            ASSERT_TRUE(usb->ConfigureAndTest(0, 460800, 1, 4000, 16));
            transport = std::move(usb);
            break;
        }
        case Link::Serial:
        {
            auto serial = std::make_unique<CZEB20ModbusSerial>();
            ASSERT_TRUE(serial->ConfigureAndTest(7, 9, 8, 1, 2, 16));
            transport = std::move(serial);
            break;
        }
        case Link::Tcp:
        {
            auto tcp = std::make_unique<CZEB20ModbusTCP>();
            ASSERT_TRUE(tcp->ConfigureAndTest(0x7F000001, 0xFF000000));
            transport = std::move(tcp);
            break;
        }
        }
        ASSERT_TRUE(transport->Open());
    }

    // Where the PDU starts in a reply without CRC.
    size_t Pdu() const { return GetParam() == Link::Tcp ? 7 : 1; }

    // A read of two registers at 500 gets the values 500 and 501 from the peer.
    void ExpectLinkWorks()
    {
        std::vector<uint16_t> values;
        EXPECT_EQ(transport->ReadInputRegisters(500, 2, values), ResultOk());
        EXPECT_EQ(values, (std::vector<uint16_t>{500, 501}));
    }

    ModbusPeer peer;
    ScopedEnvironment usbDevices;
    ScopedEnvironment com;
    ScopedEnvironment tcpPort;
    std::unique_ptr<CZEB20ModbusBase> transport;
};

TEST_P(TransportReplyCheck, ReplyToAnotherRequestFailsAndTheLinkCarriesOn)
{
    ExpectLinkWorks();
    const size_t pdu = Pdu();
    const struct
    {
        const char* name;
        void (*spoil)(std::vector<uint8_t>& reply, size_t pdu);
    } spoiled[] = {
        {"slave address or unit id", [](std::vector<uint8_t>& r, size_t at) { r[at - 1] = 17; }},
        {"function code", [](std::vector<uint8_t>& r, size_t at) { r[at] = 0x03; }},
        {"echoed address", [](std::vector<uint8_t>& r, size_t at) { r[at + 2] ^= 1; }},
        {"echoed value or count", [](std::vector<uint8_t>& r, size_t at) { r[at + 4] ^= 1; }},
    };
    for (const auto& spoil : spoiled)
    {
        SCOPED_TRACE(spoil.name);
        peer.SetSpoiler([&](std::vector<uint8_t>& reply, const std::vector<uint8_t>&, unsigned)
                        { spoil.spoil(reply, pdu); });
        EXPECT_NE(transport->WriteSingleRegister(98, 1).State, RESULT_OK);
        EXPECT_NE(transport->WriteMultipleRegisters(50, 2, {0x1234, 0x5678}).State, RESULT_OK);
        peer.SetSpoiler(nullptr);
        ExpectLinkWorks();
    }
    // A read's reply with the byte count of one register.
    peer.SetSpoiler([&](std::vector<uint8_t>& reply, const std::vector<uint8_t>&, unsigned)
                    { reply[pdu + 1] = 2; });
    std::vector<uint16_t> values{7};
    EXPECT_NE(transport->ReadInputRegisters(500, 2, values).State, RESULT_OK);
    EXPECT_EQ(values, std::vector<uint16_t>{});
    peer.SetSpoiler(nullptr);
    ExpectLinkWorks();
}

INSTANTIATE_TEST_SUITE_P(Links, TransportReplyCheck, testing::Values(Link::Usb, Link::Serial, Link::Tcp),
                         LinkName);

} // namespace
