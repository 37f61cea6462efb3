// The three transports on the wire against the simulator: the USB and serial links over its
// pseudo-terminal, the TCP link on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "comm/zeb20_modbus_serial.h"
#include "comm/zeb20_modbus_tcp.h"
#include "comm/zeb20_modbus_usb.h"
#include "resources/string_ids.h"
#include "tests/support/pty_peer.h"
#include "tests/support/sim_process.h"
#include "usbbridge/si_usb_xp.h"

namespace
{

using Clock = std::chrono::steady_clock;

enum class Link
{
    Usb,
    Serial,
    Tcp,
};

const ResultT TRANSFER_FAILED = MakeResult(RESULT_MODBUS_ERROR, 0);

long ElapsedMs(Clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

std::string LinkName(const testing::TestParamInfo<Link>& link)
{
    return link.param == Link::Usb ? "Usb" : link.param == Link::Serial ? "Serial" : "Tcp";
}

class TransportOnWire : public testing::TestWithParam<Link>
{
protected:
    void SetUp() override
    {
        arguments = {"--comm", "ZEB20-LNK4,serial=LNK4-0042,date=2501,firmware=1.07", "--slot",
                     "24=ZEB20-UY,serial=UY-24,firmware=2.10"};
        // The RTU links open the pseudo-terminal through a link that a restarted simulator takes
        // over; a restarted TCP simulator listens on the port of the first.
        const std::string link = sim.Directory() + "/link";
        if (GetParam() == Link::Tcp)
        {
            arguments.insert(arguments.end(), {"--tcp", "127.0.0.1:0"});
        }
        else
        {
            arguments.insert(arguments.end(), {"--rtu-link", link});
        }
        sim.Start(arguments);
        if (GetParam() == Link::Tcp)
        {
            arguments.back() = "127.0.0.1:" + std::to_string(sim.TcpPort());
        }
        switch (GetParam())
        {
        case Link::Usb:
        {
            setting = std::make_unique<ScopedEnvironment>("ZEB20_USB_DEVICES", link);
            auto usb = std::make_unique<CZEB20ModbusUsb>();
            ASSERT_TRUE(usb->ConfigureAndTest(0, 460800, 1, 4000, 16));
            transport = std::move(usb);
            break;
        }
        case Link::Serial:
        {
            setting = std::make_unique<ScopedEnvironment>("ZEB20_COM7", link);
            auto serial = std::make_unique<CZEB20ModbusSerial>();
            ASSERT_TRUE(serial->ConfigureAndTest(7, 9, 8, 1, 2, 16));
            transport = std::move(serial);
            break;
        }
        case Link::Tcp:
        {
            setting = std::make_unique<ScopedEnvironment>("ZEB20_TCP_PORT", std::to_string(sim.TcpPort()));
            auto tcp = std::make_unique<CZEB20ModbusTCP>();
            ASSERT_TRUE(tcp->ConfigureAndTest(0x7F000001, 0xFF000000));
            transport = std::move(tcp);
            break;
        }
        }
        ASSERT_TRUE(transport->Open());
    }

    std::string Prefix() const { return GetParam() == Link::Tcp ? "tcp slave=16 " : "rtu slave=16 "; }

    std::string LastLogLine() const
    {
        const std::vector<std::string> lines = sim.LogLines();
        return lines.empty() ? "" : lines.back();
    }

    // The next transfer works: register 40 of slot 24 holds its number of inputs, 0.
    void ExpectLinkWorks()
    {
        std::vector<uint16_t> values;
        EXPECT_EQ(transport->ReadInputRegisters(48000, 2, values), ResultOk());
        EXPECT_EQ(values, (std::vector<uint16_t>{'Z', 'E'}));
    }

    // The result of a transfer that the simulator lets fail, and how long it took.
    ResultT FailingRead(long& elapsedMs)
    {
        std::vector<uint16_t> values;
        const auto start = Clock::now();
        const ResultT result = transport->ReadInputRegisters(48000, 2, values);
        elapsedMs = ElapsedMs(start);
        return result;
    }

    SimProcess sim;
    std::vector<std::string> arguments; // that start the simulator on the same link again
    std::unique_ptr<ScopedEnvironment> setting;
    std::unique_ptr<CZEB20ModbusBase> transport;
};

TEST_P(TransportOnWire, ReadsTheIdentityBlocks)
{
    ModuleInfoT comm;
    ASSERT_EQ(transport->GetModuleData(comm, 0), ResultOk());
    EXPECT_EQ(comm.usDevDescription, "ZEB20-LNK4");
    EXPECT_EQ(comm.eModuleType, eZEB20_LNK4);
    EXPECT_EQ(comm.strSerialNr, "LNK4-0042");
    EXPECT_EQ(comm.strDataCode, "2501");
    EXPECT_EQ(comm.strFirmRev, "1.07");
    EXPECT_EQ(comm.usPosition, 0);

    ModuleInfoT module;
    ASSERT_EQ(transport->GetModuleData(module, 48000), ResultOk());
    EXPECT_EQ(module.usDevDescription, "ZEB20-UY");
    EXPECT_EQ(module.eModuleType, eZEB20_UY);
    EXPECT_EQ(module.strSerialNr, "UY-24");
    EXPECT_EQ(module.strFirmRev, "2.10");
    EXPECT_EQ(module.usPosition, 24);
    EXPECT_EQ(module.usInputNum, 0);
    EXPECT_EQ(module.usOutputNum, 8);
    EXPECT_EQ(LastLogLine(), Prefix() + "fc=4 addr=48041 count=1");

    std::vector<uint16_t> states;
    ASSERT_EQ(transport->ReadModuleStateRegisters(states), ResultOk());
    ASSERT_EQ(states.size(), 24u);
    EXPECT_EQ(states[0], 0);
    EXPECT_EQ(states[23], 1);
    EXPECT_EQ(LastLogLine(), Prefix() + "fc=4 addr=101 count=24");
}

TEST_P(TransportOnWire, WritesReadBack)
{
    ASSERT_EQ(transport->WriteSingleRegister(48100, 0xBEEF), ResultOk());
    EXPECT_EQ(LastLogLine(), Prefix() + "fc=6 addr=48100 count=1 values=48879");
    ASSERT_EQ(transport->WriteMultipleRegisters(48101, 3, {1, 0x8000, 0xFFFF, 9}), ResultOk());
    EXPECT_EQ(LastLogLine(), Prefix() + "fc=16 addr=48101 count=3 values=1,32768,65535");

    std::vector<uint16_t> values;
    ASSERT_EQ(transport->ReadInputRegisters(48100, 4, values), ResultOk());
    EXPECT_EQ(values, (std::vector<uint16_t>{0xBEEF, 1, 0x8000, 0xFFFF}));
}

TEST_P(TransportOnWire, MissingReplyTimesOutAndTheLinkRecovers)
{
    sim.Control("fault noreply count=1");
    long elapsed = 0;
    const ResultT result = FailingRead(elapsed);
    // USB and serial wait 2000 ms; TCP waits 1000 ms and pauses 1000 ms before it reconnects.
    EXPECT_EQ(result,
              GetParam() == Link::Usb ? MakeResult(RESULT_USB_ERROR, IDS_USB_TIMEOUT) : TRANSFER_FAILED);
    EXPECT_GE(elapsed, 1990);
    EXPECT_LT(elapsed, 6000);
    ExpectLinkWorks();
}

TEST_P(TransportOnWire, ExceptionReplyFailsAndTheLinkRecovers)
{
    sim.Control("fault exception 2 count=1");
    long elapsed = 0;
    const ResultT result = FailingRead(elapsed);
    if (GetParam() == Link::Usb)
    {
        // Shorter than the reply it waits for: the USB link runs into its time limit.
        EXPECT_EQ(result, MakeResult(RESULT_USB_ERROR, IDS_USB_TIMEOUT));
        EXPECT_GE(elapsed, 1990);
    }
    else
    {
        EXPECT_EQ(result, TRANSFER_FAILED);
        // TCP keeps its connection: no reconnect pause.
        EXPECT_LT(elapsed, 900);
    }
    ExpectLinkWorks();
}

TEST_P(TransportOnWire, LinkClosedByCloseRecoversOnTheNextTransfer)
{
    EXPECT_TRUE(transport->Close());
    EXPECT_TRUE(transport->Close());
    long elapsed = 0;
    EXPECT_EQ(FailingRead(elapsed),
              GetParam() == Link::Usb
                  ? MakeResult(RESULT_USB_ERROR, IDS_USB_INTERFACE_ERROR, SI_INVALID_HANDLE)
                  : TRANSFER_FAILED);
    // A closed TCP link reconnects without the pause.
    EXPECT_LT(elapsed, 900);
    ExpectLinkWorks();
}

TEST_P(TransportOnWire, ModuleThatHasGoneIsReachedAgainOnceItIsBack)
{
    ExpectLinkWorks();
    sim.Stop();
    long elapsed = 0;
    EXPECT_NE(FailingRead(elapsed), ResultOk());
    EXPECT_NE(FailingRead(elapsed), ResultOk()); // its reconnect failed as well
    sim.Start(arguments);
    // The transfer that finds the link closed may fail while it reopens it; the next one works.
    std::vector<uint16_t> values;
    if (transport->ReadInputRegisters(48000, 2, values) != ResultOk())
    {
        ExpectLinkWorks();
    }
    else
    {
        EXPECT_EQ(values, (std::vector<uint16_t>{'Z', 'E'}));
    }
    ExpectLinkWorks();
}

INSTANTIATE_TEST_SUITE_P(Links, TransportOnWire, testing::Values(Link::Usb, Link::Serial, Link::Tcp),
                         LinkName);

// TCP replies carry no CRC.
class RtuTransportOnWire : public TransportOnWire
{
};

TEST_P(RtuTransportOnWire, CrcErrorFailsAndTheLinkRecovers)
{
    sim.Control("fault badcrc count=1");
    long elapsed = 0;
    EXPECT_EQ(FailingRead(elapsed),
              GetParam() == Link::Usb ? MakeResult(RESULT_USB_ERROR, IDS_CRC_ERROR) : TRANSFER_FAILED);
    ExpectLinkWorks();
}

TEST_P(RtuTransportOnWire, LateReplyShiftsAtMostTheNextExchange)
{
    // The first read's reply leaves 2500 ms late, after the transport has given up on it. RTU
    // cannot tell it from the reply of a request already on the wire, so the next read may take
    // it; every read after that gets its own registers.
    sim.Control("fault delay 2500 count=1");
    long elapsed = 0;
    EXPECT_NE(FailingRead(elapsed), ResultOk());
    struct Read
    {
        uint16_t address;
        std::vector<uint16_t> values; // the model text "ZEB20-UY" of slot 24, two characters each
    };
    const Read reads[] = {{48002, {'B', '2'}}, {48004, {'0', '-'}}, {48006, {'U', 'Y'}}, {48000, {'Z', 'E'}}};
    for (int i = 0; i < 12; ++i)
    {
        const Read& read = reads[i % 4];
        std::vector<uint16_t> values;
        const ResultT result = transport->ReadInputRegisters(read.address, 2, values);
        if (i > 0)
        {
            EXPECT_EQ(result, ResultOk()) << "read " << i;
            EXPECT_EQ(values, read.values) << "read " << i;
        }
        // The pace of acquisition ticks: a reply to a request of the past has arrived by the next.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

INSTANTIATE_TEST_SUITE_P(Links, RtuTransportOnWire, testing::Values(Link::Usb, Link::Serial), LinkName);

TEST(TcpTransportOnWire, DroppedConnectionReconnectsAfterItsPause)
{
    SimProcess sim({"--tcp", "0"});
    const ScopedEnvironment port{"ZEB20_TCP_PORT", std::to_string(sim.TcpPort())};
    CZEB20ModbusTCP tcp;
    ASSERT_TRUE(tcp.ConfigureAndTest(0x7F000001, 0xFF000000));
    ASSERT_TRUE(tcp.Open());
    sim.Control("fault drop count=1");
    std::vector<uint16_t> values;
    const auto start = Clock::now();
    EXPECT_EQ(tcp.ReadInputRegisters(0, 1, values), TRANSFER_FAILED);
    EXPECT_GE(ElapsedMs(start), 1000);
    EXPECT_LT(ElapsedMs(start), 4000);
    ASSERT_EQ(tcp.ReadInputRegisters(0, 1, values), ResultOk());
    EXPECT_EQ(values, std::vector<uint16_t>{'Z'});
}

TEST(TcpTransportOnWire, ModuleThatHasGoneLeavesTheLinkClosedUntilItIsBack)
{
    SimProcess sim({"--tcp", "0"});
    const ScopedEnvironment port{"ZEB20_TCP_PORT", std::to_string(sim.TcpPort())};
    CZEB20ModbusTCP tcp;
    ASSERT_TRUE(tcp.ConfigureAndTest(0x7F000001, 0));
    ASSERT_TRUE(tcp.Open());
    sim.Stop();
    std::vector<uint16_t> values;
    EXPECT_EQ(tcp.ReadInputRegisters(0, 1, values), TRANSFER_FAILED);
    // The reconnect failed, so the link is no longer marked open: the next failure has no pause.
    const auto start = Clock::now();
    EXPECT_EQ(tcp.ReadInputRegisters(0, 1, values), TRANSFER_FAILED);
    EXPECT_LT(ElapsedMs(start), 900);
}

} // namespace
