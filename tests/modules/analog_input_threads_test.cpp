// A device destroyed while its data timer ticks: each device class stops the timer in its own
// destructor, so no tick reaches a half-destroyed object (ThreadSanitizer reports the virtual call
// otherwise, and a tick that reaches the base's pure Acquire aborts).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "host/qel_node_data.h"
#include "modules/analog_input/zeb20_ai_modules.h"
#include "modules/shared/zeb20_dummy_device.h"
#include "tests/support/fake_link.h"

namespace
{
constexpr WORD BASE = 2000; // position 1

struct DeviceCase
{
    const char* name;
    std::function<std::unique_ptr<CKorvantisDevice>()> make;
    WORD userType;
    WORD channelUserType; // 0: no channels
};

const DeviceCase kDevices[] = {
    {"voltage input", [] { return std::make_unique<CZEB20HGB>(); }, 5, 8},
    {"placeholder", [] { return std::make_unique<CZEB20DummyDevice>(); }, 0, 0},
};
} // namespace

TEST(DeviceThreads, DestroyedWhileItTicks)
{
    SlowReadLink link;
    link.PutIdentity(BASE, "ZEB20-HGB");
    for (const DeviceCase& c : kDevices)
    {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 20; ++round)
        {
            std::unique_ptr<CKorvantisDevice> device = c.make();
            device->Data().fields.userType = c.userType;
            device->SetTransport(&link);
            device->SetSampleRate(1000.0, 1);
            for (int i = 0; c.channelUserType != 0 && i < 8; ++i)
            {
                device->AddChildNode(NodeKindPacket, c.channelUserType);
            }
            ASSERT_EQ(device->StartModuleAcquisition(), ResultOk());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            device.reset(); // the running tick ends before anything of the device goes
        }
    }
}
