// Digital I/O modules over the wire: a ZEB20-BNZ in position 1 and a ZEB20-BNZT in position 2 of
// the simulator, detected, configured, started and stopped through the real plug-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <limits>
#include <thread>

#include "plugin_host.h"
#include "tests/support/eventually.h"
#include "tests/support/sim_process.h"

namespace
{
using namespace std::chrono_literals;

constexpr size_t kBnz = 0;  // device indices under the system
constexpr size_t kBnzt = 1; // ...
constexpr size_t kFirstOutput = 5;

// What Configure writes and reads in the window at `base`, the default states being `defaults`.
std::vector<std::string> ConfigureRequests(unsigned base, const std::string& defaults)
{
    const std::string b = std::to_string(base);
    return {"fc=6 addr=" + std::to_string(base + 1100) + " count=1 values=0",
            "fc=6 addr=" + std::to_string(base + 1200) + " count=1 values=0",
            "fc=6 addr=" + std::to_string(base + 99) + " count=1 values=0",
            "fc=16 addr=" + std::to_string(base + 110) + " count=5 values=" + defaults,
            "fc=4 addr=" + std::to_string(base + 110) + " count=5",
            "fc=16 addr=" + std::to_string(base + 1000) + " count=5 values=" + defaults};
}

// What the stop writes and reads in the window at `base`, the module holding `defaults`.
std::vector<std::string> StopRequests(unsigned base, const std::string& defaults)
{
    return {"fc=6 addr=" + std::to_string(base + 1100) + " count=1 values=0",
            "fc=6 addr=" + std::to_string(base + 1200) + " count=1 values=0",
            "fc=4 addr=" + std::to_string(base + 110) + " count=5",
            "fc=16 addr=" + std::to_string(base + 1000) + " count=5 values=" + defaults};
}

// Replaces the first `from` in the configuration file by `to` (what the host's own editor
// offers and the document API does not).
void EditFile(const ConfigFile& config, const std::string& from, const std::string& to)
{
    std::string bytes = config.Bytes();
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    bytes.replace(at, from.size(), to);
    std::ofstream(config.Path(), std::ios::binary | std::ios::trunc) << bytes;
}

class DigitalModules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PluginHost detecting;
        ASSERT_EQ(detecting.Detect(config.Path()), 0);
        const QelDocumentNode system = config.Node(L"ZEB20-1-LNK4");
        ASSERT_EQ(system.children.size(), 2u);
        bnz = system.children[kBnz];
        bnzt = system.children[kBnzt];
        ASSERT_EQ(bnz.children.size(), 12u);
        ASSERT_EQ(bnzt.children.size(), 10u);
    }

    DWORD Id(const QelDocumentNode& device, size_t child) const
    {
        return device.children.at(child).fields.id;
    }

    void SetParameter(DWORD id, const std::wstring& name, const std::wstring& value,
                      std::optional<VARTYPE> type = std::nullopt)
    {
        QelDocument document;
        document.Open(config.Path());
        document.SetParameter(id, name, value, type);
        document.Save(config.Path());
    }

    void SetSampleRates(double rate)
    {
        QelDocument document;
        document.Open(config.Path());
        document.SetSampleRate(bnz.fields.id, rate);
        document.SetSampleRate(bnzt.fields.id, rate);
        document.Save(config.Path());
    }

    // Default state registers of the BNZ: 0x0101 in output 2 stands for state 1 (its low byte).
    SimProcess sim{{"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-BNZ", "--slot", "2=ZEB20-BNZT", "--reg",
                    "2110=1,0,257,0,0", "--rtu"}};
    ScopedEnv devices{"ZEB20_USB_DEVICES", sim.RtuPath()};
    ConfigFile config;
    QelDocumentNode bnz;
    QelDocumentNode bnzt;
};
} // namespace

