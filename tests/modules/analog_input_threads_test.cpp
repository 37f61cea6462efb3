// An analog-input module destroyed while its data timer ticks: each class of the module stops the
// timer in its own destructor, so no tick reaches a half-destroyed object (ThreadSanitizer reports
// the virtual call otherwise).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "host/qel_node_data.h"
#include "modules/analog/zeb20_ai_modules.h"
#include "tests/support/fake_link.h"

namespace
{
constexpr WORD BASE = 2000; // position 1

// A link whose reads take a while, so that a tick is likely to run when the device goes.
class SlowLink : public FakeLink
{
public:
    ResultT ReadInputRegisters(uint16_t address, int16_t count, std::vector<uint16_t>& values) override
    {
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        return FakeLink::ReadInputRegisters(address, count, values);
    }
};
} // namespace

TEST(AnalogInputModule, DestroyedWhileItTicks)
{
    SlowLink link;
    link.PutIdentity(BASE, "ZEB20-HGB");
    for (int round = 0; round < 20; ++round)
    {
        auto device = std::make_unique<CZEB20HGB>();
        device->Data().fields.userType = 5;
        device->SetTransport(&link);
        device->SetSampleRate(1000.0, 1);
        for (int i = 0; i < 8; ++i)
        {
            device->AddChildNode(NodeKindPacket, 8);
        }
        ASSERT_EQ(device->StartModuleAcquisition(), ResultOk());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        device.reset(); // the running tick ends before anything of the module goes
    }
}
