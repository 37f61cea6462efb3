// A host that calls the exports from several threads at once, and from inside the data callback:
// loads and clears of the node tree exclude the walks and one another, and what the callback may
// not do is refused at once instead of waiting for its own tick. Every call is bounded by a
// watchdog; a hang ends the test process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <set>
#include <thread>
#include <vector>

#include "plugin_host.h"
#include "tests/core/trace_file.h"
#include "tests/support/eventually.h"
#include "tests/support/sim_process.h"
#include "tests/support/watchdog.h"

namespace
{
constexpr std::chrono::seconds CALL_LIMIT{30};
const std::vector<uint8_t> OUTPUT_WORD = {0x00, 0x40};

// A communication module with a current output module (slot 1) and a voltage input module (slot
// 2), both at 100 Hz, detected into a configuration.
class ThreadedHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            PluginHost detecting;
            ASSERT_EQ(detecting.Detect(config.Path()), 0);
        }
        const QelDocumentNode system = config.Node(L"ZEB20-1-LNK4");
        ASSERT_EQ(system.children.size(), 2u);
        config.SetModuleRates(L"ZEB20-1-LNK4", 100.0);
        ASSERT_FALSE(system.children[0].children.empty());
        outputChannel = system.children[0].children[0].fields.id;
        for (size_t device = 0; device < 2; ++device)
        {
            for (const QelDocumentNode& channel : system.children[device].children)
            {
                channelsOf[device].insert(channel.fields.id);
            }
        }
    }

    SimProcess sim{{"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-UY", "--slot", "2=ZEB20-HGB", "--rtu"}};
    ScopedEnv devices{"ZEB20_USB_DEVICES", sim.RtuPath()};
    ConfigFile config;
    uint32_t outputChannel = 0;
    std::set<uint32_t> channelsOf[2];
    Watchdog watchdog{CALL_LIMIT};
};

// Host threads that set a value without pause until `stop`; counts the calls that failed.
class ValueSetters
{
public:
    ValueSetters(PluginHost& host, uint32_t channel)
    {
        for (int i = 0; i < 4; ++i)
        {
            m_threads.emplace_back(
                [this, &host, channel]
                {
                    while (!m_stop.load())
                    {
                        if (host.SetPacketValue(channel, OUTPUT_WORD) != 0)
                        {
                            m_failed.fetch_add(1);
                        }
                        m_calls.fetch_add(1);
                    }
                });
        }
    }
    ~ValueSetters() { Join(); }
    ValueSetters(const ValueSetters&) = delete;
    ValueSetters& operator=(const ValueSetters&) = delete;

    void Join()
    {
        m_stop.store(true);
        for (std::thread& thread : m_threads)
        {
            if (thread.joinable())
            {
                thread.join();
            }
        }
    }
    unsigned Calls() const { return m_calls.load(); }
    unsigned Failed() const { return m_failed.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_calls{0};
    std::atomic<unsigned> m_failed{0};
    std::vector<std::thread> m_threads;
};
} // namespace

TEST_F(ThreadedHost, ValuesSetWhileTheConfigurationReloadsAlwaysFindTheirChannel)
{
    PluginHost host;
    ASSERT_EQ(host.Init(config.Path()), 0);
    {
        ValueSetters setters(host, outputChannel);
        for (int i = 0; i < 20; ++i)
        {
            watchdog.Step("reload " + std::to_string(i));
            EXPECT_EQ(i % 2 == 0 ? host.Init(config.Path()) : host.Reset(config.Path()), 0) << i;
        }
        watchdog.Step("setters");
        setters.Join();
        // A walk never sees a tree half loaded: every value found its channel.
        EXPECT_GT(setters.Calls(), 0u);
        EXPECT_EQ(setters.Failed(), 0u);
    }
    // The exit clears the tree under the setters; after it no channel is found.
    ValueSetters setters(host, outputChannel);
    watchdog.Step("ExitDriver");
    EXPECT_EQ(host.Exit(), 0);
    setters.Join();
    EXPECT_EQ(host.SetPacketValue(outputChannel, OUTPUT_WORD), E_FAIL_RESULT);
    host.SkipExitDriver();
}