TEST_F(DigitalModules, DetectionAddsChannelsTimersAndDefaultStates)
{
    EXPECT_EQ(bnz.fields.name, L"ZEB20-BNZ");
    EXPECT_EQ(bnz.fields.userType, 6);
    EXPECT_EQ(bnz.fields.comment, L"Digital IO Module");
    EXPECT_EQ(bnzt.fields.name, L"ZEB20-BNZT");
    EXPECT_EQ(bnzt.fields.userType, 17);
    EXPECT_EQ(bnzt.fields.comment, L"Digital IO Module");
    EXPECT_EQ(Parameter(bnzt, L"slot"), L"2");

    for (const QelDocumentNode* device : {&bnz, &bnzt})
    {
        for (size_t i = 0; i < 10; ++i)
        {
            const QelDocumentNode& channel = device->children[i];
            const bool output = i >= kFirstOutput;
            const std::wstring name =
                (output ? L"1-DOUT-" : L"1-DIN-") + std::to_wstring(output ? i - kFirstOutput : i);
            EXPECT_EQ(channel.fields.name, name);
            EXPECT_EQ(channel.fields.kind, 48);
            EXPECT_EQ(channel.fields.userType, output ? 3 : 2);
            EXPECT_EQ(channel.fields.direction, output ? 3 : 1);
            EXPECT_EQ(channel.format.dataType, 0u);
            EXPECT_EQ(channel.format.binaryMin, 0.0);
            EXPECT_EQ(channel.format.binaryMax, 1.0);
            EXPECT_EQ(channel.format.physicalMin, 0.0);
            EXPECT_EQ(channel.format.physicalMax, 1.0);
            EXPECT_EQ(channel.format.physicalUnit, L"");
            EXPECT_EQ(channel.format.sensorMode, 0x10000u);
            EXPECT_EQ(channel.format.noValue, std::vector<BYTE>{0xFF});
        }
    }
    for (size_t k = 0; k < 2; ++k)
    {
        const QelDocumentNode& timer = bnz.children[10 + k];
        EXPECT_EQ(timer.fields.name, L"1-Timer-" + std::to_wstring(k));
        EXPECT_EQ(timer.fields.kind, 33);
        EXPECT_EQ(timer.fields.userType, 1);
        EXPECT_EQ(timer.children.size(), 21u);
    }

    // The default states as the module holds them: the low byte of each register.
    const wchar_t* const bnzDefaults[] = {L"1", L"0", L"1", L"0", L"0"};
    for (size_t j = 0; j < 5; ++j)
    {
        EXPECT_EQ(Parameter(bnz.children[kFirstOutput + j], L"defaultOutput"), bnzDefaults[j]);
        EXPECT_EQ(ParameterType(bnz.children[kFirstOutput + j], L"defaultOutput"), VT_I1);
        EXPECT_EQ(Parameter(bnzt.children[kFirstOutput + j], L"defaultOutput"), L"0");
    }
    const std::vector<std::string> log = sim.LogLines();
    for (const char* request : {"fc=6 addr=2098 count=1 values=1", "fc=4 addr=2110 count=5",
                                "fc=6 addr=4098 count=1 values=1", "fc=4 addr=4110 count=5"})
    {
        EXPECT_EQ(Matching(log, request).size(), 1u) << request;
    }
    // Only the BNZ has timers whose function it reads back.
    EXPECT_EQ(Matching(log, "fc=4 addr=3100 count=1").size(), 1u);
    EXPECT_EQ(Matching(log, "fc=4 addr=3200 count=1").size(), 1u);
    EXPECT_TRUE(Matching(log, "addr=5100").empty());
}

TEST_F(DigitalModules, InitialisationStopsTimersAndWritesAndAppliesTheConfiguredDefaults)
{
    SetParameter(Id(bnz, kFirstOutput + 1), L"defaultOutput", L"-1");
    SetParameter(Id(bnzt, kFirstOutput + 4), L"defaultOutput", L"1");
    PluginHost host;
    const size_t mark = sim.LogLines().size();
    ASSERT_EQ(host.Init(config.Path()), 0);
    // -1 is widened with its sign; the outputs take what the module then holds.
    EXPECT_EQ(ModuleRequests(sim, mark),
              Join({ConfigureRequests(2000, "1,65535,1,0,0"), ConfigureRequests(4000, "0,0,0,0,1")}));
}

