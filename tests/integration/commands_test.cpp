// The host's commands: the real-time clock (command 0) and the module command registers (1..4).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "plugin_host.h"
#include "tests/support/sim_process.h"

namespace
{

class Commands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PluginHost detecting;
        ASSERT_EQ(detecting.Detect(config.Path()), 0);
        const QelDocumentNode system = config.Node(L"ZEB20-1-LNK4");
        systemId = system.fields.id;
        ASSERT_EQ(system.children.size(), 2u);
        moduleId = system.children[1].fields.id; // the module in position 2
    }

    SimProcess sim{{"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-HGB", "--slot", "2=ZEB20-UY", "--rtu"}};
    ScopedEnv devices{"ZEB20_USB_DEVICES", sim.RtuPath()};
    ConfigFile config;
    DWORD systemId = 0;
    DWORD moduleId = 0;
};
} // namespace

TEST_F(Commands, ClockIsSetFromThePcAndItsTextReadBack)
{
    PluginHost host;
    ASSERT_EQ(host.Reset(config.Path()), 0);
    // The link is opened through the transport that a synchronisation creates.
    ASSERT_EQ(host.Sync(config.Path()), 0);

    uint8_t buffer[100];
    std::memset(buffer, 0xAA, sizeof buffer);
    const size_t mark = sim.LogLines().size();
    ASSERT_EQ(host.ExecuteCommand(systemId, 0, buffer), 0);

    const std::vector<std::string> writes = Matching(sim.LogLines(), "fc=16 addr=1200 count=7");
    ASSERT_EQ(writes.size(), 1u);
    unsigned second, minute, hour, dayOfWeek, day, month, year;
    ASSERT_EQ(std::sscanf(writes[0].c_str() + writes[0].find("values="), "values=%u,%u,%u,%u,%u,%u,%u",
                          &second, &minute, &hour, &dayOfWeek, &day, &month, &year),
              7);
    // The PC's day of week (0 = Sunday) is written plus 1.
    std::tm date{};
    date.tm_year = static_cast<int>(year + 100);
    date.tm_mon = static_cast<int>(month - 1);
    date.tm_mday = static_cast<int>(day);
    date.tm_hour = 12;
    std::mktime(&date);
    EXPECT_EQ(dayOfWeek, static_cast<unsigned>(date.tm_wday + 1));
    EXPECT_EQ(Matching(sim.LogLines(), "fc=4 addr=1200 count=7").size(), 2u); // detection and now
    EXPECT_GT(sim.LogLines().size(), mark);

    // The text read back: "MM/DD/YYYY HH:MM:SS" of the written time (the clock may have moved on
    // by a second), 8-bit, with its terminating zero; the rest of the buffer untouched.
    const std::string text(reinterpret_cast<const char*>(buffer));
    ASSERT_EQ(text.size(), 19u);
    char dateText[16];
    std::snprintf(dateText, sizeof dateText, "%02u/%02u/%04u ", month, day, 2000 + year);
    EXPECT_EQ(text.substr(0, 11), dateText);
    unsigned readHour, readMinute, readSecond;
    ASSERT_EQ(std::sscanf(text.c_str() + 11, "%u:%u:%u", &readHour, &readMinute, &readSecond), 3);
    const unsigned written = hour * 3600 + minute * 60 + second;
    const unsigned read = readHour * 3600 + readMinute * 60 + readSecond;
    EXPECT_LE(read - written, 2u);
    EXPECT_EQ(buffer[20], 0xAA);
    EXPECT_EQ(Parameter(config.Node(L"ZEB20-1-LNK4"), L"rtcClock").size(), 19u);
}

TEST_F(Commands, ClockFromTwoHostThreadsAtOnceGivesWholeTexts)
{
    PluginHost host;
    ASSERT_EQ(host.Sync(config.Path()), 0);
    // Each command closes the link at its end, so the other thread's transfer may fail: then the
    // export fails with buffer[0] = 0 or, when the link did not open, an untouched buffer.
    std::atomic<int> successes{0};
    auto setClock = [&]
    {
        for (int i = 0; i < 15; ++i)
        {
            uint8_t buffer[100];
            std::memset(buffer, 0xAA, sizeof buffer);
            if (host.ExecuteCommand(systemId, 0, buffer) == 0)
            {
                ++successes;
                unsigned month, day, year, hour, minute, second;
                EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(buffer)), 19u);
                EXPECT_EQ(std::sscanf(reinterpret_cast<const char*>(buffer), "%2u/%2u/%4u %2u:%2u:%2u",
                                      &month, &day, &year, &hour, &minute, &second),
                          6);
            }
            else
            {
                EXPECT_TRUE(buffer[0] == 0 || buffer[0] == 0xAA);
            }
        }
    };
    std::thread other(setClock);
    setClock();
    other.join();
    EXPECT_GT(successes.load(), 0);
}

