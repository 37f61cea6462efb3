// Run-time control on a Unix stream socket. A client sends lines and gets one answer line per
// line, "ok" or "error REASON", after the command took effect:
//
//     fault RULE                    adds a fault rule (fault_control.h)
//     clear                         removes every fault rule
//     reg ADDRESS=VALUE[,VALUE...]  sets registers directly, as the description's registers do
//
// Clients are served one at a time; a client keeps the socket for as long as it stays connected.
#pragma once

#include <string>
#include <thread>

#include "zeb-sim/fault_control.h"
#include "zeb-sim/link_io.h"
#include "zeb-sim/register_space.h"

// Carries out one control line and returns its answer line (without the newline).
std::string ExecuteControlLine(const std::string& line, FaultControl& faults, RegisterSpace& space);

class ControlServer
{
public:
    ControlServer(FaultControl& faults, RegisterSpace& space, const StopSignal& stop);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Creates the socket at `path`, replacing a stale socket of that name. False with a reason.
    bool Listen(const std::string& path, std::string& error);

    void Start();
    void Join();

private:
    void Serve();
    void ServeClient(int fd);

    FaultControl& m_faults;
    RegisterSpace& m_space;
    const StopSignal& m_stop;
    std::string m_path;
    int m_listener = -1;
    std::thread m_thread;
};
