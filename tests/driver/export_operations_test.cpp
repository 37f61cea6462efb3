// What the exports do on a configuration: the walks over the systems, output values, commands,
// the initialisation and synchronisation walks, and the load-operate-save frame.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "driver/export_operations.h"
#include "host/qel_document.h"
#include "tests/driver/test_systems.h"
#include "tests/support/scratch_directory.h"

namespace
{
using ::testing::ElementsAre;
using ::testing::Pair;

// placeholder, inactive system with a device, active system without devices, active system with a
// device whose link fails to open, active system with a device.
class MixedSystems : public ::testing::Test
{
protected:
    void SetUp() override
    {
        configuration.AddPlaceholder();
        inactive = configuration.AddTestSystem(L"inactive");
        inactive->AddDevice();
        SetActive(*inactive, false);
        childless = configuration.AddTestSystem(L"childless");
        noLink = configuration.AddTestSystem(L"no link");
        noLink->AddDevice();
        noLink->opensLink = false;
        working = configuration.AddTestSystem(L"working");
        working->AddDevice();
    }

    TestAcquisition configuration;
    TestSystem* inactive = nullptr;
    TestSystem* childless = nullptr;
    TestSystem* noLink = nullptr;
    TestSystem* working = nullptr;
};

TEST_F(MixedSystems, PrepareOpensActiveSystemsWithDevicesAndGoesOnAfterAFailure)
{
    EXPECT_EQ(OpenSystemLinks(configuration), E_FAIL);
    EXPECT_EQ(inactive->opens, 0);
    EXPECT_EQ(childless->opens, 0);
    EXPECT_EQ(noLink->opens, 1);
    EXPECT_EQ(working->opens, 1);
    noLink->opensLink = true;
    EXPECT_EQ(OpenSystemLinks(configuration), S_OK);
}

TEST_F(MixedSystems, FinishClosesActiveSystemsWithDevicesAndAlwaysSucceeds)
{
    EXPECT_EQ(CloseSystemLinks(configuration), S_OK); // every CloseConnection reports false
    EXPECT_EQ(inactive->closes, 0);
    EXPECT_EQ(childless->closes, 0);
    EXPECT_EQ(noLink->closes, 1);
    EXPECT_EQ(working->closes, 1);
}

TEST_F(MixedSystems, StartAndStopReachEveryActiveSystem)
{
    childless->startResult = E_FAIL;
    EXPECT_EQ(StartSystemModules(configuration), E_FAIL);
    EXPECT_EQ(StopSystemModules(configuration), E_FAIL);
    for (TestSystem* system : {childless, noLink, working})
    {
        EXPECT_EQ(system->starts, 1);
        EXPECT_EQ(system->stops, 1);
    }
    EXPECT_EQ(inactive->starts + inactive->stops, 0);
    childless->startResult = 1; // not negative: no failure
    EXPECT_EQ(StartSystemModules(configuration), S_OK);
    EXPECT_EQ(StopSystemModules(configuration), S_OK);
}

TEST(AcquisitionWalks, TheSystemCountIsAskedAgainBeforeEveryStep)
{
    TestAcquisition configuration;
    TestSystem* first = configuration.AddTestSystem(L"first");
    TestSystem* added = nullptr;
    first->onStartModules = [&] { added = configuration.AddTestSystem(L"added"); };
    EXPECT_EQ(StartSystemModules(configuration), S_OK);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->starts, 1);
}

TEST(AcquisitionWalks, AnEmptyConfigurationSucceeds)
{
    TestAcquisition configuration;
    EXPECT_EQ(OpenSystemLinks(configuration), S_OK);
    EXPECT_EQ(StartSystemModules(configuration), S_OK);
    EXPECT_EQ(StopSystemModules(configuration), S_OK);
    EXPECT_EQ(CloseSystemLinks(configuration), S_OK);
}

TEST(InitSystems, EverySystemValidOrNotUntilTheFirstFailure)
{
    TestAcquisition configuration;
    configuration.AddPlaceholder();
    TestSystem* first = configuration.AddTestSystem(L"first");
    SetActive(*first, false);
    TestSystem* failing = configuration.AddTestSystem(L"failing");
    TestSystem* last = configuration.AddTestSystem(L"last");
    EXPECT_EQ(configuration.InitSystems(), MakeResult(RESULT_MODBUS_ERROR, 102));
    EXPECT_EQ(first->configures, 1);
    EXPECT_THAT(first->buttons, ElementsAre(1));
    EXPECT_EQ(failing->configures, 1);
    EXPECT_TRUE(failing->buttons.empty());
    EXPECT_EQ(last->configures, 0);
    EXPECT_TRUE(last->buttons.empty());
}

