#include "tests/support/sim_process.h"

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/eventually.h"

extern char** environ;

namespace
{
using namespace std::chrono_literals;

constexpr auto kStartTimeout = 10s;
constexpr auto kStopTimeout = 10s;
constexpr int kControlTimeoutMs = 5000;

std::string Errno(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

int DecodeStatus(int status)
{
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
} // namespace

SimProcess::SimProcess() : m_directory("zeb-sim") {}

// Once the delegated constructor has run, a throwing Start runs the destructor, which cleans up.
SimProcess::SimProcess(const std::vector<std::string>& arguments) : SimProcess()
{
    Start(arguments);
}

SimProcess::~SimProcess()
{
    Stop();
}

void SimProcess::Start(const std::vector<std::string>& arguments)
{
    if (m_pid >= 0)
    {
        throw std::logic_error("zeb-sim is already running");
    }
    const std::string binary = ZEB_BIN_DIR "/zeb-sim";
    const std::string output = m_directory.File("stdout");
    std::vector<std::string> all = {binary,      "--end-with-parent",
                                    "--control", m_directory.File("control"),
                                    "--log",     m_directory.File("requests.log")};
    // Each new pseudo-terminal is reached through a link in the private directory, which goes with
    // the simulator: pseudo-terminal numbers are shared by every process on the machine, and a
    // number freed by this simulator may soon belong to another test's, which a later open of the
    // number would reach.
    size_t links = 0;
    for (const std::string& argument : arguments)
    {
        if (argument == "--rtu")
        {
            all.insert(all.end(), {"--rtu-link", m_directory.File("rtu" + std::to_string(links++))});
        }
        else
        {
            all.push_back(argument);
        }
    }
    std::vector<char*> argv;
    for (auto& argument : all)
    {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const int rc = posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
    {
        m_pid = -1;
        throw std::runtime_error("cannot start " + binary + ": " + std::strerror(rc));
    }
    m_status = -1;

    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    for (;;)
    {
        const auto lines = ReadLines(output);
        if (!lines.empty() && lines.back() == "ready")
        {
            m_listeners.clear();
            for (const auto& line : lines)
            {
                std::istringstream words(line);
                std::string first;
                Listener listener;
                words >> first >> listener.transport >> listener.address >> listener.link;
                if (first == "listening")
                {
                    m_listeners.push_back(listener);
                }
            }
            return;
        }
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid)
        {
            m_pid = -1;
            m_status = DecodeStatus(status);
            throw std::runtime_error("zeb-sim ended at start with status " + std::to_string(m_status));
        }
        if (std::chrono::steady_clock::now() > deadline)
        {
            Stop();
            throw std::runtime_error("zeb-sim did not report ready");
        }
        std::this_thread::sleep_for(10ms);
    }
}

std::string SimProcess::RtuPath(size_t index) const
{
    const Listener& listener = Nth("rtu", index);
    return listener.link.empty() ? listener.address : listener.link;
}

uint16_t SimProcess::TcpPort(size_t index) const
{
    const std::string& address = Nth("tcp", index).address;
    return static_cast<uint16_t>(std::stoul(address.substr(address.rfind(':') + 1)));
}

const SimProcess::Listener& SimProcess::Nth(const std::string& transport, size_t index) const
{
    for (const auto& listener : m_listeners)
    {
        if (listener.transport == transport && index-- == 0)
        {
            return listener;
        }
    }
    throw std::out_of_range("zeb-sim has no such " + transport + " link");
}

void SimProcess::Control(const std::string& line) const
{
    const std::string path = m_directory.File("control");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        const std::string error = Errno("cannot connect to " + path);
        if (fd >= 0)
        {
            close(fd);
        }
        throw std::runtime_error(error);
    }
    const std::string request = line + "\n";
    std::string answer;
    bool sent =
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    while (sent && answer.find('\n') == std::string::npos)
    {
        pollfd readable = {fd, POLLIN, 0};
        char buffer[256];
        const ssize_t n = poll(&readable, 1, kControlTimeoutMs) == 1 ? read(fd, buffer, sizeof buffer) : -1;
        if (n <= 0)
        {
            break;
        }
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (answer.substr(0, answer.find('\n')) != "ok")
    {
        throw std::runtime_error("zeb-sim control \"" + line +
                                 "\": " + (answer.empty() ? "no answer" : answer));
    }
}

std::vector<std::string> SimProcess::LogLines() const
{
    return ReadLines(m_directory.File("requests.log"));
}

int SimProcess::Stop()
{
    if (m_pid < 0)
    {
        return m_status;
    }
    kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    m_pid = -1;
    m_status = DecodeStatus(status);
    return m_status;
}

std::vector<std::string> Requests(const SimProcess& sim, size_t from)
{
    std::vector<std::string> requests;
    const std::vector<std::string> lines = sim.LogLines();
    for (size_t i = from; i < lines.size(); ++i)
    {
        requests.push_back(lines[i].substr(lines[i].find("fc=")));
    }
    return requests;
}

std::vector<std::string> RequestsIn(const SimProcess& sim, unsigned first, unsigned end, size_t from)
{
    std::vector<std::string> requests;
    for (std::string& request : Requests(sim, from))
    {
        const size_t at = request.find("addr=");
        if (at == std::string::npos)
        {
            continue;
        }
        const unsigned long address = std::stoul(request.substr(at + 5));
        if (address >= first && address < end)
        {
            requests.push_back(std::move(request));
        }
    }
    return requests;
}

std::vector<std::string> ModuleRequests(const SimProcess& sim, size_t from)
{
    return RequestsIn(sim, 2000, std::numeric_limits<unsigned>::max(), from);
}

bool WaitForRequest(const SimProcess& sim, const std::string& needle)
{
    return Eventually(
        [&]
        {
            const std::vector<std::string> lines = sim.LogLines();
            return std::any_of(lines.begin(), lines.end(),
                               [&](const std::string& line)
                               { return line.find(needle) != std::string::npos; });
        });
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
    {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}