TEST_F(Commands, ModuleCommandsWriteTheirRegisters)
{
    struct Case
    {
        uint32_t command;
        const char* request;
    };
    const Case cases[] = {
        {1, "fc=6 addr=4119 count=1 values=1"},
        {2, "fc=6 addr=4119 count=1 values=0"},
        {3, "fc=6 addr=4099 count=1 values=0"},
        {4, "fc=6 addr=4099 count=1 values=255"},
    };
    PluginHost host;
    ASSERT_EQ(host.Sync(config.Path()), 0);
    for (const Case& c : cases)
    {
        uint8_t result = 0xAA;
        const size_t mark = sim.LogLines().size();
        EXPECT_EQ(host.ExecuteCommand(moduleId, c.command, &result), 0) << c.command;
        EXPECT_EQ(result, 0);
        const std::vector<std::string> lines = sim.LogLines();
        ASSERT_EQ(lines.size(), mark + 1);
        EXPECT_NE(lines.back().find(c.request), std::string::npos) << lines.back();
    }
}

TEST_F(Commands, FailedCommandGivesResultOne)
{
    PluginHost host;
    ASSERT_EQ(host.Sync(config.Path()), 0);
    sim.Control("fault exception 4 count=1");
    uint8_t result = 0xAA;
    EXPECT_EQ(host.ExecuteCommand(moduleId, 4, &result), E_FAIL_RESULT);
    EXPECT_EQ(result, 1);
}

TEST_F(Commands, DeviceOutsideSlots1To24IsRefusedWithoutTraffic)
{
    config.SetParameter(L"ZEB20-UY", L"slot", L"0");
    PluginHost host;
    const size_t mark = sim.LogLines().size();
    // The initialisation ends at the refused device, before the communication module's identity.
    EXPECT_EQ(host.Init(config.Path()), E_FAIL_RESULT);
    ASSERT_EQ(host.Sync(config.Path()), 0);
    uint8_t result = 0xAA;
    EXPECT_EQ(host.ExecuteCommand(moduleId, 3, &result), E_FAIL_RESULT);
    EXPECT_EQ(result, 1);
    // Neither the initialisation, the synchronisation nor the command touched the device's window:
    // window 0 was read by the system itself only, and nothing reached register 99.
    const std::vector<std::string> all = sim.LogLines();
    const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
    EXPECT_EQ(Matching(lines, "fc=4 addr=0 count=15").size(), 1u);
    // The output module's range codes (100), defaults (110), command registers (99, 119) and outputs
    // (1000), at base 0 or 4000 alike.
    for (const char* address :
         {"addr=99 ", "addr=100 ", "addr=110 ", "addr=119 ", "addr=1000 ", "addr=4000 "})
    {
        EXPECT_TRUE(Matching(lines, address).empty()) << address;
    }
    EXPECT_EQ(Parameter(config.Node(L"ZEB20-UY"), L"slot"), L"0");
}

TEST_F(Commands, LinkThatDoesNotOpenGivesResultTwo)
{
    PluginHost host;
    ASSERT_EQ(host.Reset(config.Path()), 0); // loaded from the file: the system has no transport yet
    uint8_t result = 0xAA;
    EXPECT_EQ(host.ExecuteCommand(moduleId, 3, &result), E_FAIL_RESULT);
    EXPECT_EQ(result, 2);

    uint8_t clock[100];
    std::memset(clock, 0xAA, sizeof clock);
    EXPECT_EQ(host.ExecuteCommand(systemId, 0, clock), E_FAIL_RESULT);
    EXPECT_EQ(clock[0], 0xAA);
}

TEST_F(Commands, UnknownCommandOrIdLeavesTheBufferAlone)
{
    PluginHost host;
    ASSERT_EQ(host.Sync(config.Path()), 0);
    const std::pair<DWORD, uint32_t> calls[] = {{moduleId, 5}, {99999, 3}, {99999, 0}};
    for (const auto& [id, command] : calls)
    {
        uint8_t buffer[100];
        std::memset(buffer, 0xAA, sizeof buffer);
        EXPECT_EQ(host.ExecuteCommand(id, command, buffer), E_FAIL_RESULT);
        EXPECT_EQ(buffer[0], 0xAA);
    }
}
