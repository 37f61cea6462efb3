// Initialisation and synchronisation of a detected system over each link kind: USB and a serial
// port on the simulator's pseudo-terminals, Modbus TCP on loopback.
#include <gtest/gtest.h>

#include "plugin_host.h"
#include "tests/support/sim_process.h"

namespace
{

const std::vector<std::string> kIdentityAt0 = {
    "fc=4 addr=0 count=15", "fc=4 addr=20 count=10", "fc=4 addr=30 count=5",
    "fc=4 addr=35 count=5", "fc=4 addr=40 count=1",  "fc=4 addr=41 count=1",
};
const std::vector<std::string> kIdentityAt2000 = {
    "fc=4 addr=2000 count=15", "fc=4 addr=2020 count=10", "fc=4 addr=2030 count=5",
    "fc=4 addr=2035 count=5",  "fc=4 addr=2040 count=1",  "fc=4 addr=2041 count=1",
};
// Configure of the differential voltage module in position 1, all channels as detected.
const std::vector<std::string> kConfigureHgbAt2000 = {
    "fc=6 addr=2099 count=1 values=0",
    "fc=6 addr=2704 count=1 values=0",
    "fc=16 addr=2710 count=8 values=0,0,0,0,0,0,0,0",
    "fc=4 addr=2710 count=8",
    "fc=6 addr=2118 count=1 values=8",
    "fc=16 addr=2120 count=8 values=0,0,0,0,0,0,0,0",
    "fc=16 addr=2100 count=8 values=0,0,0,0,0,0,0,0",
};
// The communication settings as detection read them from the simulator's defaults.
const std::vector<std::string> kApplySettings = {
    "fc=6 addr=60 count=1 values=7",          "fc=6 addr=65 count=1 values=2",
    "fc=16 addr=55 count=4 values=255,0,0,0", "fc=16 addr=50 count=4 values=127,0,0,1",
    "fc=6 addr=70 count=1 values=1",
};

class LinkSetup : public ::testing::Test
{
protected:
    // A detected system with one module in position 1.
    void DetectOverUsb()
    {
        ScopedEnv devices("ZEB20_USB_DEVICES", sim.RtuPath() + "=USB to UART Bridge");
        PluginHost host;
        ASSERT_EQ(host.Detect(config.Path()), 0);
        ASSERT_EQ(config.Tree().children.size(), 1u);
    }

    SimProcess sim{{"--comm", "ZEB20-LNK4,serial=LNK4-0001", "--slot", "1=ZEB20-HGB", "--rtu", "--tcp", "0"}};
    ConfigFile config;
};
} // namespace

TEST_F(LinkSetup, InitialisationAndSynchronisationOverUsb)
{
    DetectOverUsb();
    ScopedEnv devices("ZEB20_USB_DEVICES", sim.RtuPath());
    PluginHost host;

    size_t mark = sim.LogLines().size();
    ASSERT_EQ(host.Init(config.Path()), 0);
    EXPECT_EQ(Requests(sim, mark), Join({kConfigureHgbAt2000, kIdentityAt0, kApplySettings}));
    EXPECT_EQ(Parameter(config.Node(L"ZEB20-1-LNK4"), L"enableConfigButton"), L"1");

    mark = sim.LogLines().size();
    ASSERT_EQ(host.Sync(config.Path()), 0);
    EXPECT_EQ(Requests(sim, mark), Join({kIdentityAt2000, kIdentityAt0, kApplySettings}));
    EXPECT_EQ(Matching(sim.LogLines(), "rtu ").size(), sim.LogLines().size());
}

TEST_F(LinkSetup, DifferentSerialNumberFailsWithoutSaving)
{
    DetectOverUsb();
    config.SetParameter(L"ZEB20-1-LNK4", L"serialNumber", L"LNK4-9999");
    const std::string before = config.Bytes();
    ScopedEnv devices("ZEB20_USB_DEVICES", sim.RtuPath());
    PluginHost host;

    const size_t mark = sim.LogLines().size();
    EXPECT_EQ(host.Init(config.Path()), E_FAIL_RESULT);
    EXPECT_EQ(config.Bytes(), before);
    // The module was configured and the identity read; the communication settings were not written.
    EXPECT_EQ(Requests(sim, mark), Join({kConfigureHgbAt2000, kIdentityAt0}));
}

