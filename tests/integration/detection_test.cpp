// Detection over the USB bridge: the simulator's pseudo-terminals stand in for the USB devices.
#include <gtest/gtest.h>

#include <fstream>

#include "plugin_host.h"
#include "tests/support/sim_process.h"

namespace
{
std::string UsbDevices(const std::vector<const SimProcess*>& sims)
{
    std::string list;
    for (const SimProcess* sim : sims)
    {
        list += (list.empty() ? "" : ";") + sim->RtuPath() + "=USB to UART Bridge";
    }
    return list;
}

const QelDocumentNode& System(const QelDocumentNode& tree, size_t index)
{
    EXPECT_GT(tree.children.size(), index);
    return tree.children.at(index);
}
} // namespace

TEST(Detection, NoDeviceGivesNoSystemAndNoStatus)
{
    ScopedEnv devices("ZEB20_USB_DEVICES", "");
    ConfigFile config;
    PluginHost host;
    EXPECT_EQ(host.Detect(config.Path()), 0);
    const QelDocumentNode tree = config.Tree();
    EXPECT_TRUE(tree.children.empty());
    EXPECT_EQ(tree.fields.statusLevel, 0);
}

TEST(Detection, CommunicationModuleWithItsModules)
{
    SimProcess sim({"--comm", "ZEB20-LNK4,serial=LNK4-0001,firmware=2.04,date=2519", "--slot", "1=ZEB20-HGB",
                    "--slot", "2=ZEB20-UY", "--slot", "5=ZEB20-QQ7,serial=QQ-5", "--reg", "50=192,168,0,10",
                    "--rtu"});
    ScopedEnv devices("ZEB20_USB_DEVICES", UsbDevices({&sim}));
    ConfigFile config;
    PluginHost host;
    ASSERT_EQ(host.Detect(config.Path()), 0);

    const QelDocumentNode tree = config.Tree();
    ASSERT_EQ(tree.children.size(), 1u);
    const QelDocumentNode& system = System(tree, 0);
    EXPECT_EQ(system.fields.userType, 3);
    EXPECT_EQ(system.fields.name, L"ZEB20-1-LNK4");
    EXPECT_EQ(system.fields.comment, L"Communication Module USB");
    EXPECT_EQ(system.fields.statusText, L"Unsupported device detected");
    EXPECT_EQ(system.fields.statusLevel, 2);
    const std::pair<const wchar_t*, const wchar_t*> parameters[] = {
        {L"usbPort", L"1"},
        {L"connType", L"1"},
        {L"systemNumber", L"1"},
        {L"device", L"ZEB20-LNK4"},
        {L"serialNumber", L"LNK4-0001"},
        {L"firmwareRev", L"2.04"},
        {L"dateCode", L"2519"},
        {L"ipAddress", L"3232235530"},
        {L"subnetMask", L"4278190080"},
        {L"baudrate", L"7"},
        {L"portParity", L"2"},
        {L"slaveID", L"16"},
        {L"moduleState1", L"1"},
        {L"moduleState3", L"0"},
        {L"enableConfigButton", L"0"},
    };
    for (const auto& [name, value] : parameters)
    {
        EXPECT_EQ(Parameter(system, name), value) << std::string(name, name + wcslen(name));
    }
    EXPECT_EQ(ParameterType(system, L"moduleState11"), VT_I1);
    EXPECT_EQ(ParameterType(system, L"moduleState12"), VT_UI1);
    EXPECT_NE(Parameter(system, L"rtcClock"), L"<missing>");

    // One device per module, in position order; a module without a class of its own yet is a
    // placeholder device, the unknown model under the placeholder's own user type.
    ASSERT_EQ(system.children.size(), 3u);
    const struct
    {
        const wchar_t* name;
        uint16_t userType;
        const wchar_t* slot;
        const wchar_t* comment;
    } devicesExpected[] = {{L"ZEB20-HGB", 5, L"1", L"8 Channel Differential Voltage Input Module"},
                           {L"ZEB20-UY", 15, L"2", L"8 Channel Current Output Module"},
                           {L"ZEB20-QQ7", 7, L"5", L"Device not supported"}};
    for (size_t i = 0; i < 3; ++i)
    {
        const QelDocumentNode& device = system.children[i];
        EXPECT_EQ(device.fields.name, devicesExpected[i].name);
        EXPECT_EQ(device.fields.userType, devicesExpected[i].userType);
        EXPECT_EQ(device.fields.comment, devicesExpected[i].comment);
        EXPECT_EQ(Parameter(device, L"slot"), devicesExpected[i].slot);
    }
    EXPECT_EQ(Parameter(system.children[2], L"serialNumber"), L"QQ-5");

    // Discovery wrote the initialisation register and the IP address back, and probed only up to
    // the last installed module.
    const std::vector<std::string> log = sim.LogLines();
    EXPECT_EQ(Matching(log, "fc=6 addr=98 count=1 values=1").size(), 1u);
    EXPECT_EQ(Matching(log, "fc=16 addr=50 count=4 values=192,168,0,10").size(), 1u);
    EXPECT_EQ(Matching(log, "fc=4 addr=10000 count=15").size(), 1u);
    EXPECT_TRUE(Matching(log, "addr=12000 ").empty());
}