TEST_F(DigitalModules, ModuleWithASlotOutsideTheWindowsWritesNothing)
{
    // Slot 0 would put the module's window on the communication module's registers (its clock at
    // 1200 among them).
    SetParameter(bnzt.fields.id, L"slot", L"0");
    SetSampleRates(20.0);
    PluginHost host;
    const size_t mark = sim.LogLines().size();
    // The initialisation ends at the refused module; the synchronisation stores its status.
    EXPECT_EQ(host.Init(config.Path()), E_FAIL_RESULT);
    ASSERT_EQ(host.Sync(config.Path()), 0);
    ASSERT_EQ(host.Prepare(), 0);
    ASSERT_EQ(host.Start(), 0);
    // Until the other module has ticked twice: the one outside the windows ticked meanwhile.
    EXPECT_TRUE(
        Eventually([&] { return Matching(ModuleRequests(sim, mark), "fc=4 addr=3000 ").size() >= 2; }));
    ASSERT_EQ(host.Stop(), 0);
    ASSERT_EQ(host.Finish(), 0);
    for (const std::string& request : RequestsIn(sim, 0, std::numeric_limits<unsigned>::max(), mark))
    {
        const unsigned address = static_cast<unsigned>(std::stoul(request.substr(request.find("addr=") + 5)));
        const bool write = !request.starts_with("fc=4");
        EXPECT_FALSE(write && address >= 99 && address < 2000) << request; // 50..70: the settings
        EXPECT_FALSE(address >= 4000) << request;
    }
    EXPECT_EQ(config.Node(L"ZEB20-BNZT").fields.statusLevel, 2);
}

// Acquisition after an initialisation, and after a synchronisation that configured nothing in
// this process: the outputs are bound either way.
class DigitalAcquisition : public DigitalModules, public ::testing::WithParamInterface<bool>
{
};