TEST_F(ThreadedHost, TwoThreadsInitialisingAtOnceRunOneAfterTheOther)
{
    PluginHost host;
    for (int round = 0; round < 10; ++round)
    {
        watchdog.Step("initialisations " + std::to_string(round));
        std::latch start(2);
        std::atomic<int> results[2] = {-1, -1};
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
        {
            threads.emplace_back(
                [&, i]
                {
                    start.arrive_and_wait();
                    results[i].store(host.Init(config.Path()));
                });
        }
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        EXPECT_EQ(results[0].load(), 0) << round;
        EXPECT_EQ(results[1].load(), 0) << round;
    }
}

TEST_F(ThreadedHost, StopExitAndLoadsFromTheDataCallbackAreRefusedAtOnce)
{
    TraceFile trace;
    PluginHost host;
    ASSERT_EQ(host.Init(config.Path()), 0);
    ASSERT_EQ(host.Prepare(), 0);
    // Both devices' callbacks call at the same moment: each waits for the other's first value.
    std::latch bothCalling(2);
    std::atomic<bool> called[2] = {false, false};
    std::atomic<int32_t> results[2][3];
    std::atomic<unsigned> calledDone{0};
    host.SetValueHook(
        [&](const PluginHost::Value& value)
        {
            const size_t device = channelsOf[0].contains(value.channelId) ? 0 : 1;
            if (called[device].exchange(true))
            {
                return;
            }
            bothCalling.arrive_and_wait();
            results[device][0].store(host.Stop());
            results[device][1].store(host.Exit());
            results[device][2].store(host.Init(config.Path()));
            calledDone.fetch_add(1);
        });
    watchdog.Step("refusals in the callbacks");
    ASSERT_EQ(host.Start(), 0);
    ASSERT_TRUE(Eventually([&] { return calledDone.load() == 2; }));
    for (size_t device = 0; device < 2; ++device)
    {
        for (size_t call = 0; call < 3; ++call)
        {
            EXPECT_EQ(results[device][call].load(), E_FAIL_RESULT) << "device " << device << " call " << call;
        }
    }
    // Neither device stopped: both still deliver.
    const size_t delivered = host.Values().size();
    EXPECT_TRUE(Eventually(
        [&]
        {
            std::set<size_t> delivering;
            const std::vector<PluginHost::Value> values = host.Values();
            for (size_t i = delivered; i < values.size(); ++i)
            {
                delivering.insert(channelsOf[0].contains(values[i].channelId) ? 0 : 1);
            }
            return delivering.size() == 2;
        }));
    watchdog.Step("StopAcquisition");
    EXPECT_EQ(host.Stop(), 0);
    EXPECT_EQ(host.Finish(), 0);
    for (const char* name : {"StopAcquisition", "ExitDriver", "InitHardware"})
    {
        EXPECT_THAT(trace.Lines(), ::testing::Contains(::testing::HasSubstr(
                                       std::string(name) + " cannot be called from the data callback")));
    }
}

TEST_F(ThreadedHost, ACallbackSettingValuesKeepsWorkingWhileAReloadOrAnExitWaitsForItsTick)
{
    PluginHost host;
    ASSERT_EQ(host.Init(config.Path()), 0);
    std::atomic<unsigned> set{0};
    host.SetValueHook(
        [&](const PluginHost::Value&)
        {
            if (host.SetPacketValue(outputChannel, OUTPUT_WORD) == 0)
            {
                set.fetch_add(1);
            }
        });
    for (int round = 0; round < 5; ++round)
    {
        watchdog.Step("start " + std::to_string(round));
        ASSERT_EQ(host.Prepare(), 0);
        ASSERT_EQ(host.Start(), 0);
        const unsigned before = set.load();
        ASSERT_TRUE(Eventually([&] { return set.load() > before; }));
        // The reload stops the ticks of the devices it replaces.
        watchdog.Step("reload during acquisition " + std::to_string(round));
        EXPECT_EQ(host.Init(config.Path()), 0);
    }
    ASSERT_EQ(host.Prepare(), 0);
    ASSERT_EQ(host.Start(), 0);
    const unsigned before = set.load();
    ASSERT_TRUE(Eventually([&] { return set.load() > before; }));
    watchdog.Step("ExitDriver during acquisition");
    EXPECT_EQ(host.Exit(), 0);
    host.SkipExitDriver();
}
