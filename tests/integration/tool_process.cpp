#include "tool_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr std::chrono::milliseconds kPollInterval{10};
} // namespace

ToolProcess::ToolProcess(const std::string& program, const std::vector<std::string>& arguments)
{
    std::vector<std::string> all = {std::string(ZEB_BIN_DIR) + "/" + program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all)
    {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const std::string out = m_directory.File("stdout");
    const std::string err = m_directory.File("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
    {
        m_pid = -1;
        throw std::runtime_error("cannot start " + all[0] + ": " + std::strerror(rc));
    }
}

ToolProcess::~ToolProcess()
{
    if (Wait(std::chrono::milliseconds(0)) < 0)
    {
        kill(m_pid, SIGKILL);
        Wait();
    }
}

void ToolProcess::Signal(int number) const
{
    if (m_status < 0)
    {
        kill(m_pid, number);
    }
}

int ToolProcess::Wait(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (m_status < 0)
    {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid)
        {
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return m_status;
}

std::string ToolProcess::Out() const
{
    return FileText(m_directory.File("stdout"));
}

std::string ToolProcess::Err() const
{
    return FileText(m_directory.File("stderr"));
}

ToolOutcome RunTool(const std::string& program, const std::vector<std::string>& arguments)
{
    ToolProcess process(program, arguments);
    const int status = process.Wait();
    return {status, process.Out(), process.Err()};
}

std::string FileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}
