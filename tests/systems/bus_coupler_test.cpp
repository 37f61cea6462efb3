#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <typeinfo>

#include "host/qel_configuration.h"
#include "modules/shared/zeb20_dummy_device.h"
#include "system_probe.h"
#include "systems/module_table.h"
#include "systems/zeb20_dummy_system.h"
#include "tests/support/fake_link.h"
#include "tests/support/scratch_directory.h"

namespace
{
constexpr const wchar_t* kIdentifier = L"SYSTEMS-TEST";

// Builds the systems of a configuration file: user type 3 a probe system, 2 the placeholder system.
class TestConfiguration : public CQelConfiguration
{
public:
    CNode* CreateChildNode(WORD /*nodeKind*/, WORD userType) override
    {
        if (userType == 3)
        {
            return new ProbeSystem();
        }
        if (userType == 2)
        {
            return new CZEB20DummySystem();
        }
        return nullptr;
    }

    // Holds the files the configuration is loaded from.
    ScratchDirectory files{"systems-test"};
};

// Loads one system node with the given parameter elements; the configuration keeps it.
CNode* LoadSystem(TestConfiguration& configuration, WORD userType, const std::string& parameters)
{
    static int loads = 0;
    const std::string path = configuration.files.File("systems_" + std::to_string(++loads) + ".xml");
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        << "<qelConfiguration format=\"1\" identifier=\"SYSTEMS-TEST\">\n"
                        << "<node id=\"1\" kind=\"16\" userType=\"" << userType << "\" name=\"S\">\n"
                        << parameters << "</node>\n</qelConfiguration>\n";
    const std::wstring widePath(path.begin(), path.end());
    if (configuration.Load(widePath.c_str(), kIdentifier) < 0)
    {
        return nullptr;
    }
    return configuration.GetChildNode(0);
}

std::string Parameter(const char* name, const char* type, const std::string& value)
{
    return std::string("<parameter name=\"") + name + "\" type=\"" + type + "\" value=\"" + value + "\"/>\n";
}
} // namespace

TEST(ModuleTable, UserTypeOfEachModuleType)
{
    struct Case
    {
        uint32_t moduleType;
        uint16_t userType;
    };
    const Case cases[] = {{0, 7},   {1, 0},   {2, 5},   {3, 8},  {4, 4},         {5, 3},   {6, 9},
                          {7, 6},   {8, 17},  {9, 10},  {10, 0}, {11, 16},       {12, 15}, {13, 14},
                          {14, 13}, {15, 11}, {16, 12}, {17, 7}, {0xFFFFFFFF, 7}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(ModuleUserTypeFromType(c.moduleType), c.userType) << "module type " << c.moduleType;
    }
}

TEST(ModuleFactory, MakesADeviceForUserTypes3To17WhateverTheNodeKind)
{
    CZEB20LNK2 system;
    for (WORD userType = 0; userType <= 20; ++userType)
    {
        for (WORD kind : {WORD{0}, WORD{NodeKindDevice}})
        {
            std::unique_ptr<CNode> node(system.CreateChildNode(kind, userType));
            EXPECT_EQ(node != nullptr, userType >= 3 && userType <= 17) << "user type " << userType;
            if (userType == USER_TYPE_DUMMY_DEVICE)
            {
                ASSERT_NE(node, nullptr);
                EXPECT_EQ(typeid(*node), typeid(CZEB20DummyDevice));
            }
        }
    }
}

TEST(SetSystemInfo, ChecksTheSerialNumberUpToItsFirstZero)
{
    struct Case
    {
        const wchar_t* configured; // null: none configured
        std::string detected;
        ResultT result;
        const wchar_t* recorded;
    };
    const Case cases[] = {
        {nullptr, "SN0001", ResultOk(), L"SN0001"},
        {L"SN0001", "SN0001", ResultOk(), L"SN0001"},
        {L"SN0001", std::string("SN0001\0\0\0\0", 10), ResultOk(), L"SN0001"},
        {L"SN0001", "SN0002", MakeResult(9, 123), L"SN0001"},
        {L"SN0001", "SN00011", MakeResult(9, 123), L"SN0001"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.detected);
        ProbeSystem system;
        if (c.configured != nullptr)
        {
            system.SetSerialNumber(c.configured);
        }
        ModuleInfoT info = CommunicationModuleInfo(c.detected);
        info.usStartAddress = 2000;
        EXPECT_EQ(system.SetSystemInfo(info), c.result);
        EXPECT_EQ(TextParameter(system, L"serialNumber"), c.recorded);
        EXPECT_EQ(std::wstring(system.GetSerialNumber()), c.recorded);
        // Identity and base address are taken whether or not the serial number matches.
        EXPECT_EQ(TextParameter(system, L"device"), L"ZEB20-LNK4");
        EXPECT_EQ(TextParameter(system, L"firmwareRev"), L"1.07");
        EXPECT_EQ(TextParameter(system, L"dateCode"), L"2519");
        EXPECT_EQ(system.m_usBaseAddress, 2000);
    }
}

