// The timer/counter sub-modules of a ZEB20-BNZ over the wire: the real plug-in against the
// simulator's timer blocks at 3100 and 3200 (module in position 1). Detection reads the function
// back, each function's start writes its sequence, the ticks read and deliver its values, and the
// host's PWM values are written in microseconds and read back as floats.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

#include "plugin_host.h"
#include "tests/support/eventually.h"
#include "tests/support/sim_process.h"

namespace
{
using namespace std::chrono_literals;

constexpr size_t kTimer0 = 10; // child index of timer 0 under the module
// Child indices of the timer's channels.
enum : size_t
{
    kCounterFrequency = 0,
    kCounterPulses = 1,
    kCounterRpm = 2,
    kDebounceFrequency = 3,
    kDebouncePulses = 4,
    kWmAvgHigh = 5,
    kWmAvgLow = 6,
    kWmDuty = 7,
    kWmEvents = 8,
    kWmFrequency = 9,
    kWmHigh = 10,
    kWmLow = 11,
    kWmMaxHigh = 12,
    kWmMaxLow = 13,
    kWmMinHigh = 14,
    kWmMinLow = 15,
    kWmPeriod = 16,
    kPwmFrequency = 17,
    kPwmDuty0 = 18,
    kPwmDuty1 = 19,
    kAlarm = 20,
};

std::vector<uint8_t> FloatBytes(float value)
{
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
}

float AsFloat(const std::vector<uint8_t>& bytes)
{
    EXPECT_EQ(bytes.size(), 4u);
    float value = 0;
    std::memcpy(&value, bytes.data(), 4);
    return value;
}

uint32_t AsUnsigned(const std::vector<uint8_t>& bytes)
{
    uint32_t value = 0;
    for (size_t i = bytes.size(); i > 0; --i)
    {
        value = value * 256 + bytes[i - 1];
    }
    return value;
}

// The requests before the first tick's read of the ten digital states.
std::vector<std::string> BeforeFirstTick(const std::vector<std::string>& requests)
{
    const auto tick =
        std::find_if(requests.begin(), requests.end(),
                     [](const std::string& r) { return r.starts_with("fc=4 addr=3000 count=10"); });
    return {requests.begin(), tick};
}

class Timers : public ::testing::Test
{
protected:
    // The simulator with the module in position 1 and `registers` set at its start.
    void Detect(const std::vector<std::string>& registers = {})
    {
        std::vector<std::string> arguments{"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-BNZ", "--rtu"};
        for (const std::string& reg : registers)
        {
            arguments.insert(arguments.end(), {"--reg", reg});
        }
        sim.Start(arguments);
        devices.emplace("ZEB20_USB_DEVICES", sim.RtuPath());
        PluginHost detecting;
        ASSERT_EQ(detecting.Detect(config.Path()), 0);
        module = config.Node(L"ZEB20-1-LNK4").children.at(0);
        ASSERT_EQ(module.children.size(), 12u);
        timer = module.children[kTimer0];
        ASSERT_EQ(timer.children.size(), 21u);
    }

    DWORD Channel(size_t index) const { return timer.children.at(index).fields.id; }

    void Set(const std::vector<std::tuple<std::wstring, std::wstring, VARTYPE>>& parameters,
             double rate = 20.0)
    {
        QelDocument document;
        document.Open(config.Path());
        for (const auto& [name, value, type] : parameters)
        {
            document.SetParameter(timer.fields.id, name, value, type);
        }
        document.SetSampleRate(module.fields.id, rate);
        document.Save(config.Path());
    }

    // Starts acquisition after an initialisation (or a synchronisation) and waits for `ticks`
    // ticks of the module; returns the requests of the start.
    std::vector<std::string> StartAndTick(PluginHost& host, bool initialise = true, size_t ticks = 3)
    {
        EXPECT_EQ(initialise ? host.Init(config.Path()) : host.Sync(config.Path()), 0);
        EXPECT_EQ(host.Prepare(), 0);
        const size_t mark = sim.LogLines().size();
        EXPECT_EQ(host.Start(), 0);
        EXPECT_TRUE(Eventually(
            [&] { return Matching(ModuleRequests(sim, mark), "fc=4 addr=3000 count=10").size() >= ticks; }));
        return BeforeFirstTick(ModuleRequests(sim, mark));
    }

    SimProcess sim;
    std::optional<ScopedEnv> devices;
    ConfigFile config;
    QelDocumentNode module;
    QelDocumentNode timer;
};
} // namespace

