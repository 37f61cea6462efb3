// The master kit: its result codes, port names and settings, and its requests on a real socket
// and a pseudo-terminal whose far end never answers or answers wrongly.
#include "modbuskit/mbus_result.h"
#include "modbuskit/mbus_rtu_master_protocol.h"
#include "modbuskit/mbus_tcp_master_protocol.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <memory>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

#include "tests/support/pty_peer.h"
#include "tests/support/modbus_peer.h"
#include "tests/support/sim_process.h"

namespace
{

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

long ElapsedMs(Clock::time_point start)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(MbusResultFromErrno, MapsEveryFailureOfARequest)
{
    const std::pair<int, int> cases[] = {
        {ETIMEDOUT, 132},   {EBADF, 2},         {ENOTCONN, 2},         {ECONNRESET, 69}, {EPIPE, 69},
        {ECONNABORTED, 69}, {ECONNREFUSED, 69}, {EHOSTUNREACH, 69},    {EMBXILFUN, 161}, {EMBXILADD, 162},
        {EMBXILVAL, 163},   {EMBXSFAIL, 164},   {EMBXGTAR, 171},       {EMBBADCRC, 129}, {EMBBADDATA, 131},
        {EMBBADEXC, 131},   {EMBUNKEXC, 131},   {EMBBADSLAVE, 131},    {EMBMDATA, 1},    {EINVAL, 1},
        {EIO, 65},          {ENOMEM, 65},       {MODBUS_ENOBASE, 131},
    };
    for (const auto& [errnoValue, code] : cases)
    {
        EXPECT_EQ(MbusResultFromErrno(errnoValue, MbusPhase::Request), code) << errnoValue;
    }
}

TEST(MbusResultFromErrno, ConnectingFailsAsRefusedOrUnanswered)
{
    EXPECT_EQ(MbusResultFromErrno(ECONNREFUSED, MbusPhase::Connect), 68);
    EXPECT_EQ(MbusResultFromErrno(EHOSTUNREACH, MbusPhase::Connect), 68);
    EXPECT_EQ(MbusResultFromErrno(ETIMEDOUT, MbusPhase::Connect), 75);
    EXPECT_EQ(MbusResultFromErrno(EINPROGRESS, MbusPhase::Connect), 75);
}

TEST(DevicePathFromPortName, MapsComPorts)
{
    ScopedEnvironment com12{"ZEB20_COM12", "/dev/pts/77"};
    ScopedEnvironment com1{"ZEB20_COM1", std::nullopt};
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"COM1", "/dev/ttyS0"}, {L"COM3", "/dev/ttyS2"}, {L"COM12", "/dev/pts/77"},
        {L"COM0", nullptr},      {L"COM", nullptr},       {L"com1", nullptr},
        {L"COM1x", nullptr},     {L"COM01", nullptr},     {L"LPT1", nullptr},
    };
    for (const auto& [name, expected] : cases)
    {
        std::string path;
        EXPECT_EQ(DevicePathFromPortName(name, path), expected != nullptr);
        if (expected != nullptr)
        {
            EXPECT_EQ(path, expected);
        }
    }
}

TEST(TcpPortFromEnvironment, DefaultAndSetting)
{
    uint16_t port = 0;
    {
        ScopedEnvironment unset{"ZEB20_TCP_PORT", std::nullopt};
        ASSERT_TRUE(TcpPortFromEnvironment(port));
        EXPECT_EQ(port, 502);
    }
    {
        ScopedEnvironment set{"ZEB20_TCP_PORT", "15020"};
        ASSERT_TRUE(TcpPortFromEnvironment(port));
        EXPECT_EQ(port, 15020);
    }
    for (const char* bad : {"", "0", "65536", "12ab", "-5"})
    {
        ScopedEnvironment set{"ZEB20_TCP_PORT", bad};
        EXPECT_FALSE(TcpPortFromEnvironment(port)) << bad;
    }
}

