// Analog-input modules over the wire: detection builds their channels from the range codes and
// alarm settings the simulator holds, initialisation writes the configuration, and acquisition
// delivers the words of the selected blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <thread>

#include "plugin_host.h"
#include "tests/support/eventually.h"
#include "tests/support/sim_process.h"

namespace
{
const std::vector<BYTE> kCreatedNoValue = {0xFF, 0x07};

// The requests of the window of `position` after its identity block (registers 42..1999), from
// log line `from` on, without transport and slave.
std::vector<std::string> WindowRequests(const SimProcess& sim, unsigned position, size_t from = 0)
{
    return RequestsIn(sim, position * 2000 + 42, (position + 1) * 2000, from);
}

const QelParameter* Find(const QelDocumentNode& node, const std::wstring& name)
{
    for (const QelParameter& parameter : node.fields.parameters)
    {
        if (parameter.name == name)
        {
            return &parameter;
        }
    }
    return nullptr;
}

// A real parameter's exact value, NaN when it is missing or of another type.
double Real(const QelDocumentNode& node, const std::wstring& name)
{
    const QelParameter* parameter = Find(node, name);
    return parameter != nullptr && parameter->type == VT_R8 ? parameter->real : std::nan("");
}

// An integer or boolean parameter and its type, {-999, VT_EMPTY} when missing.
std::pair<int64_t, VARTYPE> Integer(const QelDocumentNode& node, const std::wstring& name)
{
    const QelParameter* parameter = Find(node, name);
    return parameter == nullptr ? std::pair<int64_t, VARTYPE>{-999, VT_EMPTY}
                                : std::pair<int64_t, VARTYPE>{parameter->integer, parameter->type};
}

void Detect(const SimProcess& sim, const ConfigFile& config)
{
    ScopedEnv devices("ZEB20_USB_DEVICES", sim.RtuPath());
    PluginHost host;
    ASSERT_EQ(host.Detect(config.Path()), 0);
}

std::string Join(const std::vector<std::string>& parts)
{
    std::string all;
    for (const std::string& part : parts)
    {
        all += (all.empty() ? "" : " | ") + part;
    }
    return all;
}
} // namespace

// ---- Detection ------------------------------------------------------------------------------------

