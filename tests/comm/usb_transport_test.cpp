// The USB transport against a scripted peer on a pseudo-terminal: the peer answers each request on
// a thread of its own once the request has arrived, as a module does.
#include "comm/zeb20_modbus_usb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "resources/string_ids.h"
#include "tests/support/pty_peer.h"
#include "usbbridge/si_usb_xp.h"

namespace
{

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Request and reply frames of slave 16, bytes written out from the frame tables.
const Bytes READ_2_AT_0{0x10, 0x04, 0x00, 0x00, 0x00, 0x02, 0x72, 0x8A};
const Bytes READ_1_AT_0{0x10, 0x04, 0x00, 0x00, 0x00, 0x01, 0x32, 0x8B};
const Bytes REPLY_2{0x10, 0x04, 0x04, 0x00, 0x0A, 0x01, 0x02, 0x5A, 0xD6};
const Bytes REPLY_1{0x10, 0x04, 0x02, 0xAB, 0xCD, 0xFB, 0x96};
const Bytes EXCEPTION_REPLY{0x10, 0x84, 0x02, 0x92, 0xC4};
const Bytes WRITE_98{0x10, 0x06, 0x00, 0x62, 0x00, 0x01, 0xEA, 0x95};
const Bytes WRITE_2_AT_50{0x10, 0x10, 0x00, 0x32, 0x00, 0x02, 0x04, 0x12, 0x34, 0x56, 0x78, 0x5A, 0x6A};
const Bytes WRITE_2_AT_50_REPLY{0x10, 0x10, 0x00, 0x32, 0x00, 0x02, 0xE3, 0x46};

// The reply with its CRC, computed here after the frame tables.
Bytes WithCrc(Bytes frame)
{
    uint16_t crc = 0xFFFF;
    for (const uint8_t byte : frame)
    {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
        {
            crc = (crc & 1) != 0 ? static_cast<uint16_t>(crc >> 1 ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        }
    }
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

const ResultT USB_TIMEOUT = MakeResult(RESULT_USB_ERROR, IDS_USB_TIMEOUT);
const ResultT CRC_ERROR = MakeResult(RESULT_USB_ERROR, IDS_CRC_ERROR);
const ResultT NO_HANDLE = MakeResult(RESULT_NO_TRANSPORT, IDS_MODBUS_INIT_ERROR);

class UsbTransport : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(usb.ConfigureAndTest(0, 460800, 1, 4000, 16));
        ASSERT_TRUE(usb.Open());
    }

    // Runs `transfer` while the peer answers the request with `reply` once the request has arrived;
    // returns the request.
    template <typename Transfer>
    Bytes Answered(const Bytes& reply, Transfer transfer)
    {
        Bytes request;
        std::thread module(
            [&]
            {
                const auto end = Clock::now() + std::chrono::seconds(3);
                while (request.empty() && Clock::now() < end)
                {
                    request = peer.ReadAvailable(10);
                }
                const Bytes rest = peer.ReadAvailable(10);
                request.insert(request.end(), rest.begin(), rest.end());
                peer.Write(reply);
            });
        transfer();
        module.join();
        return request;
    }

    // A read of one register at 0 that the peer answers correctly.
    void ExpectLinkWorks()
    {
        std::vector<uint16_t> values;
        EXPECT_EQ(Answered(REPLY_1, [&] { EXPECT_EQ(usb.ReadInputRegisters(0, 1, values), ResultOk()); }),
                  READ_1_AT_0);
        EXPECT_EQ(values, std::vector<uint16_t>{0xABCD});
    }

    PtyPeer peer;
    ScopedEnvironment devices{"ZEB20_USB_DEVICES", peer.SlavePath()};
    CZEB20ModbusUsb usb;
};

TEST_F(UsbTransport, ReadSendsTheFrameAndDecodesTheReply)
{
    std::vector<uint16_t> values{1, 2, 3};
    EXPECT_EQ(Answered(REPLY_2, [&] { ASSERT_EQ(usb.ReadInputRegisters(0, 2, values), ResultOk()); }),
              READ_2_AT_0);
    EXPECT_EQ(values, (std::vector<uint16_t>{0x000A, 0x0102}));
}

TEST_F(UsbTransport, WritesSendTheirFramesAndAcceptTheEcho)
{
    EXPECT_EQ(Answered(WRITE_98, [&] { EXPECT_EQ(usb.WriteSingleRegister(98, 1), ResultOk()); }), WRITE_98);
    EXPECT_EQ(Answered(WRITE_2_AT_50_REPLY,
                       [&] {
                           EXPECT_EQ(usb.WriteMultipleRegisters(50, 2, {0x1234, 0x5678, 0x9999}), ResultOk());
                       }),
              WRITE_2_AT_50);
}

TEST_F(UsbTransport, LargestRequestsAreSent)
{
    // Count 125: the frame goes out; the peer does not answer, so the read runs into its time-out.
    std::vector<uint16_t> values;
    EXPECT_EQ(usb.ReadInputRegisters(48000, 125, values), USB_TIMEOUT);
    EXPECT_EQ(peer.ReadAvailable(), (Bytes{0x10, 0x04, 0xBB, 0x80, 0x00, 0x7D, 0x16, 0x66}));

    const Bytes frame = Answered(
        WithCrc({0x10, 0x10, 0x07, 0xD0, 0x00, 0x7B}),
        [&] {
            EXPECT_EQ(usb.WriteMultipleRegisters(2000, 123, std::vector<uint16_t>(123, 0x0102)), ResultOk());
        });
    ASSERT_EQ(frame.size(), 255u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 7), (Bytes{0x10, 0x10, 0x07, 0xD0, 0x00, 0x7B, 0xF6}));
}

