// The simulator's sockets seen byte by byte: Modbus TCP requests with a wrong header, and control
// clients that connect at the same time or send overlong lines.
#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/sim/sim_master.h"

namespace
{
using Bytes = std::string;

constexpr size_t kOverlong = 100000;

// A connected stream socket; Receive collects what arrives until a time limit or the peer's close.
class RawSocket
{
public:
    static RawSocket Tcp(uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return RawSocket(AF_INET, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    static RawSocket Unix(const std::string& path)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        return RawSocket(AF_UNIX, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    RawSocket(RawSocket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;
    ~RawSocket()
    {
        if (m_fd >= 0)
        {
            close(m_fd);
        }
    }

    bool Connected() const { return m_fd >= 0; }
    bool Send(const Bytes& bytes) const
    {
        return send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Reads until `wanted` bytes came, the peer closed (closed = true) or `timeoutMs` passed.
    Bytes Receive(size_t wanted, int timeoutMs, bool& closed) const
    {
        Bytes received;
        closed = false;
        while (received.size() < wanted)
        {
            pollfd readable = {m_fd, POLLIN, 0};
            if (poll(&readable, 1, timeoutMs) != 1)
            {
                break;
            }
            char buffer[512];
            const ssize_t n = read(m_fd, buffer, std::min(sizeof buffer, wanted - received.size()));
            if (n <= 0)
            {
                closed = true;
                break;
            }
            received.append(buffer, static_cast<size_t>(n));
        }
        return received;
    }
    // One answer line of the control socket, without its newline; empty when none came in 2 s.
    Bytes Line() const
    {
        Bytes line;
        bool closed = false;
        while (line.empty() || line.back() != '\n')
        {
            const Bytes byte = Receive(1, 2000, closed);
            if (byte.empty())
            {
                return {};
            }
            line += byte;
        }
        line.pop_back();
        return line;
    }

private:
    RawSocket(int family, const sockaddr* address, socklen_t length)
        : m_fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        if (m_fd >= 0 && connect(m_fd, address, length) != 0)
        {
            close(m_fd);
            m_fd = -1;
        }
    }

    int m_fd;
};

// An MBAP header and the PDU of function 4 for 2 registers at 48040 (the UY's input counts).
Bytes ReadRequest(uint16_t protocol, uint16_t lengthField)
{
    const unsigned char bytes[] = {0x12,
                                   0x34,
                                   static_cast<unsigned char>(protocol >> 8),
                                   static_cast<unsigned char>(protocol & 0xFF),
                                   static_cast<unsigned char>(lengthField >> 8),
                                   static_cast<unsigned char>(lengthField & 0xFF),
                                   16,
                                   0x04,
                                   0xBB,
                                   0xA8,
                                   0x00,
                                   0x02};
    return Bytes(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

class SimSocketsTest : public testing::Test
{
protected:
    void TearDown() override { EXPECT_EQ(m_sim.Stop(), 0); }

    std::string ControlPath() const { return m_sim.Directory() + "/control"; }

    SimProcess m_sim{{"--slot", "24=ZEB20-UY", "--tcp", "127.0.0.1:0"}};
};

struct HeaderCase
{
    const char* name;
    uint16_t protocol;
    uint16_t lengthField; // 6 counts the unit id and the 5-byte PDU
};

TEST_F(SimSocketsTest, TcpRequestWithAWrongHeaderClosesTheConnectionUnanswered)
{
    const HeaderCase cases[] = {
        {"protocol 1", 1, 6},         {"protocol 0x0100", 0x0100, 6}, {"length short by one", 0, 5},
        {"length long by one", 0, 7}, {"length zero", 0, 0},
    };
    for (const HeaderCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const RawSocket master = RawSocket::Tcp(m_sim.TcpPort());
        ASSERT_TRUE(master.Connected());
        ASSERT_TRUE(master.Send(ReadRequest(c.protocol, c.lengthField)));
        bool closed = false;
        EXPECT_EQ(master.Receive(1, 2000, closed), Bytes());
        EXPECT_TRUE(closed);
        EXPECT_EQ(m_sim.LogLines().back(), "tcp slave=16 fc=4 addr=48040 count=2 refused");
    }
    // The same request with a right header is answered: transaction id, protocol 0, length 7, unit,
    // function, byte count, the values 0 and 8.
    const RawSocket master = RawSocket::Tcp(m_sim.TcpPort());
    ASSERT_TRUE(master.Send(ReadRequest(0, 6)));
    bool closed = false;
    EXPECT_EQ(master.Receive(13, 2000, closed), Bytes("\x12\x34\0\0\0\x07\x10\x04\x04\0\0\0\x08", 13));
    EXPECT_EQ(m_sim.LogLines().back(), "tcp slave=16 fc=4 addr=48040 count=2");
}

TEST_F(SimSocketsTest, ControlClientsAreServedAtTheSameTime)
{
    const RawSocket idle = RawSocket::Unix(ControlPath());
    ASSERT_TRUE(idle.Connected());
    const RawSocket other = RawSocket::Unix(ControlPath());
    ASSERT_TRUE(other.Connected());
    ASSERT_TRUE(other.Send("reg 48040=5\n"));
    EXPECT_EQ(other.Line(), "ok");
    m_sim.Control("clear"); // a third client while both stay connected
    ASSERT_TRUE(idle.Send("bogus\n"));
    EXPECT_EQ(idle.Line().rfind("error unknown command \"bogus\"", 0), 0u);
    const auto master = ConnectMaster(m_sim, "tcp");
    ASSERT_TRUE(master);
    EXPECT_EQ(ReadInputs(master, 48040, 1), std::vector<uint16_t>{5});
}

TEST_F(SimSocketsTest, AnOverlongControlLineIsAnsweredAtOnceAndDropped)
{
    const RawSocket client = RawSocket::Unix(ControlPath());
    ASSERT_TRUE(client.Connected());
    // No newline yet: the answer comes when the line is too long, not at its end.
    ASSERT_TRUE(client.Send("reg 48040=7" + Bytes(kOverlong, ',')));
    EXPECT_EQ(client.Line(), "error line longer than 4096 bytes");
    ASSERT_TRUE(client.Send(Bytes(kOverlong, '1') + "\nreg 48040=6\n"));
    EXPECT_EQ(client.Line(), "ok");
    // A long line that arrives whole is refused too, and nothing of it is carried out.
    ASSERT_TRUE(client.Send("reg 48040=9" + Bytes(4090, ' ') + "\nclear\n"));
    EXPECT_EQ(client.Line(), "error line longer than 4096 bytes");
    EXPECT_EQ(client.Line(), "ok");
    const auto master = ConnectMaster(m_sim, "tcp");
    ASSERT_TRUE(master);
    EXPECT_EQ(ReadInputs(master, 48040, 1), std::vector<uint16_t>{6});
}
} // namespace
