// The serial transport's settings and refusals on a pseudo-terminal whose far end stays silent.
#include "comm/zeb20_modbus_serial.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/pty_peer.h"

namespace
{

using Bytes = std::vector<uint8_t>;

const ResultT TRANSFER_FAILED = MakeResult(RESULT_MODBUS_ERROR, 0);

class SerialTransport : public testing::Test
{
protected:
    // Opens the configured port after the terminal was set to another speed, and closes it again.
    speed_t SpeedAfterOpen()
    {
        peer.SetSpeed(B2400);
        EXPECT_TRUE(serial.Open());
        const termios settings = peer.Settings();
        serial.Close();
        return cfgetospeed(&settings);
    }

    PtyPeer peer;
    ScopedEnvironment port{"ZEB20_COM12", peer.SlavePath()};
    CZEB20ModbusSerial serial;
};

TEST_F(SerialTransport, BaudIndexSelectsTheRateAndAnUnknownOneKeepsIt)
{
    ASSERT_TRUE(serial.ConfigureAndTest(12, 7, 8, 1, 0, 16));
    EXPECT_EQ(SpeedAfterOpen(), B115200);
    ASSERT_TRUE(serial.ConfigureAndTest(12, 11, 8, 1, 0, 16));
    EXPECT_EQ(SpeedAfterOpen(), B115200);
    ASSERT_TRUE(serial.ConfigureAndTest(12, 10, 8, 1, 0, 16));
    EXPECT_EQ(SpeedAfterOpen(), B921600);
}

TEST_F(SerialTransport, UnknownFirstBaudIndexDoesNotOpen)
{
    EXPECT_FALSE(serial.ConfigureAndTest(12, 11, 8, 1, 0, 16));
    EXPECT_FALSE(serial.Open());
}

TEST_F(SerialTransport, SilentSlaveFailsAfterTheReplyTimeOut)
{
    ASSERT_TRUE(serial.ConfigureAndTest(12, 9, 8, 1, 2, 200));
    EXPECT_TRUE(serial.Close());
    ASSERT_TRUE(serial.Open());
    std::vector<uint16_t> values;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(serial.ReadInputRegisters(101, 24, values), TRANSFER_FAILED);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(1990));
    EXPECT_LT(elapsed, std::chrono::milliseconds(5000));
    // Slave address 200, reference 102 on the kit, address 101 on the wire.
    EXPECT_EQ(peer.ReadAvailable(), (Bytes{0xC8, 0x04, 0x00, 0x65, 0x00, 0x18, 0xF1, 0x86}));
}

TEST_F(SerialTransport, CountsTheKitCannotCarryFailWithoutTraffic)
{
    ASSERT_TRUE(serial.ConfigureAndTest(12, 9, 8, 1, 0, 16));
    ASSERT_TRUE(serial.Open());
    std::vector<uint16_t> values;
    EXPECT_EQ(serial.ReadInputRegisters(0, 126, values), TRANSFER_FAILED);
    EXPECT_EQ(serial.ReadInputRegisters(0, 0, values), TRANSFER_FAILED);
    EXPECT_EQ(serial.WriteMultipleRegisters(0, 124, std::vector<uint16_t>(124, 1)), TRANSFER_FAILED);
    EXPECT_EQ(serial.WriteMultipleRegisters(0, 3, {1, 2}), TRANSFER_FAILED);
    EXPECT_EQ(peer.ReadAvailable(), Bytes{});
}

} // namespace