TEST_P(DigitalAcquisition, StatesAreDeliveredAndAnOutputSetByTheHostIsWrittenAndReadBack)
{
    const bool initialise = GetParam();
    sim.Control("reg 3005=1,0,1,1,0"); // the BNZ's inputs held
    sim.Control("reg 5005=0,1,0,0,1"); // the BNZT's
    SetSampleRates(20.0);
    SetParameter(Id(bnz, 10), L"type", L"1"); // timer 0 counts
    PluginHost host;
    ASSERT_EQ(initialise ? host.Init(config.Path()) : host.Sync(config.Path()), 0);
    // The defaults the module holds: written by the initialisation, else as the simulator began.
    const std::string bnzDefaults = initialise ? "1,0,1,0,0" : "1,0,257,0,0";
    ASSERT_EQ(host.Prepare(), 0);
    ASSERT_EQ(host.Start(), 0);
    ASSERT_TRUE(WaitForRequest(sim, "fc=4 addr=5000 count=10"));
    // The counter started in its block and its pulses are acquired after the ten states.
    EXPECT_EQ(Matching(sim.LogLines(), "fc=6 addr=3100 count=1 values=1").size(), 1u);
    EXPECT_TRUE(WaitForRequest(sim, "fc=4 addr=3104 count=5"));

    const DWORD output3 = Id(bnz, kFirstOutput + 3);
    EXPECT_EQ(host.SetPacketValue(output3, {0x02}), 0);
    EXPECT_TRUE(WaitForRequest(sim, "fc=6 addr=3003 count=1 values=1"));
    // Read back by a later tick.
    EXPECT_TRUE(Eventually(
        [&]
        {
            const auto values = ValuesOf(host.Values(), output3);
            return !values.empty() && values.back().bytes == std::vector<uint8_t>{1, 0};
        }));
    // The BNZT's outputs are bound too, after a synchronisation by the start alone.
    EXPECT_EQ(host.SetPacketValue(Id(bnzt, kFirstOutput + 4), {0x01}), 0);
    EXPECT_TRUE(WaitForRequest(sim, "fc=6 addr=5004 count=1 values=1"));
    // A wrong size is refused and nothing is written.
    EXPECT_EQ(host.SetPacketValue(Id(bnzt, kFirstOutput), {1, 0}), E_FAIL_RESULT);

    const size_t mark = sim.LogLines().size();
    ASSERT_EQ(host.Stop(), 0);
    ASSERT_EQ(host.Finish(), 0);
    // The modules stop one after another, and a tick under way at the mark may log its reads after
    // it: in each module's window, reads before the stop's first write are its ticks'.
    std::vector<std::string> stop = ModuleRequests(sim, mark);
    for (const unsigned base : {2000u, 4000u})
    {
        const auto inWindow = [base](const std::string& request)
        {
            const unsigned long address = std::stoul(request.substr(request.find("addr=") + 5));
            return address >= base && address < base + 2000;
        };
        const auto firstWrite = std::find_if(stop.begin(), stop.end(),
                                             [&](const std::string& request)
                                             { return inWindow(request) && !request.starts_with("fc=4"); });
        stop.erase(std::remove_if(stop.begin(), firstWrite,
                                  [&](const std::string& request)
                                  { return inWindow(request) && request.starts_with("fc=4"); }),
                   firstWrite);
    }
    EXPECT_EQ(stop, Join({StopRequests(2000, bnzDefaults), StopRequests(4000, "0,0,0,0,0")}));
    EXPECT_TRUE(Matching(sim.LogLines(), "fc=6 addr=5000 ").empty());

    const std::vector<PluginHost::Value> values = host.Values();
    // One tick of each module: its inputs, then its outputs, with one time stamp, 2 bytes each.
    const struct
    {
        const QelDocumentNode* device;
        std::vector<uint8_t> states;
    } modules[] = {{&bnz, {1, 0, 1, 1, 0}}, {&bnzt, {0, 1, 0, 0, 1}}};
    for (const auto& module : modules)
    {
        std::vector<DWORD> ids;
        for (size_t i = 0; i < 10; ++i)
        {
            ids.push_back(Id(*module.device, i));
        }
        std::vector<PluginHost::Value> own;
        for (const PluginHost::Value& value : values)
        {
            if (std::find(ids.begin(), ids.end(), value.channelId) != ids.end())
            {
                own.push_back(value);
            }
        }
        ASSERT_GE(own.size(), 10u);
        for (size_t i = 0; i < 10; ++i)
        {
            EXPECT_EQ(own[i].channelId, ids[i]);
            EXPECT_EQ(own[i].timeStamp, own[0].timeStamp);
            ASSERT_EQ(own[i].bytes.size(), 2u);
            if (i < 5)
            {
                EXPECT_EQ(own[i].bytes, (std::vector<uint8_t>{module.states[i], 0})) << i;
            }
        }
    }
    // The BNZ's output 3 went from its default 0 to the host's 1.
    const auto output3Values = ValuesOf(values, output3);
    ASSERT_FALSE(output3Values.empty());
    EXPECT_EQ(output3Values.front().bytes, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(output3Values.back().bytes, (std::vector<uint8_t>{1, 0}));
}

INSTANTIATE_TEST_SUITE_P(AfterInitOrSync, DigitalAcquisition, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param)
                         { return param.param ? "Init" : "Sync"; });