TEST(Detection, InterfacesAreNumberedInOrder)
{
    // A module in position 1 ends each discovery there: every empty position costs a USB time-out.
    SimProcess first({"--comm", "ZEB20-LNK2", "--slot", "1=ZEB20-HGB", "--rtu"});
    SimProcess second({"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-HGB", "--rtu"});
    ScopedEnv devices("ZEB20_USB_DEVICES", UsbDevices({&first, &second}));
    ConfigFile config;
    PluginHost host;
    ASSERT_EQ(host.Detect(config.Path()), 0);
    const QelDocumentNode tree = config.Tree();
    ASSERT_EQ(tree.children.size(), 2u);
    EXPECT_EQ(System(tree, 0).fields.name, L"ZEB20-1-LNK2");
    EXPECT_EQ(System(tree, 0).fields.userType, 4);
    EXPECT_EQ(Parameter(System(tree, 0), L"usbPort"), L"1");
    EXPECT_EQ(System(tree, 1).fields.name, L"ZEB20-2-LNK4");
    EXPECT_EQ(Parameter(System(tree, 1), L"usbPort"), L"2");
}

TEST(Detection, FailedIdentityReadUsesUpItsSystemNumber)
{
    SimProcess silent({"--comm", "ZEB20-LNK4", "--rtu", "--fault", "noreply count=1"});
    SimProcess second({"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-HGB", "--rtu"});
    ScopedEnv devices("ZEB20_USB_DEVICES", UsbDevices({&silent, &second}));
    ConfigFile config;
    PluginHost host;
    ASSERT_EQ(host.Detect(config.Path()), 0);
    const QelDocumentNode tree = config.Tree();
    EXPECT_EQ(tree.fields.statusText, L"No modules found on USB port:1");
    EXPECT_EQ(tree.fields.statusLevel, 1);
    ASSERT_EQ(tree.children.size(), 1u);
    EXPECT_EQ(System(tree, 0).fields.name, L"ZEB20-2-LNK4");
    EXPECT_EQ(Parameter(System(tree, 0), L"usbPort"), L"2");
}

TEST(Detection, IoModuleAtWindowZeroBecomesThePlaceholderSystem)
{
    SimProcess sim({"--comm", "ZEB20-HGB,serial=HGB-77", "--rtu"});
    ScopedEnv devices("ZEB20_USB_DEVICES", UsbDevices({&sim}));
    ConfigFile config;
    PluginHost host;
    ASSERT_EQ(host.Detect(config.Path()), 0);
    const QelDocumentNode tree = config.Tree();
    EXPECT_EQ(tree.fields.statusText, L"Unsupported system detected");
    EXPECT_EQ(tree.fields.statusLevel, 2);
    ASSERT_EQ(tree.children.size(), 1u);
    EXPECT_EQ(System(tree, 0).fields.userType, 2);
    EXPECT_EQ(System(tree, 0).fields.name, L"ZEB20-HGB");
    EXPECT_EQ(System(tree, 0).fields.comment, L"System not supported");
    EXPECT_EQ(Parameter(System(tree, 0), L"serialNumber"), L"HGB-77");
    EXPECT_EQ(Parameter(System(tree, 0), L"systemNumber"), L"1");
}

TEST(Detection, SilentCommunicationModuleGivesNoSystem)
{
    SimProcess sim({"--comm", "ZEB20-LNK4", "--rtu", "--fault", "noreply"});
    ScopedEnv devices("ZEB20_USB_DEVICES", UsbDevices({&sim}));
    ConfigFile config;
    PluginHost host;
    ASSERT_EQ(host.Detect(config.Path()), 0);
    const QelDocumentNode tree = config.Tree();
    EXPECT_TRUE(tree.children.empty());
    EXPECT_EQ(tree.fields.statusText, L"No modules found on USB port:1");
}

TEST(Detection, MissingDeviceIsReportedWithItsPort)
{
    ScopedEnv devices("ZEB20_USB_DEVICES", "/nonexistent/zeb-usb0");
    ConfigFile config;
    PluginHost host;
    ASSERT_EQ(host.Detect(config.Path()), 0);
    EXPECT_EQ(config.Tree().fields.statusText, L"No hardware detected on USB port:1");
}

TEST(Detection, NoSystemNodeLeftMakesNoSystemAndGoesOnWithTheNextInterface)
{
    // The configuration holds the largest node id, so the host can make no further node.
    SimProcess comm({"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-HGB", "--rtu"});
    SimProcess other({"--comm", "ZEB20-HGB", "--rtu"});
    ScopedEnv devices("ZEB20_USB_DEVICES", UsbDevices({&comm, &other}));
    ConfigFile config;
    std::ofstream(config.Path())
        << R"(<qelConfiguration format="1" identifier="7A3E19C2-0004-2B5D-8E61-4F0A92C7D3B8">
  <node id="4294967295" kind="16" userType="2" name="last"/>
</qelConfiguration>)";
    PluginHost host;
    ASSERT_EQ(host.Detect(config.Path()), 0);
    const QelDocumentNode tree = config.Tree();
    ASSERT_EQ(tree.children.size(), 1u);
    EXPECT_EQ(System(tree, 0).fields.name, L"last");
    // Both interfaces were read; the communication module's transport was released unused.
    EXPECT_EQ(Matching(comm.LogLines(), "fc=4 addr=0 count=15").size(), 1u);
    EXPECT_EQ(Matching(other.LogLines(), "fc=4 addr=0 count=15").size(), 1u);
    EXPECT_TRUE(Matching(comm.LogLines(), "fc=6 addr=98").empty());
}