TEST(InitSystems, OnlyAPlaceholderIsOk)
{
    TestAcquisition configuration;
    configuration.AddPlaceholder();
    EXPECT_EQ(configuration.InitSystems(), ResultOk());
    EXPECT_EQ(configuration.SyncSystems(), ResultOk());
}

TEST(SyncSystems, EverySystemValidOrNotUntilTheFirstFailure)
{
    TestAcquisition configuration;
    TestSystem* first = configuration.AddTestSystem(L"first");
    SetActive(*first, false);
    TestSystem* failing = configuration.AddTestSystem(L"failing");
    TestSystem* last = configuration.AddTestSystem(L"last");
    EXPECT_EQ(configuration.SyncSystems(), MakeResult(RESULT_IDENTITY_MISMATCH, 123));
    EXPECT_EQ(first->resyncs, 1);
    EXPECT_EQ(failing->resyncs, 1);
    EXPECT_EQ(last->resyncs, 0);
    EXPECT_TRUE(first->buttons.empty());
}

TEST(SystemWalks, AnExceptionBecomesSoftwareException)
{
    TestAcquisition configuration;
    configuration.AddTestSystem()->throws = true;
    EXPECT_EQ(configuration.InitSystems(), MakeResult(RESULT_EXCEPTION, 109));
    EXPECT_EQ(configuration.SyncSystems(), MakeResult(RESULT_EXCEPTION, 109));
}

TEST(CreateChildNode, BySystemUserTypeAlone)
{
    CZEBAcquisition configuration;
    for (const WORD userType : {0, 1, 5, 50})
    {
        EXPECT_EQ(configuration.CreateChildNode(NodeKindSystem, userType), nullptr) << userType;
    }
    const struct
    {
        WORD userType;
        const char* className;
    } cases[] = {{2, "CZEB20DummySystem"}, {3, "CZEB20LNK4"}, {4, "CZEB20LNK2"}};
    for (const auto& c : cases)
    {
        CNode* node = configuration.CreateChildNode(99, c.userType);
        ASSERT_NE(node, nullptr);
        EXPECT_THAT(typeid(*node).name(), ::testing::HasSubstr(c.className));
        delete node;
    }
}

// One system with a device holding a value channel, an alarm channel and an inactive value channel;
// a second system that is inactive and a third whose device is inactive, each with a value channel.
class OutputValues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        configuration.AddPlaceholder();
        TestSystem* system = configuration.AddTestSystem();
        device = system->AddDevice();
        channel = device->AddValueChannel();
        alarm = device->AddAlarmChannel();
        inactiveChannel = device->AddValueChannel();
        SetActive(*inactiveChannel, false);

        TestSystem* inactiveSystem = configuration.AddTestSystem();
        SetActive(*inactiveSystem, false);
        underInactiveSystem = inactiveSystem->AddDevice()->AddValueChannel();

        TestDevice* inactiveDevice = configuration.AddTestSystem()->AddDevice();
        SetActive(*inactiveDevice, false);
        underInactiveDevice = inactiveDevice->AddValueChannel();
    }

    HRESULT Set(CNode* target, WORD size = 2)
    {
        return HandValueToChannel(configuration, target->GetId(), 0, 0, size, value);
    }

    TestAcquisition configuration;
    TestDevice* device = nullptr;
    TestChannel* channel = nullptr;
    CNode* alarm = nullptr;
    TestChannel* inactiveChannel = nullptr;
    TestChannel* underInactiveSystem = nullptr;
    TestChannel* underInactiveDevice = nullptr;
    const BYTE value[2] = {0x34, 0x12};
};

TEST_F(OutputValues, TheChannelTakesTheValueAndTheDeviceIsMarked)
{
    EXPECT_EQ(Set(channel), S_OK);
    EXPECT_THAT(channel->received, ElementsAre(0x34, 0x12));
    EXPECT_TRUE(device->IsMarked());
}

TEST_F(OutputValues, ARefusedValueFailsAndLeavesTheDeviceUnmarked)
{
    channel->result = E_FAIL;
    EXPECT_EQ(Set(channel, 1), E_FAIL);
    EXPECT_FALSE(device->IsMarked());
    channel->result = 0;
    channel->throws = true;
    EXPECT_EQ(Set(channel), E_FAIL);
    EXPECT_FALSE(device->IsMarked());
}

TEST_F(OutputValues, NoValueChannelWithTheId)
{
    for (CNode* target : {alarm, static_cast<CNode*>(inactiveChannel),
                          static_cast<CNode*>(underInactiveSystem), static_cast<CNode*>(underInactiveDevice),
                          static_cast<CNode*>(device), configuration.GetChildNode(0)})
    {
        EXPECT_EQ(Set(target), E_FAIL) << target->GetId();
    }
    EXPECT_EQ(HandValueToChannel(configuration, 0xFFFFu, 0, 0, 2, value), E_FAIL);
    EXPECT_EQ(HandValueToChannel(configuration, channel->GetId(), 0, 0, 2, nullptr), E_FAIL);
    EXPECT_FALSE(device->IsMarked());
    EXPECT_TRUE(channel->received.empty());
}