TEST_F(DigitalModules, AFailedOutputWriteLeavesTheLaterOutputsPendingUntilTheNextHostValue)
{
    SetSampleRates(20.0);
    PluginHost host;
    ASSERT_EQ(host.Init(config.Path()), 0);
    ASSERT_EQ(host.Prepare(), 0);
    // Set before the start, so that the first tick flushes all three; the module refuses the
    // write of output 1 once.
    sim.Control("fault exception 4 fc=6 addr=3001 count=1");
    for (const size_t j : {1, 2, 3})
    {
        ASSERT_EQ(host.SetPacketValue(Id(bnz, kFirstOutput + j), {0x01}), 0);
    }
    const size_t mark = sim.LogLines().size();
    const auto writes = [&]
    {
        std::vector<std::string> single;
        for (const std::string& request : RequestsIn(sim, 3000, 3005, mark))
        {
            if (request.starts_with("fc=6"))
            {
                single.push_back(request);
            }
        }
        return single;
    };
    ASSERT_EQ(host.Start(), 0);
    ASSERT_TRUE(WaitForRequest(sim, "fc=6 addr=3001 count=1 values=1"));
    // Three ticks later outputs 2 and 3 still wait.
    ASSERT_TRUE(WaitForRequest(sim, "fc=4 addr=3000 count=10"));
    const auto ticks = [&]
    { return Matching(RequestsIn(sim, 2000, 4000, mark), "fc=4 addr=3000 count=10").size(); };
    const size_t enough = ticks() + 3;
    ASSERT_TRUE(Eventually([&] { return ticks() >= enough; }));
    EXPECT_EQ(writes(),
              std::vector<std::string>{"fc=6 addr=3001 count=1 values=1 fault=exception exception=4"});
    // The next host value on the module brings them along; output 1 is not written again.
    ASSERT_EQ(host.SetPacketValue(Id(bnz, kFirstOutput), {0x01}), 0);
    ASSERT_TRUE(WaitForRequest(sim, "fc=6 addr=3003 count=1 values=1"));
    ASSERT_EQ(host.Stop(), 0);
    ASSERT_EQ(host.Finish(), 0);
    EXPECT_EQ(writes(),
              (std::vector<std::string>{"fc=6 addr=3001 count=1 values=1 fault=exception exception=4",
                                        "fc=6 addr=3000 count=1 values=1", "fc=6 addr=3002 count=1 values=1",
                                        "fc=6 addr=3003 count=1 values=1"}));
}

