// The simulated digital I/O module seen by an independent libmodbus master: inputs that change at
// their own rates until a test holds them, outputs and default states that read back.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/sim/sim_master.h"

namespace
{
using Registers = std::vector<uint16_t>;
constexpr int kInputs = 2 * 2000 + 1005; // the module in position 2
} // namespace

TEST(SimDigitalModule, InputsChangeAtTheirOwnRatesUntilHeld)
{
    SimProcess sim({"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-BNZT", "--slot", "2=ZEB20-BNZ", "--tcp", "0"});
    const auto master = ConnectMaster(sim, "tcp");
    ASSERT_TRUE(master);
    // Input 0 holds each state for 200 ms, input 4 for 1 s: over 1.4 s input 0 changes about seven
    // times, input 4 at most twice.
    int changes[5] = {};
    Registers previous = ReadInputs(master, kInputs, 5);
    ASSERT_EQ(previous.size(), 5u);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1400);
    while (std::chrono::steady_clock::now() < end)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const Registers states = ReadInputs(master, kInputs, 5);
        ASSERT_EQ(states.size(), 5u);
        for (size_t j = 0; j < 5; ++j)
        {
            EXPECT_LE(states[j], 1u);
            changes[j] += states[j] != previous[j] ? 1 : 0;
        }
        previous = states;
    }
    EXPECT_GE(changes[0], 5);
    EXPECT_LE(changes[4], 2);
    EXPECT_GT(changes[0], changes[4]);

    sim.Control("reg " + std::to_string(kInputs) + "=1,0,1,1,0");
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    EXPECT_EQ(ReadInputs(master, kInputs, 5), (Registers{1, 0, 1, 1, 0}));
}

TEST(SimDigitalModule, OutputsAndDefaultsReadBackWhatIsWritten)
{
    SimProcess sim({"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-BNZ", "--rtu"});
    const auto master = ConnectMaster(sim, "rtu");
    ASSERT_TRUE(master);
    EXPECT_EQ(ReadInputs(master, 2110, 5), (Registers{0, 0, 0, 0, 0}));
    EXPECT_EQ(ReadInputs(master, 3000, 5), (Registers{0, 0, 0, 0, 0}));
    const uint16_t defaults[5] = {1, 0, 0xFFFF, 0, 1};
    ASSERT_EQ(modbus_write_registers(master.get(), 2110, 5, defaults), 5);
    ASSERT_EQ(modbus_write_register(master.get(), 3003, 1), 1);
    EXPECT_EQ(ReadInputs(master, 2110, 5), (Registers{1, 0, 0xFFFF, 0, 1}));
    EXPECT_EQ(ReadInputs(master, 3000, 5), (Registers{0, 0, 0, 1, 0}));
}
