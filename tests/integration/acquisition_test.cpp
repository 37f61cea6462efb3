// Acquisition over a real link: every valid and active device ticks on its own timer thread; the
// exports open, start, stop and close every system that is in use.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <thread>

#include "plugin_host.h"
#include "tests/support/eventually.h"
#include "tests/support/sim_process.h"

namespace
{

// The threads of this process: each started device ticks on a worker thread of its own.
size_t ThreadCount()
{
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<size_t>(std::distance(begin(tasks), end(tasks)));
}

// The thread count before acquisition starts. A thread is started and joined first: a sanitizer's
// own helper thread, which comes with the first thread the process starts, is then counted too.
size_t IdleThreadCount()
{
    std::thread([] {}).join();
    return ThreadCount();
}

// The thread count once it has reached `expected`, or after 30 s (a stopped worker may take a
// moment to go).
size_t ThreadCountSettlingAt(size_t expected)
{
    Eventually([&] { return ThreadCount() == expected; });
    return ThreadCount();
}
} // namespace

TEST(Acquisition, DevicesAtDifferentRatesStartAndStopWhileCommandsRun)
{
    SimProcess sim({"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-HGB", "--slot", "2=ZEB20-UY", "--slot",
                    "3=ZEB20-BNZ", "--rtu"});
    ScopedEnv devices("ZEB20_USB_DEVICES", sim.RtuPath());
    ConfigFile config;
    {
        PluginHost detecting;
        ASSERT_EQ(detecting.Detect(config.Path()), 0);
    }
    const QelDocumentNode system = config.Node(L"ZEB20-1-LNK4");
    ASSERT_EQ(system.children.size(), 3u);
    {
        QelDocument document;
        document.Open(config.Path());
        document.SetSampleRate(system.children[0].fields.id, 200.0);
        document.SetSampleRate(system.children[1].fields.id, 10.0);
        document.SetSampleRate(system.children[2].fields.id, 2500.0); // too fast: not started
        document.Save(config.Path());
    }

    // The voltage input and the current output module have channels: every value is a word of one
    // of them, and both deliver.
    std::map<uint32_t, size_t> deviceOfChannel;
    for (size_t device = 0; device < 2; ++device)
    {
        for (const QelDocumentNode& channel : system.children[device].children)
        {
            deviceOfChannel[channel.fields.id] = device;
        }
    }
    PluginHost host;
    const auto delivering = [&]
    {
        std::set<size_t> seen;
        for (const PluginHost::Value& value : host.Values())
        {
            if (deviceOfChannel.contains(value.channelId))
            {
                seen.insert(deviceOfChannel.at(value.channelId));
            }
        }
        return seen;
    };
    ASSERT_EQ(host.Init(config.Path()), 0);
    ASSERT_EQ(host.Prepare(), 0);
    const size_t idle = IdleThreadCount();
    ASSERT_EQ(host.Start(), 0);
    // The devices at 200 Hz and 10 Hz tick; the one at 2500 Hz is not started.
    EXPECT_EQ(ThreadCount(), idle + 2);
    EXPECT_TRUE(Eventually([&] { return delivering() == std::set<size_t>{0, 1}; }));
    // A command during acquisition closes the link; the transport reopens it at the next transfer.
    uint8_t result = 0xAA;
    EXPECT_EQ(host.ExecuteCommand(system.children[0].fields.id, 4, &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(host.ExecuteCommand(system.children[0].fields.id, 3, &result), 0);

    const auto stopStart = std::chrono::steady_clock::now();
    EXPECT_EQ(host.Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, std::chrono::seconds(3));
    EXPECT_EQ(ThreadCountSettlingAt(idle), idle);
    EXPECT_EQ(host.Finish(), 0);
    for (const PluginHost::Value& value : host.Values())
    {
        ASSERT_TRUE(deviceOfChannel.contains(value.channelId));
        EXPECT_EQ(value.bytes.size(), 2u);
    }
    EXPECT_EQ(delivering(), (std::set<size_t>{0, 1}));
}

TEST(Acquisition, SystemWithoutLinkFailsToOpenAndTheOthersStillRun)
{
    // Two systems of one device each; the first one's module goes away before acquisition.
    // Through a link that goes with the simulator: its pseudo-terminal's number may be taken by
    // another one meanwhile.
    SimProcess gone;
    const std::string goneLink = gone.Directory() + "/usb0";
    gone.Start({"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-HGB", "--rtu-link", goneLink});
    SimProcess staying({"--comm", "ZEB20-LNK2", "--slot", "1=ZEB20-UY", "--rtu"});
    ScopedEnv devices("ZEB20_USB_DEVICES", goneLink + ";" + staying.RtuPath());
    ConfigFile config;
    {
        PluginHost detecting;
        ASSERT_EQ(detecting.Detect(config.Path()), 0);
    }
    ASSERT_EQ(config.Tree().children.size(), 2u);
    PluginHost host;
    ASSERT_EQ(host.Sync(config.Path()), 0); // both systems get their transport
    ASSERT_EQ(host.Finish(), 0);            // and their links are closed
    gone.Stop();
    EXPECT_EQ(host.Prepare(), E_FAIL_RESULT);
    const size_t idle = IdleThreadCount();
    EXPECT_EQ(host.Start(), 0);
    EXPECT_EQ(ThreadCount(), idle + 2); // the devices of both systems tick
    EXPECT_EQ(host.Stop(), 0);
    EXPECT_EQ(ThreadCountSettlingAt(idle), idle);
    EXPECT_EQ(host.Finish(), 0);
    // The other system's link was opened and works.
    uint8_t result = 0xAA;
    EXPECT_EQ(host.ExecuteCommand(config.Tree().children[1].children[0].fields.id, 4, &result), 0);
    EXPECT_EQ(result, 0);
}

TEST(Acquisition, UnloadWithoutExitDriverClosesTheOpenLinks)
{
    SimProcess sim({"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-HGB", "--rtu"});
    ScopedEnv devices("ZEB20_USB_DEVICES", sim.RtuPath());
    ConfigFile config;
    {
        PluginHost detecting;
        ASSERT_EQ(detecting.Detect(config.Path()), 0);
    }
    {
        PluginHost host;
        ASSERT_EQ(host.Init(config.Path()), 0);
        ASSERT_EQ(host.Prepare(), 0); // the link stays open
        host.SkipExitDriver();
    }
    // The library's own teardown closed the link: a new load opens it again.
    PluginHost again;
    EXPECT_EQ(again.Init(config.Path()), 0);
}

TEST(Acquisition, StopWithAModuleGoneWaitsOnlyForItsTickInFlight)
{
    // Three modules that answer and, stopped last, one that no longer does: each of its transfers
    // holds the shared link for the whole reply time-out.
    SimProcess sim({"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-HGB", "--slot", "2=ZEB20-HGB", "--slot",
                    "3=ZEB20-HGB", "--slot", "4=ZEB20-HGB", "--rtu"});
    ScopedEnv devices("ZEB20_USB_DEVICES", sim.RtuPath());
    ConfigFile config;
    {
        PluginHost detecting;
        ASSERT_EQ(detecting.Detect(config.Path()), 0);
    }
    const QelDocumentNode system = config.Node(L"ZEB20-1-LNK4");
    ASSERT_EQ(system.children.size(), 4u);
    config.SetModuleRates(L"ZEB20-1-LNK4", 500.0);
    PluginHost host;
    ASSERT_EQ(host.Init(config.Path()), 0);
    ASSERT_EQ(host.Prepare(), 0);
    ASSERT_EQ(host.Start(), 0);
    sim.Control("fault noreply addr=8000-9999");
    // The gone module's tick now waits for its reply; the others' ticks queue behind it.
    ASSERT_TRUE(WaitForRequest(sim, "fault=noreply"));
    const size_t from = sim.LogLines().size();
    EXPECT_EQ(host.Stop(), 0);
    // An analog input module's stop sequence makes no transfer: after the tick in flight, the gone
    // module gets no request, and each other module at most the one of its tick queued behind it.
    EXPECT_EQ(RequestsIn(sim, 8000, 10000, from), std::vector<std::string>{});
    for (unsigned slot = 1; slot <= 3; ++slot)
    {
        EXPECT_LE(RequestsIn(sim, slot * 2000, (slot + 1) * 2000, from).size(), 1u) << "slot " << slot;
    }
    EXPECT_EQ(host.Finish(), 0);
}
