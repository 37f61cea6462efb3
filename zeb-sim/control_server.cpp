#include "zeb-sim/control_server.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "zeb-sim/sim_text.h"
#include "zeb-sim/system_description.h"

namespace
{
// Whether a process accepts connections on the socket at `address`.
bool Listened(const sockaddr_un& address)
{
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool listened =
        probe >= 0 && connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0)
    {
        close(probe);
    }
    return listened;
}
} // namespace

std::string ExecuteControlLine(const std::string& line, FaultControl& faults, RegisterSpace& space)
{
    const std::string_view text = TrimBlanks(line);
    const auto blank = text.find_first_of(" \t");
    const std::string_view command = text.substr(0, blank);
    const std::string argument(blank == std::string_view::npos ? std::string_view{}
                                                               : TrimBlanks(text.substr(blank)));
    std::string error;
    if (command == "fault")
    {
        const auto rule = ParseFaultRule(argument, error);
        if (rule)
        {
            faults.Add(*rule);
            return "ok";
        }
    }
    else if (command == "clear" && argument.empty())
    {
        faults.Clear();
        return "ok";
    }
    else if (command == "reg")
    {
        RegisterAssignment assignment;
        if (ParseRegisterAssignment(argument, assignment, error) &&
            space.SetRaw(assignment.address, assignment.values, error))
        {
            return "ok";
        }
    }
    else
    {
        error =
            "unknown command \"" + std::string(text) + "\" (fault RULE, clear, reg ADDRESS=VALUE[,VALUE...])";
    }
    return "error " + error;
}

ControlServer::ControlServer(FaultControl& faults, RegisterSpace& space, const StopSignal& stop)
    : m_faults(faults), m_space(space), m_stop(stop)
{
}

ControlServer::~ControlServer()
{
    Join();
    if (m_listener >= 0)
    {
        close(m_listener);
        struct stat info
        {
        };
        if (lstat(m_path.c_str(), &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode)
        {
            unlink(m_path.c_str());
        }
    }
}

bool ControlServer::Listen(const std::string& path, std::string& error)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
    {
        error = "control socket path empty or longer than " + std::to_string(sizeof address.sun_path - 1);
        return false;
    }
    path.copy(address.sun_path, path.size());
    struct stat info
    {
    };
    if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
    {
        if (Listened(address))
        {
            error = "control socket " + path + " is in use: a running process listens on it";
            return false;
        }
        unlink(path.c_str());
    }
    m_listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listener < 0 || bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        lstat(path.c_str(), &info) != 0 || listen(m_listener, 4) != 0)
    {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        if (m_listener >= 0)
        {
            close(m_listener);
            m_listener = -1;
        }
        return false;
    }
    m_path = path;
    m_device = info.st_dev;
    m_inode = info.st_ino;
    return true;
}

void ControlServer::Start()
{
    m_thread = std::thread([this] { Serve(); });
}

void ControlServer::Join()
{
    if (m_thread.joinable())
    {
        m_thread.join();
    }
}

void ControlServer::Serve()
{
    while (m_stop.WaitReadable(m_listener) == StopSignal::Wake::Readable)
    {
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
        {
            m_stop.Sleep(10); // out of descriptors, say: the poll would not wait
            continue;
        }
        m_clients.remove_if(
            [](Client& client)
            {
                if (!client.finished)
                {
                    return false;
                }
                client.thread.join();
                return true;
            });
        auto& client = m_clients.emplace_back();
        client.thread = std::thread(
            [this, fd, &client]
            {
                ServeClient(fd);
                close(fd);
                client.finished = true;
            });
    }
    for (auto& client : m_clients)
    {
        client.thread.join();
    }
    m_clients.clear();
}

void ControlServer::ServeClient(int fd)
{
    const auto reply = [fd](const std::string& answer)
    {
        const std::string text = answer + "\n";
        return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    };
    const std::string tooLong = "error line longer than " + std::to_string(kMaxControlLine) + " bytes";
    std::string pending;
    bool dropping = false; // the line being received was answered as too long; its rest is dropped
    char buffer[512];
    while (m_stop.WaitReadable(fd) == StopSignal::Wake::Readable)
    {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
        {
            return;
        }
        pending.append(buffer, static_cast<size_t>(n));
        size_t newline = 0;
        while ((newline = pending.find('\n')) != std::string::npos)
        {
            const std::string line = pending.substr(0, newline);
            pending.erase(0, newline + 1);
            if (dropping)
            {
                dropping = false;
                continue;
            }
            if (TrimBlanks(line).empty())
            {
                continue;
            }
            if (!reply(line.size() > kMaxControlLine ? tooLong : ExecuteControlLine(line, m_faults, m_space)))
            {
                return;
            }
        }
        if (pending.size() > kMaxControlLine)
        {
            pending.clear();
            if (!dropping && !reply(tooLong))
            {
                return;
            }
            dropping = true;
        }
    }
}
