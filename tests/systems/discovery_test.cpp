#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <typeinfo>

#include <unistd.h>

#include "core/trace_log.h"
#include "host/qel_settings.h"
#include "modules/shared/zeb20_dummy_device.h"
#include "system_probe.h"
#include "tests/support/fake_link.h"
#include "tests/support/scratch_directory.h"

namespace
{
// Marks positions as installed in the module-state registers 101..124.
void SetInstalled(FakeLink& link, std::initializer_list<int> positions)
{
    for (int position : positions)
    {
        link.registers[static_cast<uint16_t>(100 + position)] = 1;
    }
}

struct Child
{
    int slot;
    WORD userType;
};

std::vector<Child> Children(CQelNode& system)
{
    std::vector<Child> children;
    for (WORD i = 0; i < system.GetChildNodeCount(); ++i)
    {
        auto* module = dynamic_cast<CKorvantisDevice*>(system.GetChildNode(i));
        children.push_back({module != nullptr ? module->GetSlot() : -1,
                            static_cast<CQelNode*>(system.GetChildNode(i))->GetUserType()});
    }
    return children;
}

bool operator==(const Child& a, const Child& b)
{
    return a.slot == b.slot && a.userType == b.userType;
}

// The module positions whose identity was read, in order.
std::vector<int> ProbedPositions(const FakeLink& link)
{
    std::vector<int> positions;
    for (const Request& request : link.Requests(4))
    {
        if (request.address >= 2000 && request.address % 2000 == 0)
        {
            positions.push_back(request.address / 2000);
        }
    }
    return positions;
}
} // namespace

