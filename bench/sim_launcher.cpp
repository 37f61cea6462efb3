#include "bench/sim_launcher.h"

#include <chrono>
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

SimLauncher::SimLauncher(const std::vector<std::string>& arguments)
{
    char pattern[] = "/tmp/zeb-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
    {
        throw std::runtime_error("mkdtemp failed");
    }
    m_directory = pattern;
    const std::string binary = ZEB_BIN_DIR "/zeb-sim";
    const std::string output = m_directory + "/stdout";
    std::vector<std::string> all = {binary};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all)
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
    {
        std::ifstream file(output);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
        {
            lines.push_back(line);
        }
        if (!lines.empty() && lines.back() == "ready")
        {
            for (const std::string& line : lines)
            {
                std::istringstream words(line);
                std::string first;
                std::string kind;
                std::string address;
                words >> first >> kind >> address;
                if (first == "listening" && kind == "rtu")
                {
                    m_rtuPaths.push_back(address);
                }
                else if (first == "listening" && kind == "tcp")
                {
                    m_tcpPort = std::stoi(address.substr(address.rfind(':') + 1));
                }
            }
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("zeb-sim did not come up");
}

SimLauncher::~SimLauncher()
{
    if (m_pid > 0)
    {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
}