// A TCP listener on 127.0.0.1 that accepts one client and never answers. With a backlog of 0 one
// connection that is not accepted fills its queue, and the kernel ignores further connection
// requests.
class SilentServer
{
public:
    explicit SilentServer(int backlog = 4)
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_listener, backlog) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            throw std::runtime_error("no listener");
        }
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer()
    {
        DropClient();
        ::close(m_listener);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::string Port() const { return std::to_string(m_port); }
    void Accept() { m_client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC); }
    void DropClient()
    {
        if (m_client >= 0)
        {
            ::close(m_client);
            m_client = -1;
        }
    }
    // The bytes the client sent within `waitMs`.
    size_t Received(int waitMs = 100)
    {
        size_t total = 0;
        pollfd entry{m_client, POLLIN, 0};
        while (::poll(&entry, 1, waitMs) > 0)
        {
            char buffer[512];
            const ssize_t got = ::recv(m_client, buffer, sizeof buffer, 0);
            if (got <= 0)
            {
                break;
            }
            total += static_cast<size_t>(got);
        }
        return total;
    }

private:
    int m_listener = -1;
    int m_client = -1;
    uint16_t m_port = 0;
};

TEST(MbusTcpMasterProtocol, RefusesHostTextsThatAreNoAddress)
{
    MbusTcpMasterProtocol master;
    for (const wchar_t* host : {L"0.0.0.0", L"localhost", L"10.0.1", L"10.0.1.256", L""})
    {
        EXPECT_EQ(master.openProtocol(host), MBUS_ILLEGAL_ARGUMENT);
    }
    EXPECT_EQ(master.isOpen(), 0);
}

TEST(MbusTcpMasterProtocol, RefusedConnectionCouldNotBeMade)
{
    std::string port;
    {
        SilentServer gone;
        port = gone.Port();
    }
    ScopedEnvironment setting{"ZEB20_TCP_PORT", port};
    MbusTcpMasterProtocol master;
    EXPECT_EQ(master.openProtocol(L"127.0.0.1"), MBUS_CONNECT_ERROR);
    EXPECT_EQ(master.isOpen(), 0);
}

TEST(MbusTcpMasterProtocol, UnansweredConnectionRequestTimesOut)
{
    SilentServer server(0);
    ScopedEnvironment setting{"ZEB20_TCP_PORT", server.Port()};
    MbusTcpMasterProtocol filler;
    ASSERT_EQ(filler.openProtocol(L"127.0.0.1"), MBUS_SUCCESS);
    MbusTcpMasterProtocol master;
    const auto start = Clock::now();
    EXPECT_EQ(master.openProtocol(L"127.0.0.1"), MBUS_CONNECT_TIMEOUT);
    EXPECT_GE(ElapsedMs(start), 990);
    EXPECT_LT(ElapsedMs(start), 3000);
    EXPECT_EQ(master.isOpen(), 0);
}