// A system (valid and active or not: commands do not look) with two devices on a recording link.
class Commands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        placeholder = configuration.AddPlaceholder();
        system = configuration.AddTestSystem();
        SetActive(*system, false);
        system->AddDevice();
        module = system->AddDevice();
        module->SetSlot(3);
        module->SetTransport(&link);
        std::memset(buffer, 0xAA, sizeof buffer);
    }

    HRESULT Execute(CNode* target, DWORD command)
    {
        return RunNodeCommand(configuration, target->GetId(), command, buffer);
    }
    bool Untouched(size_t from = 0) const
    {
        for (size_t i = from; i < sizeof buffer; ++i)
        {
            if (buffer[i] != 0xAA)
            {
                return false;
            }
        }
        return true;
    }

    TestAcquisition configuration;
    CNode* placeholder = nullptr;
    TestSystem* system = nullptr;
    TestDevice* module = nullptr;
    RecordingLink link;
    BYTE buffer[120];
};

TEST_F(Commands, ModuleCommandsWriteTheirRegister)
{
    const struct
    {
        DWORD command;
        uint16_t address;
        uint16_t value;
    } cases[] = {{1, 6119, 1}, {2, 6119, 0}, {3, 6099, 0}, {4, 6099, 255}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.command);
        link.writes.clear();
        buffer[0] = 0xAA;
        const int closes = system->closes;
        EXPECT_EQ(Execute(module, c.command), S_OK);
        EXPECT_THAT(link.writes, ElementsAre(Pair(c.address, c.value)));
        EXPECT_EQ(buffer[0], 0);
        EXPECT_EQ(system->closes, closes + 1);
    }
}

TEST_F(Commands, ModuleCommandAnswers)
{
    link.result = MakeResult(RESULT_MODBUS_ERROR, 0);
    EXPECT_EQ(Execute(module, 3), E_FAIL);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(system->closes, 1);

    system->opensLink = false;
    EXPECT_EQ(Execute(module, 4), E_FAIL);
    EXPECT_EQ(buffer[0], 2);
    EXPECT_EQ(link.writes.size(), 1u);
    EXPECT_TRUE(Untouched(1));
}

TEST_F(Commands, UnknownCommandOrTargetLeavesTheBuffer)
{
    EXPECT_EQ(Execute(module, 5), E_FAIL);
    EXPECT_EQ(Execute(system, 1), E_FAIL); // a system is no module
    EXPECT_EQ(Execute(module, 0), E_FAIL); // a module is no system
    EXPECT_EQ(Execute(placeholder, 0), E_FAIL);
    EXPECT_EQ(RunNodeCommand(configuration, 0xFFFFu, 3, buffer), E_FAIL);
    EXPECT_TRUE(Untouched());
    EXPECT_TRUE(link.writes.empty());
    EXPECT_EQ(system->opens, 0);
}

TEST_F(Commands, SetClockCopiesTheTextWithItsTerminator)
{
    system->clockText = L"07.03.25 18:04:59"; // 17 characters
    EXPECT_EQ(Execute(system, 0), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer)), "07.03.25 18:04:59");
    EXPECT_EQ(buffer[17], 0);
    EXPECT_TRUE(Untouched(18));
    EXPECT_EQ(system->clockSyncs, 1);
    EXPECT_EQ(system->closes, 1);
}

TEST_F(Commands, SetClockFillsAtMost100Bytes)
{
    system->clockText = std::wstring(99, L'a');
    EXPECT_EQ(Execute(system, 0), S_OK);
    EXPECT_EQ(buffer[98], 'a');
    EXPECT_EQ(buffer[99], 0);

    std::memset(buffer, 0xAA, sizeof buffer);
    system->clockText = std::wstring(130, L'b');
    system->clockText[0] = L'\x0142'; // only the low byte goes to the buffer
    EXPECT_EQ(Execute(system, 0), S_OK);
    EXPECT_EQ(buffer[0], 0x42);
    EXPECT_EQ(buffer[99], 'b');
    EXPECT_TRUE(Untouched(100));
}

TEST_F(Commands, SetClockFailures)
{
    system->clockResult = MakeResult(RESULT_MODBUS_ERROR, 0);
    EXPECT_EQ(Execute(system, 0), E_FAIL);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_TRUE(Untouched(1));
    EXPECT_EQ(system->closes, 1);

    std::memset(buffer, 0xAA, sizeof buffer);
    system->opensLink = false;
    EXPECT_EQ(Execute(system, 0), E_FAIL);
    EXPECT_TRUE(Untouched());
    EXPECT_EQ(system->clockSyncs, 1);
}