TEST_F(Timers, DetectionAddsTheTwentyOneChannelsWithNamesAndDataFormats)
{
    Detect();
    const std::vector<BYTE> dword{0xFF, 0xFF, 0xFF, 0x7F};
    const std::vector<BYTE> real{0xFF, 0xFF, 0x7F, 0x7F};
    const struct
    {
        const wchar_t* title;
        WORD userType;
        double minimum, maximum;
        uint32_t dataType;
        std::vector<BYTE> noValue;
        uint32_t sensorMode;
        const wchar_t* unit;
    } rows[] = {
        {L"Frequency", 25, 0, 10000, 5, dword, 10, L"Hz"},
        {L"Pulses", 26, 0, 1e7, 5, dword, 0x10000, L""},
        {L"RPM", 27, 0, 65535, 3, {0xFF, 0xFF}, 16, L""},
        {L"Frequency", 28, 0, 3000, 5, dword, 10, L"Hz"},
        {L"Pulses", 29, 0, 1e7, 5, dword, 0x10000, L""},
        {L"Average High Time", 38, 0, 1e7, 5, dword, 0x10000, L""},
        {L"Average Low Time", 37, 0, 1e7, 5, dword, 0x10000, L""},
        {L"Duty Cycle", 32, 0, 100, 9, real, 0x10000, L""},
        {L"Events", 33, 0, 1e7, 5, dword, 0x10000, L""},
        {L"Frequency", 31, 0, 10000, 5, dword, 10, L"Hz"},
        {L"High Time", 36, 0, 1e7, 5, dword, 0x10000, L""},
        {L"Low Time", 35, 0, 1e7, 5, dword, 0x10000, L""},
        {L"Max High Time", 41, 0, 1e7, 5, dword, 0x10000, L""},
        {L"Max Low Time", 39, 0, 1e7, 5, dword, 0x10000, L""},
        {L"Min High Time", 42, 0, 1e7, 5, dword, 0x10000, L""},
        {L"Min High Time", 40, 0, 1e7, 5, dword, 0x10000, L""},
        {L"Period", 34, 0, 1e7, 5, dword, 0x10000, L""},
        {L"PWM Frequency", 11, 0.1, 5000, 9, real, 10, L"Hz"},
        {L"Duty Cycle-0", 12, 0, 100, 9, real, 0x10000, L""},
        {L"Duty Cycle-1", 12, 0, 100, 9, real, 0x10000, L""},
        {L"Alarm", 30, 0, 3, 1, {0xFF}, 0x10000, L""},
    };
    for (size_t k = 0; k < 2; ++k)
    {
        const QelDocumentNode& node = module.children[kTimer0 + k];
        ASSERT_EQ(node.children.size(), std::size(rows));
        for (size_t i = 0; i < std::size(rows); ++i)
        {
            const QelDocumentNode& channel = node.children[i];
            EXPECT_EQ(channel.fields.name, L"1-Timer-" + std::to_wstring(k) + L"-" + rows[i].title);
            EXPECT_EQ(channel.fields.kind, 48);
            EXPECT_EQ(channel.fields.userType, rows[i].userType) << i;
            EXPECT_EQ(channel.fields.direction, 1);
            EXPECT_EQ(channel.format.dataType, rows[i].dataType) << i;
            EXPECT_EQ(channel.format.binaryMin, rows[i].minimum) << i;
            EXPECT_EQ(channel.format.binaryMax, rows[i].maximum) << i;
            EXPECT_EQ(channel.format.physicalMin, rows[i].minimum) << i;
            EXPECT_EQ(channel.format.physicalMax, rows[i].maximum) << i;
            EXPECT_EQ(channel.format.noValue, rows[i].noValue) << i;
            EXPECT_EQ(channel.format.sensorMode, rows[i].sensorMode) << i;
            EXPECT_EQ(channel.format.physicalUnit, rows[i].unit) << i;
        }
        // A fresh simulator holds function 0 in both blocks.
        EXPECT_EQ(Parameter(node, L"type"), L"0");
        EXPECT_EQ(ParameterType(node, L"type"), VT_UI1);
    }
}

// The function read back at detection from timer 0's registers.
struct ReadBackCase
{
    const char* name;
    std::vector<std::string> registers;
    const wchar_t* type;
    std::vector<std::pair<std::wstring, std::wstring>> parameters; // expected host parameters
    std::vector<std::string> reads;                                // of timer 0 after t+0, in order
};

void PrintTo(const ReadBackCase& c, std::ostream* os)
{
    *os << c.name;
}

class TimerReadBack : public Timers, public ::testing::WithParamInterface<ReadBackCase>
{
};

