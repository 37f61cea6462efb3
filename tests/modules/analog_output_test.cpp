#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "core/callbacks.h"
#include "host/qel_node_data.h"
#include "modules/analog_output/analog_output_conversion.h"
#include "modules/analog_output/zeb20_analog_output.h"
#include "tests/support/fake_link.h"

namespace
{
constexpr ScaleLimits kCurrentRange0{0, 3809, 0, 0.02};
constexpr ScaleLimits kCurrentRange1{762, 3809, 0.004, 0.02};
constexpr ScaleLimits kVoltageRange0{89, 3998, -10, 10};

ModuleInfoT OutputModule(uint16_t position, const char* model)
{
    ModuleInfoT info;
    info.usPosition = position;
    info.usStartAddress = static_cast<uint16_t>(position * 2000);
    info.usDevDescription = model;
    info.usSystemNumber = 1;
    return info;
}

// A current output module whose channel 7, from a configuration, is of the voltage module's class.
class MixedModule : public CZEB20UY
{
public:
    CNode* CreateChildNode(WORD nodeKind, WORD userType) override
    {
        return userType == 10 ? new CZEB20_UQ_Channel() : CZEB20UY::CreateChildNode(nodeKind, userType);
    }
};

// A voltage output module whose host makes no object for its fourth channel.
class RefusingModule : public CZEB20U0
{
public:
    CNode* CreateChildNode(WORD nodeKind, WORD userType) override
    {
        return ++made == 4 ? nullptr : CZEB20U0::CreateChildNode(nodeKind, userType);
    }
    int made = 0;
};

// A module in slot 1 on `link`, with the channels of the given user types.
template <typename Module>
void AddChannels(Module& module, FakeLink& link, std::initializer_list<WORD> userTypes)
{
    module.SetSlot(1);
    module.SetTransport(&link);
    for (const WORD userType : userTypes)
    {
        ASSERT_NE(module.AddChildNode(NodeKindPacket, userType), nullptr);
    }
}

std::vector<std::pair<DWORD, std::vector<BYTE>>> g_delivered; // Acquire is called on the test thread

int32_t Collect(uint32_t id, uint32_t, const int64_t*, const uint32_t* size, const void* value)
{
    const auto* bytes = static_cast<const BYTE*>(value);
    g_delivered.emplace_back(id, std::vector<BYTE>(bytes, bytes + *size));
    return 0;
}

float FloatParameter(CQelNode& node, LPCWSTR name)
{
    VARIANT value{};
    value.vt = VT_R4;
    return node.ReadParameter(name, value) >= 0 ? value.fltVal : -999.0f;
}
} // namespace

TEST(AnalogOutputConversion, PhysicalToRawTruncatesTowardZeroWithoutClampingToTheBinaryRange)
{
    struct Case
    {
        float value;
        ScaleLimits limits;
        uint16_t count;
    };
    const Case cases[] = {
        {0.02f, kCurrentRange1, 3808}, // 3808.99991: the float nearest 0.02 lies below it
        {0.004f, kCurrentRange1, 762},
        {0.01f, kCurrentRange0, 1904}, // 1904.49996
        {0.0f, kVoltageRange0, 2043},  // 2043.5
        {-10.0f, kVoltageRange0, 89},
        {10.0f, kVoltageRange0, 3998},
        // Beyond the binary range, inside 0..65535: 0 A on 4..20 mA (0.25), 10.5 V (4095.7),
        // -10.4 V (10.8).
        {0.0f, kCurrentRange1, 0},
        {10.5f, kVoltageRange0, 4095},
        {-10.4f, kVoltageRange0, 10},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(PhysicalToRaw(c.value, c.limits), std::optional<uint16_t>(c.count)) << c.value;
    }
}

TEST(AnalogOutputConversion, PhysicalToRawRefusesWhatHasNoCountIn16Bits)
{
    constexpr ScaleLimits identity{0, 1, 0, 1};
    EXPECT_EQ(PhysicalToRaw(65535.9, identity), std::optional<uint16_t>(65535));
    EXPECT_EQ(PhysicalToRaw(-0.9, identity), std::optional<uint16_t>(0));
    const double refused[] = {
        65536.0, -1.0, 2147483648.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e30};
    for (const double value : refused)
    {
        EXPECT_EQ(PhysicalToRaw(value, identity), std::nullopt) << value;
    }
    // -11 V would be -106.45, stored as 65430 near full scale; 10 A on 0..20 mA 1904500.
    EXPECT_EQ(PhysicalToRaw(-11.0f, kVoltageRange0), std::nullopt);
    EXPECT_EQ(PhysicalToRaw(10.0f, kCurrentRange0), std::nullopt);
    EXPECT_EQ(PhysicalToRaw(5.0, ScaleLimits{0, 4095, 2.5, 2.5}), std::nullopt);
}