namespace
{
struct ChannelFormat
{
    size_t channel;
    double binaryMin, binaryMax, physicalMin, physicalMax;
    ET_SENSOR_MODE sensorMode;
    const wchar_t* unit;
};

struct DetectedKind
{
    unsigned slot;
    const wchar_t* name;
    uint16_t userType;
    const wchar_t* comment;
    size_t channels;
    uint16_t channelUserType;
    const wchar_t* code;
    std::vector<ChannelFormat> formats;
};

const DetectedKind kDetectedKinds[] = {
    {1,
     L"ZEB20-HGB",
     5,
     L"8 Channel Differential Voltage Input Module",
     8,
     8,
     L"HGB",
     {{0, -4016, 4016, -10, 10, 8, L"V"},
      {5, -4016, 4016, -5, 5, 8, L"V"},
      {2, -4016, 4016, -60, 60, 8, L"V"}}},
    {2,
     L"ZEB20-HGW",
     8,
     L"8 Channel Single Ended Voltage Input Module",
     16,
     8,
     L"HGW",
     {{15, -4016, 4016, -60, 60, 8, L"V"}}},
    {3,
     L"ZEB20-KRB",
     16,
     L"8 Channel Differential Current Input Module",
     8,
     24,
     L"KRB",
     {{0, 762, 3809, 0.004, 0.02, 4, L"A"}, {1, 0, 3809, 0, 0.02, 4, L"A"}}},
    {4,
     L"ZEB20-XEGL",
     11,
     L"8 Channel Type R or S Thermocouple Input Module",
     8,
     20,
     L"XEGL",
     {{1, 0, 4634, 0, 990, 0x4010005, L"\u00B0C"},
      {2, 0, 4095, 0, 1750, 0x5010005, L"\u00B0C"},
      {3, 0, 4541, 0, 970, 0x5010005, L"\u00B0C"}}},
    {5,
     L"ZEB20-WPT75",
     10,
     L"6 Channel 3-wire Potentiometer/Pt Input Module",
     6,
     18,
     L"WPT75",
     {{3, 0, 4016, 0, 5000, 9, L"Ohm"}, {4, -1071, 4016, -80, 300, 5, L"\u00B0C"}}},
    {6,
     L"ZEB20-PHGB",
     13,
     L"8 Channel Differential Millivoltage Input Module",
     8,
     21,
     L"PHGB",
     {{0, -4016, 4016, -0.1, 0.1, 8, L"V"}}},
    {7,
     L"ZEB20-XER",
     9,
     L"8 Channel Type K Thermocouple Input Module",
     8,
     13,
     L"XER",
     {{7, -1214, 4029, -100, 332, 0x1010005, L"\u00B0C"}}},
    {9,
     L"ZEB20-KRW",
     14,
     L"16 Channel Single Ended Current Input Module",
     16,
     22,
     L"KRW",
     {{15, 762, 3809, 0.004, 0.02, 4, L"A"}, {14, 0, 3809, 0, 0.02, 4, L"A"}}},
    {10,
     L"ZEB20-XEP",
     3,
     L"8 Channel Type J Thermocouple Input Module",
     8,
     6,
     L"XEP",
     {{0, -2156, 4290, -100, 199, 0x2010005, L"\u00B0C"}, {1, -539, 4095, -100, 760, 0x2010005, L"\u00B0C"}}},
    {11,
     L"ZEB20-XEF",
     12,
     L"8 Channel Type T Thermocouple Input Module",
     8,
     19,
     L"XEF",
     {{1, -2048, 4505, -100, 220, 0x7010005, L"\u00B0C"}}},
};

// The alarm read-back of the HGB in slot 1: mask 5, codes 1300, 0, 2100, and channel 0's limits.
const std::vector<std::string> kDetectionSim = {
    "--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-HGB", "--slot", "2=ZEB20-HGW", "--slot", "3=ZEB20-KRB",
    "--slot", "4=ZEB20-XEGL", "--slot", "5=ZEB20-WPT75", "--slot", "6=ZEB20-PHGB", "--slot", "7=ZEB20-XER",
    "--slot", "8=ZEB20-HGB", "--slot", "9=ZEB20-KRW", "--slot", "10=ZEB20-XEP", "--slot", "11=ZEB20-XEF",
    "--reg", "18115=1", "--reg", "20100=2", "--reg", "22101=1",
    // range codes
    "--reg", "2100=3,3,0,1,2,4,3,3", "--reg", "6100=1,0", "--reg", "8100=0,1,2,3", "--reg",
    "10100=0,1,2,3,4,0", "--reg", "12100=3", "--reg", "14107=2",
    // a code without a row on channel 2 of the HGB in slot 8
    "--reg", "16100=0,0,5",
    // alarms
    "--reg", "2704=5", "--reg", "2710=1300,0,2100", "--reg", "2730=4095", "--reg", "2750=-4095", "--reg",
    "2770=0", "--reg", "2790=2048", "--reg", "2810=-2048", "--reg", "2830=100", "--rtu"};
} // namespace

TEST(AnalogInputDetection, ChannelsNamesAndFormatsPerKind)
{
    SimProcess sim(kDetectionSim);
    ConfigFile config;
    Detect(sim, config);
    const QelDocumentNode system = config.Node(L"ZEB20-1-LNK4");
    ASSERT_EQ(system.children.size(), 11u);
    EXPECT_EQ(system.fields.statusText, L"");

    for (const DetectedKind& kind : kDetectedKinds)
    {
        SCOPED_TRACE(std::string(kind.code, kind.code + wcslen(kind.code)));
        const QelDocumentNode& module = system.children[kind.slot - 1];
        EXPECT_EQ(module.fields.name, kind.name);
        EXPECT_EQ(module.fields.userType, kind.userType);
        EXPECT_EQ(module.fields.comment, kind.comment);
        EXPECT_EQ(Parameter(module, L"slot"), std::to_wstring(kind.slot));
        ASSERT_EQ(module.children.size(), kind.channels);
        for (size_t i = 0; i < kind.channels; ++i)
        {
            const QelDocumentNode& channel = module.children[i];
            EXPECT_EQ(channel.fields.name, L"1-" + std::wstring(kind.code) + L"-" + std::to_wstring(i));
            EXPECT_EQ(channel.fields.kind, NodeKindPacket);
            EXPECT_EQ(channel.fields.userType, kind.channelUserType);
            EXPECT_EQ(channel.fields.direction, DataDirectionInput);
            EXPECT_EQ(channel.format.dataType, 4u);
            EXPECT_EQ(channel.format.noValue, kCreatedNoValue);
        }
        for (const ChannelFormat& expected : kind.formats)
        {
            SCOPED_TRACE(expected.channel);
            const QelDataFormatData& format = module.children[expected.channel].format;
            EXPECT_EQ(format.binaryMin, expected.binaryMin);
            EXPECT_EQ(format.binaryMax, expected.binaryMax);
            EXPECT_EQ(format.physicalMin, expected.physicalMin);
            EXPECT_EQ(format.physicalMax, expected.physicalMax);
            EXPECT_EQ(format.sensorMin, expected.physicalMin);
            EXPECT_EQ(format.sensorMax, expected.physicalMax);
            EXPECT_EQ(format.sensorMode, expected.sensorMode);
            EXPECT_EQ(format.physicalUnit, expected.unit);
        }
    }
}