TEST(MbusTcpMasterProtocol, RequestsOnALinkThatDoesNotAnswer)
{
    SilentServer server;
    ScopedEnvironment setting{"ZEB20_TCP_PORT", server.Port()};
    MbusTcpMasterProtocol master;
    EXPECT_EQ(master.getTimeout(), 1000);
    uint16_t buffer[200] = {};
    EXPECT_EQ(master.readInputRegisters(16, 1, buffer, 1), MBUS_ILLEGAL_STATE);

    ASSERT_EQ(master.openProtocol(L"127.0.0.1"), MBUS_SUCCESS);
    server.Accept();
    EXPECT_EQ(master.isOpen(), 1);
    EXPECT_EQ(master.setTimeout(500), MBUS_ILLEGAL_STATE);
    EXPECT_EQ(master.openProtocol(L"127.0.0.1"), MBUS_ILLEGAL_STATE);

    // Refused before anything is sent.
    EXPECT_EQ(master.readInputRegisters(16, 1, buffer, 0), MBUS_ILLEGAL_ARGUMENT);
    EXPECT_EQ(master.readInputRegisters(16, 1, buffer, 126), MBUS_ILLEGAL_ARGUMENT);
    EXPECT_EQ(master.writeMultipleRegisters(16, 1, buffer, 124), MBUS_ILLEGAL_ARGUMENT);
    EXPECT_EQ(master.readInputRegisters(16, 0, buffer, 1), MBUS_ILLEGAL_ARGUMENT);
    EXPECT_EQ(server.Received(), 0u);

    const auto start = Clock::now();
    EXPECT_EQ(master.readInputRegisters(16, 102, buffer, 24), MBUS_REPLY_TIMEOUT);
    EXPECT_GE(ElapsedMs(start), 990);
    EXPECT_LT(ElapsedMs(start), 3000);
    EXPECT_EQ(server.Received(), 12u); // MBAP header and the function-4 request

    server.DropClient();
    EXPECT_EQ(master.writeSingleRegister(16, 99, 1), MBUS_CONNECTION_CLOSED);

    master.closeProtocol();
    EXPECT_EQ(master.isOpen(), 0);
    EXPECT_EQ(master.writeSingleRegister(16, 99, 1), MBUS_ILLEGAL_STATE);
    EXPECT_EQ(master.setTimeout(500), MBUS_SUCCESS);
    EXPECT_EQ(master.getTimeout(), 500);
}

TEST(MbusTcpMasterProtocol, ReplyThatComesAfterTheTimeOutIsDroppedBeforeTheNextRequest)
{
    SimProcess sim({"--slot", "24=ZEB20-UY", "--tcp", "0"});
    ScopedEnvironment port{"ZEB20_TCP_PORT", std::to_string(sim.TcpPort())};
    MbusTcpMasterProtocol master;
    ASSERT_EQ(master.setTimeout(300), MBUS_SUCCESS);
    ASSERT_EQ(master.openProtocol(L"127.0.0.1"), MBUS_SUCCESS);
    uint16_t values[2] = {};
    ASSERT_EQ(master.readInputRegisters(16, 48041, values, 2), MBUS_SUCCESS);
    EXPECT_EQ(Bytes(values, values + 2), (Bytes{0, 8})); // numbers of inputs and outputs
    sim.Control("fault delay 500 count=1");
    EXPECT_EQ(master.readInputRegisters(16, 48041, values, 2), MBUS_REPLY_TIMEOUT);
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // the late reply is in by now
    ASSERT_EQ(master.readInputRegisters(16, 48001, values, 2), MBUS_SUCCESS);
    EXPECT_EQ(Bytes(values, values + 2), (Bytes{'Z', 'E'}));
    ASSERT_EQ(master.readInputRegisters(16, 48041, values, 2), MBUS_SUCCESS);
    EXPECT_EQ(Bytes(values, values + 2), (Bytes{0, 8}));
}

TEST(MbusRtuMasterProtocol, RefusesSettingsRtuCannotCarry)
{
    PtyPeer peer;
    ScopedEnvironment port{"ZEB20_COM5", peer.SlavePath()};
    MbusRtuMasterProtocol master;
    EXPECT_EQ(master.openProtocol(L"COM5", 115200, 7, 1, 0), MBUS_ILLEGAL_ARGUMENT);
    EXPECT_EQ(master.openProtocol(L"COM5", 115200, 8, 3, 0), MBUS_ILLEGAL_ARGUMENT);
    EXPECT_EQ(master.openProtocol(L"COM5", 115200, 8, 1, 3), MBUS_ILLEGAL_ARGUMENT);
    EXPECT_EQ(master.openProtocol(L"COM5", 0, 8, 1, 0), MBUS_ILLEGAL_ARGUMENT);
    EXPECT_EQ(master.openProtocol(L"COM0", 115200, 8, 1, 0), MBUS_ILLEGAL_ARGUMENT);
    EXPECT_EQ(master.isOpen(), 0);
}