TEST(AnalogOutputConversion, RawToPhysicalAndTheDriftOfTheDefault)
{
    EXPECT_EQ(static_cast<float>(*RawToPhysical(1904, kCurrentRange0)), 0.0099973744f);
    EXPECT_EQ(static_cast<float>(*RawToPhysical(2044, kVoltageRange0)), 0.0025581990f);
    EXPECT_EQ(RawToPhysical(100, ScaleLimits{7, 7, 0, 1}), std::nullopt);

    // Written as 3808, read back as a float just below its exact value, written again as 3807,
    // which then stays.
    float value = 0.02f;
    const uint16_t expected[] = {3808, 3807, 3807};
    const float readBack[] = {0.019994749f, 0.019989498f, 0.019989498f};
    for (size_t i = 0; i < 3; ++i)
    {
        const std::optional<uint16_t> count = PhysicalToRaw(value, kCurrentRange1);
        ASSERT_EQ(count, std::optional<uint16_t>(expected[i]));
        value = static_cast<float>(*RawToPhysical(*count, kCurrentRange1));
        EXPECT_EQ(value, readBack[i]);
    }
}

TEST(AnalogOutputRanges, ConfiguredLimitsSelectTheFirstEqualRow)
{
    struct Case
    {
        std::span<const OutputRange> table;
        double sensorMin;
        double sensorMax;
        int code; // -1: no row
    };
    const Case cases[] = {
        {kCurrentOutputRanges, 0, 0.02, 0},   {kCurrentOutputRanges, 0.004, 0.02, 1},
        {kCurrentOutputRanges, 0, 0.021, -1}, {kVoltageOutputRanges, 0, 10, 3},
        {kVoltageOutputRanges, -10, 10, 0},   {kVoltageOutputRanges, 0, 2.5, 5},
        {kVoltageOutputRanges, -2.5, 2.5, 2}, {kVoltageOutputRanges, 0, 0.02, -1},
    };
    for (const Case& c : cases)
    {
        const OutputRange* row = RangeBySensorLimits(c.table, c.sensorMin, c.sensorMax);
        EXPECT_EQ(row == nullptr ? -1 : row->code, c.code) << c.sensorMin << ".." << c.sensorMax;
    }
    EXPECT_EQ(RangeByCode(kCurrentOutputRanges, 2), nullptr);
    EXPECT_EQ(RangeByCode(kVoltageOutputRanges, 4)->binaryMax, 3023);
}

TEST(AnalogOutputChannel, TakesTwoBytesLowByteFirst)
{
    FakeLink link;
    for (const WORD size : {1, 4, 2})
    {
        CZEB20_UY_Channel channel;
        channel.SetTransport(&link);
        channel.SetRegister(3004);
        const BYTE bytes[4] = {0x34, 0x12, 0, 0};
        EXPECT_EQ(channel.SetValue(size, bytes), size == 2 ? 0 : E_FAIL) << size;
        EXPECT_EQ(channel.IsOutputPending(), size == 2 ? 1u : 0u);
    }
    CZEB20_UQ_Channel channel;
    channel.SetTransport(&link);
    channel.SetRegister(3004);
    const BYTE bytes[2] = {0x34, 0x12};
    ASSERT_EQ(channel.SetValue(2, bytes), 0);
    EXPECT_EQ(channel.FlushOutput(), ResultOk());
    EXPECT_EQ(link.log, (std::vector<Request>{{6, 3004, {0x1234}}}));
}

TEST(AnalogOutputChannel, CountWithoutAFloatLeavesTheDefaultParameters)
{
    // Equal binary limits, and a physical range so wide that the value has no float.
    const ScaleLimits refused[] = {{100, 100, -10, 10}, {0, 1, 0, 1e300}};
    for (const ScaleLimits& limits : refused)
    {
        CZEB20_UQ_Channel channel;
        channel.SetDataFormat(3, nullptr, 0, 8, -10, 10, L"V");
        channel.GetDataFormatInfo()->SetBinaryRange(89, 3998);
        ASSERT_EQ(channel.RawToDefaultOutput(2044), 0);
        EXPECT_EQ(FloatParameter(channel, L"defaultOutputValue"), 0.0025581990f);

        channel.GetDataFormatInfo()->SetBinaryRange(limits.binaryMin, limits.binaryMax);
        channel.SetDataFormat(3, nullptr, 0, 8, limits.physicalMin, limits.physicalMax, L"mV");
        EXPECT_EQ(channel.RawToDefaultOutput(1), E_FAIL) << limits.physicalMax;
        EXPECT_EQ(FloatParameter(channel, L"defaultOutputValue"), 0.0025581990f);
        VARIANT unit{};
        unit.vt = VT_BSTR;
        ASSERT_GE(channel.ReadParameter(L"defaultOutputUnit", unit), 0);
        EXPECT_EQ(std::wstring(unit.bstrVal), L"V");
    }
}

