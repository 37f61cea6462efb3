// The USB and serial transports on one pseudo-terminal, twice: the second link does not open while
// the first has the device, says why in the trace and sends nothing; once the first has closed it,
// the second opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "comm/zeb20_modbus_serial.h"
#include "comm/zeb20_modbus_usb.h"
#include "core/trace_log.h"
#include "tests/core/trace_file.h"
#include "tests/support/pty_peer.h"

namespace
{

enum class Link
{
    Usb,
    Serial,
};

std::string LinkName(const testing::TestParamInfo<Link>& link)
{
    return link.param == Link::Usb ? "Usb" : "Serial";
}

class PortClaim : public testing::TestWithParam<Link>
{
protected:
    PortClaim() { GetTraceLog().SetSourceName(TRACE_NAME); }

    // A transport of the link's kind on the pseudo-terminal, configured and tested (true when
    // its link opened).
    std::unique_ptr<CZEB20ModbusBase> Transport(bool& opened)
    {
        if (GetParam() == Link::Usb)
        {
            auto usb = std::make_unique<CZEB20ModbusUsb>();
            opened = usb->ConfigureAndTest(0, 460800, 1, 4000, 16);
            return usb;
        }
        auto serial = std::make_unique<CZEB20ModbusSerial>();
        opened = serial->ConfigureAndTest(7, 9, 8, 1, 0, 16);
        return serial;
    }

    PtyPeer peer;
    ScopedEnvironment usbDevices{"ZEB20_USB_DEVICES", peer.SlavePath()};
    ScopedEnvironment com{"ZEB20_COM7", peer.SlavePath()};
    TraceFile trace;
};

TEST_P(PortClaim, SecondLinkOnADeviceDoesNotOpenUntilTheFirstCloses)
{
    bool opened = false;
    const std::unique_ptr<CZEB20ModbusBase> first = Transport(opened);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(first->Open());

    const std::unique_ptr<CZEB20ModbusBase> second = Transport(opened);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(second->Open());
    std::vector<uint16_t> values;
    EXPECT_NE(second->ReadInputRegisters(0, 1, values).State, RESULT_OK);
    EXPECT_EQ(peer.ReadAvailable(), std::vector<uint8_t>{});
    const std::string reason = peer.SlavePath() + ": in use by another process";
    const std::vector<std::string> lines = trace.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                                return line.rfind("ERROR", 0) == 0 && line.find(reason) != std::string::npos;
                            }))
        << testing::PrintToString(lines);

    first->Close();
    EXPECT_TRUE(second->Open());
}

INSTANTIATE_TEST_SUITE_P(Links, PortClaim, testing::Values(Link::Usb, Link::Serial), LinkName);

} // namespace