TEST(AnalogInputDetection, RequestSequenceAndAlarmReadBack)
{
    SimProcess sim(kDetectionSim);
    ConfigFile config;
    Detect(sim, config);

    const auto sequence = [](unsigned position, int count)
    {
        const std::string base = std::to_string(position * 2000);
        const std::string n = " count=" + std::to_string(count);
        std::vector<std::string> expected = {"fc=6 addr=" + std::to_string(position * 2000 + 98) +
                                                 " count=1 values=1",
                                             "fc=4 addr=" + std::to_string(position * 2000 + 100) + n};
        for (int block = 730; block <= 830; block += 20)
        {
            expected.push_back("fc=4 addr=" + std::to_string(position * 2000 + block) + n);
        }
        expected.push_back("fc=4 addr=" + std::to_string(position * 2000 + 704) + " count=1");
        expected.push_back("fc=4 addr=" + std::to_string(position * 2000 + 710) + n);
        return expected;
    };
    EXPECT_EQ(WindowRequests(sim, 1), sequence(1, 8));
    EXPECT_EQ(WindowRequests(sim, 2), sequence(2, 16));
    EXPECT_EQ(WindowRequests(sim, 5), sequence(5, 6));

    const QelDocumentNode hgb = config.Node(L"ZEB20-1-LNK4").children[0];
    const QelDocumentNode& channel0 = hgb.children[0];
    EXPECT_EQ(Integer(channel0, L"bAlarmEnable"), std::make_pair(int64_t{VARIANT_TRUE}, VARTYPE{VT_BOOL}));
    EXPECT_EQ(Integer(channel0, L"enAlarmType"), std::make_pair(int64_t{0}, VARTYPE{VT_UI1}));
    EXPECT_EQ(Integer(channel0, L"enAlarmLimit"), std::make_pair(int64_t{2}, VARTYPE{VT_UI1}));
    // -10 .. 10 V: raw ±4095 is the range's end, whatever the binary range.
    EXPECT_EQ(Real(channel0, L"highAlarmLimit"), 10.0);
    EXPECT_EQ(Real(channel0, L"lowAlarmLimit"), -10.0);
    EXPECT_EQ(Real(channel0, L"hlDeadband"), 0.0);
    EXPECT_DOUBLE_EQ(Real(channel0, L"hhAlarmLimit"), 2048 * 20.0 / 8190);
    EXPECT_DOUBLE_EQ(Real(channel0, L"llAlarmLimit"), -2048 * 20.0 / 8190);
    EXPECT_DOUBLE_EQ(Real(channel0, L"hhllDeadband"), 100 * 20.0 / 8190);

    // high, low, high/low deadband, high-high, low-low, high-high/low-low deadband
    const std::wstring flags[] = {L"highAlarmLimitEnabled", L"lowAlarmLimitEnabled", L"hlDeadbandEnabled",
                                  L"hhAlarmLimitEnabled",   L"llAlarmLimitEnabled",  L"hhllDeadbandEnabled"};
    const struct
    {
        size_t channel;
        int64_t enabled, type, limit;
        int64_t flags[6];
    } alarms[] = {
        {0, VARIANT_TRUE, 0, 2, {1, 1, 1, 0, 0, 0}},
        {1, VARIANT_FALSE, 0, 0, {0, 0, 0, 0, 0, 0}},
        {2, VARIANT_TRUE, 1, 0, {0, 1, 1, 0, 0, 0}},
        {3, VARIANT_FALSE, 0, 0, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& alarm : alarms)
    {
        SCOPED_TRACE(alarm.channel);
        const QelDocumentNode& channel = hgb.children[alarm.channel];
        EXPECT_EQ(Integer(channel, L"bAlarmEnable").first, alarm.enabled);
        EXPECT_EQ(Integer(channel, L"enAlarmType").first, alarm.type);
        EXPECT_EQ(Integer(channel, L"enAlarmLimit").first, alarm.limit);
        for (size_t f = 0; f < 6; ++f)
        {
            EXPECT_EQ(Integer(channel, flags[f]), std::make_pair(alarm.flags[f], VARTYPE{VT_UI1})) << f;
        }
    }
    // Limits read as raw 0 are the middle of each channel's range; the selection and weight are
    // never written back.
    EXPECT_EQ(Real(hgb.children[3], L"highAlarmLimit"), 0.0);
    EXPECT_DOUBLE_EQ(Real(config.Node(L"ZEB20-1-LNK4").children[2].children[0], L"lowAlarmLimit"), 0.012);
    EXPECT_EQ(Integer(channel0, L"enInputSelect").second, VT_EMPTY);
    EXPECT_EQ(Integer(channel0, L"enAverageWeight").second, VT_EMPTY);
}

TEST(AnalogInputDetection, RangeCodeWithoutARowEndsTheChannels)
{
    SimProcess sim(kDetectionSim);
    ConfigFile config;
    Detect(sim, config);
    const QelDocumentNode module = config.Node(L"ZEB20-1-LNK4").children[7];
    EXPECT_EQ(module.fields.name, L"ZEB20-HGB");
    ASSERT_EQ(module.children.size(), 3u);
    // Two modules of one kind in one system give their channels the same names.
    EXPECT_EQ(module.children[0].fields.name, L"1-HGB-0");
    EXPECT_EQ(module.children[1].format.noValue, kCreatedNoValue);
    const QelDocumentNode& channel2 = module.children[2];
    EXPECT_EQ(channel2.fields.name, L"1-HGB-2");
    EXPECT_EQ(channel2.fields.direction, DataDirectionInput);
    EXPECT_EQ(channel2.format.binaryMin, -4016);
    EXPECT_EQ(channel2.format.binaryMax, 4016);
    EXPECT_EQ(channel2.format.dataType, 0u);
    EXPECT_TRUE(channel2.format.noValue.empty());
    // Channel creation failed: no alarm read-back.
    EXPECT_EQ(WindowRequests(sim, 8),
              (std::vector<std::string>{"fc=6 addr=16098 count=1 values=1", "fc=4 addr=16100 count=8"}));
    EXPECT_EQ(Integer(module.children[0], L"bAlarmEnable").second, VT_EMPTY);
}

// ---- Initialisation --------------------------------------------------------------------------------

namespace
{
struct Edit
{
    size_t channel;
    std::wstring parameter; // empty: the sensor range or the active flag below
    std::wstring value;
    std::optional<VARTYPE> type;
    double sensorMin = 0, sensorMax = 0;
    bool inactive = false;
};

Edit Set(size_t channel, std::wstring name, std::wstring value, std::optional<VARTYPE> type = std::nullopt)
{
    return {channel, std::move(name), std::move(value), type};
}
Edit Range(size_t channel, double minimum, double maximum)
{
    return {channel, L"", L"", std::nullopt, minimum, maximum};
}
Edit Inactive(size_t channel)
{
    Edit edit{channel, L"", L"", std::nullopt};
    edit.inactive = true;
    return edit;
}

struct InitCase
{
    const char* name;
    std::string model;
    std::vector<std::string> registers;
    std::vector<Edit> edits;
    int32_t result;
    std::vector<std::string> requests; // of the module's window
};

const std::string kNoAlarms = "fc=6 addr=2704 count=1 values=0";
const std::string kNoAlarmCodes = "fc=16 addr=2710 count=8 values=0,0,0,0,0,0,0,0";
const std::string kReadAlarmCodes = "fc=4 addr=2710 count=8";
const std::string kNoWeights = "fc=16 addr=2120 count=8 values=0,0,0,0,0,0,0,0";

const InitCase kInitCases[] = {
    {"alarms, weights, scan count and ranges",
     "ZEB20-HGB",
     {},
     {Set(0, L"bAlarmEnable", L"true"), Set(0, L"enAlarmType", L"1"), Set(0, L"enAlarmLimit", L"5"),
      Set(3, L"bAlarmEnable", L"true"), Set(3, L"enAlarmType", L"1"), Set(3, L"enAlarmLimit", L"5"),
      // a disabled channel writes 0 whatever its type and limit
      Set(1, L"enAlarmType", L"1"), Set(1, L"enAlarmLimit", L"3"), Set(2, L"enAverageWeight", L"7", VT_UI1),
      Set(7, L"enAverageWeight", L"255", VT_UI1), Range(1, -10, 10), Range(4, -5, 5), Inactive(5),
      Inactive(6), Inactive(7)},
     0,
     {"fc=6 addr=2099 count=1 values=0", "fc=6 addr=2704 count=1 values=9",
      "fc=16 addr=2710 count=8 values=2600,0,0,2600,0,0,0,0", kReadAlarmCodes,
      // the last active channel is the fifth; the last alarm is on channel index 3
      "fc=6 addr=2118 count=1 values=5", "fc=16 addr=2120 count=8 values=0,0,7,0,0,0,0,255",
      "fc=16 addr=2100 count=8 values=0,3,0,0,4,0,0,0"}},
    {"scan count from the last alarm",
     "ZEB20-HGB",
     {},
     {Set(6, L"bAlarmEnable", L"true"), Inactive(2), Inactive(3), Inactive(4), Inactive(5), Inactive(6),
      Inactive(7)},
     0,
     {"fc=6 addr=2099 count=1 values=0", "fc=6 addr=2704 count=1 values=64",
      "fc=16 addr=2710 count=8 values=0,0,0,0,0,0,1100,0", kReadAlarmCodes, "fc=6 addr=2118 count=1 values=6",
      kNoWeights, "fc=16 addr=2100 count=8 values=0,0,0,0,0,0,0,0"}},
    {"a sensor range without a row writes no codes",
     "ZEB20-HGB",
     {},
     {Range(3, -10, 10.5)},
     E_FAIL_RESULT,
     {"fc=6 addr=2099 count=1 values=0", kNoAlarms, kNoAlarmCodes, kReadAlarmCodes,
      "fc=6 addr=2118 count=1 values=8", kNoWeights}},
    {"current ranges",
     "ZEB20-KRB",
     {"2100=1,0,1"},
     {Range(0, 0, 0.02), Range(1, 0.004, 0.02)},
     0,
     {"fc=6 addr=2099 count=1 values=0", kNoAlarms, kNoAlarmCodes, kReadAlarmCodes,
      "fc=6 addr=2118 count=1 values=8", kNoWeights, "fc=16 addr=2100 count=8 values=0,1,1,0,0,0,0,0"}},
    {"potentiometer/Pt, six channels",
     "ZEB20-WPT75",
     {},
     {Range(0, -200, 200), Range(5, 0, 5000)},
     0,
     {"fc=6 addr=2099 count=1 values=0", kNoAlarms, "fc=16 addr=2710 count=6 values=0,0,0,0,0,0",
      "fc=4 addr=2710 count=6", "fc=6 addr=2118 count=1 values=6",
      "fc=16 addr=2120 count=6 values=0,0,0,0,0,0", "fc=16 addr=2100 count=6 values=1,0,0,0,0,3"}},
    {"type R or S: the sensor mode picks the rows",
     "ZEB20-XEGL",
     {"2100=0,1,2,3,0,2"},
     {Range(4, 0, 990), Range(5, 0, 970)},
     0,
     {"fc=6 addr=2099 count=1 values=0", kNoAlarms, kNoAlarmCodes, kReadAlarmCodes,
      "fc=6 addr=2118 count=1 values=8", kNoWeights, "fc=16 addr=2100 count=8 values=0,1,2,3,1,3,0,0"}},
    {"type R or S: a range of the other sensor type",
     "ZEB20-XEGL",
     {"2100=0,0,2"},
     {Range(2, 0, 990)},
     E_FAIL_RESULT,
     {"fc=6 addr=2099 count=1 values=0", kNoAlarms, kNoAlarmCodes, kReadAlarmCodes,
      "fc=6 addr=2118 count=1 values=8", kNoWeights}},
};

class AnalogInputInit : public ::testing::TestWithParam<InitCase>
{
};
} // namespace

TEST_P(AnalogInputInit, ConfigureRequests)
{
    const InitCase& c = GetParam();
    std::vector<std::string> arguments = {"--comm", "ZEB20-LNK4", "--slot", "1=" + c.model, "--rtu"};
    for (const std::string& assignment : c.registers)
    {
        arguments.insert(arguments.end(), {"--reg", assignment});
    }
    SimProcess sim(arguments);
    ConfigFile config;
    Detect(sim, config);
    {
        QelDocument document;
        document.Open(config.Path());
        const QelDocumentNode module = config.Node(L"ZEB20-1-LNK4").children.at(0);
        for (const Edit& edit : c.edits)
        {
            const DWORD id = module.children.at(edit.channel).fields.id;
            if (edit.inactive)
            {
                document.SetActive(id, false);
            }
            else if (edit.parameter.empty())
            {
                document.SetSensorRange(id, edit.sensorMin, edit.sensorMax);
            }
            else
            {
                document.SetParameter(id, edit.parameter, edit.value, edit.type);
            }
        }
        document.Save(config.Path());
    }

    ScopedEnv devices("ZEB20_USB_DEVICES", sim.RtuPath());
    PluginHost host;
    const size_t mark = sim.LogLines().size();
    EXPECT_EQ(host.Init(config.Path()), c.result);
    EXPECT_EQ(Join(WindowRequests(sim, 1, mark)), Join(c.requests));
}

INSTANTIATE_TEST_SUITE_P(Cases, AnalogInputInit, ::testing::ValuesIn(kInitCases),
                         [](const ::testing::TestParamInfo<InitCase>& p)
                         { return "Case" + std::to_string(p.index); });

TEST(AnalogInputInitFormats, RangesAreReappliedFromTheirRows)
{
    SimProcess sim({"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-KRB", "--slot", "2=ZEB20-WPT75", "--rtu"});
    ConfigFile config;
    Detect(sim, config);
    {
        QelDocument document;
        document.Open(config.Path());
        const QelDocumentNode system = config.Node(L"ZEB20-1-LNK4");
        // Detected as a Pt channel: the resistance row must replace its sensor mode too.
        ASSERT_NE(system.children[1].children[2].format.sensorMode, 9u);
        document.SetSensorRange(system.children[0].children[0].fields.id, 0.004, 0.02);
        document.SetSensorRange(system.children[1].children[2].fields.id, 0, 5000);
        document.Save(config.Path());
    }
    ScopedEnv devices("ZEB20_USB_DEVICES", sim.RtuPath());
    PluginHost host;
    ASSERT_EQ(host.Init(config.Path()), 0);
    const QelDocumentNode system = config.Node(L"ZEB20-1-LNK4");
    const QelDataFormatData& current = system.children[0].children[0].format;
    EXPECT_EQ(current.binaryMin, 762);
    EXPECT_EQ(current.binaryMax, 3809);
    EXPECT_EQ(current.physicalMin, 0.004);
    const QelDataFormatData& resistance = system.children[1].children[2].format;
    EXPECT_EQ(resistance.physicalUnit, L"Ohm");
    EXPECT_EQ(resistance.sensorMode, 9u);
    EXPECT_EQ(resistance.binaryMin, 0);
    EXPECT_EQ(resistance.binaryMax, 4016);
    EXPECT_EQ(resistance.physicalMax, 5000);
    EXPECT_EQ(resistance.noValue, kCreatedNoValue);
}

// ---- Acquisition -----------------------------------------------------------------------------------

namespace
{
enum class SetUp
{
    Init,
    Sync,
};

// Pinned words: HGB in slot 1 (current, minimum, maximum, average), WPT75 in slot 2 (current) and
// HGW in slot 3 (current).
const std::vector<std::string> kAcquisitionSim = {
    "--comm", "ZEB20-LNK4",
    "--slot", "1=ZEB20-HGB",
    "--slot", "2=ZEB20-WPT75",
    "--slot", "3=ZEB20-HGW",
    "--reg",  "3000=100,6000,-7000,8000,-6001,7000,5,6",
    "--reg",  "3030=-1,-2,-3,-4,-5,-6,-7,-8",
    "--reg",  "3050=11,22,33,44,55,66,77,88",
    "--reg",  "3070=91,92,93,94,95,96,97,98",
    "--reg",  "5000=8000,6000,1234,-7000,-8000,4016",
    "--reg",  "7000=0,100,200,300,400,500,600,700,800,900,1000,1100,1200,1300,1400,1500",
    "--rtu"};

// Channel name (module index, channel index) → the one word it delivers; absent: delivers nothing.
const std::map<std::pair<size_t, size_t>, int16_t> kExpectedWords = {
    {{0, 0}, 100},  {{0, 1}, 22},     {{0, 3}, 8000},   {{0, 4}, -6001}, {{0, 5}, 0x07FF}, {{0, 6}, -7},
    {{0, 7}, 6},    {{1, 0}, 0x07FF}, {{1, 1}, 0x07FF}, {{1, 2}, 1234},  {{1, 3}, 0x07FF}, {{1, 4}, -8000},
    {{1, 5}, 4016}, {{2, 0}, 0},      {{2, 7}, 700},    {{2, 15}, 1500},
};

class AnalogInputAcquisition : public ::testing::TestWithParam<SetUp>
{
};
} // namespace

TEST_P(AnalogInputAcquisition, SelectedBlocksAndWords)
{
    SimProcess sim(kAcquisitionSim);
    ConfigFile config;
    Detect(sim, config);
    const QelDocumentNode system = config.Node(L"ZEB20-1-LNK4");
    ASSERT_EQ(system.children.size(), 3u);
    {
        QelDocument document;
        document.Open(config.Path());
        const auto channel = [&](size_t module, size_t index)
        { return system.children[module].children[index].fields.id; };
        for (size_t module = 0; module < 3; ++module)
        {
            document.SetSampleRate(system.children[module].fields.id, 50.0);
        }
        document.SetParameter(channel(0, 1), L"enInputSelect", L"2", VT_I1); // maximum
        document.SetParameter(channel(0, 2), L"enInputSelect", L"1", VT_I1); // average, but inactive
        document.SetActive(channel(0, 2), false);
        document.SetParameter(channel(0, 6), L"enInputSelect", L"3", VT_I1); // minimum
        document.SetParameter(channel(2, 3), L"enInputSelect", L"4", VT_I1); // selects nothing
        document.Save(config.Path());
    }

    ScopedEnv devices("ZEB20_USB_DEVICES", sim.RtuPath());
    PluginHost host;
    ASSERT_EQ(GetParam() == SetUp::Init ? host.Init(config.Path()) : host.Sync(config.Path()), 0);
    std::map<uint32_t, std::pair<size_t, size_t>> channels;
    for (size_t module = 0; module < 3; ++module)
    {
        for (size_t i = 0; i < system.children[module].children.size(); ++i)
        {
            channels[system.children[module].children[i].fields.id] = {module, i};
        }
    }
    ASSERT_EQ(host.Prepare(), 0);
    const size_t mark = sim.LogLines().size();
    ASSERT_EQ(host.Start(), 0);
    // Until every channel that delivers has: each module has ticked.
    EXPECT_TRUE(Eventually(
        [&]
        {
            std::set<std::pair<size_t, size_t>> delivering;
            for (const PluginHost::Value& value : host.Values())
            {
                if (channels.contains(value.channelId))
                {
                    delivering.insert(channels.at(value.channelId));
                }
            }
            return std::all_of(kExpectedWords.begin(), kExpectedWords.end(),
                               [&](const auto& expected) { return delivering.contains(expected.first); });
        }));
    ASSERT_EQ(host.Stop(), 0);
    ASSERT_EQ(host.Finish(), 0);
    std::map<std::pair<size_t, size_t>, std::set<int16_t>> delivered;
    std::map<int64_t, int> hgbValuesPerTimeStamp;
    for (const PluginHost::Value& value : host.Values())
    {
        ASSERT_TRUE(channels.contains(value.channelId));
        ASSERT_EQ(value.bytes.size(), 2u);
        delivered[channels[value.channelId]].insert(
            static_cast<int16_t>(value.bytes[0] | value.bytes[1] << 8));
        if (channels[value.channelId].first == 0)
        {
            ++hgbValuesPerTimeStamp[value.timeStamp];
        }
    }
    for (const auto& [channel, word] : kExpectedWords)
    {
        EXPECT_EQ(delivered[channel], std::set<int16_t>{word}) << channel.first << "/" << channel.second;
    }
    EXPECT_FALSE(delivered.contains({0, 2})); // inactive
    EXPECT_FALSE(delivered.contains({2, 3})); // selects no block

    // Each tick reads the chosen blocks in their order, one transfer of the channel count each, and
    // nothing else reaches the modules while acquisition runs.
    const std::vector<std::string> hgb = WindowRequests(sim, 1, mark);
    ASSERT_GE(hgb.size(), 3u);
    ASSERT_EQ(hgb.size() % 3, 0u) << Join(hgb);
    for (size_t i = 0; i < hgb.size(); ++i)
    {
        const char* expected[] = {"fc=4 addr=3000 count=8", "fc=4 addr=3030 count=8",
                                  "fc=4 addr=3050 count=8"};
        EXPECT_EQ(hgb[i], expected[i % 3]) << i;
    }
    for (const auto& [position, request] :
         {std::pair<unsigned, std::string>{2, "fc=4 addr=5000 count=6"}, {3, "fc=4 addr=7000 count=16"}})
    {
        const std::vector<std::string> requests = WindowRequests(sim, position, mark);
        EXPECT_FALSE(requests.empty());
        EXPECT_EQ(std::set<std::string>(requests.begin(), requests.end()), std::set<std::string>{request});
    }
    // One time stamp per tick, shared by the tick's seven values.
    EXPECT_EQ(hgbValuesPerTimeStamp.size(), hgb.size() / 3);
    for (const auto& [timeStamp, count] : hgbValuesPerTimeStamp)
    {
        EXPECT_EQ(count, 7) << timeStamp;
    }
}

INSTANTIATE_TEST_SUITE_P(AfterInitAndAfterSync, AnalogInputAcquisition,
                         ::testing::Values(SetUp::Init, SetUp::Sync),
                         [](const ::testing::TestParamInfo<SetUp>& p)
                         { return p.param == SetUp::Init ? std::string("Init") : std::string("Sync"); });

TEST(AnalogInputAcquisitionAfterDetection, CreatedChannelsDeliverWithTheirNoValueWord)
{
    SimProcess sim(kAcquisitionSim);
    ScopedEnv devices("ZEB20_USB_DEVICES", sim.RtuPath());
    ConfigFile config;
    PluginHost host;
    ASSERT_EQ(host.Detect(config.Path()), 0);
    const QelDocumentNode hgb = config.Node(L"ZEB20-1-LNK4").children.at(0);
    ASSERT_EQ(host.Prepare(), 0);
    const size_t mark = sim.LogLines().size();
    ASSERT_EQ(host.Start(), 0);
    // Detected devices tick at 1 Hz; the first tick comes one period after the start and delivers
    // every channel of the module.
    EXPECT_TRUE(Eventually(
        [&]
        {
            const std::vector<PluginHost::Value> values = host.Values();
            return std::all_of(hgb.children.begin(), hgb.children.end(),
                               [&](const QelDocumentNode& channel)
                               { return !ValuesOf(values, channel.fields.id).empty(); });
        }));
    ASSERT_EQ(host.Stop(), 0);
    ASSERT_EQ(host.Finish(), 0);

    std::map<uint32_t, int16_t> words;
    for (const PluginHost::Value& value : host.Values())
    {
        words[value.channelId] = static_cast<int16_t>(value.bytes.at(0) | value.bytes.at(1) << 8);
    }
    const int16_t expected[] = {100, 0x07FF, 0x07FF, 8000, -6001, 0x07FF, 5, 6};
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ(words[hgb.children.at(i).fields.id], expected[i]) << i;
    }
    EXPECT_EQ(std::set<std::string>{"fc=4 addr=3000 count=8"},
              [&]
              {
                  const std::vector<std::string> requests = WindowRequests(sim, 1, mark);
                  return std::set<std::string>(requests.begin(), requests.end());
              }());
}