TEST(MbusRtuMasterProtocol, MissingPortDoesNotOpen)
{
    ScopedEnvironment port{"ZEB20_COM6", "/nonexistent/tty"};
    MbusRtuMasterProtocol master;
    EXPECT_EQ(master.openProtocol(L"COM6", 115200, 8, 1, 0), MBUS_OPEN_ERROR);
    EXPECT_EQ(master.isOpen(), 0);
}

TEST(MbusRtuMasterProtocol, SecondOpenerOfAPortIsRefusedUntilTheFirstCloses)
{
    PtyPeer peer;
    ScopedEnvironment port{"ZEB20_COM5", peer.SlavePath()};
    MbusRtuMasterProtocol first;
    MbusRtuMasterProtocol second;
    ASSERT_EQ(first.setTimeout(100), MBUS_SUCCESS);
    ASSERT_EQ(first.openProtocol(L"COM5", 19200, 8, 1, 0), MBUS_SUCCESS);
    const termios settings = peer.Settings();
    EXPECT_EQ(second.openProtocol(L"COM5", 460800, 8, 2, 2), MBUS_PORT_IN_USE);
    EXPECT_EQ(second.isOpen(), 0);
    uint16_t buffer[2] = {};
    EXPECT_EQ(second.writeSingleRegister(16, 1, 1), MBUS_ILLEGAL_STATE);
    EXPECT_EQ(peer.ReadAvailable(), Bytes{});
    EXPECT_EQ(peer.Settings().c_cflag, settings.c_cflag); // the first opener's line is left alone

    first.closeProtocol();
    ASSERT_EQ(second.setTimeout(100), MBUS_SUCCESS);
    ASSERT_EQ(second.openProtocol(L"COM5", 460800, 8, 2, 2), MBUS_SUCCESS);
    EXPECT_EQ(second.readInputRegisters(16, 1, buffer, 1), MBUS_REPLY_TIMEOUT);
    EXPECT_EQ(peer.ReadAvailable(), (Bytes{0x10, 0x04, 0x00, 0x00, 0x00, 0x01, 0x32, 0x8B}));
    EXPECT_EQ(first.openProtocol(L"COM5", 19200, 8, 1, 0), MBUS_PORT_IN_USE);
}

TEST(MbusRtuMasterProtocol, PutsReferenceMinusOneOnTheWire)
{
    PtyPeer peer;
    ScopedEnvironment port{"ZEB20_COM5", peer.SlavePath()};
    MbusRtuMasterProtocol master;
    ASSERT_EQ(master.setTimeout(300), MBUS_SUCCESS);
    ASSERT_EQ(master.openProtocol(L"COM5", 460800, 8, 1, 2), MBUS_SUCCESS);
    uint16_t buffer[200] = {};
    const auto start = Clock::now();
    EXPECT_EQ(master.readInputRegisters(16, 102, buffer, 24), MBUS_REPLY_TIMEOUT);
    EXPECT_GE(ElapsedMs(start), 290);
    EXPECT_EQ(peer.ReadAvailable(), (Bytes{0x10, 0x04, 0x00, 0x65, 0x00, 0x18, 0xE3, 0x5E}));
    EXPECT_EQ(master.writeSingleRegister(200, 99, 1), MBUS_REPLY_TIMEOUT);
    EXPECT_EQ(peer.ReadAvailable(), (Bytes{0xC8, 0x06, 0x00, 0x62, 0x00, 0x01, 0xF8, 0x4D}));
}

