// The analog-input base and a member of the family on a fake link: what the wire tests cannot set
// up, such as children of the wrong class or a host that makes no channel node.
#include <gtest/gtest.h>

#include "host/qel_configuration.h"
#include "host/qel_document.h"
#include "host/qel_node_data.h"
#include "modules/analog_input/alarm_channels.h"
#include "modules/analog_input/analog_input_channels.h"
#include "modules/analog_input/zeb20_ai_modules.h"
#include "resources/string_ids.h"
#include "tests/support/fake_link.h"
#include "tests/support/scratch_directory.h"

namespace
{
constexpr WORD BASE = 2000; // position 1

ModuleInfoT Identity(const char* model)
{
    ModuleInfoT info;
    info.usPosition = 1;
    info.usStartAddress = BASE;
    info.usDevDescription = model;
    info.usSystemNumber = 3;
    return info;
}

// An HGB module of user type 5 on the link, with channels by child user type: 8 an analog input
// channel of its kind, 7 an alarm configuration node.
struct Module
{
    explicit Module(std::initializer_list<WORD> children)
    {
        link.PutIdentity(BASE, "ZEB20-HGB");
        device.Data().fields.userType = 5;
        device.SetSlot(1);
        device.SetTransport(&link);
        for (const WORD userType : children)
        {
            device.AddChildNode(NodeKindPacket, userType);
        }
    }

    FakeLink link;
    CZEB20HGB device;
};

const std::initializer_list<WORD> kEightChannels = {8, 8, 8, 8, 8, 8, 8, 8};
const std::initializer_list<WORD> kAlarmNodeAtChannel0 = {7, 8, 8, 8, 8, 8, 8, 8};
const std::initializer_list<WORD> kAlarmNodeAtChannel2 = {8, 8, 7, 8, 8, 8, 8, 8};

ResultT ChannelMismatch()
{
    return MakeResult(RESULT_CHANNEL_MISMATCH, IDS_CHANNEL_MISMATCH);
}

int64_t IntegerParameter(CNode& node, const wchar_t* name, VARTYPE type)
{
    VARIANT value{};
    value.vt = type;
    EXPECT_GE(static_cast<CQelNode&>(node).ReadParameter(name, value), 0) << "no parameter";
    switch (type)
    {
    case VT_BOOL:
        return value.boolVal;
    default:
        return value.bVal;
    }
}

// Lets the start of acquisition choose the blocks, then runs one acquisition on a cleared log.
ResultT AcquireOnce(CZEB20AI& device, FakeLink& link)
{
    EXPECT_EQ(device.StartModuleAcquisition(), ResultOk());
    EXPECT_EQ(device.StopModuleAcquisition(), ResultOk());
    link.log.clear();
    const int64_t timeStamp = 1;
    return device.Acquire(&timeStamp);
}

// A voltage module whose host makes no channel node.
class HostWithoutChannels : public CZEB20HGB
{
public:
    CNode* CreateChildNode(WORD, WORD) override { return nullptr; }
};
} // namespace

TEST(AnalogInputModule, NodeOfAnotherClassAtAChannelIndexIsRefusedByTheWriters)
{
    Module module(kAlarmNodeAtChannel0);
    EXPECT_EQ(module.device.WriteAlarmConfig(), ChannelMismatch());
    EXPECT_EQ(module.device.WriteAveraging(), ChannelMismatch());
    EXPECT_EQ(module.device.ApplyRanges(), ChannelMismatch());
    EXPECT_TRUE(module.link.Writes().empty());
}

TEST(AnalogInputModule, NodeOfAnotherClassAtAChannelIndexIsSkippedByTheReaders)
{
    Module module(kAlarmNodeAtChannel2);
    module.link.registers[BASE + 704] = 0b1000; // channel 3
    module.link.registers[BASE + 713] = 2600;
    ASSERT_EQ(module.device.ReadAlarmLimits(), ResultOk());
    ASSERT_EQ(module.device.ReadAlarmConfig(), ResultOk());
    auto* channel3 = dynamic_cast<CAnalogInput*>(module.device.GetChildNode(3));
    ASSERT_NE(channel3, nullptr);
    EXPECT_EQ(channel3->GetAlarmEnable(), 1u);
    EXPECT_EQ(channel3->GetAlarmType(), 1);
    EXPECT_EQ(channel3->GetAlarmLimit(), 5);
}

