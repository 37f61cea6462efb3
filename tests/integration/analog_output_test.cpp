// The analog output modules over the wire: detection, initialisation with its default outputs and
// range codes, and host values written at the next tick and read back, after initialisation and
// after synchronisation.
#include <gtest/gtest.h>

#include <algorithm>

#include "plugin_host.h"
#include "tests/core/trace_file.h"
#include "tests/support/eventually.h"
#include "tests/support/sim_process.h"

namespace
{
// The current output module in position 1 (window 2000), the voltage output module in position 2
// (window 4000), with extra arguments such as --reg.
std::vector<std::string> OutputSystem(const std::vector<std::string>& extra = {})
{
    std::vector<std::string> arguments = {"--comm",     "ZEB20-LNK4", "--slot",
                                          "1=ZEB20-UY", "--slot",     "2=ZEB20-UQ"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back("--rtu");
    return arguments;
}

// The requests in the module window at `base`, from `first` on, as "fc=F addr=A count=N[ values=...]".
std::vector<std::string> WindowRequests(const SimProcess& sim, unsigned base, size_t first = 0)
{
    return RequestsIn(sim, base, base + 2000, first);
}

// The status texts that the plug-in gave node `id`, as the host library traced them: "level N: TEXT".
std::vector<std::string> StatusLines(const TraceFile& trace, DWORD id)
{
    const std::string marker = "(id " + std::to_string(id) + "), ";
    std::vector<std::string> lines;
    for (const std::string& line : trace.Lines())
    {
        const size_t at = line.find(marker);
        if (line.starts_with("INFO QelHost: status of ") && at != std::string::npos)
        {
            lines.push_back(line.substr(at + marker.size()));
        }
    }
    return lines;
}

// Whether `bytes` were delivered for channel `id`.
bool Delivered(const std::vector<PluginHost::Value>& values, DWORD id, const std::vector<uint8_t>& bytes)
{
    return std::any_of(values.begin(), values.end(),
                       [&](const PluginHost::Value& value)
                       { return value.channelId == id && value.bytes == bytes; });
}

float FloatParameter(const QelDocumentNode& node, const std::wstring& name)
{
    for (const QelParameter& parameter : node.fields.parameters)
    {
        if (parameter.name == name && parameter.type == VT_R4)
        {
            return static_cast<float>(parameter.real);
        }
    }
    ADD_FAILURE() << "no VT_R4 parameter";
    return -999.0f;
}

using Defaults = std::vector<std::pair<std::wstring, std::wstring>>;
using SensorRanges = std::vector<std::tuple<std::wstring, double, double>>;

// A simulator with both output modules, and a configuration detected from it.
class OutputBench
{
public:
    explicit OutputBench(const std::vector<std::string>& extra = {})
        : sim(OutputSystem(extra)), devices("ZEB20_USB_DEVICES", sim.RtuPath())
    {
        PluginHost detecting;
        EXPECT_EQ(detecting.Detect(config.Path()), 0);
    }

    // Sets default outputs and sensor ranges of channels as the host's user does.
    void Edit(const Defaults& defaults, const SensorRanges& sensorRanges = {})
    {
        for (const auto& [channel, value] : defaults)
        {
            config.SetParameter(channel, L"defaultOutputValue", value);
        }
        QelDocument document;
        document.Open(config.Path());
        for (const auto& [channel, minimum, maximum] : sensorRanges)
        {
            document.SetSensorRange(document.FindByName(channel).at(0), minimum, maximum);
        }
        document.Save(config.Path());
    }

    DWORD Id(const std::wstring& name) const { return config.Node(name).fields.id; }

    SimProcess sim;
    ScopedEnv devices;
    ConfigFile config;
};
} // namespace

TEST(AnalogOutputs, DetectionCreatesChannelsWithTheFormatsOfTheirRangeCodes)
{
    // Range codes as the modules report them (7 and 9 have no row); stored defaults of channels 0, 1.
    OutputBench bench({"--reg", "2100=0,1,7,0,0,0,0,0", "--reg", "2110=1904,3808", "--reg",
                       "4100=0,1,2,3,4,5,9,0", "--reg", "4110=2044,2048"});
    const ConfigFile& config = bench.config;
    const struct
    {
        const wchar_t* device;
        const wchar_t* comment;
        uint16_t userType;
        uint16_t channelUserType;
        const wchar_t* prefix;
        uint32_t dataType;
        uint32_t sensorMode;
        const wchar_t* unit;
        double rows[8][4]; // binary min, max, physical min, max; {0, 4095, 0, 0}: no row
        float defaults[2];
    } kinds[] = {
        {L"ZEB20-UY",
         L"8 Channel Current Output Module",
         15,
         23,
         L"1-UY-",
         4,
         4,
         L"A",
         {{0, 3809, 0, 0.02},
          {762, 3809, 0.004, 0.02},
          {0, 4095, 0, 0},
          {0, 3809, 0, 0.02},
          {0, 3809, 0, 0.02},
          {0, 3809, 0, 0.02},
          {0, 3809, 0, 0.02},
          {0, 3809, 0, 0.02}},
         {0.0099973744f, 0.019994749f}},
        {L"ZEB20-UQ",
         L"8 Channel Process Voltage Output Module",
         4,
         10,
         L"1-UQ-",
         3,
         8,
         L"V",
         {{89, 3998, -10, 10},
          {1073, 3023, -5, 5},
          {1561, 2536, -2.5, 2.5},
          {2048, 3998, 0, 10},
          {2048, 3023, 0, 5},
          {2048, 2536, 0, 2.5},
          {0, 4095, 0, 0},
          {89, 3998, -10, 10}},
         {0.0025581990f, 0.0f}},
    };
    const QelDocumentNode system = config.Node(L"ZEB20-1-LNK4");
    ASSERT_EQ(system.children.size(), 2u);
    for (size_t k = 0; k < 2; ++k)
    {
        const auto& kind = kinds[k];
        const QelDocumentNode& device = system.children[k];
        EXPECT_EQ(device.fields.name, kind.device);
        EXPECT_EQ(device.fields.comment, kind.comment);
        EXPECT_EQ(device.fields.userType, kind.userType);
        ASSERT_EQ(device.children.size(), 8u);
        for (size_t i = 0; i < 8; ++i)
        {
            const QelDocumentNode& channel = device.children[i];
            const double* row = kind.rows[i];
            const bool ranged = row[3] != 0;
            SCOPED_TRACE(channel.fields.name);
            EXPECT_EQ(channel.fields.name, kind.prefix + std::to_wstring(i));
            EXPECT_EQ(channel.fields.kind, NodeKindPacket);
            EXPECT_EQ(channel.fields.userType, kind.channelUserType);
            EXPECT_EQ(channel.fields.direction, DataDirectionOutput);
            EXPECT_EQ(channel.format.binaryMin, row[0]);
            EXPECT_EQ(channel.format.binaryMax, row[1]);
            EXPECT_EQ(channel.format.physicalMin, row[2]);
            EXPECT_EQ(channel.format.physicalMax, row[3]);
            EXPECT_EQ(channel.format.dataType, ranged ? kind.dataType : 0u);
            EXPECT_EQ(channel.format.sensorMode, ranged ? kind.sensorMode : 0u);
            EXPECT_EQ(channel.format.physicalUnit, ranged ? kind.unit : L"");
            EXPECT_EQ(channel.format.noValue, ranged ? std::vector<BYTE>({0xFF, 0xFF}) : std::vector<BYTE>());
            // The stored default in the channel's unit; a channel without a row has none.
            EXPECT_EQ(Parameter(channel, L"defaultOutputUnit"), ranged ? kind.unit : L"");
            if (i < 2)
            {
                EXPECT_EQ(FloatParameter(channel, L"defaultOutputValue"), kind.defaults[i]);
            }
        }
    }
    for (const unsigned base : {2000u, 4000u})
    {
        const std::vector<std::string> requests = WindowRequests(bench.sim, base);
        const std::vector<std::string> tail(requests.end() - 3, requests.end());
        EXPECT_EQ(tail,
                  (std::vector<std::string>{"fc=6 addr=" + std::to_string(base + 98) + " count=1 values=1",
                                            "fc=4 addr=" + std::to_string(base + 100) + " count=8",
                                            "fc=4 addr=" + std::to_string(base + 110) + " count=8"}));
    }
}

TEST(AnalogOutputs, InitialisationWritesDefaultsInCountsAndTheRangeCodesOfTheSensorRanges)
{
    struct Case
    {
        const char* what;
        Defaults defaults;
        SensorRanges sensorRanges;
        int32_t result;
        std::vector<std::string> currentModule; // requests in window 2000
        std::vector<std::string> voltageModule; // requests in window 4000
        std::string status;                     // a status text of 1-UQ-0 in the trace, or none
    };
    const std::vector<std::string> uyRequests = {"fc=16 addr=2110 count=8 values=1904,3808,0,0,0,0,0,0",
                                                 "fc=4 addr=2110 count=8",
                                                 "fc=4 addr=2110 count=8",
                                                 "fc=16 addr=3000 count=8 values=1904,3808,0,0,0,0,0,0",
                                                 "fc=6 addr=2099 count=1 values=0",
                                                 "fc=16 addr=2100 count=8 values=0,1,1,0,0,0,0,0"};
    const std::vector<std::string> uqWrites = {
        "fc=16 addr=4110 count=8 values=10,3998,89,2043,3020,2532,2043,2043", "fc=4 addr=4110 count=8",
        "fc=4 addr=4110 count=8", "fc=16 addr=5000 count=8 values=10,3998,89,2043,3020,2532,2043,2043",
        "fc=6 addr=4099 count=1 values=0"};
    std::vector<std::string> uqRequests = uqWrites;
    uqRequests.push_back("fc=16 addr=4100 count=8 values=0,3,5,1,2,4,0,0");
    // -10.4 V lies beyond the binary range (count 10.8, written as 10).
    const Defaults defaults = {{L"1-UY-0", L"0.01"}, {L"1-UY-1", L"0.02"}, {L"1-UQ-0", L"-10.4"},
                               {L"1-UQ-1", L"10"},   {L"1-UQ-2", L"-10"},  {L"1-UQ-3", L"0"},
                               {L"1-UQ-4", L"5"},    {L"1-UQ-5", L"2.5"},  {L"1-UQ-6", L"0"},
                               {L"1-UQ-7", L"0"}};
    const SensorRanges ranges = {{L"1-UY-2", 0.004, 0.02}, {L"1-UQ-1", 0, 10},     {L"1-UQ-2", 0, 2.5},
                                 {L"1-UQ-3", -5, 5},       {L"1-UQ-4", -2.5, 2.5}, {L"1-UQ-5", 0, 5}};
    SensorRanges noRow = ranges;
    noRow.emplace_back(L"1-UQ-6", 0, 3);
    // -11 V would be count -106, which the register would take as 65430, near full scale.
    Defaults belowZero = defaults;
    belowZero[2].second = L"-11";
    const Case cases[] = {
        {"every range has a row", defaults, ranges, 0, uyRequests, uqRequests, ""},
        {"a sensor range without a row", defaults, noRow, E_FAIL_RESULT, uyRequests, uqWrites, ""},
        {"a default whose count is below 0",
         belowZero,
         ranges,
         E_FAIL_RESULT,
         uyRequests,
         {},
         "level 3: Default output -11 V gives the count -106, outside 0..65535 (the range -10..10 V)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        OutputBench bench({"--reg", "2100=0,1"});
        bench.Edit(c.defaults, c.sensorRanges);
        const size_t mark = bench.sim.LogLines().size();
        const TraceFile trace;
        PluginHost host;
        EXPECT_EQ(host.Init(bench.config.Path()), c.result);
        EXPECT_EQ(WindowRequests(bench.sim, 2000, mark), c.currentModule);
        EXPECT_EQ(WindowRequests(bench.sim, 4000, mark), c.voltageModule);
        EXPECT_EQ(StatusLines(trace, bench.config.Node(L"1-UQ-0").fields.id),
                  c.status.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.status});
        if (c.result == 0)
        {
            // The chosen rows are the channels' formats now; the voltage module declares the
            // no-value word 2047, the current module keeps its channels' own.
            const QelDataFormatData current = bench.config.Node(L"1-UY-2").format;
            EXPECT_EQ(std::vector<double>(
                          {current.binaryMin, current.binaryMax, current.physicalMin, current.physicalMax}),
                      std::vector<double>({762, 3809, 0.004, 0.02}));
            EXPECT_EQ(current.noValue, std::vector<BYTE>({0xFF, 0xFF}));
            const QelDataFormatData voltage = bench.config.Node(L"1-UQ-2").format;
            EXPECT_EQ(std::vector<double>(
                          {voltage.binaryMin, voltage.binaryMax, voltage.physicalMin, voltage.physicalMax}),
                      std::vector<double>({2048, 2536, 0, 2.5}));
            EXPECT_EQ(voltage.noValue, std::vector<BYTE>({0xFF, 0x07}));
        }
    }
}

TEST(AnalogOutputs, RepeatedInitialisationDriftsOnceAndUnconvertibleDefaultsWriteNothing)
{
    // Channel 1 in range 1 (762..3809 for 0.004..0.02 A): 0.02 is written as 3808, read back as
    // 0.019994749, written next time as 3807, read back as 0.019989498, and stays there.
    OutputBench bench({"--reg", "2100=0,1"});
    bench.Edit({{L"1-UY-1", L"0.02"}});
    const std::pair<uint16_t, float> steps[] = {
        {3808, 0.019994749f}, {3807, 0.019989498f}, {3807, 0.019989498f}};
    for (const auto& [count, readBack] : steps)
    {
        const size_t mark = bench.sim.LogLines().size();
        PluginHost host;
        ASSERT_EQ(host.Init(bench.config.Path()), 0);
        EXPECT_EQ(WindowRequests(bench.sim, 2000, mark).at(0),
                  "fc=16 addr=2110 count=8 values=0," + std::to_string(count) + ",0,0,0,0,0,0");
        EXPECT_EQ(FloatParameter(bench.config.Node(L"1-UY-1"), L"defaultOutputValue"), readBack);
    }

    // A default that is no number, or whose count lies outside 0..65535, fails the initialisation
    // before the module's first transfer; the trace says why.
    const std::pair<const wchar_t*, std::string> refused[] = {
        {L"nan", "Default output nan A is no number (the range 0..0.02 A)"},
        {L"1e30",
         "Default output 1e+30 A gives the count 1.9045e+35, outside 0..65535 (the range 0..0.02 A)"},
        {L"10", "Default output 10 A gives the count 1904500, outside 0..65535 (the range 0..0.02 A)"}};
    for (const auto& [value, status] : refused)
    {
        bench.Edit({{L"1-UY-0", value}});
        const size_t mark = bench.sim.LogLines().size();
        const TraceFile trace;
        PluginHost host;
        EXPECT_EQ(host.Init(bench.config.Path()), E_FAIL_RESULT);
        EXPECT_TRUE(WindowRequests(bench.sim, 2000, mark).empty());
        EXPECT_EQ(StatusLines(trace, bench.Id(L"1-UY-0")), std::vector<std::string>{"level 3: " + status});
    }
}

TEST(AnalogOutputs, HostValuesAreWrittenAtTheNextTickAndReadBackAfterInitOrSync)
{
    for (const bool initialise : {true, false})
    {
        SCOPED_TRACE(initialise ? "after InitHardware" : "after SyncHardware");
        OutputBench bench;
        bench.config.SetModuleRates(L"ZEB20-1-LNK4", 20.0);
        const DWORD current3 = bench.Id(L"1-UY-3");
        const DWORD voltage5 = bench.Id(L"1-UQ-5");
        PluginHost host;
        ASSERT_EQ(initialise ? host.Init(bench.config.Path()) : host.Sync(bench.config.Path()), 0);
        ASSERT_EQ(host.Prepare(), 0);
        const size_t startMark = bench.sim.LogLines().size();
        ASSERT_EQ(host.Start(), 0);

        // Wrong sizes are refused; two bytes, low byte first, are a raw count.
        EXPECT_EQ(host.SetPacketValue(current3, {0x34}), E_FAIL_RESULT);
        EXPECT_EQ(host.SetPacketValue(current3, {0x34, 0x12, 0x00}), E_FAIL_RESULT);
        ASSERT_EQ(host.SetPacketValue(current3, {0x34, 0x12}), 0);
        ASSERT_EQ(host.SetPacketValue(voltage5, {0xD0, 0x07}), 0);
        const std::string write = "fc=6 addr=3003 count=1 values=4660";
        ASSERT_TRUE(WaitForRequest(bench.sim, write));
        ASSERT_TRUE(WaitForRequest(bench.sim, "fc=6 addr=5005 count=1 values=2000"));
        // Stopped while the ticks that wrote may still run: the stop lets them end.
        const size_t stopMark = bench.sim.LogLines().size();
        ASSERT_EQ(host.Stop(), 0);

        // The tick that wrote reads the outputs back after the write and delivers the value; each
        // tick delivers channel 3 once, 0 before the write.
        const std::vector<std::string> current = WindowRequests(bench.sim, 2000, startMark);
        const auto written = std::find(current.begin(), current.end(), write);
        ASSERT_NE(written, current.end());
        ASSERT_NE(written + 1, current.end());
        EXPECT_EQ(*(written + 1), "fc=4 addr=3000 count=8");
        const auto ticksBefore =
            static_cast<size_t>(std::count(current.begin(), written, std::string("fc=4 addr=3000 count=8")));
        const std::vector<PluginHost::Value> channel3 = ValuesOf(host.Values(), current3);
        ASSERT_GT(channel3.size(), ticksBefore);
        for (size_t i = 0; i < ticksBefore; ++i)
        {
            EXPECT_EQ(channel3[i].bytes, (std::vector<uint8_t>{0, 0})) << i;
        }
        EXPECT_EQ(channel3[ticksBefore].bytes, (std::vector<uint8_t>{0x34, 0x12}));
        EXPECT_TRUE(Delivered(host.Values(), voltage5, {0xD0, 0x07}));

        // The stop puts the stored defaults (0 A from detection) back on the outputs; before them
        // may come the read-back of the tick that was under way at the mark, and nothing after them.
        std::vector<std::string> stop = WindowRequests(bench.sim, 2000, stopMark);
        if (!stop.empty() && stop.front() == "fc=4 addr=3000 count=8")
        {
            stop.erase(stop.begin());
        }
        EXPECT_EQ(stop, (std::vector<std::string>{"fc=4 addr=2110 count=8",
                                                  "fc=16 addr=3000 count=8 values=0,0,0,0,0,0,0,0"}));
        // Commands 1 and 2 switch the output command register.
        uint8_t result = 0xAA;
        const DWORD voltageModule = bench.config.Node(L"ZEB20-UQ").fields.id;
        EXPECT_EQ(host.ExecuteCommand(voltageModule, 1, &result), 0);
        EXPECT_EQ(host.ExecuteCommand(voltageModule, 2, &result), 0);
        EXPECT_EQ(result, 0);
        const std::vector<std::string> commands = WindowRequests(bench.sim, 4000, stopMark);
        EXPECT_EQ(
            std::vector<std::string>(commands.end() - 2, commands.end()),
            (std::vector<std::string>{"fc=6 addr=4119 count=1 values=1", "fc=6 addr=4119 count=1 values=0"}));
        EXPECT_EQ(host.Finish(), 0);

        for (const PluginHost::Value& value : host.Values())
        {
            if (value.channelId == voltage5 && value.bytes.size() == 2 && value.bytes[0] == 0xD0)
            {
                EXPECT_EQ(value.bytes[1], 0x07);
            }
        }
    }
}

TEST(AnalogOutputs, StopPutsTheDefaultsBackAlsoOnAnInactiveModule)
{
    OutputBench bench;
    {
        QelDocument document;
        document.Open(bench.config.Path());
        document.SetActive(bench.config.Node(L"ZEB20-UQ").fields.id, false);
        document.SetSampleRate(bench.config.Node(L"ZEB20-UY").fields.id, 50.0);
        document.Save(bench.config.Path());
    }
    PluginHost host;
    ASSERT_EQ(host.Init(bench.config.Path()), 0);
    const size_t mark = bench.sim.LogLines().size();
    ASSERT_EQ(host.Prepare(), 0);
    ASSERT_EQ(host.Start(), 0);
    ASSERT_TRUE(WaitForRequest(bench.sim, "fc=4 addr=3000 count=8"));
    ASSERT_EQ(host.Stop(), 0);
    EXPECT_EQ(host.Finish(), 0);
    // The inactive module never ticked; its stored defaults (0 V of range 0, written at
    // initialisation) went back on its outputs all the same.
    EXPECT_EQ(
        WindowRequests(bench.sim, 4000, mark),
        (std::vector<std::string>{"fc=4 addr=4110 count=8",
                                  "fc=16 addr=5000 count=8 values=2043,2043,2043,2043,2043,2043,2043,2043"}));
}

TEST(AnalogOutputs, AModuleWithoutItsEightChannelsIsNotBoundAtStart)
{
    // The current output module without its channel 7, started after a synchronisation and after
    // the initialisation that its channel check failed: a host value for it is never written (no
    // tick would read it back, no stop would put the defaults back). The voltage output module
    // beside it is bound and writes its value, whether it was configured or not.
    for (const bool initialise : {true, false})
    {
        SCOPED_TRACE(initialise ? "after the failed InitHardware" : "after SyncHardware");
        OutputBench bench;
        bench.config.RemoveNode(bench.Id(L"1-UY-7"));
        {
            QelDocument document;
            document.Open(bench.config.Path());
            document.SetSampleRate(bench.Id(L"ZEB20-UY"), 20.0);
            document.SetSampleRate(bench.Id(L"ZEB20-UQ"), 20.0);
            document.Save(bench.config.Path());
        }
        PluginHost host;
        if (initialise)
        {
            EXPECT_EQ(host.Init(bench.config.Path()), E_FAIL_RESULT);
        }
        else
        {
            ASSERT_EQ(host.Sync(bench.config.Path()), 0);
        }
        const size_t mark = bench.sim.LogLines().size();
        ASSERT_EQ(host.Prepare(), 0);
        ASSERT_EQ(host.Start(), 0);
        ASSERT_EQ(host.SetPacketValue(bench.Id(L"1-UY-3"), {0x34, 0x12}), 0);
        ASSERT_EQ(host.SetPacketValue(bench.Id(L"1-UQ-5"), {0xD0, 0x07}), 0);
        ASSERT_TRUE(WaitForRequest(bench.sim, "fc=6 addr=5005 count=1 values=2000"));
        // Some ticks more of the voltage module, at the rate of the current module's.
        const auto ReadBacks = [&]
        { return Matching(bench.sim.LogLines(), "fc=4 addr=5000 count=8").size(); };
        const size_t enough = ReadBacks() + 5;
        ASSERT_TRUE(Eventually([&] { return ReadBacks() >= enough; }));
        ASSERT_EQ(host.Stop(), 0);
        EXPECT_EQ(host.Finish(), 0);
        EXPECT_EQ(WindowRequests(bench.sim, 2000, mark), std::vector<std::string>{});
    }
}