// The frame of the configuration exports, on a file of the test's own.
class ConfigurationFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QelDocument::CreateEmpty(path, PLUGIN_IDENTIFIER);
        TestAcquisition stored;
        ASSERT_EQ(stored.Load(Wide(path).c_str(), PLUGIN_IDENTIFIER), 0);
        stored.AddTestSystem(L"first");
        stored.AddTestSystem(L"failing");
        ASSERT_EQ(stored.Save(Wide(path).c_str()), 0);
    }

    static std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }
    HRESULT Run(ConfigurationOperation operation)
    {
        return RunOnConfigurationFile(configuration, Wide(path).c_str(), operation);
    }
    // A save renames a new file over the old one, so the inode tells whether the export saved.
    ino_t StoredInode() const
    {
        struct stat status
        {
        };
        EXPECT_EQ(stat(path.c_str(), &status), 0);
        return status.st_ino;
    }
    std::wstring StoredComment(size_t index) const
    {
        QelDocument document;
        document.Open(path);
        return document.Tree().children.at(index).fields.comment;
    }

    const ScratchDirectory files{"driver-frame"};
    const std::string path = files.File("config.xml");
    TestAcquisition configuration;
};

TEST_F(ConfigurationFrame, AFailedInitialisationIsNotSaved)
{
    EXPECT_EQ(Run(ConfigurationOperation::Init), E_FAIL);
    ASSERT_EQ(configuration.GetChildNodeCount(), 2);
    EXPECT_EQ(configuration.System(1)->configures, 1);
    EXPECT_EQ(StoredComment(0), L"");
}

TEST_F(ConfigurationFrame, ASuccessfulInitialisationIsSaved)
{
    {
        TestAcquisition stored;
        ASSERT_EQ(stored.Load(Wide(path).c_str(), PLUGIN_IDENTIFIER), 0);
        stored.System(1)->SetName(L"second");
        ASSERT_EQ(stored.Save(Wide(path).c_str()), 0);
    }
    EXPECT_EQ(Run(ConfigurationOperation::Init), S_OK);
    EXPECT_EQ(StoredComment(0), L"configured");
    EXPECT_EQ(StoredComment(1), L"configured");
}

TEST_F(ConfigurationFrame, AFailedSynchronisationFailsTheExportWithoutSaving)
{
    const ino_t before = StoredInode();
    EXPECT_EQ(Run(ConfigurationOperation::Sync), E_FAIL);
    EXPECT_EQ(StoredInode(), before);
    EXPECT_EQ(configuration.System(0)->resyncs, 1);
    EXPECT_EQ(configuration.System(1)->resyncs, 1);
}

TEST_F(ConfigurationFrame, ResetOnlyLoadsAndSaves)
{
    const ino_t before = StoredInode();
    EXPECT_EQ(Run(ConfigurationOperation::Reset), S_OK);
    EXPECT_NE(StoredInode(), before);
    ASSERT_EQ(configuration.GetChildNodeCount(), 2);
    EXPECT_EQ(configuration.System(0)->configures + configuration.System(0)->resyncs, 0);
    EXPECT_EQ(configuration.System(1)->configures + configuration.System(1)->resyncs, 0);
}

TEST_F(ConfigurationFrame, DetectionWithoutUsbDevicesSucceeds)
{
    setenv("ZEB20_USB_DEVICES", "", 1);
    EXPECT_EQ(Run(ConfigurationOperation::Detect), S_OK);
    EXPECT_EQ(configuration.GetStatusLevel(), 0);
}

TEST_F(ConfigurationFrame, AFailedDetectionIsSavedAndSucceeds)
{
    // A bridge device that exists but is no port, so that its link does not open: detection fails.
    setenv("ZEB20_USB_DEVICES", "/=ZEB20-LNK4", 1);
    TestAcquisition probe;
    ASSERT_EQ(probe.Load(Wide(path).c_str(), PLUGIN_IDENTIFIER), 0);
    EXPECT_EQ(probe.Detect(), MakeResult(RESULT_MODBUS_ERROR, 102));

    const ino_t before = StoredInode();
    EXPECT_EQ(Run(ConfigurationOperation::Detect), S_OK);
    EXPECT_NE(StoredInode(), before);
    unsetenv("ZEB20_USB_DEVICES");
}

TEST_F(ConfigurationFrame, ALoadFailureRunsNothing)
{
    std::remove(path.c_str());
    EXPECT_EQ(Run(ConfigurationOperation::Reset), E_FAIL);
    QelDocument::CreateEmpty(path, L"another plug-in");
    EXPECT_EQ(Run(ConfigurationOperation::Init), E_FAIL);
    EXPECT_EQ(configuration.GetChildNodeCount(), 0);
}
} // namespace