TEST(ModuleDiscovery, ProbesInOrderSkipsUnreadablePositionsAndStopsAtTheInstalledCount)
{
    CZEB20LNK4 system;
    auto* link = new FakeLink();
    link->PutCommunicationModule();
    SetInstalled(*link, {1, 2, 3, 4, 5}); // five installed; which positions they mark does not matter
    link->PutIdentity(2000, "ZEB20-HGB");
    link->PutIdentity(4000, "ZEB20-XEP");
    link->PutIdentity(10000, "ZEB20-UY");
    link->PutIdentity(12000, "ZEB20-BNZ");
    link->PutIdentity(18000, "ZEB20-KRW");
    link->PutIdentity(20000, "ZEB20-HGW");
    ModuleInfoT info = CommunicationModuleInfo();
    EXPECT_TRUE(system.InitAndDetectModules(&info, link));
    EXPECT_EQ(ProbedPositions(*link), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(Children(system), (std::vector<Child>{{1, 5}, {2, 3}, {5, 15}, {6, 6}, {9, 14}}));
    EXPECT_EQ(system.GetStatusLevel(), 0);
    EXPECT_EQ(link->log.back().function, CLOSE);
}

TEST(ModuleDiscovery, WithNoModuleInstalledTakesTheFirstReadableOne)
{
    CZEB20LNK4 system;
    auto* link = new FakeLink();
    link->PutCommunicationModule();
    link->PutIdentity(4000, "ZEB20-HGB");
    link->PutIdentity(6000, "ZEB20-HGW");
    ModuleInfoT info = CommunicationModuleInfo();
    EXPECT_TRUE(system.InitAndDetectModules(&info, link));
    EXPECT_EQ(ProbedPositions(*link), (std::vector<int>{1, 2}));
    EXPECT_EQ(Children(system), (std::vector<Child>{{2, 5}}));
}

TEST(ModuleDiscovery, AnUnknownModuleBecomesThePlaceholderAndMarksTheSystem)
{
    CZEB20LNK4 system;
    auto* link = new FakeLink();
    link->PutCommunicationModule();
    SetInstalled(*link, {1});
    link->PutIdentity(2000, "ZEB20-hgb", "SN0099");
    ModuleInfoT info = CommunicationModuleInfo();
    EXPECT_TRUE(system.InitAndDetectModules(&info, link));
    ASSERT_EQ(Children(system), (std::vector<Child>{{1, 7}}));
    auto* placeholder = static_cast<CZEB20DummyDevice*>(system.GetChildNode(0));
    EXPECT_EQ(typeid(*placeholder), typeid(CZEB20DummyDevice));
    EXPECT_EQ(std::wstring(placeholder->GetName()), L"ZEB20-hgb");
    EXPECT_EQ(std::wstring(placeholder->GetComment()), L"Device not supported");
    EXPECT_EQ(TextParameter(*placeholder, L"serialNumber"), L"SN0099");
    EXPECT_EQ(placeholder->GetTransport(), link);
    EXPECT_EQ(system.GetStatusLevel(), 2);
    EXPECT_EQ(std::wstring(system.GetStatusText()), L"Unsupported device detected");
}

TEST(ModuleDiscovery, ACommunicationModuleBehindTheCouplerIsCountedButNotAdded)
{
    for (const char* model : {"ZEB20-LNK2", "ZEB20-LNK4"})
    {
        SCOPED_TRACE(model);
        CZEB20LNK2 system;
        auto* link = new FakeLink();
        link->PutCommunicationModule("ZEB20-LNK2");
        SetInstalled(*link, {1, 2});
        link->PutIdentity(2000, model);
        link->PutIdentity(4000, "ZEB20-HGB");
        link->PutIdentity(6000, "ZEB20-HGW");
        ModuleInfoT info = CommunicationModuleInfo();
        EXPECT_TRUE(system.InitAndDetectModules(&info, link));
        EXPECT_EQ(ProbedPositions(*link), (std::vector<int>{1, 2}));
        EXPECT_EQ(Children(system), (std::vector<Child>{{2, 5}}));
        EXPECT_EQ(system.GetStatusLevel(), 0);
    }
}

TEST(ModuleDiscovery, ASettingOutOfRangeEndsTheReadsAndNothingIsProbed)
{
    CZEB20LNK4 system;
    auto* link = new FakeLink();
    link->PutCommunicationModule();
    link->registers[60] = 0; // baud code
    SetInstalled(*link, {1});
    link->PutIdentity(2000, "ZEB20-HGB");
    ModuleInfoT info = CommunicationModuleInfo();
    EXPECT_TRUE(system.InitAndDetectModules(&info, link));
    EXPECT_FALSE(link->WasRead(101));
    EXPECT_EQ(ProbedPositions(*link), std::vector<int>{});
    EXPECT_EQ(system.GetChildNodeCount(), 0);
}

TEST(ModuleDiscovery, ALinkThatDoesNotOpenReadsNothing)
{
    CZEB20LNK4 system;
    auto* link = new FakeLink();
    link->opens = false;
    link->PutCommunicationModule();
    ModuleInfoT info = CommunicationModuleInfo("SN0001", 2);
    EXPECT_FALSE(system.InitAndDetectModules(&info, link));
    EXPECT_EQ(link->log, (std::vector<Request>{{OPEN, 0, {}}}));
    EXPECT_EQ(system.GetChildNodeCount(), 0);
    EXPECT_EQ(std::wstring(system.GetName()), L"ZEB20-2-LNK4");
    EXPECT_EQ(system.GetTransport(), link); // kept and owned
}

TEST(ModuleDiscovery, NamesTheSystemAndReadsTheModuleInOrder)
{
    CZEB20LNK4 system;
    auto* link = new FakeLink();
    link->PutCommunicationModule();
    ModuleInfoT info = CommunicationModuleInfo("SN0001", 7);
    EXPECT_TRUE(system.InitAndDetectModules(&info, link));
    EXPECT_EQ(std::wstring(system.GetName()), L"ZEB20-7-LNK4");
    EXPECT_EQ(std::wstring(system.GetComment()), L"Communication Module USB");
    EXPECT_EQ(system.GetSampleRate(), 1.0);
    EXPECT_EQ(NumberParameter(system, L"systemNumber", VT_UI2), 7);
    EXPECT_EQ(NumberParameter(system, L"connType", VT_I1), 1);
    EXPECT_EQ(NumberParameter(system, L"enableConfigButton", VT_UI1), 0);
    EXPECT_EQ(TextParameter(system, L"serialNumber"), L"SN0001");
    EXPECT_EQ(TextParameter(system, L"rtcClock"), L"03/01/2026 14:05:09");
    EXPECT_EQ(NumberParameter(system, L"ipAddress", VT_UI4), 0xC0A8000A);
    EXPECT_EQ(NumberParameter(system, L"subnetMask", VT_UI4), 0xFFFFFF00);
    EXPECT_EQ(NumberParameter(system, L"baudrate", VT_I2), 7);
    EXPECT_EQ(NumberParameter(system, L"portParity", VT_I1), 1);
    EXPECT_EQ(NumberParameter(system, L"slaveID", VT_UI1), 17);
    std::vector<Request> expected = {
        {OPEN, 0, {}},  {6, 98, {1}},
        {4, 50, {19}},  {16, 50, {192, 168, 0, 10}}, // the address read is written back at once
        {4, 101, {24}}, {4, 1200, {7}},
    };
    // No module installed and none answering: every position is probed once.
    for (uint16_t position = 1; position <= 24; ++position)
    {
        expected.push_back({4, static_cast<uint16_t>(position * 2000), {15}});
    }
    expected.push_back({CLOSE, 0, {}});
    EXPECT_EQ(link->log, expected);
}

TEST(ModuleDiscovery, TakesTheConnectionKindOnlyWhenItIsALinkKind)
{
    struct Case
    {
        uint32_t kind;
        int8_t connType;
        bool written;
    };
    for (const Case& c : {Case{0, 0, true}, Case{3, 3, true}, Case{4, 1, false}})
    {
        CZEB20LNK2 system;
        auto* link = new FakeLink();
        link->PutCommunicationModule();
        ModuleInfoT info = CommunicationModuleInfo("SN0001", 2);
        info.eConnectionKind = c.kind;
        system.InitAndDetectModules(&info, link);
        EXPECT_EQ(std::wstring(system.GetName()), L"ZEB20-2-LNK2");
        EXPECT_EQ(NumberParameter(system, L"connType", VT_I1),
                  c.written ? std::optional<int64_t>(c.connType) : std::nullopt)
            << "kind " << c.kind;
    }
}

TEST(ModuleDiscovery, ModuleStatesGoToTheHostAsLowBytesPosition11Signed)
{
    ProbeSystem system;
    auto* link = new FakeLink();
    link->PutCommunicationModule();
    link->registers[101] = 0x80;   // position 1
    link->registers[102] = 0x1234; // position 2
    link->registers[111] = 0x80;   // position 11
    system.SetTransport(link);
    EXPECT_EQ(system.ReadModuleStates(), ResultOk());
    ASSERT_EQ(system.m_vModuleStates.size(), 24u);
    EXPECT_EQ(system.m_vModuleStates[1], 0x1234);
    EXPECT_EQ(NumberParameter(system, L"moduleState1", VT_UI1), 128);
    EXPECT_EQ(NumberParameter(system, L"moduleState1", VT_I1), std::nullopt);
    EXPECT_EQ(NumberParameter(system, L"moduleState2", VT_UI1), 0x34);
    EXPECT_EQ(NumberParameter(system, L"moduleState11", VT_I1), -128);
    EXPECT_EQ(NumberParameter(system, L"moduleState11", VT_UI1), std::nullopt);
    EXPECT_EQ(NumberParameter(system, L"moduleState24", VT_UI1), 0);

    link->failAt.insert(101);
    EXPECT_EQ(system.ReadModuleStates(), FakeLink::Failure());
    EXPECT_TRUE(system.m_vModuleStates.empty());
}

namespace
{
// The trace lines of the communication-module classes written while `run` runs.
template <typename Run>
std::vector<std::string> SystemTraceLines(Run run)
{
    const ScratchDirectory files("systems-trace");
    const std::string path = files.File("trace.log");
    EXPECT_TRUE(QelSetTraceFile(path));
    GetTraceLog().SetSourceName(L"systems_test");
    run();
    QelSetTraceFile("");
    std::vector<std::string> lines;
    std::ifstream in(path);
    const std::string marker = "KorvantisZEB INFO: ";
    for (std::string line; std::getline(in, line);)
    {
        const size_t at = line.find(marker);
        if (at != std::string::npos && line.find("::GetModuleData") == std::string::npos)
        {
            lines.push_back(line.substr(at + marker.size()));
        }
    }
    return lines;
}
} // namespace

TEST(ModuleDiscoveryTraces, Lnk4TracesTheCountAndTheStatesLnk2Nothing)
{
    const auto discover = [](CZEB20CommunicationModule& system, bool statesFail)
    {
        auto* link = new FakeLink();
        link->PutCommunicationModule();
        SetInstalled(*link, {3, 24});
        link->registers[124] = 0x2A;
        if (statesFail)
        {
            link->failAt.insert(101);
        }
        ModuleInfoT info = CommunicationModuleInfo();
        system.InitAndDetectModules(&info, link);
    };

    std::vector<std::string> expected = {"CZEB20LNK4::ReadModuleStates, lState.State = 0"};
    for (int i = 0; i < 24; ++i)
    {
        const int value = i == 2 ? 1 : i == 23 ? 0x2A : 0;
        expected.push_back("CZEB20LNK4::ReadModuleStates, m_vModuleStates[" + std::to_string(i) +
                           "] = " + std::to_string(value));
    }
    expected.push_back("CZEB20LNK4::InitAndDetectModules, l_usNumberOfInstalledModules = 2");
    EXPECT_EQ(SystemTraceLines(
                  [&]
                  {
                      CZEB20LNK4 system;
                      discover(system, false);
                  }),
              expected);

    EXPECT_EQ(
        SystemTraceLines(
            [&]
            {
                CZEB20LNK4 system;
                discover(system, true);
            }),
        (std::vector<std::string>{"CZEB20LNK4::ReadModuleStates, lState.State = 7",
                                  "CZEB20LNK4::InitAndDetectModules, l_usNumberOfInstalledModules = 0"}));

    EXPECT_EQ(SystemTraceLines(
                  [&]
                  {
                      CZEB20LNK2 system;
                      discover(system, false);
                  }),
              std::vector<std::string>{});
}
