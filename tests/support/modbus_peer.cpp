#include "tests/support/modbus_peer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr int POLL_MS = 20;
constexpr size_t TCP_HEADER_LENGTH = 7;

uint16_t Word(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

uint16_t Crc16(const std::vector<uint8_t>& bytes)
{
    uint16_t crc = 0xFFFF;
    for (const uint8_t byte : bytes)
    {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
        {
            crc = (crc & 1) != 0 ? static_cast<uint16_t>(crc >> 1 ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

// The length of the request that `pending` starts with, 0 while it is incomplete.
size_t RequestLength(ModbusPeer::Link link, const std::vector<uint8_t>& pending)
{
    if (link == ModbusPeer::Link::Tcp)
    {
        return pending.size() >= 6 && pending.size() >= 6u + Word(pending, 4) ? 6u + Word(pending, 4) : 0;
    }
    if (pending.size() < 2)
    {
        return 0;
    }
    const size_t length = pending[1] != 0x10 ? 8 : pending.size() >= 7 ? 9u + pending[6] : SIZE_MAX;
    return pending.size() >= length ? length : 0;
}

// The reply PDU a module gives to the request PDU.
std::vector<uint8_t> ReplyPdu(const uint8_t* pdu)
{
    const uint16_t address = static_cast<uint16_t>(pdu[1] << 8 | pdu[2]);
    const uint16_t word = static_cast<uint16_t>(pdu[3] << 8 | pdu[4]);
    if (pdu[0] != 0x04)
    {
        return std::vector<uint8_t>(pdu, pdu + 5);
    }
    std::vector<uint8_t> reply{0x04, static_cast<uint8_t>(2 * word)};
    for (uint16_t i = 0; i < word; ++i)
    {
        const auto value = static_cast<uint16_t>(address + i);
        reply.push_back(static_cast<uint8_t>(value >> 8));
        reply.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    return reply;
}

} // namespace

ModbusPeer::ModbusPeer(Link link) : m_link(link)
{
    if (link == Link::Tcp)
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_listener, 4) != 0 ||
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            throw std::runtime_error("no listener");
        }
        m_port = ntohs(address.sin_port);
    }
    else
    {
        m_slavePath = m_pty.emplace().SlavePath();
    }
    m_thread = std::thread([this] { Serve(); });
}

ModbusPeer::~ModbusPeer()
{
    m_stop = true;
    m_thread.join();
    if (m_listener >= 0)
    {
        ::close(m_listener);
    }
}

void ModbusPeer::SetSpoiler(Spoiler spoiler)
{
    const std::lock_guard lock(m_mutex);
    m_spoiler = std::move(spoiler);
}

void ModbusPeer::Serve()
{
    int client = -1;
    std::vector<uint8_t> pending;
    while (!m_stop)
    {
        if (m_link == Link::Tcp && client < 0)
        {
            pollfd entry{m_listener, POLLIN, 0};
            if (::poll(&entry, 1, POLL_MS) > 0)
            {
                client = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                pending.clear();
            }
            continue;
        }
        const int fd = m_link == Link::Tcp ? client : m_pty->MasterFd();
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, POLL_MS) <= 0)
        {
            continue;
        }
        uint8_t buffer[512];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
        {
            if (m_link == Link::Tcp)
            {
                ::close(client);
                client = -1;
            }
            continue;
        }
        pending.insert(pending.end(), buffer, buffer + got);
        ServeBytes(fd, pending);
    }
    if (client >= 0)
    {
        ::close(client);
    }
}

void ModbusPeer::ServeBytes(int fd, std::vector<uint8_t>& pending)
{
    for (size_t length = RequestLength(m_link, pending); length > 0; length = RequestLength(m_link, pending))
    {
        const std::vector<uint8_t> request(pending.begin(), pending.begin() + static_cast<long>(length));
        pending.erase(pending.begin(), pending.begin() + static_cast<long>(length));
        Answer(fd, request);
    }
}

void ModbusPeer::Answer(int fd, const std::vector<uint8_t>& request)
{
    const size_t header = m_link == Link::Tcp ? TCP_HEADER_LENGTH : 1;
    const size_t minimum = header + 5 + (m_link == Link::Rtu ? 2 : 0);
    const unsigned number = m_requests++;
    if (request.size() < minimum)
    {
        return;
    }
    const std::vector<uint8_t> pdu = ReplyPdu(request.data() + header);
    std::vector<uint8_t> reply(request.begin(), request.begin() + static_cast<long>(header));
    reply.insert(reply.end(), pdu.begin(), pdu.end());
    if (m_link == Link::Tcp)
    {
        const auto length = static_cast<uint16_t>(reply.size() - 6);
        reply[4] = static_cast<uint8_t>(length >> 8);
        reply[5] = static_cast<uint8_t>(length & 0xFF);
    }
    const std::vector<uint8_t> bare(request.begin(),
                                    request.end() - (m_link == Link::Rtu ? 2 : 0)); // without the CRC
    {
        const std::lock_guard lock(m_mutex);
        if (m_spoiler)
        {
            m_spoiler(reply, bare, number);
        }
    }
    if (m_link == Link::Rtu)
    {
        const uint16_t crc = Crc16(reply);
        reply.push_back(static_cast<uint8_t>(crc & 0xFF));
        reply.push_back(static_cast<uint8_t>(crc >> 8));
    }
    Send(fd, reply);
}

void ModbusPeer::Send(int fd, const std::vector<uint8_t>& bytes)
{
    const int gapMs = m_byteGapMs;
    const size_t step = gapMs > 0 ? 1 : bytes.size();
    for (size_t at = 0; at < bytes.size() && !m_stop;)
    {
        if (at > 0 && gapMs > 0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        }
        const size_t count = std::min(step, bytes.size() - at);
        // No SIGPIPE when the client has gone.
        const ssize_t put = m_link == Link::Tcp ? ::send(fd, bytes.data() + at, count, MSG_NOSIGNAL)
                                                : ::write(fd, bytes.data() + at, count);
        if (put > 0)
        {
            at += static_cast<size_t>(put);
        }
        else if (errno == EAGAIN || errno == EINTR)
        {
            pollfd entry{fd, POLLOUT, 0};
            ::poll(&entry, 1, POLL_MS);
        }
        else
        {
            return;
        }
    }
}