TEST(SetSystemInfo, RecordsTheFirstSerialNumberAndRefusesAnotherModuleLater)
{
    ProbeSystem system;
    EXPECT_EQ(system.SetSystemInfo(CommunicationModuleInfo("SN0001")), ResultOk());
    EXPECT_EQ(system.SetSystemInfo(CommunicationModuleInfo("SN0002")), MakeResult(9, 123));
    EXPECT_EQ(TextParameter(system, L"serialNumber"), L"SN0001");
}

TEST(CommunicationModuleParameters, AConfigurationWithoutParametersKeepsTheStartValues)
{
    TestConfiguration configuration;
    auto* system = dynamic_cast<ProbeSystem*>(LoadSystem(configuration, 3, ""));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->baudrate, 7);
    EXPECT_EQ(system->portParity, 2);
    EXPECT_EQ(system->slaveID, 16);
    EXPECT_EQ(system->connType, 1);
    EXPECT_EQ(system->usbPort, 1);
    EXPECT_EQ(system->comPort, 1);
    EXPECT_EQ(system->ipAddress, 0u);
    EXPECT_EQ(system->subnetMask, 0u);
    EXPECT_EQ(system->logEnable, 1u);
    EXPECT_EQ(system->connTypeSelect, 1);
    EXPECT_EQ(system->moduleState[10], 0x80);
    EXPECT_EQ(std::wstring(system->GetSerialNumber()), L"");
    EXPECT_EQ(system->GetSystemNumber(), 0);
}

TEST(CommunicationModuleParameters, ReadsEachOfTheTwentySixWithItsType)
{
    // Each value fits its own type but no narrower one nor one of the other sign, so a parameter
    // read as another type keeps its start value.
    const std::string parameters =
        Parameter("serialNumber", "VT_BSTR", "SN77") + Parameter("systemNumber", "VT_UI2", "40001") +
        Parameter("baudrate", "VT_I2", "-300") + Parameter("ipAddress", "VT_UI4", "3232235530") +
        Parameter("subnetMask", "VT_UI4", "4294967040") + Parameter("portParity", "VT_I1", "-1") +
        Parameter("slaveID", "VT_UI1", "200") + Parameter("logFileName", "VT_BSTR", std::string(300, 'x')) +
        Parameter("logStart1", "VT_UI2", "40002") + Parameter("logStart2", "VT_UI2", "40003") +
        Parameter("logStart3", "VT_UI2", "40004") + Parameter("logStart4", "VT_UI2", "65535") +
        Parameter("logQty1", "VT_UI2", "40005") + Parameter("logQty2", "VT_UI2", "40006") +
        Parameter("logQty3", "VT_UI2", "40007") + Parameter("logQty4", "VT_UI2", "40008") +
        Parameter("logInterval", "VT_UI4", "4000000000") + Parameter("logSamples", "VT_UI4", "3000000012") +
        Parameter("logEnable", "VT_BOOL", "false") + Parameter("connType", "VT_I1", "-3") +
        Parameter("moduleDiscovery", "VT_UI2", "40009") + Parameter("reset", "VT_UI2", "40010") +
        Parameter("usbPort", "VT_UI1", "201") + Parameter("rtcClock", "VT_BSTR", "01/02/2026 03:04:05") +
        Parameter("connTypeSelect", "VT_I1", "-2") + Parameter("enableConfigButton", "VT_UI1", "202") +
        Parameter("syncDateAndTime", "VT_BSTR", "now") + Parameter("comPort", "VT_UI1", "203");
    TestConfiguration configuration;
    auto* system = dynamic_cast<ProbeSystem*>(LoadSystem(configuration, 3, parameters));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(std::wstring(system->GetSerialNumber()), L"SN77");
    EXPECT_EQ(system->GetSystemNumber(), 40001);
    EXPECT_EQ(system->baudrate, -300);
    EXPECT_EQ(system->ipAddress, 3232235530u);
    EXPECT_EQ(system->subnetMask, 4294967040u);
    EXPECT_EQ(system->portParity, -1);
    EXPECT_EQ(system->slaveID, 200);
    EXPECT_EQ(system->logFileName, std::wstring(255, L'x'));
    EXPECT_EQ(system->logStart[0], 40002);
    EXPECT_EQ(system->logStart[1], 40003);
    EXPECT_EQ(system->logStart[2], 40004);
    EXPECT_EQ(system->logStart[3], 65535);
    EXPECT_EQ(system->logQty[0], 40005);
    EXPECT_EQ(system->logQty[1], 40006);
    EXPECT_EQ(system->logQty[2], 40007);
    EXPECT_EQ(system->logQty[3], 40008);
    EXPECT_EQ(system->logInterval, 4000000000u);
    EXPECT_EQ(system->logSamples, 3000000012u);
    EXPECT_EQ(system->logEnable, 0u);
    EXPECT_EQ(system->connType, -3);
    EXPECT_EQ(system->moduleDiscovery, 40009);
    EXPECT_EQ(system->reset, 40010);
    EXPECT_EQ(system->usbPort, 201);
    EXPECT_EQ(system->GetRtcClockText(), L"01/02/2026 03:04:05");
    EXPECT_EQ(system->connTypeSelect, -2);
    EXPECT_EQ(system->enableConfigButton, 202);
    EXPECT_EQ(system->syncDateAndTime, L"now");
    EXPECT_EQ(system->comPort, 203);
}

