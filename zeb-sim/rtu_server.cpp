#include "zeb-sim/rtu_server.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <span>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// While no master holds the slave side open, the pty reports a hang-up at once on every poll;
// the server then looks again after this pause.
constexpr uint32_t kReopenPollMs = 5;

// CRC-16/MODBUS: polynomial 0xA001 (reflected 0x8005), start value 0xFFFF; it goes on the wire
// low byte first.
uint16_t Crc16(std::span<const uint8_t> bytes)
{
    uint16_t crc = 0xFFFF;
    for (const uint8_t byte : bytes)
    {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
        {
            crc =
                (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

std::string Reason(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// Where the symbolic link `path` leads; empty when it is none.
std::string LinkTarget(const std::string& path)
{
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<size_t>(length)) : std::string();
}
} // namespace

RtuServer::RtuServer(RequestHandler& handler, const StopSignal& stop, uint8_t slave)
    : m_handler(handler), m_stop(stop), m_slave(slave)
{
}

RtuServer::~RtuServer()
{
    Join();
    if (m_context != nullptr)
    {
        // Not modbus_close: the context never opened the descriptor it serves.
        modbus_free(m_context);
    }
    // Only the link this simulator made: another one may have replaced it since.
    if (!m_linkPath.empty() && LinkTarget(m_linkPath) == m_slavePath)
    {
        unlink(m_linkPath.c_str());
    }
    if (m_master >= 0)
    {
        close(m_master);
    }
}

bool RtuServer::Open(const std::string& linkPath, std::string& error)
{
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0 ||
        ptsname_r(m_master, name, sizeof name) != 0)
    {
        error = Reason("cannot create a pseudo-terminal");
        return false;
    }
    m_slavePath = name;

    // Raw mode, set once through the slave side: the settings stay with the pty while the
    // simulator holds the master, so no echo or line editing touches a frame, whoever opens it.
    const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (slave < 0 || tcgetattr(slave, &settings) != 0)
    {
        error = Reason("cannot open " + m_slavePath);
        if (slave >= 0)
        {
            close(slave);
        }
        return false;
    }
    cfmakeraw(&settings);
    const bool raw = tcsetattr(slave, TCSANOW, &settings) == 0;
    close(slave);
    if (!raw || fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK) != 0)
    {
        error = Reason("cannot set up " + m_slavePath);
        return false;
    }

    if (!linkPath.empty())
    {
        // A symbolic link whose target has gone is a stale one, left by a simulator that was
        // killed; one whose target exists leads to a pseudo-terminal that a running process holds
        // (or to a device of the user's), and stays.
        struct stat info
        {
        };
        if (lstat(linkPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
        {
            if (stat(linkPath.c_str(), &info) == 0)
            {
                error = "link " + linkPath + " is in use: it leads to " + LinkTarget(linkPath) +
                        ", which exists (another simulator running?)";
                return false;
            }
            unlink(linkPath.c_str());
        }
        if (symlink(m_slavePath.c_str(), linkPath.c_str()) != 0)
        {
            error = Reason("cannot create link " + linkPath);
            return false;
        }
        m_linkPath = linkPath;
    }
    NewContext();
    if (m_context == nullptr)
    {
        error = Reason("libmodbus RTU context");
        return false;
    }
    return true;
}

void RtuServer::NewContext()
{
    if (m_context != nullptr)
    {
        modbus_free(m_context);
    }
    m_context = modbus_new_rtu(m_slavePath.c_str(), 115200, 'N', 8, 1);
    if (m_context != nullptr)
    {
        modbus_set_slave(m_context, m_slave);
        modbus_set_socket(m_context, m_master);
        // A damaged frame is dropped together with what follows it in the receive queue.
        modbus_set_error_recovery(m_context, MODBUS_ERROR_RECOVERY_PROTOCOL);
    }
}

void RtuServer::Start()
{
    m_thread = std::thread([this] { Serve(); });
}

void RtuServer::Join()
{
    if (m_thread.joinable())
    {
        m_thread.join();
    }
}

void RtuServer::Serve()
{
    uint8_t frame[MODBUS_RTU_MAX_ADU_LENGTH];
    for (;;)
    {
        const auto wake = m_stop.WaitReadable(m_master);
        if (wake == StopSignal::Wake::Stopped)
        {
            return;
        }
        if (wake == StopSignal::Wake::HungUp)
        {
            m_stop.Sleep(kReopenPollMs);
            continue;
        }
        const int length = modbus_receive(m_context, frame);
        if (length == 0)
        {
            // A request for another slave, whole in `frame` (its decoding reads only the bytes its
            // own fields name). libmodbus now expects that slave's reply as the next message,
            // but there is no other slave on this line: a fresh context forgets that.
            m_handler.Ignore("rtu", frame[0], std::span(frame + 1, sizeof frame - 1));
            NewContext();
            continue;
        }
        if (length < 0)
        {
            // A bad CRC, a frame cut short or a master gone mid-frame: no reply, as on a real line.
            continue;
        }
        const std::span<const uint8_t> pdu(frame + 1, static_cast<size_t>(length) - 3);
        if (frame[0] != m_slave)
        {
            // Broadcast, which libmodbus passes on: this module acts only on its own address.
            m_handler.Ignore("rtu", frame[0], pdu);
            continue;
        }
        Answer answer = m_handler.Handle("rtu", frame[0], pdu);
        if (answer.pdu.empty())
        {
            continue;
        }
        std::vector<uint8_t> reply{m_slave};
        reply.insert(reply.end(), answer.pdu.begin(), answer.pdu.end());
        uint16_t crc = Crc16(reply);
        if (answer.fault && answer.fault->kind == FaultKind::BadCrc)
        {
            crc = static_cast<uint16_t>(~crc);
        }
        reply.push_back(static_cast<uint8_t>(crc & 0xFF));
        reply.push_back(static_cast<uint8_t>(crc >> 8));
        SendReply(m_master, std::move(reply), answer.fault, m_stop);
    }
}
