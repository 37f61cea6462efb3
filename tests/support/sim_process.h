// Runs the simulator bin/zeb-sim as a child process for a test: starts it with the test's
// arguments, reads where it listens, and stops it with SIGTERM. Every instance has a private
// directory holding zeb-sim's stdout, a control socket and a request log, so Control() and
// LogLines() need no arguments of the test's.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/support/scratch_directory.h"

class SimProcess
{
public:
    struct Listener
    {
        std::string transport; // "rtu" or "tcp"
        std::string address;   // rtu: the pty's slave path; tcp: "ADDRESS:PORT"
        std::string link;      // rtu: the symbolic link of --rtu-link, else empty
    };

    // Creates the private directory only; Start launches the simulator.
    SimProcess();
    // SimProcess() and Start(arguments).
    explicit SimProcess(const std::vector<std::string>& arguments);
    // Stops the simulator and removes the private directory.
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts zeb-sim with `arguments` (zeb-sim --help), adding --control and --log in the private
    // directory and giving each --rtu a link there (--rtu-link), and waits up to 10 s for it to be ready.
    // Throws std::runtime_error when it does not come up (its error output is on the test's stderr),
    // std::logic_error while it runs.
    void Start(const std::vector<std::string>& arguments);

    // The private directory, e.g. for --rtu-link or --system paths; removed with its contents.
    const std::string& Directory() const { return m_directory.Path(); }
    pid_t Pid() const { return m_pid; }

    // The links in the order zeb-sim reported them (its RTU links first, then TCP).
    const std::vector<Listener>& Listeners() const { return m_listeners; }
    // The path of the index-th RTU link (its symbolic link when it has one, else its slave path),
    // the port of the index-th TCP link; throw
    // std::out_of_range when there is no such link.
    std::string RtuPath(size_t index = 0) const;
    uint16_t TcpPort(size_t index = 0) const;

    // Sends one control line ("fault noreply count=1", "clear", "reg 1200=0,0,0") and waits for
    // its answer, by which time it is in effect. Throws std::runtime_error on an error answer.
    void Control(const std::string& line) const;
    // The request log so far, one entry per line.
    std::vector<std::string> LogLines() const;

    // Sends SIGTERM and waits up to 10 s for the end (then SIGKILL). Returns the exit status: 0
    // after a clean shutdown, 128 + the signal number when a signal ended it. Later calls return
    // the same status.
    int Stop();

private:
    const Listener& Nth(const std::string& transport, size_t index) const;

    ScratchDirectory m_directory;
    pid_t m_pid = -1;
    int m_status = -1;
    std::vector<Listener> m_listeners;
};

// The requests of a simulator's log from line `from` on, each from its "fc=" on (without
// transport and slave).
std::vector<std::string> Requests(const SimProcess& sim, size_t from = 0);
// Those whose first register lies in first..end-1; a request that names no register is none.
std::vector<std::string> RequestsIn(const SimProcess& sim, unsigned first, unsigned end, size_t from = 0);
// Those in the modules' windows: first register 2000 or above.
std::vector<std::string> ModuleRequests(const SimProcess& sim, size_t from = 0);
// Waits up to 30 s for a request log line that contains `needle`; false when none came.
bool WaitForRequest(const SimProcess& sim, const std::string& needle);
// Request lists one after another.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts);