TEST_F(UsbTransport, OversizeAndEmptyCountsAreRefusedWithoutTraffic)
{
    std::vector<uint16_t> values{7};
    EXPECT_EQ(usb.ReadInputRegisters(0, 126, values), NO_HANDLE);
    EXPECT_EQ(usb.ReadInputRegisters(0, 0, values), NO_HANDLE);
    EXPECT_EQ(values, std::vector<uint16_t>{7});
    const ResultT tooLarge = MakeResult(RESULT_NO_TRANSPORT, IDS_VALUE_OUT_OF_RANGE);
    EXPECT_EQ(usb.WriteMultipleRegisters(0, 124, std::vector<uint16_t>(124, 1)), tooLarge);
    EXPECT_EQ(usb.WriteMultipleRegisters(0, 3, {1, 2}), tooLarge);
    EXPECT_EQ(peer.ReadAvailable(), Bytes{});
    ExpectLinkWorks();
}

TEST_F(UsbTransport, ReplyWithRightCrcThatAnswersAnotherRequestIsRefused)
{
    EXPECT_EQ(WithCrc({0x10, 0x04, 0x04, 0x00, 0x0A, 0x01, 0x02}), REPLY_2);
    // Read 2 at 0 (values 0x000A, 0x0102), write 1 to 98, write 2 values at 50.
    const struct
    {
        int request;
        Bytes reply;
    } cases[] = {
        {4, WithCrc({0x11, 0x04, 0x04, 0x00, 0x0A, 0x01, 0x02})},
        {4, WithCrc({0x10, 0x03, 0x04, 0x00, 0x0A, 0x01, 0x02})},
        {4, WithCrc({0x10, 0x04, 0x06, 0x00, 0x0A, 0x01, 0x02})},
        {6, WithCrc({0x11, 0x06, 0x00, 0x62, 0x00, 0x01})},
        {6, WithCrc({0x10, 0x10, 0x00, 0x62, 0x00, 0x01})},
        {6, WithCrc({0x10, 0x06, 0x00, 0x62, 0x00, 0x02})},
        {6, WithCrc({0x10, 0x06, 0x00, 0x63, 0x00, 0x01})},
        {16, WithCrc({0x10, 0x10, 0x00, 0x33, 0x00, 0x02})},
        {16, WithCrc({0x10, 0x10, 0x00, 0x32, 0x00, 0x03})},
        {16, WithCrc({0x10, 0x06, 0x00, 0x32, 0x00, 0x02})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.reply));
        std::vector<uint16_t> values{7};
        Answered(c.reply,
                 [&]
                 {
                     switch (c.request)
                     {
                     case 4:
                         EXPECT_EQ(usb.ReadInputRegisters(0, 2, values), CRC_ERROR);
                         EXPECT_EQ(values, std::vector<uint16_t>{});
                         break;
                     case 6:
                         EXPECT_EQ(usb.WriteSingleRegister(98, 1), CRC_ERROR);
                         break;
                     default:
                         EXPECT_EQ(usb.WriteMultipleRegisters(50, 2, {0x1234, 0x5678}), CRC_ERROR);
                         break;
                     }
                 });
        ExpectLinkWorks();
    }
}

