// zeb-host and zeb-sim as their users run them, each as a process of its own: values streamed to
// the CSV, Ctrl-C and SIGTERM during a run, the reasons of failures, what detection found, settings
// as a user types them, versions, and a second simulator beside a running one.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include <unistd.h>

#include "plugin_host.h"
#include "tests/support/eventually.h"
#include "tests/support/sim_process.h"
#include "tool_process.h"

namespace
{
constexpr char kHeader[] = "time_stamp_us,channel_id,channel_name,size,value_hex";

ToolOutcome Host(const std::vector<std::string>& arguments)
{
    return RunTool("zeb-host", arguments);
}

// Values per channel name in a CSV; every row must be whole.
std::map<std::string, size_t> CsvCounts(const std::string& csv)
{
    std::map<std::string, size_t> counts;
    const std::vector<std::string> rows = Lines(csv);
    EXPECT_FALSE(rows.empty());
    EXPECT_TRUE(csv.empty() || csv.back() == '\n');
    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (i == 0)
        {
            EXPECT_EQ(rows[i], kHeader);
            continue;
        }
        EXPECT_TRUE(std::regex_match(rows[i], std::regex(R"(\d+,\d+,[^,]+,2,[0-9A-F]{4})"))) << rows[i];
        const size_t first = rows[i].find(',');
        const size_t second = rows[i].find(',', first + 1);
        ++counts[rows[i].substr(second + 1, rows[i].find(',', second + 1) - second - 1)];
    }
    return counts;
}

// The counts of the summary lines "channel 3 1-HGB-0: 12 values, ...".
std::map<std::string, size_t> SummaryCounts(const std::string& text)
{
    std::map<std::string, size_t> counts;
    const std::regex line(R"(channel \d+ (\S+): (\d+) values?, first [0-9A-F]*, last [0-9A-F]*)");
    for (const std::string& each : Lines(text))
    {
        std::smatch match;
        if (std::regex_match(each, match, line))
        {
            counts[match[1]] = std::stoul(match[2]);
        }
    }
    return counts;
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A system with an analog-input and a current-output module on a pseudo-terminal standing in for
// the USB port, detected into a fresh configuration, both modules ticking at 20 Hz. The USB device
// is the simulator's link, which goes with it: the pseudo-terminal of a stopped simulator may soon
// be another's.
class ToolsTest : public ::testing::Test
{
protected:
    ToolsTest() : m_Devices("ZEB20_USB_DEVICES", StartSimulator()) {}

    std::string StartSimulator()
    {
        m_Sim.Start({"--comm", "ZEB20-LNK4,serial=LNK4-0042", "--slot", "1=ZEB20-HGB", "--slot", "2=ZEB20-UY",
                     "--tcp", "0", "--rtu-link", Link()});
        return Link();
    }

    void SetUp() override
    {
        ASSERT_EQ(Host({"detect", Config()}).status, 0);
        for (const char* device : {"ZEB20-HGB", "ZEB20-UY"})
        {
            ASSERT_EQ(Host({"set", Config(), device, "--sample-rate=20"}).status, 0);
        }
    }

    const std::string& Config() const { return m_Config.Path(); }
    std::string Csv() const { return m_Sim.Directory() + "/values.csv"; }

    // Waits until the CSV of a running `run` holds values of both modules.
    bool ValuesArrived() const
    {
        return Eventually(
            [this]
            {
                const std::string csv = FileText(Csv());
                return Contains(csv, ",1-HGB-0,2,") && Contains(csv, ",1-UY-0,2,");
            });
    }

    std::string Link() const { return m_Sim.Directory() + "/usb0"; }

    SimProcess m_Sim;
    ScopedEnv m_Devices;
    ConfigFile m_Config;
};

// The CSV is written while the run goes on; Ctrl-C ends a run without a duration as the stop does
// it (the output module writes its defaults again), with every value delivered in the CSV and the
// summary, and exit status 0.
TEST_F(ToolsTest, CtrlCEndsARunWithoutDurationInOrderWithEveryValueInTheCsv)
{
    ToolProcess run("zeb-host", {"run", Config(), "--csv", Csv()});
    ASSERT_TRUE(ValuesArrived()) << run.Err();
    const size_t before = m_Sim.LogLines().size();
    run.Signal(SIGINT);
    ASSERT_EQ(run.Wait(), 0) << run.Err();

    const std::map<std::string, size_t> rows = CsvCounts(FileText(Csv()));
    EXPECT_EQ(rows.size(), 16u);
    EXPECT_EQ(SummaryCounts(run.Out()), rows) << run.Out();
    // The stop wrote the default outputs (count 0) of the output module in position 2.
    EXPECT_EQ(Matching(Requests(m_Sim, before), "fc=16 addr=5000 count=8 values=0,0,0,0,0,0,0,0").size(), 1u);
}

// A run with a duration that a signal cuts short ends in the same order, exit status 128 + signal.
TEST_F(ToolsTest, ASignalCutsARunWithDurationShortInOrder)
{
    for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}})
    {
        SCOPED_TRACE(signal);
        for (const char* duration : {"--seconds=600", "--ticks=100000"})
        {
            SCOPED_TRACE(duration);
            std::filesystem::remove(Csv());
            ToolProcess run("zeb-host", {"run", Config(), duration, "--csv", Csv()});
            ASSERT_TRUE(ValuesArrived()) << run.Err();
            const size_t before = m_Sim.LogLines().size();
            run.Signal(signal);
            ASSERT_EQ(run.Wait(), status) << run.Err();
            EXPECT_EQ(SummaryCounts(run.Out()), CsvCounts(FileText(Csv())));
            EXPECT_EQ(Matching(Requests(m_Sim, before), "fc=16 addr=5000 count=8").size(), 1u);
        }
    }
}

