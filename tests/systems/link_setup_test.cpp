#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <typeinfo>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "comm/zeb20_modbus_serial.h"
#include "comm/zeb20_modbus_tcp.h"
#include "comm/zeb20_modbus_usb.h"
#include "system_probe.h"
#include "tests/support/fake_link.h"

namespace
{
struct Fixture
{
    explicit Fixture(const std::string& serial = "SN0001")
    {
        link->PutCommunicationModule("ZEB20-LNK4", serial);
        system.SetTransport(link);
    }
    ProbeSystem system;
    FakeLink* link = new FakeLink(); // owned by the system
};

const std::vector<Request> kIdentityReads = {{4, 0, {15}}, {4, 20, {10}}, {4, 30, {5}},
                                             {4, 35, {5}}, {4, 40, {1}},  {4, 41, {1}}};
} // namespace

TEST(OpenAndConfigure, ConfiguresTheModulesThenChecksAndWritesTheCommunicationModule)
{
    Fixture f;
    f.system.AddScripted(1);
    f.system.AddScripted(2);
    EXPECT_EQ(f.system.OpenAndConfigure(), ResultOk());
    EXPECT_EQ(f.system.configured, (std::vector<int>{1, 2}));
    std::vector<Request> expected = {{OPEN, 0, {}}};
    expected.insert(expected.end(), kIdentityReads.begin(), kIdentityReads.end());
    const std::vector<Request> writes = {{6, 60, {7}},           {6, 65, {2}}, {16, 55, {0, 0, 0, 0}},
                                         {16, 50, {0, 0, 0, 0}}, {6, 70, {1}}, {CLOSE, 0, {}}};
    expected.insert(expected.end(), writes.begin(), writes.end());
    EXPECT_EQ(f.link->log, expected);
    EXPECT_EQ(std::wstring(f.system.GetSerialNumber()), L"SN0001");
}

TEST(OpenAndConfigure, ASerialNumberMismatchIsShownAndClosesTheLinkWithoutWritingSettings)
{
    Fixture f("SN0001");
    f.system.SetSerialNumber(L"SN0002");
    f.system.AddScripted(1);
    f.system.AddScripted(2);
    EXPECT_EQ(f.system.OpenAndConfigure(), MakeResult(9, 123));
    EXPECT_EQ(f.system.configured, (std::vector<int>{1, 2}));
    EXPECT_EQ(f.system.GetStatusLevel(), 3);
    EXPECT_EQ(std::wstring(f.system.GetStatusText()), L"Invalid serial number");
    EXPECT_EQ(f.link->Writes(), std::vector<Request>{});
    EXPECT_EQ(f.link->log.back().function, CLOSE);
    EXPECT_FALSE(f.link->isOpen);
}

TEST(OpenAndConfigure, AFailingDeviceEndsTheWalkAndClosesTheLink)
{
    Fixture f;
    f.system.AddScripted(1);
    f.system.AddScripted(2)->configureResult = MakeResult(7, 0, 5);
    f.system.AddScripted(3);
    EXPECT_EQ(f.system.OpenAndConfigure(), MakeResult(7, 0, 5));
    EXPECT_EQ(f.system.configured, (std::vector<int>{1, 2}));
    EXPECT_EQ(f.link->log, (std::vector<Request>{{OPEN, 0, {}}, {CLOSE, 0, {}}}));
}

TEST(OpenAndConfigure, ADeviceThatThrowsIsSkipped)
{
    Fixture f;
    f.system.AddScripted(1)->throws = true;
    f.system.AddScripted(2);
    EXPECT_EQ(f.system.OpenAndConfigure(), ResultOk());
    EXPECT_EQ(f.system.configured, (std::vector<int>{1, 2}));
}

TEST(OpenAndConfigure, ADeviceOutsideSlots1To24FailsLikeAFailingDevice)
{
    for (const BYTE slot : {0, 25})
    {
        SCOPED_TRACE("slot " + std::to_string(slot));
        Fixture f;
        f.system.AddScripted(24);
        ScriptedDevice* refused = f.system.AddScripted(slot);
        f.system.AddScripted(1);
        EXPECT_EQ(f.system.OpenAndConfigure(), CKorvantisDevice::SlotRefusal());
        EXPECT_EQ(f.system.configured, (std::vector<int>{24}));
        EXPECT_EQ(refused->GetStatusLevel(), 2);
        EXPECT_EQ(std::wstring(refused->GetStatusText()),
                  L"Invalid slot " + std::to_wstring(slot) + L": a module sits in slot 1..24");
        EXPECT_EQ(f.link->log, (std::vector<Request>{{OPEN, 0, {}}, {CLOSE, 0, {}}}));
    }
}