TEST(AnalogInputModule, RejectedAlarmCodeStopsAtItsChannelAfterTheEnableFlag)
{
    Module module(kEightChannels);
    module.link.registers[BASE + 704] = 0b11;
    module.link.registers[BASE + 710] = 1300;
    module.link.registers[BASE + 711] = 1700;
    EXPECT_EQ(module.device.ReadAlarmConfig(), MakeResult(RESULT_OUT_OF_RANGE, IDS_VALUE_OUT_OF_RANGE));
    CNode& channel0 = *module.device.GetChildNode(0);
    CNode& channel1 = *module.device.GetChildNode(1);
    EXPECT_EQ(IntegerParameter(channel0, L"enAlarmLimit", VT_UI1), 2);
    EXPECT_EQ(IntegerParameter(channel0, L"lowAlarmLimitEnabled", VT_UI1), 1);
    EXPECT_EQ(IntegerParameter(channel1, L"bAlarmEnable", VT_BOOL), VARIANT_TRUE);
    VARIANT type{};
    type.vt = VT_UI1;
    EXPECT_LT(static_cast<CQelNode&>(channel1).ReadParameter(L"enAlarmType", type), 0);
}

TEST(AnalogInputModule, EnabledAlarmWithoutACodeWritesNothing)
{
    Module module(kEightChannels);
    auto* channel = static_cast<CAnalogInput*>(module.device.GetChildNode(4));
    channel->SetAlarmEnable(1);
    channel->SetAlarmType(2);
    EXPECT_EQ(module.device.WriteAlarmConfig(), ChannelMismatch());
    channel->SetAlarmType(1);
    channel->SetAlarmLimit(6);
    EXPECT_EQ(module.device.WriteAlarmConfig(), ChannelMismatch());
    EXPECT_TRUE(module.link.Writes().empty());
}

TEST(AnalogInputModule, AcquisitionSkipsANodeOfAnotherClass)
{
    Module module(kAlarmNodeAtChannel2);
    EXPECT_EQ(AcquireOnce(module.device, module.link), ResultOk()); // the current block only
    EXPECT_EQ(module.link.log, (std::vector<Request>{{4, BASE + 1000, {8}}}));
}

TEST(AnalogInputModule, BlocksChosenAtConfigureStayUntilTheNext)
{
    Module module(kEightChannels);
    for (WORD i = 0; i < 8; ++i)
    {
        module.device.GetChildNode(i)->Data().fields.active = false;
    }
    CNode* channel0 = module.device.GetChildNode(0);
    VARIANT average{};
    average.vt = VT_I1;
    average.cVal = 1;
    ASSERT_EQ(static_cast<CQelNode*>(channel0)->WriteParameter(L"enInputSelect", average), 0);
    ASSERT_EQ(static_cast<CQelNode*>(channel0)->ReadParameterList(nullptr), 0);
    // Nothing is valid and active at Configure: no block is chosen (the range step after the
    // choice fails here, the channels having no format).
    module.device.Configure();
    channel0->Data().fields.active = true;
    EXPECT_EQ(AcquireOnce(module.device, module.link), ResultOk());
    EXPECT_TRUE(module.link.log.empty());
}

TEST(AnalogInputModule, UserTypeWithoutChannelsReadsNothing)
{
    Module module(kEightChannels);
    module.device.Data().fields.userType = 4;
    EXPECT_EQ(AcquireOnce(module.device, module.link), ResultOk());
    EXPECT_TRUE(module.link.log.empty());
}

TEST(AnalogInputModule, ScanCountCountsOnlyTheInputChannels)
{
    // An active alarm node after the channels is no channel: the last active channel is the fifth.
    Module module({8, 8, 8, 8, 8, 8, 8, 8, 7});
    for (WORD i = 5; i < 8; ++i)
    {
        module.device.GetChildNode(i)->Data().fields.active = false;
    }
    ASSERT_EQ(module.device.WriteScanCount(), ResultOk());
    EXPECT_EQ(module.link.Writes(), (std::vector<Request>{{6, BASE + 118, {5}}}));
}

TEST(AnalogInputModule, SixteenChannelModuleWithFifteenChildrenDoesNotRead)
{
    FakeLink link;
    CZEB20HGW device;
    device.Data().fields.userType = 8;
    device.SetTransport(&link);
    for (int i = 0; i < 15; ++i)
    {
        device.AddChildNode(NodeKindPacket, 8);
    }
    EXPECT_EQ(AcquireOnce(device, link), ChannelMismatch());
    EXPECT_TRUE(link.log.empty());
}

TEST(AnalogInputModule, HostThatMakesNoChannelEndsChannelCreation)
{
    FakeLink link;
    link.PutIdentity(BASE, "ZEB20-HGB");
    HostWithoutChannels device;
    EXPECT_EQ(device.InitFromInfo(Identity("ZEB20-HGB"), &link),
              MakeResult(RESULT_WRITE_PARAMETER, IDS_WRITING_PROPERTY, 0x80004005u));
    EXPECT_EQ(device.GetChildNodeCount(), 0);
    EXPECT_FALSE(link.WasRead(BASE + 730)); // no alarm read-back after the failure
}