TEST_P(TimerReadBack, DetectionStoresTheFunctionAndItsSettings)
{
    const ReadBackCase& c = GetParam();
    Detect(c.registers);
    EXPECT_EQ(Parameter(timer, L"type"), c.type);
    for (const auto& [name, value] : c.parameters)
    {
        EXPECT_EQ(Parameter(timer, name), value) << std::string(name.begin(), name.end());
    }
    std::vector<std::string> reads;
    for (const std::string& request : ModuleRequests(sim, 0))
    {
        const unsigned address = static_cast<unsigned>(std::stoul(request.substr(request.find("addr=") + 5)));
        if (address >= 3100 && address < 3200)
        {
            reads.push_back(request);
        }
    }
    std::vector<std::string> expected{"fc=4 addr=3100 count=1"};
    expected.insert(expected.end(), c.reads.begin(), c.reads.end());
    EXPECT_EQ(reads, expected);
}

const std::vector<std::pair<std::wstring, std::wstring>> kAlarmRead = {
    {L"alarmType", L"100"},      {L"alarmLimit", L"30"},   {L"alarmOutputLH", L"2"},
    {L"alarmOutputLLHH", L"1"},  {L"alarmLimitHH", L"0"},  {L"alarmLimitH", L"70000"},
    {L"alarmLimitL", L"100"},    {L"alarmLimitLL", L"10"}, {L"alarmDeadbandHL", L"4"},
    {L"alarmDeadbandHHLL", L"2"}};
const std::string kAlarmBlock = "3135=1135,0,0,1,4464,0,100,0,10,4,2"; // H = 65536 + 4464

std::vector<std::pair<std::wstring, std::wstring>>
With(std::vector<std::pair<std::wstring, std::wstring>> more)
{
    more.insert(more.end(), kAlarmRead.begin(), kAlarmRead.end());
    return more;
}

INSTANTIATE_TEST_SUITE_P(
    FunctionRegister, TimerReadBack,
    ::testing::Values(
        ReadBackCase{"None", {"3100=0"}, L"0", {{L"alarmType", L"<missing>"}}, {}},
        ReadBackCase{"Counter",
                     {"3100=1", "3109=3,1,1", kAlarmBlock},
                     L"1",
                     With({{L"fcPulsesPerRevolution", L"3"},
                           {L"fcInternalTrigger", L"1"},
                           {L"fcExternalEnable", L"1"},
                           {L"pfAlarmConfig", L"1000"},
                           {L"pfdAlarmConfig", L"<missing>"}}),
                     {"fc=4 addr=3135 count=11", "fc=4 addr=3109 count=3"}},
        ReadBackCase{"CounterDebounce",
                     {"3100=2", "3108=257,1,250,300", kAlarmBlock},
                     L"2",
                     With({{L"fcInternalTrigger", L"1"},
                           {L"fcdbOutputEnable", L"1"},
                           {L"fcdbLowTime", L"250"},
                           {L"fcdbHighTime", L"300"},
                           {L"pfdAlarmConfig", L"1000"},
                           {L"pfAlarmConfig", L"<missing>"}}),
                     {"fc=4 addr=3135 count=11", "fc=4 addr=3108 count=4"}},
        ReadBackCase{"Waveform",
                     {"3100=3", "3130=2,3,1,0,8", kAlarmBlock},
                     L"3",
                     With({{L"wmInternalTrigger", L"2"},
                           {L"wmTimebase", L"3"},
                           {L"wmEventsToMeasure", L"65536"},
                           {L"wmAverageWeight", L"8"},
                           {L"pfAlarmConfig", L"<missing>"}}),
                     {"fc=4 addr=3135 count=11", "fc=4 addr=3130 count=5"}},
        ReadBackCase{"Four", {"3100=4", kAlarmBlock}, L"4", kAlarmRead, {"fc=4 addr=3135 count=11"}},
        ReadBackCase{
            "Pwm", {"3100=6", "3104=1"}, L"6", {{L"pwmOutput1Enable", L"-1"}}, {"fc=4 addr=3104 count=1"}},
        ReadBackCase{"PwmOneOutput",
                     {"3100=6", "3104=2"},
                     L"6",
                     {{L"pwmOutput1Enable", L"0"}},
                     {"fc=4 addr=3104 count=1"}},
        ReadBackCase{"Nine", {"3100=9", kAlarmBlock}, L"0", {{L"alarmType", L"<missing>"}}, {}}),
    [](const ::testing::TestParamInfo<ReadBackCase>& param) { return std::string(param.param.name); });

// Counter starts and ticks, after an initialisation or a synchronisation.
class CounterAcquisition : public Timers, public ::testing::WithParamInterface<bool>
{
};