TEST(AnalogOutputModule, WrongChildrenOrNoTransportGiveTheirResultWithoutTraffic)
{
    const ResultT mismatch = MakeResult(RESULT_CHANNEL_MISMATCH, 108);
    const ResultT noLink = MakeResult(RESULT_NO_TRANSPORT, 111);
    FakeLink link;
    CZEB20UY seven;
    AddChannels(seven, link, {23, 23, 23, 23, 23, 23, 23});
    MixedModule mixed;
    AddChannels(mixed, link, {23, 23, 23, 23, 23, 23, 23, 10});
    CZEB20UY unlinked;
    AddChannels(unlinked, link, {23, 23, 23, 23, 23, 23, 23, 23});
    unlinked.SetTransport(nullptr);
    struct Case
    {
        CZEB20OutputModule& module;
        ResultT expected;
    };
    const Case cases[] = {{seven, mismatch}, {mixed, mismatch}, {unlinked, noLink}};
    for (const Case& c : cases)
    {
        const int64_t timeStamp = 1;
        EXPECT_EQ(c.module.Configure(), c.expected);
        EXPECT_EQ(c.module.Acquire(&timeStamp), c.expected);
        EXPECT_EQ(c.module.StopModuleAcquisition(), c.expected);
        EXPECT_EQ(c.module.ReadDefaultOutputs(), c.expected);
        EXPECT_EQ(c.module.ApplyRanges(), c.expected);
    }
    EXPECT_EQ(unlinked.CreateChannels(1), noLink);
    EXPECT_EQ(unlinked.GetChildNodeCount(), 8);
    EXPECT_TRUE(link.log.empty());
}

TEST(AnalogOutputModule, AcquireDeliversTheOutputsOfValidAndActiveChannelsZeroToSeven)
{
    FakeLink link;
    link.PutIdentity(2000, "ZEB20-UQ");
    CZEB20U0 module;
    AddChannels(module, link, {10, 10, 10, 10, 10, 10, 10, 10, 10});
    for (uint16_t i = 0; i < 9; ++i)
    {
        link.registers[static_cast<uint16_t>(3000 + i)] = static_cast<uint16_t>(0x0100 * i + 0x11);
    }
    module.GetChildNode(2)->Data().fields.active = false;
    module.GetChildNode(5)->Data().fields.active = false;
    SetDriverCallbacks(reinterpret_cast<void*>(&Collect), nullptr, nullptr, nullptr);
    g_delivered.clear();
    const int64_t timeStamp = 1;
    EXPECT_EQ(module.Acquire(&timeStamp), ResultOk());
    SetDriverCallbacks(nullptr, nullptr, nullptr, nullptr);

    EXPECT_EQ(link.log, (std::vector<Request>{{4, 3000, {8}}}));
    std::vector<std::pair<DWORD, std::vector<BYTE>>> expected;
    for (const WORD i : {0, 1, 3, 4, 6, 7})
    {
        expected.emplace_back(module.GetChildNode(i)->GetId(), std::vector<BYTE>{0x11, static_cast<BYTE>(i)});
    }
    EXPECT_EQ(g_delivered, expected);
}