TEST(AnalogInputModule, AlarmChannelsExistOnlyForTheirUserTypes)
{
    CZEB20XER device;
    for (const WORD userType : {7, 14, 15, 16, 13, 17, 8})
    {
        device.AddChildNode(NodeKindPacket, userType);
    }
    ASSERT_EQ(device.GetChildNodeCount(), 5);
    EXPECT_NE(dynamic_cast<CZEBAlarmLow*>(device.GetChildNode(0)), nullptr);
    EXPECT_NE(dynamic_cast<CZEB20AlarmHigh*>(device.GetChildNode(1)), nullptr);
    EXPECT_NE(dynamic_cast<CZEB20AlarmLowLow*>(device.GetChildNode(2)), nullptr);
    EXPECT_NE(dynamic_cast<CZEB20AlarmHighHigh*>(device.GetChildNode(3)), nullptr);
    EXPECT_TRUE(IsAnalogInputChannel(*device.GetChildNode(4)));
}

namespace
{
// A configuration whose nodes are voltage modules, so that a stored module's children load as the
// host loads them.
class ModuleConfiguration : public CQelConfiguration
{
public:
    CNode* CreateChildNode(WORD, WORD userType) override { return userType == 5 ? new CZEB20HGB() : nullptr; }
};

void WriteShort(CNode* node, const wchar_t* name, int16_t number)
{
    VARIANT value{};
    value.vt = VT_I2;
    value.iVal = number;
    ASSERT_EQ(static_cast<CQelNode*>(node)->WriteParameter(name, value), 0);
}
} // namespace

TEST(AlarmChannels, StoredAlarmNodesLoadTheirParameters)
{
    const ScratchDirectory files("alarm-channels");
    const std::string path = files.File("alarm_channels.xml");
    const std::wstring widePath(path.begin(), path.end());
    const wchar_t* identifier = L"alarm-channel-test";
    QelDocument::CreateEmpty(path, identifier);
    {
        ModuleConfiguration configuration;
        ASSERT_EQ(configuration.Load(widePath.c_str(), identifier), 0);
        CNode* module = configuration.AddSystem(NodeKindDevice, 5);
        ASSERT_NE(module, nullptr);
        auto& device = static_cast<CQelNode&>(*module);
        CNode* onlyHigh = device.AddChildNode(NodeKindPacket, 7);
        WriteShort(onlyHigh, L"highLimit", -300);
        WriteShort(onlyHigh, L"lowLimit", 55); // not the stored name
        CNode* stored = device.AddChildNode(NodeKindPacket, 7);
        WriteShort(stored, L"lowLomit", -12);
        WriteShort(stored, L"highLimit", 400);
        for (const WORD userType : {14, 15, 16})
        {
            device.AddChildNode(NodeKindPacket, userType);
        }
        ASSERT_EQ(configuration.Save(widePath.c_str()), 0);
    }

    ModuleConfiguration loaded;
    ASSERT_EQ(loaded.Load(widePath.c_str(), identifier), 0);
    ASSERT_EQ(loaded.GetChildNodeCount(), 1);
    CNode* module = loaded.GetChildNode(0);
    ASSERT_EQ(module->GetChildNodeCount(), 5);
    auto* first = dynamic_cast<CZEBAlarmLow*>(module->GetChildNode(0));
    auto* second = dynamic_cast<CZEBAlarmLow*>(module->GetChildNode(1));
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_EQ(first->GetHighLimit(), -300);
    EXPECT_EQ(first->GetLowLimit(), 0);
    EXPECT_EQ(second->GetHighLimit(), 400);
    EXPECT_EQ(second->GetLowLimit(), -12);
    EXPECT_NE(dynamic_cast<CZEB20AlarmHigh*>(module->GetChildNode(2)), nullptr);
    EXPECT_NE(dynamic_cast<CZEB20AlarmLowLow*>(module->GetChildNode(3)), nullptr);
    EXPECT_NE(dynamic_cast<CZEB20AlarmHighHigh*>(module->GetChildNode(4)), nullptr);
}

TEST(AnalogInputModule, CodeWithoutARowIsAWritingPropertyError)
{
    FakeLink link;
    link.PutIdentity(BASE, "ZEB20-HGB");
    link.registers[BASE + 102] = 5;
    CZEB20HGB device;
    EXPECT_EQ(device.InitFromInfo(Identity("ZEB20-HGB"), &link),
              MakeResult(RESULT_WRITE_PARAMETER, IDS_WRITING_PROPERTY, 0x80004005u));
    EXPECT_EQ(device.GetChildNodeCount(), 3);
    EXPECT_STREQ(device.GetChildNode(0)->GetName(), L"3-HGB-0");
    EXPECT_STREQ(device.GetName(), L"ZEB20-HGB");
    EXPECT_STREQ(device.GetComment(), L"8 Channel Differential Voltage Input Module");
}