TEST(OpenAndConfigure, FailuresAfterTheOpenCloseTheLink)
{
    struct Case
    {
        const char* name;
        uint16_t failAt;
        int16_t baudrate;
        ResultT result;
    };
    const Case cases[] = {
        {"identity read", 0, 7, FakeLink::Failure()},
        {"baud code out of range", 0xFFFF, 11, MakeResult(3, 106)},
        {"settings write", 65, 7, FakeLink::Failure()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.link->failAt.insert(c.failAt);
        f.system.baudrate = c.baudrate;
        EXPECT_EQ(f.system.OpenAndConfigure(), c.result);
        EXPECT_EQ(f.link->log.back().function, CLOSE);
        EXPECT_EQ(f.system.GetStatusLevel(), 0);
    }
}

TEST(LinkSetUp, ALinkThatDoesNotOpenEndsBothOperations)
{
    for (auto operation :
         {&CZEB20CommunicationModule::OpenAndConfigure, &CZEB20CommunicationModule::ResyncConfiguration})
    {
        Fixture f;
        f.link->opens = false;
        f.system.AddScripted(1);
        EXPECT_EQ((f.system.*operation)(), MakeResult(7, 102));
        EXPECT_EQ(f.link->log, (std::vector<Request>{{OPEN, 0, {}}}));
        EXPECT_EQ(f.system.configured, std::vector<int>{});
        EXPECT_EQ(f.system.GetTransport(), f.link);
    }
}

TEST(ResyncConfiguration, RefreshesEveryModuleAndLeavesTheLinkOpen)
{
    Fixture f;
    f.link->PutIdentity(2000, "ZEB20-HGB", "SN0101");
    f.system.AddScripted(1);
    f.system.SetTransport(f.link); // lent to the device added after it
    EXPECT_EQ(f.system.ResyncConfiguration(), ResultOk());
    EXPECT_EQ(TextParameter(*static_cast<CQelNode*>(f.system.GetChildNode(0)), L"serialNumber"), L"SN0101");
    EXPECT_EQ(f.system.configured, std::vector<int>{});
    EXPECT_TRUE(f.link->isOpen);
    EXPECT_EQ(f.link->log.back(), (Request{6, 70, {1}}));
    EXPECT_TRUE(f.system.CloseConnection());
    EXPECT_FALSE(f.link->isOpen);
}

TEST(ResyncConfiguration, ASerialNumberMismatchIsShownAndTheLinkStaysOpen)
{
    Fixture f("SN0001");
    f.system.SetSerialNumber(L"SN0002");
    EXPECT_EQ(f.system.ResyncConfiguration(), MakeResult(9, 123));
    EXPECT_EQ(f.system.GetStatusLevel(), 3);
    EXPECT_EQ(std::wstring(f.system.GetStatusText()), L"Invalid serial number");
    EXPECT_TRUE(f.link->isOpen);
    EXPECT_EQ(f.link->Writes(), std::vector<Request>{});
}

TEST(LinkSetUp, WithoutATransportTheLinkOperationsFail)
{
    ProbeSystem system;
    EXPECT_FALSE(system.OpenConnection());
    EXPECT_FALSE(system.CloseConnection());
}

TEST(LinkSetUp, AnUnknownConnectionTypeMakesNoTransport)
{
    for (int8_t type : {int8_t{4}, int8_t{-1}})
    {
        ProbeSystem system;
        system.connType = type;
        EXPECT_EQ(system.OpenAndConfigure(), MakeResult(5, 111));
        EXPECT_EQ(system.ResyncConfiguration(), MakeResult(5, 111));
        EXPECT_EQ(system.GetTransport(), nullptr);
        EXPECT_EQ(system.GetStatusLevel(), 0);
    }
}

TEST(LinkSetUp, DeletingTheSystemDeletesItsTransport)
{
    bool destroyed = false;
    {
        ProbeSystem system;
        system.SetTransport(new FakeLink(&destroyed));
    }
    EXPECT_TRUE(destroyed);
}

namespace
{
// A loopback port that nothing listens on: bound once to get a free number, then closed.
int ClosedLoopbackPort()
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}
} // namespace

// The links do not open here (no device, no listener); the transport is still made once, of the
// connection type's class, and lent to the devices.
TEST(LinkSetUp, MakesTheTransportOfTheConnectionTypeOnce)
{
    unsetenv("ZEB20_USB_DEVICES");
    setenv("ZEB20_COM3", "/nonexistent/zeb20-test-port", 1);
    setenv("ZEB20_TCP_PORT", std::to_string(ClosedLoopbackPort()).c_str(), 1);
    struct Case
    {
        int8_t connType;
        const std::type_info& transport;
    };
    for (const Case& c : {Case{0, typeid(CZEB20ModbusTCP)}, Case{1, typeid(CZEB20ModbusUsb)},
                          Case{2, typeid(CZEB20ModbusSerial)}, Case{3, typeid(CZEB20ModbusSerial)}})
    {
        SCOPED_TRACE(int{c.connType});
        ProbeSystem system;
        system.connType = c.connType;
        system.comPort = 3;
        system.ipAddress = 0x7F000001;
        ScriptedDevice* module = system.AddScripted(1);
        EXPECT_EQ(system.OpenAndConfigure(), MakeResult(7, 102));
        CZEB20ModbusBase* transport = system.GetTransport();
        ASSERT_NE(transport, nullptr);
        EXPECT_EQ(typeid(*transport), c.transport);
        EXPECT_EQ(module->GetTransport(), transport);
        EXPECT_EQ(system.OpenAndConfigure(), MakeResult(7, 102));
        EXPECT_EQ(system.ResyncConfiguration(), MakeResult(7, 102));
        EXPECT_EQ(system.GetTransport(), transport);
    }
}
