// zeb-sim: the ZEB20 hardware simulator (see --help).
#include <array>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "zeb-sim/control_server.h"
#include "zeb-sim/module_factory.h"
#include "zeb-sim/rtu_server.h"
#include "zeb-sim/sim_comm_module.h"
#include "zeb-sim/sim_options.h"
#include "zeb-sim/tcp_server.h"

namespace
{
bool BuildSystem(const SimOptions& options, RegisterSpace& space, std::string& error)
{
    std::array<bool, kModulePositions> installed{};
    for (size_t i = 0; i < kModulePositions; ++i)
    {
        installed[i] = options.system.slots[i].has_value();
    }
    space.Install(std::make_unique<SimCommModule>(options.system.comm, installed, options.slave));
    for (size_t i = 0; i < kModulePositions; ++i)
    {
        if (options.system.slots[i])
        {
            space.Install(CreateSimModule(static_cast<unsigned>(i + 1), *options.system.slots[i]));
        }
    }
    for (const auto& assignment : options.system.registers)
    {
        if (!space.SetRaw(assignment.address, assignment.values, error))
        {
            return false;
        }
    }
    return true;
}

int Fail(const std::string& error, int status)
{
    std::fprintf(stderr, "zeb-sim: %s\n", error.c_str());
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    const pid_t parent = getppid();
    SimOptions options;
    if (const std::optional<int> done = ParseOptions(argc, argv, options))
    {
        return *done;
    }
    std::string error;

    // Every thread started from here on inherits the blocked stop signals; only sigwait below
    // takes them. A peer that has gone shows as EPIPE on the write, not as a signal.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // A parent that ended before the request took effect would never send the signal.
    if (options.endWithParent && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent))
    {
        return 0;
    }

    RegisterSpace space;
    if (!BuildSystem(options, space, error))
    {
        return Fail(error, 2);
    }
    RequestLog log;
    if (!options.logPath.empty() && !log.Open(options.logPath, error))
    {
        return Fail(error, 1);
    }
    FaultControl faults;
    for (const auto& rule : options.faults)
    {
        faults.Add(rule);
    }
    RequestHandler handler(space, faults, log);
    StopSignal stop;

    // Declared after what they use, so they stop and join before it goes.
    std::vector<std::unique_ptr<RtuServer>> rtuServers;
    std::vector<std::unique_ptr<TcpServer>> tcpServers;
    std::unique_ptr<ControlServer> control;
    for (const auto& link : options.rtuLinks)
    {
        auto& server = rtuServers.emplace_back(std::make_unique<RtuServer>(handler, stop, options.slave));
        if (!server->Open(link, error))
        {
            return Fail(error, 1);
        }
        std::printf("listening rtu %s%s%s\n", server->SlavePath().c_str(), link.empty() ? "" : " ",
                    server->LinkPath().c_str());
    }
    for (const auto& endpoint : options.tcp)
    {
        auto& server = tcpServers.emplace_back(std::make_unique<TcpServer>(handler, stop));
        if (!server->Listen(endpoint.address, endpoint.port, error))
        {
            return Fail(error, 1);
        }
        std::printf("listening tcp %s\n", server->Endpoint().c_str());
    }
    if (!options.controlPath.empty())
    {
        control = std::make_unique<ControlServer>(faults, space, stop);
        if (!control->Listen(options.controlPath, error))
        {
            return Fail(error, 1);
        }
        std::printf("control %s\n", options.controlPath.c_str());
    }

    for (auto& server : rtuServers)
    {
        server->Start();
    }
    for (auto& server : tcpServers)
    {
        server->Start();
    }
    if (control)
    {
        control->Start();
    }
    std::printf("ready\n");
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    stop.Raise();
    return 0;
}