// While the stop waits for a module (its write is held back by the simulator), a second Ctrl-C
// ends zeb-host at once, without the summary.
TEST_F(ToolsTest, ASecondCtrlCEndsAtOnce)
{
    ToolProcess run("zeb-host", {"run", Config(), "--csv", Csv()});
    ASSERT_TRUE(ValuesArrived()) << run.Err();
    const size_t before = m_Sim.LogLines().size();
    m_Sim.Control("fault delay 60000 fc=16 addr=5000");
    run.Signal(SIGINT);
    ASSERT_TRUE(Eventually([&] { return !Matching(Requests(m_Sim, before), "fc=16 addr=5000").empty(); }));
    run.Signal(SIGINT);
    EXPECT_EQ(run.Wait(), 130) << run.Err();
    EXPECT_TRUE(Contains(run.Err(), "again: ending at once")) << run.Err();
    EXPECT_EQ(SummaryCounts(run.Out()).size(), 0u) << run.Out();
}

// With --csv - (and without --csv) the values are standard output alone; the summary goes to stderr.
TEST_F(ToolsTest, CsvOnStandardOutputKeepsTheSummaryOnStandardError)
{
    for (const std::vector<std::string>& csv :
         {std::vector<std::string>{"--csv", "-"}, std::vector<std::string>{}})
    {
        std::vector<std::string> arguments = {"run", Config(), "--ticks", "3"};
        arguments.insert(arguments.end(), csv.begin(), csv.end());
        const ToolOutcome run = Host(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::map<std::string, size_t> rows = CsvCounts(run.out);
        EXPECT_EQ(rows.size(), 16u);
        EXPECT_EQ(SummaryCounts(run.err), rows) << run.err;
    }
}

// A run that fails before its acquisition leaves an existing CSV as it was, and says what it tried.
TEST_F(ToolsTest, ARunThatFailsBeforeAcquisitionLeavesTheCsvAndSaysWhatItTried)
{
    std::ofstream(Csv()) << "kept\n";
    m_Sim.Stop();
    const ToolOutcome run = Host({"run", Config(), "--seconds", "1", "--csv", Csv()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(FileText(Csv()), "kept\n");
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(
        Contains(run.err, "zeb-host: SyncHardware failed (0x80004005); the plug-in gave no reason; it "
                          "tried ZEB20-1-LNK4 on USB device 1 (" +
                              Link() + ")\n"))
        << run.err;
}

// Without -v a failed export prints the status texts that carry the plug-in's reason, or, where it
// gave none, the link it tried.
TEST_F(ToolsTest, AFailedExportSaysWhy)
{
    m_Config.SetParameter(L"ZEB20-1-LNK4", L"serialNumber", L"LNK4-0099");
    const ToolOutcome wrongModule = Host({"init", Config()});
    EXPECT_EQ(wrongModule.status, 1);
    EXPECT_EQ(wrongModule.err,
              "zeb-host: InitHardware failed (0x80004005); the plug-in's reason:\n"
              "  INFO QelHost: status of \"ZEB20-1-LNK4\" (id 1), level 3: Invalid serial number\n");

    // Over Modbus TCP to a port where nobody listens.
    m_Config.SetParameter(L"ZEB20-1-LNK4", L"serialNumber", L"LNK4-0042");
    ASSERT_EQ(Host({"set", Config(), "ZEB20-1-LNK4", "connType=0", "ipAddress=127.0.0.1"}).status, 0);
    const std::string port = std::to_string(m_Sim.TcpPort());
    ScopedEnv tcpPort("ZEB20_TCP_PORT", port);
    ASSERT_EQ(Host({"init", Config()}).status, 0);
    m_Sim.Stop();
    const ToolOutcome absent = Host({"init", Config()});
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.err, "zeb-host: InitHardware failed (0x80004005); the plug-in gave no reason; it tried "
                          "ZEB20-1-LNK4 on Modbus TCP 127.0.0.1:" +
                              port + "\n");
}

// detect names each system it added with its link and its modules; a second one warns that the
// names now repeat; one that finds nothing says what it tried and fails.
TEST_F(ToolsTest, DetectSaysWhatItFound)
{
    ConfigFile fresh;
    const ToolOutcome first = Host({"detect", fresh.Path()});
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out,
              "added system ZEB20-1-LNK4 (id 1) on USB device 1 (" + Link() +
                  ")\n  slot 1: ZEB20-HGB, serial SIM-01 (id 2)\n  slot 2: ZEB20-UY, serial SIM-02 "
                  "(id 11)\n");
    EXPECT_EQ(first.err, "");
    const ToolOutcome again = Host({"detect", fresh.Path()});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(Contains(again.out, "added system ZEB20-1-LNK4 (id 20) on USB device 1")) << again.out;
    EXPECT_TRUE(
        Contains(again.err, "zeb-host: warning: the configuration already held ZEB20-1-LNK4 (id 1) on USB "
                            "device 1 (" +
                                Link() + "); ZEB20-1-LNK4 was added beside it, so names now repeat"))
        << again.err;

    {
        ScopedEnv none("ZEB20_USB_DEVICES", "");
        ConfigFile empty;
        const ToolOutcome nothing = Host({"detect", empty.Path()});
        EXPECT_EQ(nothing.status, 1);
        EXPECT_EQ(nothing.out, "");
        EXPECT_TRUE(Contains(nothing.err,
                             "zeb-host: detect found no system; it tried no USB device configured "
                             "(ZEB20_USB_DEVICES is empty or unset)"))
            << nothing.err;
    }
    m_Sim.Stop();
    ConfigFile silent;
    const ToolOutcome absent = Host({"detect", silent.Path()});
    EXPECT_EQ(absent.status, 1);
    EXPECT_TRUE(Contains(absent.err, "zeb-host: detect found no system; it tried USB device " + Link() +
                                         " (ZEB20_USB_DEVICES); the plug-in's reason:\n  "))
        << absent.err;
}

// set takes the dotted form of addresses and refuses what no configuration can mean, leaving the
// file as it was; --set of run takes a channel name.
TEST_F(ToolsTest, SettingsAsAUserTypesThem)
{
    ASSERT_EQ(
        Host({"set", Config(), "ZEB20-1-LNK4", "ipAddress=192.168.0.10", "subnetMask=255.255.255.0"}).status,
        0);
    const QelDocumentNode system = m_Config.Node(L"ZEB20-1-LNK4");
    EXPECT_EQ(Parameter(system, L"ipAddress"), L"3232235530");
    EXPECT_EQ(Parameter(system, L"subnetMask"), L"4294967040");

    const std::string before = m_Config.Bytes();
    const std::pair<std::vector<std::string>, const char*> refused[] = {
        {{"ZEB20-HGB", "--sample-rate=0"}, "--sample-rate: '0' is no rate"},
        {{"ZEB20-HGB", "--sample-rate=-5"}, "--sample-rate: '-5' is no rate"},
        {{"1-HGB-0", "--sensor-range=5:1"}, "the minimum must be below the maximum"},
        {{"1-HGB-0", "--sensor-range=2:2"}, "the minimum must be below the maximum"},
        {{"ZEB20-1-LNK4", "connType=4"}, "connType: '4' is no connection type"},
        {{"ZEB20-1-LNK4", "connType=-1"}, "connType: '-1' is no connection type"},
        {{"ZEB20-1-LNK4", "ipAddress=10.0.0"}, "ipAddress: '10.0.0' is no IPv4 address"},
        {{"ZEB20-1-LNK4", "subnetMask=255.255.255.256"}, "subnetMask: '255.255.255.256' is no IPv4 address"},
    };
    for (const auto& [setting, reason] : refused)
    {
        std::vector<std::string> arguments = {"set", Config()};
        arguments.insert(arguments.end(), setting.begin(), setting.end());
        const ToolOutcome outcome = Host(arguments);
        EXPECT_EQ(outcome.status, 2) << setting.back();
        EXPECT_TRUE(Contains(outcome.err, reason)) << outcome.err;
    }
    EXPECT_EQ(m_Config.Bytes(), before);

    // Output 0 of the current output module gets the count 1904 by its name.
    const ToolOutcome run = Host({"run", Config(), "--ticks", "3", "--set", "1-UY-0=7007@0", "--csv", Csv()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(Matching(m_Sim.LogLines(), "fc=6 addr=5000 count=1 values=1904").empty());
    const ToolOutcome unknown = Host({"run", Config(), "--ticks", "3", "--set", "1-UY-9=7007@0"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "zeb-host: no node named '1-UY-9'\n");
}

TEST(ToolVersions, BothToolsPrintTheirVersion)
{
    const ToolOutcome host = RunTool("zeb-host", {"--version"});
    EXPECT_EQ(host.status, 0) << host.err;
    EXPECT_EQ(host.out, std::string(ZEB_BIN_DIR) + "/libzeb20.so: Version 01.01.02 Build 1\n");
    const ToolOutcome sim = RunTool("zeb-sim", {"--version"});
    EXPECT_EQ(sim.status, 0) << sim.err;
    EXPECT_TRUE(std::regex_match(sim.out, std::regex(R"(zeb-sim \d+\.\d+\.\d+\n)"))) << sim.out;
}

// A second simulator never takes or removes the paths of a running one: it refuses to start on its
// link or control socket, and one that fails for another reason (a busy TCP port) removes only
// what it made. A stale link, whose pseudo-terminal has gone, is replaced.
TEST(SecondSimulator, LeavesARunningSimulatorsPathsAlone)
{
    SimProcess first;
    const std::string link = first.Directory() + "/usb0";
    first.Start({"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-HGB", "--rtu-link", link, "--tcp", "0"});
    const std::string control = first.Directory() + "/control";
    const std::string port = std::to_string(first.TcpPort());
    const std::string own = first.Directory() + "/usb1";
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{"--rtu-link", link, "--tcp", "0"}, "zeb-sim: link " + link + " is in use"},
        {{"--rtu-link", own, "--control", control, "--tcp", "0"},
         "zeb-sim: control socket " + control + " is in use: a running process listens on it\n"},
        {{"--rtu-link", own, "--tcp", port}, "zeb-sim: cannot listen on 127.0.0.1:" + port},
    };
    for (const auto& [arguments, reason] : refused)
    {
        const ToolOutcome second = RunTool("zeb-sim", arguments);
        EXPECT_EQ(second.status, 1);
        EXPECT_TRUE(Contains(second.err, reason)) << second.err;
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(own))) << own;
    }
    // The first one still answers on its link and its control socket.
    EXPECT_EQ(std::filesystem::read_symlink(link), first.Listeners().at(0).address);
    EXPECT_NO_THROW(first.Control("clear"));
    ScopedEnv devices("ZEB20_USB_DEVICES", link);
    ConfigFile config;
    EXPECT_EQ(RunTool("zeb-host", {"detect", config.Path()}).status, 0);

    // A link left behind by a simulator that was killed.
    const std::string stale = first.Directory() + "/stale";
    std::filesystem::create_symlink("/dev/pts/no-such-terminal", stale);
    ToolProcess third("zeb-sim", {"--rtu-link", stale, "--tcp", "0"});
    ASSERT_TRUE(Eventually([&] { return Contains(third.Out(), "ready\n"); })) << third.Err();
    EXPECT_NE(std::filesystem::read_symlink(stale), "/dev/pts/no-such-terminal");
    third.Signal(SIGTERM);
    EXPECT_EQ(third.Wait(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(stale)));
}
} // namespace