TEST(AnalogOutputModule, ApplyRangesWritesTheCodesOnlyWhenEveryChannelHasARow)
{
    struct Case
    {
        const char* what;
        WORD userType;
        double sensorMin; // of channel 3; the others are configured 0..0.02 or -10..10
        double sensorMax;
        size_t noValueBytes; // of channel 3
        ResultT result;
        std::vector<Request> writes;
    };
    const ResultT outOfRange = MakeResult(RESULT_OUT_OF_RANGE, 106);
    const Case cases[] = {
        {"current rows", 23, 0.004, 0.02, 2, ResultOk(), {{16, 2100, {0, 0, 0, 1, 0, 0, 0, 0}}}},
        {"current, no row", 23, 0, 0.021, 2, outOfRange, {}},
        {"current, 257 no-value bytes", 23, 0.004, 0.02, 257, outOfRange, {}},
        {"voltage, no-value bytes unused",
         10,
         0,
         2.5,
         257,
         ResultOk(),
         {{16, 2100, {0, 0, 0, 5, 0, 0, 0, 0}}}},
        {"voltage, no row", 10, 0, 3, 2, outOfRange, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakeLink link;
        std::unique_ptr<CZEB20OutputModule> module;
        if (c.userType == 23)
        {
            module = std::make_unique<CZEB20UY>();
        }
        else
        {
            module = std::make_unique<CZEB20U0>();
        }
        AddChannels(
            *module, link,
            {c.userType, c.userType, c.userType, c.userType, c.userType, c.userType, c.userType, c.userType});
        for (WORD i = 0; i < 8; ++i)
        {
            QelDataFormatData& format = module->GetChildNode(i)->Data().format.Data();
            format.sensorMin = i == 3 ? c.sensorMin : c.userType == 23 ? 0 : -10;
            format.sensorMax = i == 3 ? c.sensorMax : c.userType == 23 ? 0.02 : 10;
            format.noValue.assign(i == 3 ? c.noValueBytes : 2, 0xFF);
        }
        EXPECT_EQ(module->ApplyRanges(), c.result);
        EXPECT_EQ(link.Writes(), c.writes);
    }
}

TEST(AnalogOutputModule, DefaultsWithoutACountFailTheConfigurationBeforeAnyWriteAndSayWhy)
{
    FakeLink link;
    CZEB20U0 module;
    AddChannels(module, link, {10, 10, 10, 10, 10, 10, 10, 10});
    std::vector<CAnalogOutput*> channels;
    for (WORD i = 0; i < 8; ++i)
    {
        auto* channel = dynamic_cast<CAnalogOutput*>(module.GetChildNode(i));
        ASSERT_NE(channel, nullptr);
        channel->GetDataFormatInfo()->SetBinaryRange(89, 3998);
        channel->SetDataFormat(3, nullptr, 0, 8, -10, 10, L"V");
        channels.push_back(channel);
    }
    channels[2]->SetDefaultOutputValue(-11.0f);
    channels[5]->SetDefaultOutputValue(std::numeric_limits<float>::quiet_NaN());
    channels[6]->SetDefaultOutputValue(10.5f); // 4095: beyond the binary range, still a count
    EXPECT_EQ(module.Configure(), MakeResult(RESULT_EXCEPTION, 109));
    EXPECT_TRUE(link.log.empty());
    const std::map<WORD, std::wstring> refused = {
        {2, L"Default output -11 V gives the count -106, outside 0..65535 (the range -10..10 V)"},
        {5, L"Default output nan V is no number (the range -10..10 V)"}};
    for (WORD i = 0; i < 8; ++i)
    {
        const auto reason = refused.find(i);
        EXPECT_EQ(channels[i]->GetStatusLevel(), reason == refused.end() ? 0 : 3) << i;
        EXPECT_EQ(std::wstring(channels[i]->GetStatusText()), reason == refused.end() ? L"" : reason->second);
    }

    // Counts in 0..65535 are written as they come.
    channels[2]->SetDefaultOutputValue(-10.4f);
    channels[5]->SetDefaultOutputValue(0.0f);
    EXPECT_EQ(module.WriteDefaultOutputs(), ResultOk());
    EXPECT_EQ(link.Writes(),
              (std::vector<Request>{{16, 2110, {2043, 2043, 10, 2043, 2043, 2043, 4095, 2043}}}));
}

TEST(AnalogOutputModule, ChannelThatIsNotAddedEndsTheCreation)
{
    FakeLink link;
    link.PutIdentity(4000, "ZEB20-UQ");
    RefusingModule module;
    EXPECT_EQ(module.InitFromInfo(OutputModule(2, "ZEB20-UQ"), &link), MakeResult(RESULT_EXCEPTION, 109));
    EXPECT_EQ(module.GetChildNodeCount(), 3);
    EXPECT_EQ(link.Requests(4).size(), 1u); // the range codes; the defaults are not read
}

// Every operation refuses a slot outside 1..24 as the device base does, with its status text, and
// transfers nothing.
TEST(AnalogOutputModule, SlotOutsideTheModulePositionsIsRefusedByEveryOperation)
{
    const int64_t timeStamp = 1;
    struct Case
    {
        const char* name;
        ResultT (*operation)(CZEB20U0& module, const int64_t* timeStamp);
    };
    const Case cases[] = {
        {"Acquire", [](CZEB20U0& m, const int64_t* t) { return m.Acquire(t); }},
        {"Configure", [](CZEB20U0& m, const int64_t*) { return m.Configure(); }},
        {"CreateChannels", [](CZEB20U0& m, const int64_t*) { return m.CreateChannels(1); }},
        {"ReadDefaultOutputs", [](CZEB20U0& m, const int64_t*) { return m.ReadDefaultOutputs(); }},
        {"WriteDefaultOutputs", [](CZEB20U0& m, const int64_t*) { return m.WriteDefaultOutputs(); }},
        {"ApplyDefaultOutputs", [](CZEB20U0& m, const int64_t*) { return m.ApplyDefaultOutputs(); }},
        {"ApplyRanges", [](CZEB20U0& m, const int64_t*) { return m.ApplyRanges(); }},
        {"StartModuleAcquisition", [](CZEB20U0& m, const int64_t*) { return m.StartModuleAcquisition(); }},
        {"StopModuleAcquisition", [](CZEB20U0& m, const int64_t*) { return m.StopModuleAcquisition(); }},
        {"OutputCommandOn", [](CZEB20U0& m, const int64_t*) { return m.OutputCommandOn(); }},
        {"OutputCommandOff", [](CZEB20U0& m, const int64_t*) { return m.OutputCommandOff(); }},
        {"InitFromInfo", [](CZEB20U0& m, const int64_t*)
         { return m.InitFromInfo(OutputModule(25, "ZEB20-UQ"), m.GetTransport()); }},
    };
    for (const Case& c : cases)
    {
        FakeLink link;
        CZEB20U0 module;
        AddChannels(module, link, {10, 10, 10, 10, 10, 10, 10, 10});
        module.SetSlot(25);
        EXPECT_EQ(c.operation(module, &timeStamp), CKorvantisDevice::SlotRefusal()) << c.name;
        EXPECT_TRUE(link.log.empty()) << c.name;
        EXPECT_EQ(std::wstring(module.GetStatusText()), L"Invalid slot 25: a module sits in slot 1..24")
            << c.name;
    }
}

TEST(AnalogOutputModule, DestroyedWhileItTicks)
{
    SlowReadLink link;
    link.PutIdentity(2000, "ZEB20-UY");
    for (int i = 0; i < 20; ++i)
    {
        auto* module = new CZEB20UY();
        ASSERT_EQ(module->InitFromInfo(OutputModule(1, "ZEB20-UY"), &link), ResultOk());
        module->SetSampleRate(2000, 0);
        ASSERT_EQ(module->StartModuleAcquisition(), ResultOk());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        delete module;
    }
}

// Serialises each transaction, as the transports do, so that a host thread and the tick can share
// it.
class LockedLink : public FakeLink
{
public:
    ResultT ReadInputRegisters(uint16_t address, int16_t count, std::vector<uint16_t>& values) override
    {
        const std::lock_guard guard(m_lock);
        return FakeLink::ReadInputRegisters(address, count, values);
    }
    ResultT WriteSingleRegister(uint16_t address, uint16_t value) override
    {
        const std::lock_guard guard(m_lock);
        return FakeLink::WriteSingleRegister(address, value);
    }
    ResultT WriteMultipleRegisters(uint16_t address, int16_t count,
                                   const std::vector<uint16_t>& values) override
    {
        const std::lock_guard guard(m_lock);
        return FakeLink::WriteMultipleRegisters(address, count, values);
    }
    std::vector<Request> Log()
    {
        const std::lock_guard guard(m_lock);
        return log;
    }

private:
    std::mutex m_lock;
};

// A restart binds the channels again while the ticks still write the host's values.
TEST(AnalogOutputModule, ChannelsBoundAgainWhileTheTickWritesHostValues)
{
    LockedLink link;
    link.PutIdentity(2000, "ZEB20-UY");
    CZEB20UY module;
    ASSERT_EQ(module.InitFromInfo(OutputModule(1, "ZEB20-UY"), &link), ResultOk());
    ASSERT_EQ(module.Configure(), ResultOk());
    module.SetSampleRate(2000, 0);
    ASSERT_EQ(module.StartModuleAcquisition(), ResultOk());
    auto* channel = static_cast<CAnalogOutput*>(module.GetChildNode(3));
    const BYTE bytes[2] = {0x34, 0x12};
    for (int i = 0; i < 50; ++i)
    {
        ASSERT_EQ(channel->SetValue(2, bytes), 0);
        module.MarkOutputsDirty();
        ASSERT_EQ(module.BindChannels(), ResultOk());
        std::this_thread::sleep_for(std::chrono::microseconds(400));
    }
    ASSERT_EQ(module.StopModuleAcquisition(), ResultOk());
    const std::vector<Request> log = link.Log();
    EXPECT_NE(std::find(log.begin(), log.end(), Request{6, 3003, {0x1234}}), log.end());
}
