// Runs bin/zeb-sim for the benchmark, without a request log (the log's writes would slow the
// simulator down), and stops it with SIGTERM.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

class SimLauncher
{
public:
    // Starts zeb-sim with `arguments` and waits until it reports "ready"; throws std::runtime_error
    // when it does not come up within 10 s.
    explicit SimLauncher(const std::vector<std::string>& arguments);
    ~SimLauncher();
    SimLauncher(const SimLauncher&) = delete;
    SimLauncher& operator=(const SimLauncher&) = delete;

    // The slave path of the index-th RTU link and the port of the TCP link, as zeb-sim printed them.
    const std::string& RtuPath(size_t index) const { return m_rtuPaths.at(index); }
    int TcpPort() const { return m_tcpPort; }
    const std::string& Directory() const { return m_directory; }

private:
    std::string m_directory;
    pid_t m_pid = -1;
    std::vector<std::string> m_rtuPaths;
    int m_tcpPort = 0;
};