TEST_F(LinkSetup, SerialPort)
{
    DetectOverUsb();
    config.SetParameter(L"ZEB20-1-LNK4", L"connType", L"2");
    config.SetParameter(L"ZEB20-1-LNK4", L"comPort", L"3", VT_UI1);
    ScopedEnv com3("ZEB20_COM3", sim.RtuPath());
    ScopedEnv noUsb("ZEB20_USB_DEVICES", "");
    PluginHost host;

    size_t mark = sim.LogLines().size();
    ASSERT_EQ(host.Init(config.Path()), 0);
    EXPECT_EQ(Requests(sim, mark), Join({kConfigureHgbAt2000, kIdentityAt0, kApplySettings}));
    mark = sim.LogLines().size();
    ASSERT_EQ(host.Sync(config.Path()), 0);
    EXPECT_EQ(Requests(sim, mark), Join({kIdentityAt2000, kIdentityAt0, kApplySettings}));
}

TEST_F(LinkSetup, SystemMovedFromUsbToTcp)
{
    DetectOverUsb();
    config.SetParameter(L"ZEB20-1-LNK4", L"connType", L"0");
    config.SetParameter(L"ZEB20-1-LNK4", L"ipAddress", L"2130706433"); // 127.0.0.1
    ScopedEnv port("ZEB20_TCP_PORT", std::to_string(sim.TcpPort()));
    ScopedEnv noUsb("ZEB20_USB_DEVICES", "");
    PluginHost host;

    size_t mark = sim.LogLines().size();
    ASSERT_EQ(host.Init(config.Path()), 0);
    EXPECT_EQ(Requests(sim, mark), Join({kConfigureHgbAt2000, kIdentityAt0, kApplySettings}));
    mark = sim.LogLines().size();
    ASSERT_EQ(host.Sync(config.Path()), 0);
    EXPECT_EQ(Requests(sim, mark), Join({kIdentityAt2000, kIdentityAt0, kApplySettings}));
    const std::vector<std::string> lines = sim.LogLines();
    EXPECT_EQ(Matching(std::vector<std::string>(lines.begin() + static_cast<long>(mark), lines.end()), "tcp ")
                  .size(),
              lines.size() - mark);
}

TEST_F(LinkSetup, UnknownConnectionTypeFails)
{
    DetectOverUsb();
    config.SetParameter(L"ZEB20-1-LNK4", L"connType", L"4");
    const std::string before = config.Bytes();
    PluginHost host;
    const size_t mark = sim.LogLines().size();
    EXPECT_EQ(host.Init(config.Path()), E_FAIL_RESULT);
    EXPECT_EQ(host.Sync(config.Path()), E_FAIL_RESULT);
    EXPECT_EQ(config.Bytes(), before);
    EXPECT_EQ(sim.LogLines().size(), mark);
}

TEST(InitialisationWithADeviceOutsideSlots1To24, EndsThereWithTheExportsFailure)
{
    // Position 2 of three edited to a slot that names no module position: the device before it is
    // configured, it and the one after it are not, the communication module is neither read nor
    // written, and the failed initialisation saves nothing.
    for (const int slot : {0, 25})
    {
        SCOPED_TRACE("slot " + std::to_string(slot));
        SimProcess sim{{"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-HGB", "--slot", "2=ZEB20-UY", "--slot",
                        "3=ZEB20-BNZ", "--rtu"}};
        ScopedEnv devices("ZEB20_USB_DEVICES", sim.RtuPath());
        ConfigFile config;
        {
            PluginHost detecting;
            ASSERT_EQ(detecting.Detect(config.Path()), 0);
        }
        config.SetParameter(L"ZEB20-UY", L"slot", std::to_wstring(slot));
        const std::string before = config.Bytes();
        PluginHost host;
        const size_t mark = sim.LogLines().size();
        EXPECT_EQ(host.Init(config.Path()), E_FAIL_RESULT);
        EXPECT_EQ(Requests(sim, mark), kConfigureHgbAt2000);
        EXPECT_TRUE(config.Bytes() == before) << "the configuration was saved";
    }
}
