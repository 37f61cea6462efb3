// Run-time control on a Unix stream socket. A client sends lines and gets one answer line per
// line, "ok" or "error REASON", after the command took effect:
//
//     fault RULE                    adds a fault rule (fault_control.h)
//     clear                         removes every fault rule
//     reg ADDRESS=VALUE[,VALUE...]  sets registers directly, as the description's registers do
//
// Several clients are served at once, each on a thread of its own, for as long as it stays
// connected. A line longer than kMaxControlLine bytes gets "error ..." as soon as it is that long,
// and its rest up to the newline is dropped.
#pragma once

#include <atomic>
#include <cstddef>
#include <list>
#include <string>
#include <thread>

#include <sys/types.h>

#include "zeb-sim/fault_control.h"
#include "zeb-sim/link_io.h"
#include "zeb-sim/register_space.h"

inline constexpr size_t kMaxControlLine = 4096;

// Carries out one control line and returns its answer line (without the newline).
std::string ExecuteControlLine(const std::string& line, FaultControl& faults, RegisterSpace& space);

class ControlServer
{
public:
    ControlServer(FaultControl& faults, RegisterSpace& space, const StopSignal& stop);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Creates the socket at `path`, replacing a stale socket of that name (one that nobody listens
    // on). False with a reason, also when a running process listens there. The destructor removes
    // the socket while it is still the one made here.
    bool Listen(const std::string& path, std::string& error);

    void Start();
    void Join();

private:
    struct Client
    {
        std::thread thread;
        std::atomic<bool> finished{false};
    };

    void Serve();
    void ServeClient(int fd);

    FaultControl& m_faults;
    RegisterSpace& m_space;
    const StopSignal& m_stop;
    std::string m_path;
    dev_t m_device = 0; // of the socket file made here
    ino_t m_inode = 0;
    int m_listener = -1;
    std::thread m_thread;
    std::list<Client> m_clients; // only the accepting thread touches it
};
