#include <gtest/gtest.h>

#include <span>
#include <stdexcept>
#include <string>

#include "host/qel_node_data.h"
#include "modules/shared/korvantis_packet.h"
#include "modules/shared/zeb20_dummy_device.h"
#include "resources/string_ids.h"
#include "tests/support/fake_link.h"

namespace
{
class TestDevice : public CKorvantisDevice
{
public:
    explicit TestDevice(std::span<const FlushedChildClass> flushed = {}) : CKorvantisDevice(flushed) {}

    // User type 1 a TestPacket, 2 a class derived from it.
    CNode* CreateChildNode(WORD nodeKind, WORD userType) override;
    ResultT InitFromInfo(const ModuleInfoT& info, CZEB20ModbusBase* link) override
    {
        ApplyModuleInfo(info, link);
        return ResultOk();
    }
    ResultT Configure() override { return ResultOk(); }
    ResultT Reserved() override { return ResultOk(); }
    ResultT Acquire(const int64_t* timeStamp) override
    {
        ++acquisitions;
        lastTimeStamp = *timeStamp;
        if (throwInAcquire)
        {
            throw std::runtime_error("acquire");
        }
        return ResultOk();
    }

    // A module's block transfers: eight registers read at offset 100, three written at 110.
    ResultT ReadBlock()
    {
        readBack.clear();
        return ReadModuleRegisters(100, 8, readBack);
    }
    ResultT WriteBlock() { return WriteModuleRegisters(110, {1, 2, 3}); }

    bool Dirty() const { return outputsDirty.load() != 0; }
    bool Busy() const { return m_bBusy.load(); }

    std::vector<uint16_t> readBack;
    int acquisitions = 0;
    int64_t lastTimeStamp = 0;
    bool throwInAcquire = false;
};

class TestPacket : public CKorvantisPacket
{
public:
    using CKorvantisPacket::StoreRawOutput;
};

class DerivedTestPacket : public TestPacket
{
};

CNode* TestDevice::CreateChildNode(WORD nodeKind, WORD userType)
{
    switch (userType)
    {
    case 1:
        return new TestPacket();
    case 2:
        return new DerivedTestPacket();
    default:
        return CKorvantisDevice::CreateChildNode(nodeKind, userType);
    }
}

constexpr FlushedChildClass kFlushedTestPackets[] = {
    {&typeid(TestPacket), CKorvantisDevice::FlushChannelOutput}};

std::wstring TextParameter(CQelNode& node, LPCWSTR name)
{
    VARIANT value{};
    value.vt = VT_BSTR;
    return node.ReadParameter(name, value) >= 0 ? std::wstring(value.bstrVal) : L"<missing>";
}

ModuleInfoT Identity(uint16_t position, const char* model)
{
    ModuleInfoT info;
    info.usPosition = position;
    info.usStartAddress = static_cast<uint16_t>(position * 2000);
    info.usDevDescription = model;
    info.strSerialNr = "SN0042";
    info.strDataCode = "2519";
    info.strFirmRev = "1.07";
    return info;
}
} // namespace

TEST(DeviceTick, AcquiresOncePerTickWithTheHostTimeStamp)
{
    TestDevice device;
    EXPECT_EQ(device.OnTimer(), S_OK);
    EXPECT_EQ(device.acquisitions, 1);
    EXPECT_GT(device.lastTimeStamp, 0);
    EXPECT_FALSE(device.IsInTick());
    EXPECT_FALSE(device.Busy());
}

TEST(DeviceTick, DoesNothingOnceAStopWasRequested)
{
    TestDevice device;
    ASSERT_EQ(device.StopTimer(), S_OK); // never started: only sets the stop flag
    EXPECT_EQ(device.OnTimer(), S_OK);
    EXPECT_EQ(device.acquisitions, 0);
}

TEST(DeviceTick, OverlappingTickFailsAndLeavesTheRunningTicksFlags)
{
    TestDevice device;
    device.SetInTick(true);
    EXPECT_EQ(device.OnTimer(), E_FAIL);
    EXPECT_EQ(device.acquisitions, 0);
    EXPECT_TRUE(device.IsInTick());
}

TEST(DeviceTick, DirtyOutputsWithoutOutputChannelsAreClearedAndAcquisitionRuns)
{
    TestDevice device;
    device.MarkOutputsDirty();
    EXPECT_EQ(device.OnTimer(), S_OK);
    EXPECT_FALSE(device.Dirty());
    EXPECT_EQ(device.acquisitions, 1);
}

