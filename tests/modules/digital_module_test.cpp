// The digital I/O module classes and their channels on a scripted link: the child-count and
// child-class rules, what a failed read leaves undelivered, the output channels' host values, and
// a module destroyed while it ticks.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "core/callbacks.h"
#include "host/qel_node_data.h"
#include "modules/digital/digital_channels.h"
#include "modules/digital/zeb20_bnz.h"
#include "modules/digital/zeb20_timer.h"
#include "tests/support/delivery_log.h"
#include "tests/support/fake_link.h"

namespace
{
constexpr uint16_t kBase = 2000; // slot 1

class DigitalModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetDriverCallbacks(reinterpret_cast<void*>(&RecordDelivery), nullptr, nullptr, nullptr);
        TakeDelivered();
        link.PutIdentity(kBase, "ZEB20-BNZ");
    }
    void TearDown() override { SetDriverCallbacks(nullptr, nullptr, nullptr, nullptr); }

    // Children by user type, as a stored configuration gives them.
    template <typename Module>
    void AddChildren(Module& module, std::initializer_list<WORD> userTypes)
    {
        module.SetSlot(1);
        module.SetTransport(&link);
        for (const WORD userType : userTypes)
        {
            ASSERT_NE(module.AddChildNode(userType == 1 ? 33 : 48, userType), nullptr);
        }
    }

    FakeLink link;
};

const std::initializer_list<WORD> kTenChannels = {2, 2, 2, 2, 2, 3, 3, 3, 3, 3};
} // namespace

TEST_F(DigitalModule, BnzAcquiresOnlyWithExactlyTwelveChildren)
{
    for (const size_t timers : {1u, 3u})
    {
        CZEB20BNZ module;
        AddChildren(module, kTenChannels);
        for (size_t k = 0; k < timers; ++k)
        {
            module.AddChildNode(33, 1);
        }
        link.log.clear();
        const int64_t timeStamp = 1;
        EXPECT_EQ(module.Acquire(&timeStamp), MakeResult(2, 108)) << timers;
        EXPECT_TRUE(link.log.empty());
        EXPECT_TRUE(TakeDelivered().empty());
    }
}

TEST_F(DigitalModule, BnztWithFewerThanTenChildrenReadsNothing)
{
    CZEB20BNZT module;
    AddChildren(module, {2, 2, 2, 2, 2, 3, 3, 3, 3});
    link.log.clear();
    const int64_t timeStamp = 1;
    EXPECT_EQ(module.Acquire(&timeStamp), MakeResult(2, 108));
    EXPECT_TRUE(link.log.empty());
}

TEST_F(DigitalModule, InactiveChannelsAreSkippedAndTheRawWordsDelivered)
{
    CZEB20BNZT module;
    AddChildren(module, kTenChannels);
    const uint16_t words[10] = {1, 0, 0x0101, 0, 1, 0, 1, 1, 0, 0xFF01};
    for (uint16_t i = 0; i < 10; ++i)
    {
        link.registers[static_cast<uint16_t>(kBase + 1000 + i)] = words[i];
    }
    module.GetChildNode(1)->Data().fields.active = false; // input 1
    module.GetChildNode(7)->Data().fields.active = false; // output 2
    const int64_t timeStamp = 1;
    EXPECT_EQ(module.Acquire(&timeStamp), ResultOk());
    const std::vector<Delivered> delivered = TakeDelivered();
    const std::vector<std::pair<WORD, std::vector<uint8_t>>> expected = {
        {0, {0, 0}}, {2, {1, 0}}, {3, {0, 0}}, {4, {0x01, 0xFF}}, // inputs: words 5..9
        {5, {1, 0}}, {6, {0, 0}}, {8, {0, 0}}, {9, {1, 0}},       // outputs: words 0..4
    };
    ASSERT_EQ(delivered.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(delivered[i].id, module.GetChildNode(expected[i].first)->GetId()) << i;
        EXPECT_EQ(delivered[i].bytes, expected[i].second) << i;
    }
}