// A kit master of either link, open to a misbehaving peer, with a reply time-out of timeoutMs.
struct PeerAndMaster
{
    PeerAndMaster(ModbusPeer::Link link, int timeoutMs)
        : peer(link), com{"ZEB20_COM5", peer.SlavePath()}, port{"ZEB20_TCP_PORT", std::to_string(peer.Port())}
    {
        if (link == ModbusPeer::Link::Tcp)
        {
            auto tcp = std::make_unique<MbusTcpMasterProtocol>();
            tcp->setTimeout(timeoutMs);
            opened = tcp->openProtocol(L"127.0.0.1");
            master = std::move(tcp);
        }
        else
        {
            auto rtu = std::make_unique<MbusRtuMasterProtocol>();
            rtu->setTimeout(timeoutMs);
            opened = rtu->openProtocol(L"COM5", 460800, 8, 1, 0);
            master = std::move(rtu);
        }
    }

    ModbusPeer peer;
    ScopedEnvironment com;
    ScopedEnvironment port;
    std::unique_ptr<MbusMasterFunctions> master;
    int opened = -1;
};

std::string PeerLinkName(const testing::TestParamInfo<ModbusPeer::Link>& link)
{
    return link.param == ModbusPeer::Link::Tcp ? "Tcp" : "Rtu";
}

class MbusMasterAgainstPeer : public testing::TestWithParam<ModbusPeer::Link>
{
protected:
    bool Tcp() const { return GetParam() == ModbusPeer::Link::Tcp; }
    // Where the PDU starts in a reply or request without CRC.
    size_t Pdu() const { return Tcp() ? 7 : 1; }
};

// A spoiled field and the requests it is tried on. The peer spoils every second reply, so a
// refused reply is followed by a good one that must still be taken whole.
struct SpoiledReply
{
    const char* name;
    bool tcpOnly;
    uint8_t function; // of the request the reply answers
    int result;
    void (*spoil)(std::vector<uint8_t>& reply, size_t pdu);
};

void SetTcpLength(std::vector<uint8_t>& reply, size_t pdu)
{
    if (pdu == 7)
    {
        reply[4] = static_cast<uint8_t>((reply.size() - 6) >> 8);
        reply[5] = static_cast<uint8_t>((reply.size() - 6) & 0xFF);
    }
}

const SpoiledReply SPOILED_REPLIES[] = {
    {"transaction id", true, 4, MBUS_INVALID_REPLY, [](Bytes& r, size_t) { r[1] ^= 0x01; }},
    {"protocol id with one byte set", true, 4, MBUS_INVALID_REPLY, [](Bytes& r, size_t) { r[3] = 0x01; }},
    {"length field 4 bytes too long, 4 bytes more sent", true, 4, MBUS_INVALID_REPLY,
     [](Bytes& r, size_t)
     {
         r[5] = static_cast<uint8_t>(r[5] + 4);
         r.insert(r.end(), {0x00, 0x10, 0x00, 0x00});
     }},
    {"length field 1 byte too short", true, 6, MBUS_INVALID_REPLY, [](Bytes& r, size_t) { --r[5]; }},
    {"unit id or slave address", false, 4, MBUS_INVALID_REPLY, [](Bytes& r, size_t pdu) { r[pdu - 1] = 17; }},
    {"function 3 for 4", false, 4, MBUS_INVALID_REPLY, [](Bytes& r, size_t pdu) { r[pdu] = 0x03; }},
    {"byte count of one register fewer", false, 4, MBUS_INVALID_REPLY,
     [](Bytes& r, size_t pdu)
     {
         r[pdu + 1] = static_cast<uint8_t>(r[pdu + 1] - 2);
         r.resize(r.size() - 2);
         SetTcpLength(r, pdu);
     }},
    {"function 16 for 6", false, 6, MBUS_INVALID_REPLY, [](Bytes& r, size_t pdu) { r[pdu] = 0x10; }},
    {"echoed address of function 6", false, 6, MBUS_INVALID_REPLY,
     [](Bytes& r, size_t pdu) { r[pdu + 2] ^= 1; }},
    {"echoed value of function 6", false, 6, MBUS_INVALID_REPLY,
     [](Bytes& r, size_t pdu) { r[pdu + 4] ^= 1; }},
    {"echoed address of function 16", false, 16, MBUS_INVALID_REPLY,
     [](Bytes& r, size_t pdu) { r[pdu + 1] ^= 0x80; }},
    {"echoed count of function 16", false, 16, MBUS_INVALID_REPLY,
     [](Bytes& r, size_t pdu) { r[pdu + 4] = 1; }},
    {"exception of another function", false, 4, MBUS_INVALID_REPLY,
     [](Bytes& r, size_t pdu)
     {
         r.resize(pdu + 2);
         r[pdu] = 0x83;
         r[pdu + 1] = 0x02;
         SetTcpLength(r, pdu);
     }},
    {"exception of the function", false, 16, MBUS_EXCEPTION_RESPONSE + 2,
     [](Bytes& r, size_t pdu)
     {
         r.resize(pdu + 2);
         r[pdu] = 0x90;
         r[pdu + 1] = 0x02;
         SetTcpLength(r, pdu);
     }},
};

