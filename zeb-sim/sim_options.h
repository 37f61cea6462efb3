// The command line of zeb-sim.
#pragma once

#include <cstdint>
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
    bool help = false;
};

// False with the reason in `error`.
bool ParseOptions(int argc, char** argv, SimOptions& options, std::string& error);

// The --help text.
extern const char* const kUsage;