TEST_F(DigitalModule, BnzStartsTheFunctionsOfTimersTenAndElevenOnly)
{
    struct Case
    {
        size_t timers;
        ResultT result;
        std::vector<uint16_t> started; // function registers written
    };
    const Case cases[] = {
        {1, MakeResult(2, 108), {}}, {2, ResultOk(), {3100, 3200}}, {3, ResultOk(), {3100, 3200}}};
    for (const Case& c : cases)
    {
        CZEB20BNZ module;
        AddChildren(module, kTenChannels);
        for (size_t k = 0; k < c.timers; ++k)
        {
            static_cast<CZEB20Timer*>(module.AddChildNode(33, 1))->SetType(1); // counters
        }
        link.log.clear();
        EXPECT_EQ(module.StartModuleAcquisition(), c.result) << c.timers;
        module.StopTimer();
        std::vector<uint16_t> started;
        for (const Request& write : link.Writes())
        {
            if (write.function == 6 && write.values == std::vector<uint16_t>{1} && write.address % 100 == 0)
            {
                started.push_back(write.address);
            }
        }
        EXPECT_EQ(started, c.started) << c.timers;
    }
}

TEST_F(DigitalModule, FailedReadDeliversNothingAndLeavesTheTimersUnread)
{
    CZEB20BNZ module;
    AddChildren(module, {2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 1, 1});
    link.failAt.insert(kBase + 1000);
    link.log.clear();
    const int64_t timeStamp = 1;
    EXPECT_EQ(module.Acquire(&timeStamp), FakeLink::Failure());
    EXPECT_EQ(link.log.size(), 1u);
    EXPECT_TRUE(TakeDelivered().empty());
}

TEST_F(DigitalModule, DefaultStatesNeedOutputChannelsAtChildrenFiveToNine)
{
    // An input where output 2 should be: none of the default-state operations transfers anything.
    CZEB20BNZT module;
    AddChildren(module, {2, 2, 2, 2, 2, 3, 3, 2, 3, 3});
    link.log.clear();
    EXPECT_EQ(module.ReadDefaultOutputs(), MakeResult(2, 108));
    EXPECT_EQ(module.WriteDefaultOutputs(), MakeResult(2, 108));
    EXPECT_TRUE(link.log.empty());
}

TEST_F(DigitalModule, ConfigureWithoutTransportAnswersModbusInitialisationError)
{
    CZEB20BNZT module;
    AddChildren(module, kTenChannels);
    module.SetTransport(nullptr);
    EXPECT_EQ(module.Configure(), MakeResult(5, 111));
}

TEST_F(DigitalModule, StartOutsideSlots1To24IsRefusedBeforeAnythingIsBound)
{
    // Bound, output 0 would write register slot x 2000 + 1000: the communication module's window
    // for slot 0, beyond the last module's for slot 25.
    const auto run = [&](auto makeModule, std::initializer_list<WORD> userTypes)
    {
        for (const BYTE slot : {0, 25})
        {
            SCOPED_TRACE("slot " + std::to_string(slot));
            auto module = makeModule();
            AddChildren(*module, userTypes);
            module->SetSlot(slot);
            link.log.clear();
            EXPECT_EQ(module->StartModuleAcquisition(), CKorvantisDevice::SlotRefusal());
            EXPECT_EQ(std::wstring(module->GetStatusText()),
                      L"Invalid slot " + std::to_wstring(slot) + L": a module sits in slot 1..24");
            auto* output = static_cast<CDigitalOutput*>(module->GetChildNode(5));
            const BYTE on = 1;
            ASSERT_EQ(output->SetValue(1, &on), 0);
            EXPECT_EQ(output->FlushOutput(), MakeResult(5, 111));
            EXPECT_TRUE(link.log.empty());
        }
    };
    run([] { return std::make_unique<CZEB20BNZ>(); }, {2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 1, 1});
    run([] { return std::make_unique<CZEB20BNZT>(); }, kTenChannels);
}

// The device tick's flush of a BNZT's outputs (children 5..9, registers 3000..3004), driven by
// hand: each host value as SetPacketValue hands it on.
class OutputTick : public DigitalModule
{
protected:
    void SetUp() override
    {
        DigitalModule::SetUp();
        AddChildren(module, kTenChannels);
        ASSERT_EQ(module.BindChannels(), ResultOk());
    }
    void Set(WORD output, BYTE state)
    {
        ASSERT_EQ(
            static_cast<CKorvantisPacket*>(module.GetChildNode(kFirstOutput + output))->SetValue(1, &state),
            0);
        module.MarkOutputsDirty();
    }
    // One tick's requests.
    std::vector<Request> Tick(HRESULT expected = S_OK)
    {
        link.log.clear();
        EXPECT_EQ(module.OnTimer(), expected);
        return link.log;
    }