TEST_P(MbusMasterAgainstPeer, ReplyThatDoesNotAnswerTheRequestIsRefusedAndDeliversNothing)
{
    for (const SpoiledReply& spoiled : SPOILED_REPLIES)
    {
        if (spoiled.tcpOnly && !Tcp())
        {
            continue;
        }
        SCOPED_TRACE(spoiled.name);
        PeerAndMaster link(GetParam(), 1000);
        ASSERT_EQ(link.opened, MBUS_SUCCESS);
        const size_t pdu = Pdu();
        link.peer.SetSpoiler(
            [&](Bytes& reply, const Bytes&, unsigned number)
            {
                if (number % 2 == 1)
                {
                    spoiled.spoil(reply, pdu);
                }
            });
        for (int i = 0; i < 4; ++i)
        {
            const int expected = i % 2 == 1 ? spoiled.result : MBUS_SUCCESS;
            uint16_t values[3] = {7, 7, 7};
            switch (spoiled.function)
            {
            case 4:
                EXPECT_EQ(link.master->readInputRegisters(16, 1001 + i, values, 2), expected) << i;
                // Register values are their addresses: nothing of a refused reply is delivered.
                {
                    const std::vector<uint16_t> delivered(values, values + 3);
                    const std::vector<uint16_t> good{static_cast<uint16_t>(1000 + i),
                                                     static_cast<uint16_t>(1001 + i), 7};
                    const std::vector<uint16_t> untouched(3, 7);
                    EXPECT_EQ(delivered, expected == MBUS_SUCCESS ? good : untouched);
                }
                break;
            case 6:
                EXPECT_EQ(link.master->writeSingleRegister(16, 99, 0x1234), expected) << i;
                break;
            default:
                EXPECT_EQ(link.master->writeMultipleRegisters(16, 51, values, 3), expected) << i;
                break;
            }
        }
    }
}

TEST_P(MbusMasterAgainstPeer, ReplyThatTricklesInFailsAtTheReplyTimeOut)
{
    // Each byte follows the one before after 200 ms, well within libmodbus's default gap of 500 ms
    // between two bytes, and the whole reply takes 1.6 s or more: with the reply time-out of 300 ms
    // bounding the whole reply, it can never be taken, however slow the machine.
    PeerAndMaster link(GetParam(), 300);
    ASSERT_EQ(link.opened, MBUS_SUCCESS);
    link.peer.SetByteGapMs(200);
    uint16_t values[2] = {7, 7};
    EXPECT_EQ(link.master->readInputRegisters(16, 1, values, 2), MBUS_REPLY_TIMEOUT);
    EXPECT_EQ(std::vector<uint16_t>(values, values + 2), std::vector<uint16_t>(2, 7));
}

INSTANTIATE_TEST_SUITE_P(Links, MbusMasterAgainstPeer,
                         testing::Values(ModbusPeer::Link::Tcp, ModbusPeer::Link::Rtu), PeerLinkName);

} // namespace