TEST_F(DigitalModules, OutputValuesSetWhileTheTickFlushesAreNeitherLostNorTorn)
{
    SetSampleRates(500.0);
    PluginHost host;
    ASSERT_EQ(host.Init(config.Path()), 0);
    ASSERT_EQ(host.Prepare(), 0);
    ASSERT_EQ(host.Start(), 0);
    std::atomic<bool> failed{false};
    std::vector<uint8_t> last(5, 0);
    std::thread setter(
        [&]
        {
            for (int round = 0; round < 200; ++round)
            {
                for (size_t j = 0; j < 5; ++j)
                {
                    last[j] = static_cast<uint8_t>((round + j) % 3); // 0, 1, 2 (on)
                    if (host.SetPacketValue(Id(bnz, kFirstOutput + j), {last[j]}) != 0)
                    {
                        failed = true;
                    }
                }
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    setter.join();
    EXPECT_FALSE(failed);
    // The last write of each output state is the last value set, as 0 or 1: once a tick after the
    // last value has written it, and still after the stop.
    const auto lastWritesAreTheLastValues = [&]
    {
        const std::vector<std::string> lines = sim.LogLines();
        for (size_t j = 0; j < 5; ++j)
        {
            const auto writes = Matching(lines, "fc=6 addr=" + std::to_string(3000 + j) + " count=1");
            if (writes.empty() || !writes.back().ends_with(last[j] != 0 ? "values=1" : "values=0"))
            {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(Eventually(lastWritesAreTheLastValues));
    ASSERT_EQ(host.Stop(), 0);
    ASSERT_EQ(host.Finish(), 0);
    for (size_t j = 0; j < 5; ++j)
    {
        const auto writes = Matching(sim.LogLines(), "fc=6 addr=" + std::to_string(3000 + j) + " count=1");
        ASSERT_FALSE(writes.empty()) << j;
        EXPECT_TRUE(writes.back().ends_with(last[j] != 0 ? "values=1" : "values=0")) << writes.back();
    }
}

TEST_F(DigitalModules, BnztValidatesTheAlarmLimitsOfTimersFromItsConfiguration)
{
    // The detected BNZ, stored as a BNZT: a BNZT with the two timers of a stored configuration.
    EditFile(config, "userType=\"6\"", "userType=\"17\"");
    const DWORD timers[2] = {Id(bnz, 10), Id(bnz, 11)};
    struct Limits
    {
        const wchar_t* type;
        const wchar_t* sourceName; // pfAlarmConfig or pfdAlarmConfig
        const wchar_t* source;
        const wchar_t* alarmLimit;
        const wchar_t* hh;
        const wchar_t* h;
        const wchar_t* l;
        const wchar_t* ll;
        const wchar_t* status; // empty: none
    };
    const wchar_t* const bound10000 =
        L"Error: One or more alarm limits exceed the maximal frequency of 10000 Hz";
    // Rounds of two cases, one per timer; a status once set stays, so a case without a message
    // comes before any on its timer.
    const Limits rounds[][2] = {
        {{L"1", L"pfAlarmConfig", L"2000", L"30", L"0", L"20000", L"5", L"0", bound10000},
         {L"2", L"pfdAlarmConfig", L"2000", L"20", L"0", L"3000", L"0", L"0", L""}},
        {{L"1", L"pfAlarmConfig", L"1000", L"60", L"4", L"3", L"3", L"1",
          L"Error: One or more limits do not correspond to the rule: Limit HH > Limit H > Limit L > Limit "
          L"LL"},
         {L"2", L"pfdAlarmConfig", L"2000", L"20", L"0", L"3001", L"0", L"0",
          L"Error: One or more alarm limits exceed the maximal frequency of 3000 Hz"}},
        {{L"1", L"pfAlarmConfig", L"1000", L"30", L"0", L"5", L"5", L"0",
          L"Error: Limits do not correspond to the rule: Limit H > Limit  L"},
         {L"1", L"pfAlarmConfig", L"3000", L"50", L"65536", L"0", L"0", L"0", bound10000}},
    };
    for (const auto& round : rounds)
    {
        for (size_t k = 0; k < 2; ++k)
        {
            const Limits& limits = round[k];
            SetParameter(timers[k], L"type", limits.type, VT_UI1);
            SetParameter(timers[k], limits.sourceName, limits.source, VT_UI2);
            SetParameter(timers[k], L"alarmLimit", limits.alarmLimit, VT_UI1);
            SetParameter(timers[k], L"alarmLimitHH", limits.hh, VT_UI4);
            SetParameter(timers[k], L"alarmLimitH", limits.h, VT_UI4);
            SetParameter(timers[k], L"alarmLimitL", limits.l, VT_UI4);
            SetParameter(timers[k], L"alarmLimitLL", limits.ll, VT_UI4);
        }
        PluginHost host;
        const size_t mark = sim.LogLines().size();
        // A violation is a status text; the configuration itself succeeds.
        ASSERT_EQ(host.Init(config.Path()), 0);
        for (size_t k = 0; k < 2; ++k)
        {
            QelDocument document;
            document.Open(config.Path());
            const QelDocumentNode timer = document.Node(timers[k]);
            EXPECT_EQ(timer.fields.statusText, round[k].status) << k;
            EXPECT_EQ(timer.fields.statusLevel, round[k].status[0] == 0 ? 0 : 3) << k;
        }
        // The timers are stopped, never started.
        EXPECT_EQ(ModuleRequests(sim, mark),
                  Join({ConfigureRequests(2000, "1,0,1,0,0"), ConfigureRequests(4000, "0,0,0,0,0")}));
    }
}

TEST_F(DigitalModules, PwmValuesReachTheTimerAndTheDevicesNextTickWritesThem)
{
    SetSampleRates(20.0);
    const QelDocumentNode& timer = bnz.children[10];
    SetParameter(timer.fields.id, L"type", L"6", VT_UI1); // a PWM timer
    ASSERT_EQ(timer.children.at(17).fields.userType, 11); // the PWM frequency channel
    const DWORD frequency = timer.children[17].fields.id;
    PluginHost host;
    ASSERT_EQ(host.Init(config.Path()), 0);
    ASSERT_EQ(host.Prepare(), 0);
    ASSERT_EQ(host.Start(), 0);
    const float hertz = 1000.0F;
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &hertz, 4);
    const size_t mark = sim.LogLines().size();
    EXPECT_EQ(host.SetPacketValue(frequency, bytes), 0);
    // A value of the wrong size is refused; ids that belong to no PWM channel (the timer itself,
    // one of its value channels) are not taken.
    EXPECT_EQ(host.SetPacketValue(frequency, {0, 0}), E_FAIL_RESULT);
    EXPECT_EQ(host.SetPacketValue(timer.fields.id, bytes), E_FAIL_RESULT);
    EXPECT_EQ(host.SetPacketValue(timer.children[9].fields.id, bytes), E_FAIL_RESULT);
    ASSERT_TRUE(WaitForRequest(sim, "fc=16 addr=3106 count=2 values=0,1000"));
    ASSERT_EQ(host.Stop(), 0);
    ASSERT_EQ(host.Finish(), 0);
    // The new period, then the start register.
    const std::vector<std::string> after = RequestsIn(sim, 2000, 4000, mark);
    const auto period = std::find(after.begin(), after.end(), "fc=16 addr=3106 count=2 values=0,1000");
    ASSERT_NE(period, after.end());
    ASSERT_NE(period + 1, after.end());
    EXPECT_EQ(*(period + 1), "fc=6 addr=3101 count=1 values=1");
    const std::vector<std::string> writes = Matching(after, "fc=16 addr=3106 ");
    EXPECT_EQ(writes, std::vector<std::string>{"fc=16 addr=3106 count=2 values=0,1000"});
}

TEST_F(DigitalModules, AModuleWithoutItsFiveOutputsIsNotBoundAtStart)
{
    // The BNZT without its output 4, started after a synchronisation and after the initialisation
    // that its channel check failed: a host value for output 0 is never written (no tick would
    // read it back, no stop would put the default back). The BNZ beside it is bound either way.
    SetSampleRates(20.0);
    config.RemoveNode(Id(bnzt, kFirstOutput + 4));
    for (const bool initialise : {true, false})
    {
        SCOPED_TRACE(initialise ? "after the failed InitHardware" : "after SyncHardware");
        PluginHost host;
        if (initialise)
        {
            EXPECT_EQ(host.Init(config.Path()), E_FAIL_RESULT);
        }
        else
        {
            ASSERT_EQ(host.Sync(config.Path()), 0);
        }
        const size_t mark = sim.LogLines().size();
        ASSERT_EQ(host.Prepare(), 0);
        ASSERT_EQ(host.Start(), 0);
        ASSERT_EQ(host.SetPacketValue(Id(bnzt, kFirstOutput), {1}), 0);
        ASSERT_EQ(host.SetPacketValue(Id(bnz, kFirstOutput + 3), {1}), 0);
        ASSERT_TRUE(WaitForRequest(sim, "fc=6 addr=3003 count=1 values=1"));
        // Some ticks more of the BNZ, at the rate of the BNZT's.
        const auto ReadBacks = [&] { return Matching(sim.LogLines(), "fc=4 addr=3000 count=10").size(); };
        const size_t enough = ReadBacks() + 5;
        ASSERT_TRUE(Eventually([&] { return ReadBacks() >= enough; }));
        ASSERT_EQ(host.Stop(), 0);
        ASSERT_EQ(host.Finish(), 0);
        // In the BNZT's window only the stop's timer writes; its defaults are refused.
        EXPECT_EQ(
            RequestsIn(sim, 4000, 6000, mark),
            (std::vector<std::string>{"fc=6 addr=5100 count=1 values=0", "fc=6 addr=5200 count=1 values=0"}));
    }
}
