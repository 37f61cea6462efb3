// The command line of zeb-sim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zeb-sim/fault_control.h"
#include "zeb-sim/system_description.h"

struct TcpEndpoint
{
    std::string address;
    uint16_t port = 0;
};

struct SimOptions
{
    SystemDescription system;
    uint8_t slave = 16;
    std::vector<std::string> rtuLinks; // one RTU pty per entry; an empty entry has no link
    std::vector<TcpEndpoint> tcp;
    std::string logPath;
    std::string controlPath;
    std::vector<FaultRule> faults;
    bool endWithParent = false;
};

// Parses argv into `options`. Returns nothing when the simulator is to run, else the exit status of
// a program that is done: 0 after printing the help, 2 after a wrong command line or description,
// whose one error line is then on stderr.
std::optional<int> ParseOptions(int argc, const char* const* argv, SimOptions& options);