// Only active children of exactly the classes the family gave are written, in child order; a failed
// write ends the tick before acquisition and leaves the later children pending.
TEST(DeviceTick, FlushesActiveChildrenOfExactlyTheGivenClasses)
{
    FakeLink link;
    TestDevice device(kFlushedTestPackets);
    const WORD userTypes[] = {1, 2, 1, 1};
    for (WORD i = 0; i < 4; ++i)
    {
        auto* packet = static_cast<TestPacket*>(device.AddChildNode(NodeKindPacket, userTypes[i]));
        ASSERT_NE(packet, nullptr);
        packet->SetRegister(static_cast<WORD>(10 + i));
        packet->SetTransport(&link);
    }
    device.GetChildNode(2)->Data().fields.active = false;
    const auto storeAll = [&]
    {
        for (WORD i = 0; i < 4; ++i)
        {
            const BYTE bytes[2] = {static_cast<BYTE>(i + 1), 0};
            static_cast<TestPacket*>(device.GetChildNode(i))->StoreRawOutput(bytes);
        }
        device.MarkOutputsDirty();
    };
    storeAll();
    EXPECT_EQ(device.OnTimer(), S_OK);
    EXPECT_EQ(link.Writes(), (std::vector<Request>{{6, 10, {1}}, {6, 13, {4}}}));
    EXPECT_EQ(device.acquisitions, 1);

    link.log.clear();
    link.failAt.insert(10);
    storeAll();
    EXPECT_EQ(device.OnTimer(), E_FAIL);
    EXPECT_EQ(link.Writes(), (std::vector<Request>{{6, 10, {1}}}));
    EXPECT_EQ(device.acquisitions, 1);
    EXPECT_NE(static_cast<TestPacket*>(device.GetChildNode(3))->IsOutputPending(), 0u);
}

TEST(DeviceTick, ExceptionInAcquireClearsTheFlagsAndReachesTheTimerCallback)
{
    TestDevice device;
    device.throwInAcquire = true;
    EXPECT_THROW(device.OnTimer(), std::runtime_error);
    EXPECT_FALSE(device.IsInTick());
    EXPECT_FALSE(device.Busy());
}

TEST(DeviceCommands, WriteTheirRegisterInTheModulesWindow)
{
    struct Case
    {
        ResultT (CKorvantisDevice::*command)();
        uint16_t offset;
        uint16_t value;
    };
    const Case cases[] = {
        {&CKorvantisDevice::CommandOn, 99, 255},       {&CKorvantisDevice::CommandOff, 99, 0},
        {&CKorvantisDevice::OutputCommandOn, 119, 1},  {&CKorvantisDevice::OutputCommandOff, 119, 0},
        {&CKorvantisDevice::WriteInitRegister, 98, 1},
    };
    for (const Case& c : cases)
    {
        FakeLink link;
        TestDevice device;
        device.InitFromInfo(Identity(5, "ZEB20-HGB"), &link);
        EXPECT_EQ((device.*c.command)(), ResultOk());
        ASSERT_EQ(link.log.size(), 1u);
        EXPECT_EQ(link.log[0], (Request{6, static_cast<uint16_t>(10000 + c.offset), {c.value}}));

        TestDevice unlinked;
        EXPECT_EQ((unlinked.*c.command)(), MakeResult(RESULT_NO_TRANSPORT, 111));
    }
}

TEST(DeviceWindow, BlockTransfersUseTheModulesWindow)
{
    FakeLink link;
    link.PutIdentity(10000, "ZEB20-HGB");
    for (uint16_t i = 0; i < 8; ++i)
    {
        link.registers[static_cast<uint16_t>(10100 + i)] = static_cast<uint16_t>(40 + i);
    }
    TestDevice device;
    device.InitFromInfo(Identity(5, "ZEB20-HGB"), &link);
    EXPECT_EQ(device.ReadBlock(), ResultOk());
    EXPECT_EQ(device.readBack, (std::vector<uint16_t>{40, 41, 42, 43, 44, 45, 46, 47}));
    EXPECT_EQ(device.WriteBlock(), ResultOk());
    EXPECT_EQ(link.log, (std::vector<Request>{{4, 10100, {8}}, {16, 10110, {1, 2, 3}}}));

    TestDevice unlinked;
    EXPECT_EQ(unlinked.ReadBlock(), MakeResult(RESULT_NO_TRANSPORT, 111));
    EXPECT_EQ(unlinked.WriteBlock(), MakeResult(RESULT_NO_TRANSPORT, 111));
}