TEST(CommunicationModuleParameters, LogEnableIsSetOnlyByVariantTrue)
{
    struct Case
    {
        const char* type;
        const char* value;
        uint32_t logEnable;
    };
    const Case cases[] = {{"VT_BOOL", "true", 1},
                          {"VT_BOOL", "false", 0},
                          {"VT_I2", "-1", 1},
                          {"VT_I2", "1", 0},
                          {"VT_UI1", "255", 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " " + c.value);
        TestConfiguration configuration;
        auto* system =
            dynamic_cast<ProbeSystem*>(LoadSystem(configuration, 3, Parameter("logEnable", c.type, c.value)));
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->logEnable, c.logEnable);
    }
}

TEST(CommunicationModuleParameters, AValueTheTypeCannotHoldLeavesTheField)
{
    TestConfiguration configuration;
    const std::string parameters = Parameter("portParity", "VT_I2", "200") +
                                   Parameter("slaveID", "VT_I2", "-1") +
                                   Parameter("baudrate", "VT_BSTR", "9");
    auto* system = dynamic_cast<ProbeSystem*>(LoadSystem(configuration, 3, parameters));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->portParity, 2);
    EXPECT_EQ(system->slaveID, 16);
    EXPECT_EQ(system->baudrate, 7);
}

TEST(ModuleAcquisition, StartsOnlyValidAndActiveDevicesAndReportsATimerThatFails)
{
    // 2001 Hz is above what the data timer runs at, so every start that is tried fails.
    struct Case
    {
        const char* flags;
        ResultT started;
    };
    const Case cases[] = {
        {"", MakeResult(8, 122, 0x80004005)},
        {"active=\"false\"", ResultOk()},
        {"valid=\"false\"", ResultOk()},
    };
    std::string devices;
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        devices += "<node id=\"" + std::to_string(i + 2) + "\" kind=\"20\" userType=\"7\" name=\"D\" " +
                   cases[i].flags + " sampleRate=\"2001\"/>\n";
    }
    TestConfiguration configuration;
    auto* system = dynamic_cast<ProbeSystem*>(LoadSystem(configuration, 3, devices));
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system->GetChildNodeCount(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].flags);
        auto* module = dynamic_cast<CKorvantisDevice*>(system->GetChildNode(static_cast<WORD>(i)));
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->StartModuleAcquisition(), cases[i].started);
        EXPECT_EQ(module->StopModuleAcquisition(), ResultOk());
    }
    EXPECT_EQ(system->StartModules(), S_OK);
    EXPECT_EQ(system->StopModules(), S_OK);
}

TEST(PlaceholderSystem, TakesTheIdentityOfTheModuleFound)
{
    CZEB20DummySystem system;
    ModuleInfoT info = CommunicationModuleInfo("SN0042", 3);
    info.usDevDescription = "ZEB20-HGB";
    EXPECT_TRUE(system.InitFromInfo(info));
    EXPECT_EQ(std::wstring(system.GetName()), L"ZEB20-HGB");
    EXPECT_EQ(std::wstring(system.GetComment()), L"System not supported");
    EXPECT_EQ(NumberParameter(system, L"systemNumber", VT_UI2), 3);
    EXPECT_EQ(TextParameter(system, L"device"), L"ZEB20-HGB");
    EXPECT_EQ(TextParameter(system, L"serialNumber"), L"SN0042");
    EXPECT_EQ(TextParameter(system, L"dateCode"), L"2519");
    EXPECT_EQ(TextParameter(system, L"firmwareRev"), L"1.07");
}

TEST(PlaceholderSystem, LoadsOnlyItsSystemNumber)
{
    TestConfiguration configuration;
    const std::string parameters =
        Parameter("systemNumber", "VT_UI2", "3") + Parameter("device", "VT_BSTR", "ZEB20-HGB");
    auto* system = dynamic_cast<CZEB20DummySystem*>(LoadSystem(configuration, 2, parameters));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetSystemNumber(), 3);
}
