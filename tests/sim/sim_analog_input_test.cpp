// The simulator's analog-input modules seen by an independent libmodbus master: data blocks that
// move inside the binary range of each channel's range code, configuration registers that read
// back, and words pinned by a test.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/sim/sim_master.h"

namespace
{
using Registers = std::vector<uint16_t>;

constexpr int kCurrent = 0, kMinimum = 30, kMaximum = 50, kAverage = 70; // from register 1000

int16_t Word(const Registers& blocks, int block, int channel)
{
    return static_cast<int16_t>(blocks.at(static_cast<size_t>(block + channel)));
}

// Registers 1000..1079 of position `position` in one read, so that all four blocks are of one instant.
Registers Blocks(const SimMaster& master, int position)
{
    return ReadInputs(master, position * 2000 + 1000, 80);
}
} // namespace

TEST(SimAnalogInput, BlocksStayInsideTheBinaryRangeOfTheRangeCode)
{
    SimProcess sim({"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-KRB", "--slot", "2=ZEB20-XEF", "--tcp", "0"});
    const auto master = ConnectMaster(sim, "tcp");
    ASSERT_TRUE(master);
    const uint16_t codes[] = {1, 1, 1, 1, 0, 0, 0, 0};
    ASSERT_EQ(modbus_write_registers(master.get(), 2100, 8, codes), 8);
    ASSERT_EQ(modbus_write_register(master.get(), 4100, 1), 1);

    const struct
    {
        int position, channel;
        int16_t low, high;
    } ranges[] = {
        {1, 0, 762, 3809}, {1, 3, 762, 3809}, {1, 4, 0, 3809}, {2, 0, -2048, 4505}, {2, 1, -1024, 4095}};
    for (int sample = 0; sample < 5; ++sample)
    {
        for (const auto& r : ranges)
        {
            const Registers blocks = Blocks(master, r.position);
            ASSERT_EQ(blocks.size(), 80u);
            const int16_t current = Word(blocks, kCurrent, r.channel);
            for (const int block : {kCurrent, kMinimum, kMaximum, kAverage})
            {
                EXPECT_GE(Word(blocks, block, r.channel), r.low) << r.position << "/" << r.channel;
                EXPECT_LE(Word(blocks, block, r.channel), r.high) << r.position << "/" << r.channel;
            }
            EXPECT_LE(Word(blocks, kMinimum, r.channel), current);
            EXPECT_GE(Word(blocks, kMaximum, r.channel), current);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
}

TEST(SimAnalogInput, ValuesMoveAndPinnedWordsStay)
{
    SimProcess sim({"--comm", "ZEB20-LNK4", "--slot", "1=ZEB20-HGB", "--reg", "3001=-7000", "--tcp", "0"});
    const auto master = ConnectMaster(sim, "tcp");
    ASSERT_TRUE(master);
    sim.Control("reg 3050=6000,8000");
    const Registers before = Blocks(master, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Registers after = Blocks(master, 1);
    ASSERT_EQ(before.size(), 80u);
    ASSERT_EQ(after.size(), 80u);
    EXPECT_NE(Registers(before.begin(), before.begin() + 8), Registers(after.begin(), after.begin() + 8));
    EXPECT_NE(Word(before, kAverage, 7), Word(after, kAverage, 7));
    for (const Registers& blocks : {before, after})
    {
        EXPECT_EQ(Word(blocks, kCurrent, 1), -7000);
        EXPECT_EQ(Word(blocks, kMaximum, 0), 6000);
        EXPECT_EQ(Word(blocks, kMaximum, 1), 8000);
    }
}

TEST(SimAnalogInput, ConfigurationRegistersReadBack)
{
    SimProcess sim({"--comm", "ZEB20-LNK4", "--slot", "3=ZEB20-WPT75", "--tcp", "0"});
    const auto master = ConnectMaster(sim, "tcp");
    ASSERT_TRUE(master);
    const uint16_t codes[] = {1300, 0, 2600, 0, 0, 1100};
    const uint16_t weights[] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(modbus_write_register(master.get(), 6704, 37), 1);
    ASSERT_EQ(modbus_write_registers(master.get(), 6710, 6, codes), 6);
    ASSERT_EQ(modbus_write_registers(master.get(), 6120, 6, weights), 6);
    ASSERT_EQ(modbus_write_register(master.get(), 6118, 6), 1);
    EXPECT_EQ(ReadInputs(master, 6704, 1), Registers{37});
    EXPECT_EQ(ReadInputs(master, 6710, 6), Registers(codes, codes + 6));
    EXPECT_EQ(ReadInputs(master, 6120, 6), Registers(weights, weights + 6));
    EXPECT_EQ(ReadInputs(master, 6118, 1), Registers{6});
    EXPECT_EQ(ReadInputs(master, 6100, 6), Registers(6, 0)); // range codes start at 0
}
