#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "system_probe.h"
#include "tests/support/fake_link.h"

namespace
{
std::atomic<bool> g_LinkGone{false};
std::atomic<bool> g_TickAfterLinkGone{false};

// A device that reads through the system's transport on every tick.
class ReadingDevice : public CKorvantisDevice
{
public:
    ResultT InitFromInfo(const ModuleInfoT&, CZEB20ModbusBase*) override { return ResultOk(); }
    ResultT Configure() override { return ResultOk(); }
    ResultT Reserved() override { return ResultOk(); }
    ResultT Acquire(const int64_t*) override
    {
        if (g_LinkGone.load())
        {
            g_TickAfterLinkGone.store(true);
            return ResultOk();
        }
        ticks.fetch_add(1);
        return ResultOk();
    }
    std::atomic<int> ticks{0};
};

// Takes its time to go, as a link that closes does.
class SlowLink : public FakeLink
{
public:
    ~SlowLink() override
    {
        g_LinkGone.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
};

class TimerSystem : public ProbeSystem
{
public:
    CNode* CreateChildNode(WORD, WORD) override { return new ReadingDevice(); }
    ReadingDevice* AddReading()
    {
        auto* module = static_cast<ReadingDevice*>(AddChildNode(NodeKindDevice, 1));
        module->SetSampleRate(500.0, 0);
        module->SetSlot(1);
        return module;
    }
};

bool WaitFor(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
} // namespace

TEST(ModuleTimers, StartModulesStartsEveryDeviceAndStopModulesStopsThem)
{
    TimerSystem system;
    ReadingDevice* first = system.AddReading();
    ReadingDevice* second = system.AddReading();
    EXPECT_EQ(system.StartModules(), S_OK);
    EXPECT_TRUE(WaitFor([&] { return first->ticks.load() > 0 && second->ticks.load() > 0; }));
    EXPECT_EQ(system.StopModules(), S_OK);
    const int stoppedAt = first->ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(first->ticks.load(), stoppedAt);
}

TEST(ModuleTimers, ASystemDeletedWhileItsDevicesTickStopsThemBeforeItsTransportGoes)
{
    auto* system = new TimerSystem();
    system->SetTransport(new SlowLink());
    ReadingDevice* module = system->AddReading();
    system->StartModules();
    ASSERT_TRUE(WaitFor([&] { return module->ticks.load() > 0; }));
    delete system;
    EXPECT_TRUE(g_LinkGone.load());
    EXPECT_FALSE(g_TickAfterLinkGone.load());
}