TEST_F(UsbTransport, ExceptionReplyRunsIntoTheTimeLimitAndIsDiscarded)
{
    std::vector<uint16_t> values;
    const auto start = Clock::now();
    EXPECT_EQ(
        Answered(EXCEPTION_REPLY, [&] { EXPECT_EQ(usb.ReadInputRegisters(0, 1, values), USB_TIMEOUT); }),
        READ_1_AT_0);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(elapsed, 1990);
    EXPECT_LT(elapsed, 5000);
    ExpectLinkWorks();
}

TEST_F(UsbTransport, WrongCrcByteFailsAndTheLinkRecovers)
{
    std::vector<uint16_t> values;
    Answered({0x10, 0x04, 0x02, 0xAB, 0xCD, 0xFB, 0x69},
             [&] { EXPECT_EQ(usb.ReadInputRegisters(0, 1, values), CRC_ERROR); });
    ExpectLinkWorks();

    Answered({0x10, 0x06, 0x00, 0x62, 0x00, 0x01, 0xEB, 0x95},
             [&] { EXPECT_EQ(usb.WriteSingleRegister(98, 1), CRC_ERROR); });
    ExpectLinkWorks();
}

TEST_F(UsbTransport, BytesWaitingBeforeARequestAreDiscarded)
{
    // Surplus bytes after a reply, then a late reply that arrives between two requests: neither
    // becomes the start of the next reply.
    std::vector<uint16_t> values;
    Answered({0x10, 0x04, 0x02, 0xAB, 0xCD, 0xFB, 0x96, 0x55, 0x66},
             [&] { EXPECT_EQ(usb.ReadInputRegisters(0, 1, values), ResultOk()); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ExpectLinkWorks();

    peer.Write(REPLY_2);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Answered(REPLY_1, [&] { EXPECT_EQ(usb.ReadInputRegisters(0, 1, values), ResultOk()); }),
              READ_1_AT_0);
    EXPECT_EQ(values, std::vector<uint16_t>{0xABCD});
}

TEST_F(UsbTransport, TransferAfterCloseFailsOnceAndReopens)
{
    EXPECT_TRUE(usb.Close());
    EXPECT_TRUE(usb.Close());
    std::vector<uint16_t> values;
    EXPECT_EQ(usb.ReadInputRegisters(0, 1, values),
              MakeResult(RESULT_USB_ERROR, IDS_USB_INTERFACE_ERROR, SI_INVALID_HANDLE));
    EXPECT_EQ(peer.ReadAvailable(), Bytes{});
    ExpectLinkWorks();
}

TEST(UsbTransportUnopened, RefusesEveryTransfer)
{
    ScopedEnvironment devices{"ZEB20_USB_DEVICES", "/nonexistent/tty"};
    CZEB20ModbusUsb usb;
    EXPECT_FALSE(usb.ConfigureAndTest(0, 460800, 1, 4000, 16));
    std::vector<uint16_t> values;
    EXPECT_EQ(usb.ReadInputRegisters(0, 1, values), NO_HANDLE);
    EXPECT_EQ(usb.WriteSingleRegister(0, 1), NO_HANDLE);
    EXPECT_EQ(usb.WriteMultipleRegisters(0, 1, {1}), NO_HANDLE);
    EXPECT_TRUE(usb.Close());
}

} // namespace
