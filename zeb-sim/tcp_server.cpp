#include "zeb-sim/tcp_server.h"

#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
constexpr int kBacklog = 8;
constexpr size_t kMbapLength = 7; // transaction id, protocol id, length, unit id
constexpr uint32_t kAcceptRetryMs = 10;
} // namespace

TcpServer::TcpServer(RequestHandler& handler, const StopSignal& stop) : m_handler(handler), m_stop(stop) {}

TcpServer::~TcpServer()
{
    Join();
    if (m_listener >= 0)
    {
        close(m_listener);
    }
    if (m_context != nullptr)
    {
        modbus_free(m_context);
    }
}

bool TcpServer::Listen(const std::string& address, uint16_t port, std::string& error)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
    {
        error = "not an IPv4 address: " + address;
        return false;
    }
    m_address = address;
    m_context = modbus_new_tcp(address.c_str(), port);
    if (m_context == nullptr || (m_listener = modbus_tcp_listen(m_context, kBacklog)) < 0)
    {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + modbus_strerror(errno);
        return false;
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (getsockname(m_listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
        fcntl(m_listener, F_SETFL, fcntl(m_listener, F_GETFL) | O_NONBLOCK) != 0)
    {
        error = std::string("cannot set up the listening socket: ") + std::strerror(errno);
        return false;
    }
    m_port = ntohs(bound.sin_port);
    return true;
}

std::string TcpServer::Endpoint() const
{
    return m_address + ":" + std::to_string(m_port);
}

void TcpServer::Start()
{
    m_thread = std::thread([this] { Accept(); });
}

void TcpServer::Join()
{
    if (m_thread.joinable())
    {
        m_thread.join();
    }
}

void TcpServer::Accept()
{
    while (m_stop.WaitReadable(m_listener) == StopSignal::Wake::Readable)
    {
        // accept4 rather than modbus_tcp_accept, so that a failed accept (a connection reset
        // while it was queued) never touches the listening socket.
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
        {
            m_stop.Sleep(kAcceptRetryMs); // out of descriptors, say: the poll would not wait
            continue;
        }
        m_connections.remove_if(
            [](Connection& connection)
            {
                if (!connection.finished)
                {
                    return false;
                }
                connection.thread.join();
                return true;
            });
        auto& connection = m_connections.emplace_back();
        connection.thread = std::thread([this, fd, &connection] { Serve(fd, connection.finished); });
    }
    for (auto& connection : m_connections)
    {
        connection.thread.join();
    }
    m_connections.clear();
}

void TcpServer::Serve(int fd, std::atomic<bool>& finished)
{
    modbus_t* context = modbus_new_tcp(m_address.c_str(), m_port);
    if (context == nullptr)
    {
        close(fd);
        finished = true;
        return;
    }
    modbus_set_socket(context, fd);
    uint8_t frame[MODBUS_TCP_MAX_ADU_LENGTH];
    while (m_stop.WaitReadable(fd) == StopSignal::Wake::Readable)
    {
        // No request: the master closed the connection, or its bytes do not frame a request and
        // the stream cannot be resynchronised. The connection ends either way.
        const int length = modbus_receive(context, frame);
        if (length <= static_cast<int>(kMbapLength))
        {
            break;
        }
        const uint8_t unit = frame[kMbapLength - 1];
        const std::span<const uint8_t> pdu(frame + kMbapLength, length - kMbapLength);
        // libmodbus frames a request by its function code and looks at neither field.
        const unsigned protocol = frame[2] << 8 | frame[3];
        const unsigned lengthField = frame[4] << 8 | frame[5];
        if (protocol != 0 || lengthField != pdu.size() + 1)
        {
            m_handler.Refuse("tcp", unit, pdu);
            break;
        }
        Answer answer = m_handler.Handle("tcp", unit, pdu);
        if (answer.fault && answer.fault->kind == FaultKind::Drop)
        {
            break;
        }
        if (answer.pdu.empty())
        {
            continue;
        }
        const size_t following = answer.pdu.size() + 1;
        std::vector<uint8_t> reply{frame[0],
                                   frame[1],
                                   0,
                                   0,
                                   static_cast<uint8_t>(following >> 8),
                                   static_cast<uint8_t>(following & 0xFF),
                                   unit};
        reply.insert(reply.end(), answer.pdu.begin(), answer.pdu.end());
        if (!SendReply(fd, std::move(reply), answer.fault, m_stop))
        {
            break;
        }
    }
    modbus_close(context); // shuts down and closes fd
    modbus_free(context);
    finished = true;
}