TEST(DeviceIdentity, ApplyModuleInfoSetsSlotWindowAndParameters)
{
    FakeLink link;
    TestDevice device;
    EXPECT_EQ(device.ApplyModuleInfo(Identity(24, "ZEB20-UY"), &link), 0);
    EXPECT_EQ(device.GetSlot(), 24);
    EXPECT_EQ(device.GetRegisterBase(), 48000);
    EXPECT_EQ(device.GetTransport(), &link);
    EXPECT_EQ(TextParameter(device, L"device"), L"ZEB20-UY");
    EXPECT_EQ(TextParameter(device, L"serialNumber"), L"SN0042");
    EXPECT_EQ(TextParameter(device, L"dateCode"), L"2519");
    EXPECT_EQ(TextParameter(device, L"firmwareRev"), L"1.07");
}

TEST(DeviceIdentity, RefreshAfterAFailedReadKeepsTheSlotAndEmptiesTheTexts)
{
    FakeLink link;
    TestDevice device;
    device.InitFromInfo(Identity(3, "ZEB20-HGB"), &link);
    // No identity in the window: the reads fail.
    EXPECT_EQ(device.RefreshModuleInfo(), ResultOk());
    EXPECT_EQ(device.GetSlot(), 3);
    EXPECT_EQ(TextParameter(device, L"device"), L"");
    EXPECT_EQ(TextParameter(device, L"serialNumber"), L"");
}

TEST(DeviceSlot, WithoutASlotTheWindowIsThatOfSlotOne)
{
    // As loaded from a configuration without "slot": slot 1, so the window starts at 2000.
    FakeLink link;
    TestDevice device;
    device.SetTransport(&link);
    EXPECT_EQ(device.CommandOn(), ResultOk());
    EXPECT_EQ(link.log, (std::vector<Request>{{6, 2099, {255}}}));
}

TEST(DeviceSlot, EveryTransferOfADeviceOutsideSlots1To24IsRefusedWithoutTraffic)
{
    const ResultT refused = MakeResult(RESULT_OUT_OF_RANGE, IDS_VALUE_OUT_OF_RANGE);
    const std::pair<const char*, ResultT (TestDevice::*)()> operations[] = {
        {"CommandOn", &CKorvantisDevice::CommandOn},
        {"CommandOff", &CKorvantisDevice::CommandOff},
        {"OutputCommandOn", &CKorvantisDevice::OutputCommandOn},
        {"OutputCommandOff", &CKorvantisDevice::OutputCommandOff},
        {"WriteInitRegister", &CKorvantisDevice::WriteInitRegister},
        {"RefreshModuleInfo", &CKorvantisDevice::RefreshModuleInfo},
        {"StartModuleAcquisition", &CKorvantisDevice::StartModuleAcquisition},
        {"StopModuleAcquisition", &CKorvantisDevice::StopModuleAcquisition},
        {"ReadModuleRegisters", &TestDevice::ReadBlock},
        {"WriteModuleRegisters", &TestDevice::WriteBlock},
    };
    for (const BYTE slot : {0, 25, 255})
    {
        for (const auto& [name, operation] : operations)
        {
            SCOPED_TRACE(std::string(name) + " in slot " + std::to_string(slot));
            FakeLink link;
            TestDevice device;
            device.SetTransport(&link);
            device.SetSlot(slot);
            EXPECT_EQ((device.*operation)(), refused);
            EXPECT_TRUE(link.log.empty());
            EXPECT_EQ(device.GetStatusLevel(), 2);
            EXPECT_EQ(std::wstring(device.GetStatusText()),
                      L"Invalid slot " + std::to_wstring(slot) + L": a module sits in slot 1..24");
        }
    }
}

TEST(DummyDevice, KeepsTheModulesPlaceAndIdentityAndDoesNoIo)
{
    FakeLink link;
    CZEB20DummyDevice device;
    EXPECT_EQ(device.InitFromInfo(Identity(2, "ZEB20-QQ9"), &link), ResultOk());
    EXPECT_STREQ(device.GetName(), L"ZEB20-QQ9");
    EXPECT_STREQ(device.GetComment(), L"Device not supported");
    EXPECT_EQ(device.GetSlot(), 2);
    EXPECT_EQ(TextParameter(device, L"serialNumber"), L"SN0042");
    int64_t stamp = 1;
    EXPECT_EQ(device.Configure(), ResultOk());
    EXPECT_EQ(device.Acquire(&stamp), ResultOk());
    EXPECT_TRUE(link.log.empty());
}