TEST_P(CounterAcquisition, StartWritesTheSequenceAndTicksDeliverCountFrequencyRpmAndAlarm)
{
    Detect();
    Set({{L"type", L"1", VT_UI1},
         {L"fcPulsesPerRevolution", L"3", VT_UI2},
         {L"fcInternalTrigger", L"1", VT_UI1},
         {L"pfAlarmConfig", L"1000", VT_UI2},
         {L"alarmLimit", L"30", VT_UI1},
         {L"alarmLimitH", L"70000", VT_UI4},
         {L"alarmLimitL", L"100", VT_UI4},
         {L"alarmOutputLH", L"2", VT_UI1},
         {L"alarmOutputLLHH", L"1", VT_UI1}});
    PluginHost host;
    const std::vector<std::string> start = StartAndTick(host, GetParam(), 1);
    EXPECT_EQ(start, (std::vector<std::string>{
                         "fc=6 addr=3100 count=1 values=1",
                         "fc=16 addr=3135 count=11 values=1135,0,0,1,4464,0,100,0,0,0,0",
                         "fc=16 addr=3104 count=2 values=0,0", "fc=16 addr=3109 count=3 values=3,1,0",
                         "fc=6 addr=3101 count=1 values=1"}));
    // The first tick has read the count the start cleared (its reads after the states may still be
    // under way when the states' read is logged).
    ASSERT_TRUE(Eventually([&] { return !ValuesOf(host.Values(), Channel(kCounterPulses)).empty(); }));
    // The count goes on from just below the word boundary; the alarm state is the low byte.
    sim.Control("reg 3103=258");
    sim.Control("reg 3104=0,65450");
    const auto setAt = std::chrono::steady_clock::now();
    const size_t mark = host.Values().size();
    ASSERT_TRUE(Eventually([&] { return host.Values().size() >= mark + 150; }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - setAt).count();
    const size_t before = sim.LogLines().size();
    ASSERT_EQ(host.Stop(), 0);
    ASSERT_EQ(host.Finish(), 0);
    EXPECT_TRUE(Matching(ModuleRequests(sim, before), "fc=6 addr=3100 count=1 values=0").size() == 1);

    // One tick's reads: the ten states, then t+4..t+8 and t+3.
    const std::vector<std::string> ticks = ModuleRequests(sim, 0);
    const auto first = std::find(ticks.begin(), ticks.end(), "fc=4 addr=3000 count=10");
    ASSERT_GE(ticks.end() - first, 3);
    EXPECT_EQ(*(first + 1), "fc=4 addr=3104 count=5");
    EXPECT_EQ(*(first + 2), "fc=4 addr=3103 count=1");

    const auto pulses = ValuesOf(host.Values(), Channel(kCounterPulses));
    const auto frequencies = ValuesOf(host.Values(), Channel(kCounterFrequency));
    const auto rpms = ValuesOf(host.Values(), Channel(kCounterRpm));
    const auto alarms = ValuesOf(host.Values(), Channel(kAlarm));
    ASSERT_GE(pulses.size(), 4u);
    ASSERT_EQ(frequencies.size(), pulses.size());
    ASSERT_EQ(rpms.size(), pulses.size());
    ASSERT_EQ(alarms.size(), pulses.size());
    const uint32_t last = AsUnsigned(pulses.back().bytes);
    EXPECT_GT(last, 65536u); // high word first: 1 * 65536 + low word
    EXPECT_LT(last, 65450u + static_cast<uint32_t>(800 * (seconds + 1)));
    for (size_t i = 0; i < pulses.size(); ++i)
    {
        ASSERT_EQ(pulses[i].bytes.size(), 4u);
        ASSERT_EQ(frequencies[i].bytes.size(), 4u);
        ASSERT_EQ(rpms[i].bytes.size(), 2u);
        const uint32_t hertz = AsUnsigned(frequencies[i].bytes);
        EXPECT_GE(hertz, 450u);
        EXPECT_LE(hertz, 750u);
        // Read in one block with the frequency: 60 / 3 pulses per revolution.
        EXPECT_EQ(AsUnsigned(rpms[i].bytes), hertz * 20);
        EXPECT_EQ(pulses[i].timeStamp, frequencies[i].timeStamp);
    }
    EXPECT_EQ(alarms.back().bytes, std::vector<uint8_t>{2});
    // A count that the start cleared and that then only grows.
    EXPECT_LT(AsUnsigned(pulses.front().bytes), 65450u);
    for (size_t i = 1; i < pulses.size(); ++i)
    {
        const bool reset = AsUnsigned(pulses[i].bytes) >= 65450u && AsUnsigned(pulses[i - 1].bytes) < 65450u;
        EXPECT_TRUE(reset || AsUnsigned(pulses[i].bytes) >= AsUnsigned(pulses[i - 1].bytes)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(AfterInitOrSync, CounterAcquisition, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param)
                         { return param.param ? "Init" : "Sync"; });

TEST_F(Timers, DebouncedCounterReadsAtEveryTickAndDeliversCountAndFrequency)
{
    Detect();
    Set({{L"type", L"2", VT_UI1},
         {L"fcInternalTrigger", L"1", VT_UI1},
         {L"fcdbOutputEnable", L"1", VT_UI1},
         {L"fcdbLowTime", L"250", VT_UI2},
         {L"pfdAlarmConfig", L"2000", VT_UI2},
         {L"alarmOutputLH", L"1", VT_UI1},
         {L"alarmOutputLLHH", L"1", VT_UI1}});
    PluginHost host;
    const std::vector<std::string> start = StartAndTick(host);
    // The debounced counter counts alarmOutputLH as 0: code 2.
    EXPECT_EQ(start, (std::vector<std::string>{"fc=6 addr=3100 count=1 values=2",
                                               "fc=16 addr=3104 count=2 values=0,0",
                                               "fc=16 addr=3108 count=4 values=1,1,250,100",
                                               "fc=16 addr=3135 count=11 values=2112,0,0,0,0,0,0,0,0,0,0",
                                               "fc=6 addr=3101 count=1 values=1"}));
    ASSERT_EQ(host.Stop(), 0);
    ASSERT_EQ(host.Finish(), 0);
    const auto pulses = ValuesOf(host.Values(), Channel(kDebouncePulses));
    const auto frequencies = ValuesOf(host.Values(), Channel(kDebounceFrequency));
    ASSERT_GE(pulses.size(), 3u);
    ASSERT_EQ(frequencies.size(), pulses.size());
    for (size_t i = 0; i < pulses.size(); ++i)
    {
        EXPECT_GE(AsUnsigned(frequencies[i].bytes), 400u);
        EXPECT_LE(AsUnsigned(frequencies[i].bytes), 600u);
        ASSERT_EQ(pulses[i].bytes.size(), 4u);
    }
    EXPECT_GT(AsUnsigned(pulses.back().bytes), AsUnsigned(pulses.front().bytes));
    const std::vector<std::string> log = ModuleRequests(sim, 0);
    EXPECT_EQ(Matching(log, "fc=4 addr=3104 count=4").size(),
              Matching(log, "fc=4 addr=3000 count=10").size());
}

TEST_F(Timers, DebouncedCounterIsReadEvenWithAllItsChannelsInactive)
{
    Detect();
    Set({{L"type", L"2", VT_UI1}});
    {
        QelDocument document;
        document.Open(config.Path());
        for (const size_t i : {kDebounceFrequency, kDebouncePulses, kAlarm})
        {
            document.SetActive(Channel(i), false);
        }
        document.Save(config.Path());
    }
    PluginHost host;
    StartAndTick(host);
    ASSERT_EQ(host.Stop(), 0);
    EXPECT_TRUE(ValuesOf(host.Values(), Channel(kDebouncePulses)).empty());
    const std::vector<std::string> log = ModuleRequests(sim, 0);
    EXPECT_GE(Matching(log, "fc=4 addr=3104 count=4").size(), 3u);
    EXPECT_TRUE(Matching(log, "fc=4 addr=3103 ").empty());
}

TEST_F(Timers, WaveformMeasurementDeliversTimesAndDutyCycle)
{
    Detect();
    Set({{L"type", L"3", VT_UI1},
         {L"wmInternalTrigger", L"1", VT_UI1},
         {L"wmTimebase", L"2", VT_UI1},
         {L"wmEventsToMeasure", L"-1", VT_I4},
         {L"wmAverageWeight", L"4", VT_UI2}});
    PluginHost host;
    const std::vector<std::string> start = StartAndTick(host);
    EXPECT_EQ(start, (std::vector<std::string>{"fc=6 addr=3100 count=1 values=3",
                                               "fc=16 addr=3104 count=2 values=0,0",
                                               "fc=16 addr=3130 count=5 values=1,2,0,65535,4"}));
    ASSERT_EQ(host.Stop(), 0);
    ASSERT_EQ(host.Finish(), 0);
    const std::vector<std::string> log = ModuleRequests(sim, 0);
    EXPECT_GE(Matching(log, "fc=4 addr=3104 count=24").size(), 3u);

    // One tick's twelve values in their order, then the alarm, under one time stamp.
    const size_t order[] = {kWmAvgHigh, kWmAvgLow, kWmDuty,    kWmEvents, kWmFrequency, kWmHigh, kWmLow,
                            kWmMaxHigh, kWmMaxLow, kWmMinHigh, kWmMinLow, kWmPeriod,    kAlarm};
    const std::vector<PluginHost::Value> all = host.Values();
    const auto first =
        std::find_if(all.begin(), all.end(),
                     [&](const PluginHost::Value& v) { return v.channelId == Channel(kWmAvgHigh); });
    ASSERT_GE(all.end() - first, 13);
    std::map<size_t, std::vector<uint8_t>> tick;
    for (size_t i = 0; i < std::size(order); ++i)
    {
        EXPECT_EQ(first[i].channelId, Channel(order[i])) << i;
        EXPECT_EQ(first[i].timeStamp, first->timeStamp);
        tick[order[i]] = first[i].bytes;
    }
    // The simulated square wave: its times agree with its period and frequency.
    const uint32_t hertz = AsUnsigned(tick[kWmFrequency]);
    const uint32_t period = AsUnsigned(tick[kWmPeriod]);
    const uint32_t high = AsUnsigned(tick[kWmHigh]);
    const uint32_t low = AsUnsigned(tick[kWmLow]);
    EXPECT_GE(hertz, 400u);
    EXPECT_LE(hertz, 600u);
    EXPECT_EQ(period, 1000000 / hertz);
    EXPECT_EQ(high + low, period);
    EXPECT_EQ(AsUnsigned(tick[kWmAvgHigh]), high);
    EXPECT_EQ(AsUnsigned(tick[kWmAvgLow]), low);
    EXPECT_EQ(AsUnsigned(tick[kWmMaxHigh]), high + 5);
    EXPECT_EQ(AsUnsigned(tick[kWmMinHigh]), high - 5);
    EXPECT_EQ(AsUnsigned(tick[kWmMaxLow]), low + 5);
    EXPECT_EQ(AsUnsigned(tick[kWmMinLow]), low - 5);
    const float duty = AsFloat(tick[kWmDuty]);
    EXPECT_GE(duty, 15.0F);
    EXPECT_LE(duty, 35.0F);
    EXPECT_NEAR(duty, 100.0 * high / period, 1.0);
    EXPECT_EQ(tick[kAlarm].size(), 1u);
}

TEST_F(Timers, WaveformValuesSetInTheModuleAreDeliveredExactly)
{
    Detect();
    Set({{L"type", L"3", VT_UI1}});
    PluginHost host;
    StartAndTick(host, true, 1);
    // Held by the simulator from here on: duty 50.00 %, period 0x00012345, low time 70000.
    sim.Control("reg 3108=5000,0,1,0x2345,1,4464");
    const size_t mark = host.Values().size();
    ASSERT_TRUE(Eventually([&] { return host.Values().size() >= mark + 50; }));
    ASSERT_EQ(host.Stop(), 0);
    const auto duty = ValuesOf(host.Values(), Channel(kWmDuty));
    const auto period = ValuesOf(host.Values(), Channel(kWmPeriod));
    const auto low = ValuesOf(host.Values(), Channel(kWmLow));
    EXPECT_EQ(AsFloat(duty.back().bytes), 50.0F);
    EXPECT_EQ(AsUnsigned(period.back().bytes), 0x12345u);
    EXPECT_EQ(AsUnsigned(low.back().bytes), 70000u);
}

TEST_F(Timers, PwmValuesFromTheHostAreWrittenInMicrosecondsAndReadBackAsFloats)
{
    Detect();
    Set({{L"type", L"6", VT_UI1}, {L"pwmOutput1Enable", L"-1", VT_BOOL}});
    PluginHost host;
    const std::vector<std::string> start = StartAndTick(host, true, 2);
    EXPECT_EQ(start, (std::vector<std::string>{
                         "fc=6 addr=3100 count=1 values=6", "fc=6 addr=3103 count=1 values=2",
                         "fc=6 addr=3104 count=1 values=1", "fc=6 addr=3106 count=1 values=0",
                         "fc=6 addr=3107 count=1 values=200", "fc=6 addr=3108 count=1 values=0",
                         "fc=6 addr=3109 count=1 values=100", "fc=6 addr=3110 count=1 values=0",
                         "fc=6 addr=3111 count=1 values=100", "fc=6 addr=3101 count=1 values=1"}));
    // The start's 200 us period and 100 us off times: 5000 Hz and 50 % on both outputs.
    EXPECT_EQ(AsFloat(ValuesOf(host.Values(), Channel(kPwmFrequency)).back().bytes), 5000.0F);
    EXPECT_EQ(AsFloat(ValuesOf(host.Values(), Channel(kPwmDuty0)).back().bytes), 50.0F);
    EXPECT_EQ(AsFloat(ValuesOf(host.Values(), Channel(kPwmDuty1)).back().bytes), 50.0F);
    // The PWM tick reads t+6..t+11 and no alarm state.
    EXPECT_TRUE(Matching(ModuleRequests(sim, 0), "fc=4 addr=3103").empty());
    EXPECT_FALSE(Matching(ModuleRequests(sim, 0), "fc=4 addr=3106 count=6").empty());

    // Each value is written by the next tick; a frequency also rewrites both off times.
    const struct
    {
        size_t channel;
        float value;
        std::vector<std::string> writes;
        float frequency, duty0, duty1; // read back afterwards
    } steps[] = {
        {kPwmDuty0, 25.0F, {"fc=16 addr=3108 count=2 values=0,150"}, 5000.0F, 25.0F, 50.0F},
        {kPwmFrequency,
         1000.0F,
         {"fc=16 addr=3106 count=2 values=0,1000", "fc=6 addr=3101 count=1 values=1",
          "fc=16 addr=3108 count=2 values=0,750", "fc=16 addr=3110 count=2 values=0,100"},
         1000.0F,
         25.0F,
         90.0F},
        {kPwmDuty1, 50.0F, {"fc=16 addr=3110 count=2 values=0,500"}, 1000.0F, 25.0F, 50.0F},
        {kPwmFrequency,
         10.0F,
         {"fc=16 addr=3106 count=2 values=1,34464", "fc=6 addr=3101 count=1 values=1",
          "fc=16 addr=3108 count=2 values=1,9464", "fc=16 addr=3110 count=2 values=0,50000"},
         10.0F,
         25.0F,
         50.0F},
        {kPwmFrequency,
         0.1F,
         {"fc=16 addr=3106 count=2 values=152,38527", "fc=6 addr=3101 count=1 values=1",
          "fc=16 addr=3108 count=2 values=114,28896", "fc=16 addr=3110 count=2 values=76,19264"},
         static_cast<float>(1.0 / 9999999 / 1e-6),
         24.99999237F,
         49.9999962F},
        {kPwmFrequency,
         8000.0F,
         {"fc=16 addr=3106 count=2 values=0,200", "fc=6 addr=3101 count=1 values=1",
          "fc=16 addr=3108 count=2 values=0,100", "fc=16 addr=3110 count=2 values=0,100"},
         5000.0F,
         50.0F,
         50.0F},
    };
    for (const auto& step : steps)
    {
        const size_t mark = sim.LogLines().size();
        ASSERT_EQ(host.SetPacketValue(Channel(step.channel), FloatBytes(step.value)), 0);
        std::vector<std::string> writes;
        ASSERT_TRUE(Eventually(
            [&]
            {
                writes.clear();
                for (const std::string& request : ModuleRequests(sim, mark))
                {
                    if (!request.starts_with("fc=4"))
                    {
                        writes.push_back(request);
                    }
                }
                return writes.size() >= step.writes.size();
            }));
        EXPECT_EQ(writes, step.writes) << step.value;
        // A whole tick (ten states and three PWM values) after the one that wrote.
        const size_t values = host.Values().size();
        ASSERT_TRUE(Eventually([&] { return host.Values().size() >= values + 26; }));
        EXPECT_EQ(AsFloat(ValuesOf(host.Values(), Channel(kPwmFrequency)).back().bytes), step.frequency)
            << step.value;
        EXPECT_EQ(AsFloat(ValuesOf(host.Values(), Channel(kPwmDuty0)).back().bytes), step.duty0)
            << step.value;
        EXPECT_EQ(AsFloat(ValuesOf(host.Values(), Channel(kPwmDuty1)).back().bytes), step.duty1)
            << step.value;
    }
    // A wrong size is refused.
    EXPECT_EQ(host.SetPacketValue(Channel(kPwmDuty0), {0, 0}), static_cast<int32_t>(0x80004005u));

    // A period of 0 delivers the no-value bytes.
    sim.Control("reg 3106=0,0");
    const size_t values = host.Values().size();
    ASSERT_TRUE(Eventually([&] { return host.Values().size() >= values + 26; }));
    const std::vector<uint8_t> noValue{0xFF, 0xFF, 0x7F, 0x7F};
    EXPECT_EQ(ValuesOf(host.Values(), Channel(kPwmFrequency)).back().bytes, noValue);
    EXPECT_EQ(ValuesOf(host.Values(), Channel(kPwmDuty0)).back().bytes, noValue);
    EXPECT_EQ(ValuesOf(host.Values(), Channel(kPwmDuty1)).back().bytes, noValue);
    ASSERT_EQ(host.Stop(), 0);
    ASSERT_EQ(host.Finish(), 0);
}

TEST_F(Timers, PwmValuesAreTakenOnlyByATimerThatRunsThePwmFunction)
{
    Detect();
    // Timer 0 counts (its t+1 and t+6..t+11 hold counter settings), timer 1 drives the PWM.
    const QelDocumentNode pwm = module.children.at(kTimer0 + 1);
    {
        QelDocument document;
        document.Open(config.Path());
        document.SetParameter(timer.fields.id, L"type", L"1", VT_UI1);
        document.SetParameter(pwm.fields.id, L"type", L"6", VT_UI1);
        document.SetSampleRate(module.fields.id, 20.0);
        document.Save(config.Path());
    }
    PluginHost host;
    StartAndTick(host, true, 1);
    const size_t mark = sim.LogLines().size();
    const auto pwmChannel = [&](size_t index) { return pwm.children.at(index).fields.id; };
    for (const DWORD channel : {Channel(kPwmFrequency), Channel(kPwmDuty0), Channel(kPwmDuty1)})
    {
        EXPECT_EQ(host.SetPacketValue(channel, FloatBytes(1000.0F)), E_FAIL_RESULT);
    }
    ASSERT_EQ(host.SetPacketValue(pwmChannel(kPwmFrequency), FloatBytes(1000.0F)), 0);
    ASSERT_EQ(host.SetPacketValue(pwmChannel(kPwmDuty0), FloatBytes(25.0F)), 0);
    // The PWM timer's values are written by a tick that flushes timer 0 before timer 1; two ticks
    // more, and timer 0 has had every chance to write.
    ASSERT_TRUE(WaitForRequest(sim, "fc=16 addr=3206 count=2 values=0,1000"));
    ASSERT_TRUE(WaitForRequest(sim, "fc=16 addr=3208 count=2 values=0,750"));
    const size_t ticks = Matching(ModuleRequests(sim, mark), "fc=4 addr=3000 count=10").size();
    ASSERT_TRUE(Eventually(
        [&] { return Matching(ModuleRequests(sim, mark), "fc=4 addr=3000 count=10").size() >= ticks + 2; }));
    ASSERT_EQ(host.Stop(), 0);
    ASSERT_EQ(host.Finish(), 0);
    for (const std::string& request : RequestsIn(sim, 3101, 3112, mark))
    {
        EXPECT_TRUE(request.starts_with("fc=4")) << request;
    }
    // The counter went on counting.
    EXPECT_FALSE(Matching(ModuleRequests(sim, mark), "fc=4 addr=3104 count=5").empty());
}

TEST_F(Timers, PwmValuesSetWhileTheTickFlushesAreNeitherLostNorTorn)
{
    Detect();
    Set({{L"type", L"6", VT_UI1}, {L"pwmOutput1Enable", L"-1", VT_BOOL}}, 500.0);
    PluginHost host;
    StartAndTick(host, true, 1);
    std::atomic<bool> failed{false};
    // Frequencies whose periods differ in both words, so that a torn pair would show.
    const float frequencies[] = {10.0F, 1000.0F, 3.0F, 250.0F};
    std::thread setter(
        [&]
        {
            for (int round = 0; round < 300; ++round)
            {
                if (host.SetPacketValue(Channel(kPwmFrequency), FloatBytes(frequencies[round % 4])) != 0 ||
                    host.SetPacketValue(Channel(kPwmDuty0), FloatBytes(static_cast<float>(round % 90 + 5))) !=
                        0)
                {
                    failed = true;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
    setter.join();
    EXPECT_FALSE(failed);
    // The last values, set while the ticks run: 1000 Hz and 30 %.
    ASSERT_EQ(host.SetPacketValue(Channel(kPwmFrequency), FloatBytes(1000.0F)), 0);
    ASSERT_EQ(host.SetPacketValue(Channel(kPwmDuty0), FloatBytes(30.0F)), 0);
    // Until a tick has written them; the checks below hold after the stop as well.
    EXPECT_TRUE(Eventually(
        [&]
        {
            const std::vector<std::string> written = ModuleRequests(sim, 0);
            const auto lastPeriods = Matching(written, "fc=16 addr=3106 count=2");
            const auto lastOffTimes = Matching(written, "fc=16 addr=3108 count=2");
            return !lastPeriods.empty() && lastPeriods.back().ends_with("values=0,1000") &&
                   !lastOffTimes.empty() && lastOffTimes.back().ends_with("values=0,700");
        }));
    ASSERT_EQ(host.Stop(), 0);
    ASSERT_EQ(host.Finish(), 0);
    const std::vector<std::string> log = ModuleRequests(sim, 0);
    const auto periods = Matching(log, "fc=16 addr=3106 count=2");
    ASSERT_FALSE(periods.empty());
    const std::set<std::string> whole = {"values=1,34464", "values=0,1000", "values=5,5653", "values=0,4000"};
    for (const std::string& write : periods)
    {
        EXPECT_TRUE(whole.contains(write.substr(write.find("values=")))) << write;
    }
    EXPECT_TRUE(periods.back().ends_with("values=0,1000")) << periods.back();
    const auto offTimes = Matching(log, "fc=16 addr=3108 count=2");
    ASSERT_FALSE(offTimes.empty());
    EXPECT_TRUE(offTimes.back().ends_with("values=0,700")) << offTimes.back();
}