    static constexpr WORD kFirstOutput = 5;
    static constexpr uint16_t kOutputs = kBase + 1000;
    const Request kStates{4, kOutputs, {10}}; // the tick's acquisition
    CZEB20BNZT module;
};

TEST_F(OutputTick, AFailedWriteEndsTheTickAndLeavesTheLaterOutputsForTheNextHostValue)
{
    for (const WORD output : {1, 2, 3})
    {
        Set(output, 1);
    }
    link.failAt.insert(kOutputs + 1);
    // Outputs 2 and 3 are not written and the states are not read.
    EXPECT_EQ(Tick(E_FAIL), (std::vector<Request>{{6, kOutputs + 1, {1}}}));
    link.failAt.clear();
    // The mark is gone: the next ticks only acquire.
    EXPECT_EQ(Tick(), std::vector<Request>{kStates});
    EXPECT_EQ(Tick(), std::vector<Request>{kStates});
    // The next host value brings them along; output 1, whose write failed, is no longer pending.
    Set(0, 1);
    EXPECT_EQ(Tick(), (std::vector<Request>{
                          {6, kOutputs, {1}}, {6, kOutputs + 2, {1}}, {6, kOutputs + 3, {1}}, kStates}));
}

TEST_F(OutputTick, AnInactiveOutputIsNotWrittenAndWaitsForTheNextHostValue)
{
    Set(0, 1);
    Set(1, 1);
    module.GetChildNode(kFirstOutput)->Data().fields.active = false;
    EXPECT_EQ(Tick(), (std::vector<Request>{{6, kOutputs + 1, {1}}, kStates}));
    module.GetChildNode(kFirstOutput)->Data().fields.active = true;
    EXPECT_EQ(Tick(), std::vector<Request>{kStates});
    Set(1, 0);
    EXPECT_EQ(Tick(), (std::vector<Request>{{6, kOutputs, {1}}, {6, kOutputs + 1, {0}}, kStates}));
}

TEST(DigitalOutput, TakesOneByteAnyNonZeroBeingOn)
{
    struct Case
    {
        std::vector<BYTE> value;
        QelResult result;
        uint16_t written; // by the next flush; a refused value leaves the earlier 0 pending
    };
    const Case cases[] = {
        {{0x02}, 0, 1}, {{0xFF}, 0, 1}, {{0x01}, 0, 1}, {{}, E_FAIL, 0}, {{1, 1}, E_FAIL, 0}};
    for (const Case& c : cases)
    {
        FakeLink link;
        CDigitalOutput output;
        output.SetTransport(&link);
        output.SetRegister(3004);
        const BYTE earlier = 0;
        ASSERT_EQ(output.SetValue(1, &earlier), 0);
        const BYTE on = 1; // what a size-0 value would be read as if it were taken
        EXPECT_EQ(output.SetValue(static_cast<WORD>(c.value.size()), c.value.empty() ? &on : c.value.data()),
                  c.result);
        output.FlushOutput();
        EXPECT_EQ(link.Writes(), std::vector<Request>{(Request{6, 3004, {c.written}})});
    }
}

TEST_F(DigitalModule, DestroyedWhileTickingStopsItsTickFirst)
{
    // Each class stops the tick before its own part goes; a tick that ran into a half-destroyed
    // module would call a pure virtual (ThreadSanitizer reports the race on the vtable pointer).
    const auto run = [&](auto makeModule, std::initializer_list<WORD> userTypes)
    {
        for (int round = 0; round < 5; ++round)
        {
            auto module = makeModule();
            AddChildren(*module, userTypes);
            module->SetSampleRate(1000.0, 0);
            ASSERT_EQ(module->StartTimer(), S_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            module.reset();
        }
        EXPECT_FALSE(TakeDelivered().empty());
    };
    run([] { return std::make_unique<CZEB20BNZ>(); }, {2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 1, 1});
    run([] { return std::make_unique<CZEB20BNZT>(); }, kTenChannels);
}