TEST(ChannelFlush, WritesAPendingValueOnce)
{
    FakeLink link;
    TestPacket packet;
    EXPECT_EQ(packet.FlushOutput(), ResultOk()); // nothing pending: no transfer
    EXPECT_TRUE(link.log.empty());

    const BYTE bytes[2] = {0x34, 0x12};
    packet.StoreRawOutput(bytes);
    EXPECT_EQ(packet.FlushOutput(), MakeResult(RESULT_NO_TRANSPORT, 111));
    EXPECT_EQ(packet.IsOutputPending(), 1u); // no transport: still pending

    packet.SetTransport(&link);
    packet.SetRegister(2105);
    EXPECT_EQ(packet.FlushOutput(), ResultOk());
    EXPECT_EQ(packet.IsOutputPending(), 0u);
    ASSERT_EQ(link.log.size(), 1u);
    EXPECT_EQ(link.log[0], (Request{6, 2105, {0x1234}}));
}

TEST(ChannelFlush, AFailedWriteIsNotRepeated)
{
    FakeLink link;
    link.failAt.insert(2105);
    TestPacket packet;
    packet.SetTransport(&link);
    packet.SetRegister(2105);
    const BYTE bytes[2] = {1, 0};
    packet.StoreRawOutput(bytes);
    EXPECT_EQ(packet.FlushOutput().State, RESULT_MODBUS_ERROR);
    EXPECT_EQ(packet.IsOutputPending(), 0u);
}

TEST(ChannelFlush, AValueStoredDuringTheWriteStaysPending)
{
    // The host thread stores a new value while the tick's write is on the wire.
    class StoringLink : public FakeLink
    {
    public:
        ResultT WriteSingleRegister(uint16_t address, uint16_t value) override
        {
            if (log.empty())
            {
                const BYTE next[2] = {0x02, 0x00};
                packet->StoreRawOutput(next);
            }
            return FakeLink::WriteSingleRegister(address, value);
        }
        TestPacket* packet = nullptr;
    };
    StoringLink link;
    TestPacket packet;
    link.packet = &packet;
    packet.SetTransport(&link);
    packet.SetRegister(2105);
    const BYTE first[2] = {0x01, 0x00};
    packet.StoreRawOutput(first);
    EXPECT_EQ(packet.FlushOutput(), ResultOk());
    EXPECT_EQ(packet.IsOutputPending(), 1u);
    EXPECT_EQ(packet.FlushOutput(), ResultOk());
    EXPECT_EQ(packet.IsOutputPending(), 0u);
    EXPECT_EQ(link.log, (std::vector<Request>{{6, 2105, {1}}, {6, 2105, {2}}}));
}

TEST(ChannelNoValue, FoldsTheFirstTwoBytesLowFirst)
{
    struct Case
    {
        std::vector<BYTE> bytes;
        bool ok;
        WORD word;
    };
    const Case cases[] = {
        {{0xFF, 0x07}, true, 0x07FF},
        {{0xFF}, true, 0x00FF},
        {{0x01, 0x02, 0x03, 0x04}, true, 0x0201},
        {std::vector<BYTE>(257, 0xAA), false, 0x1234}, // too many: the word keeps its value
    };
    for (const Case& c : cases)
    {
        TestPacket packet;
        const BYTE before[2] = {0x34, 0x12};
        packet.SetDataFormat(4, before, 2, 0, 0.0, 1.0, L"");
        ASSERT_TRUE(packet.InitNoValue());
        packet.SetDataFormat(4, c.bytes.data(), static_cast<DWORD>(c.bytes.size()), 0, 0.0, 1.0, L"");
        EXPECT_EQ(packet.InitNoValue(), c.ok);
        EXPECT_EQ(packet.GetNoValueWord(), c.word);
    }
}

TEST(ChannelValue, InputChannelAcceptsAndDropsAValue)
{
    TestPacket packet;
    const BYTE bytes[2] = {1, 2};
    EXPECT_EQ(packet.SetValue(2, bytes), 0);
    EXPECT_EQ(packet.IsOutputPending(), 0u);
}
