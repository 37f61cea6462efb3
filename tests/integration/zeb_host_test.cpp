// The whole road as the host's user takes it: zeb-host loads the real plug-in, which talks Modbus
// RTU over the simulator's pseudo-terminal standing in for the USB port.
#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

#include "plugin_host.h"
#include "tests/support/eventually.h"
#include "tests/support/sim_process.h"

namespace
{
struct Outcome
{
    int status;
    std::string out;
};

// Runs bin/zeb-host with `arguments` (in this process's environment) and collects its stdout.
Outcome ZebHost(const std::string& arguments)
{
    const std::string command = std::string(ZEB_BIN_DIR) + "/zeb-host " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    Outcome outcome{-1, {}};
    if (pipe == nullptr)
    {
        return outcome;
    }
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    {
        outcome.out.append(buffer, n);
    }
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}
} // namespace

TEST(ZebHostEndToEnd, DetectInitSyncRunAndSetTheClock)
{
    SimProcess sim(
        {"--comm", "ZEB20-LNK4,serial=LNK4-0042", "--slot", "1=ZEB20-HGB", "--slot", "2=ZEB20-UY", "--rtu"});
    ScopedEnv devices("ZEB20_USB_DEVICES", sim.RtuPath());
    ConfigFile config;
    const std::string path = config.Path();

    for (const char* step : {"detect", "init", "sync"})
    {
        EXPECT_EQ(ZebHost(std::string(step) + " " + path).status, 0) << step;
    }
    const QelDocumentNode system = config.Node(L"ZEB20-1-LNK4");
    EXPECT_EQ(Parameter(system, L"serialNumber"), L"LNK4-0042");
    EXPECT_EQ(Parameter(system, L"enableConfigButton"), L"1");
    EXPECT_EQ(system.children.size(), 2u);

    // After synchronisation alone both modules deliver a word per channel (the detected devices tick
    // at 1 Hz).
    const Outcome run = ZebHost("run " + path + " --seconds 1.6");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("time_stamp_us,channel_id,channel_name,size,value_hex", 0), 0u) << run.out;
    for (const char* channel : {",1-HGB-0,2,", ",1-HGB-7,2,", ",1-UY-0,2,", ",1-UY-7,2,"})
    {
        EXPECT_NE(run.out.find(channel), std::string::npos) << channel << "\n" << run.out;
    }

    const Outcome clock = ZebHost("command " + path + " ZEB20-1-LNK4 0");
    EXPECT_EQ(clock.status, 0);
    EXPECT_TRUE(std::regex_search(clock.out, std::regex(R"(^\d\d/\d\d/20\d\d \d\d:\d\d:\d\d\n$)")))
        << clock.out;
    EXPECT_EQ(Matching(sim.LogLines(), "fc=16 addr=1200 count=7").size(), 1u);

    // Without the link the host stand-in names the export that failed and exits 1.
    ScopedEnv noDevice("ZEB20_USB_DEVICES", "/nonexistent/zeb-usb0");
    EXPECT_EQ(ZebHost("command " + path + " ZEB20-1-LNK4 3 2>/dev/null").status, 1);
}

TEST(ZebHostEndToEnd, AStatusThatAFailedExportSetsReachesTheUserAsATraceLine)
{
    SimProcess sim({"--comm", "ZEB20-LNK4,serial=LNK4-0042", "--slot", "1=ZEB20-HGB", "--rtu"});
    ScopedEnv devices("ZEB20_USB_DEVICES", sim.RtuPath());
    ConfigFile config;
    const std::string path = config.Path();
    ASSERT_EQ(ZebHost("detect " + path).status, 0);

    // The configuration of another communication module: the initialisation fails and saves
    // nothing, so only the trace tells why.
    config.SetParameter(L"ZEB20-1-LNK4", L"serialNumber", L"LNK4-0099");
    const Outcome init = ZebHost("-v init " + path + " 2>&1");
    EXPECT_EQ(init.status, 1);
    EXPECT_NE(
        init.out.find(" INFO QelHost: status of \"ZEB20-1-LNK4\" (id 1), level 3: Invalid serial number\n"),
        std::string::npos)
        << init.out;
    EXPECT_NE(
        init.out.find("zeb-host: InitHardware failed (0x80004005); the plug-in's reason:\n  INFO QelHost: "
                      "status of \"ZEB20-1-LNK4\" (id 1), level 3: Invalid serial number\n"),
        std::string::npos)
        << init.out;
}

TEST(ZebHostEndToEnd, AFailedModuleCommandNamesItsResultByte)
{
    // The module in position 1 refuses every write of its register 119.
    SimProcess sim(
        {"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-UY", "--fault", "exception 4 addr=2119", "--rtu"});
    ScopedEnv devices("ZEB20_USB_DEVICES", sim.RtuPath());
    ConfigFile config;
    const std::string path = config.Path();
    ASSERT_EQ(ZebHost("detect " + path).status, 0);

    const Outcome refused = ZebHost("command " + path + " ZEB20-UY 1 2>&1");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out,
              "zeb-host: ExecuteCommand failed (0x80004005); result byte 1: the command failed\n");
    const Outcome done = ZebHost("command " + path + " ZEB20-UY 3 2>&1");
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.out, "0\n");
    // No node of that id answers with no result byte.
    const Outcome system = ZebHost("command " + path + " ZEB20-1-LNK4 1 2>&1");
    EXPECT_EQ(system.status, 1);
    EXPECT_EQ(system.out, "zeb-host: ExecuteCommand failed (0x80004005)\n");
}

TEST(ZebHostEndToEnd, ASecondHostOnTheSameDeviceDoesNotOpenItAndSaysWhy)
{
    SimProcess sim({"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-UY", "--rtu"});
    ScopedEnv devices("ZEB20_USB_DEVICES", sim.RtuPath());
    ConfigFile config;
    const std::string path = config.Path();
    ASSERT_EQ(ZebHost("detect " + path).status, 0);
    ASSERT_EQ(ZebHost("init " + path).status, 0);

    // A first host that keeps the link for far longer than the test needs.
    const std::string command =
        "exec " + std::string(ZEB_BIN_DIR) + "/zeb-host run " + path + " --seconds 60 >/dev/null 2>&1";
    const char* const argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t first = -1;
    ASSERT_EQ(posix_spawn(&first, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
    // It holds the link once its requests reach the simulator.
    const size_t before = sim.LogLines().size();
    ASSERT_TRUE(Eventually([&] { return sim.LogLines().size() > before; }));

    const Outcome second = ZebHost("-v init " + path + " 2>&1");
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.out.find(sim.RtuPath() + ": in use by another process"), std::string::npos)
        << second.out;

    kill(first, SIGKILL);
    int status = 0;
    waitpid(first, &status, 0);
    EXPECT_EQ(ZebHost("init " + path).status, 0);
}
