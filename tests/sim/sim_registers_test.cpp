// The simulator's register space seen by an independent libmodbus master: identity blocks,
// writes read back across links, the communication module's registers, the clock, exceptions and
// the system description.
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/sim/sim_master.h"

namespace
{
using Registers = std::vector<uint16_t>;

const std::vector<std::string> kSystem = {
    "--comm",     "ZEB20-LNK4,serial=LNK4-0007",
    "--slot",     "1=ZEB20-HGB",
    "--slot",     "24=ZEB20-UY,serial=UY-0024,date=2511,firmware=2.10,pad=0",
    "--rtu",      "--tcp",
    "127.0.0.1:0"};

class SimRegistersTest : public testing::TestWithParam<std::string>
{
protected:
    void TearDown() override { EXPECT_EQ(m_sim.Stop(), 0); }

    std::string Other() const { return GetParam() == "rtu" ? "tcp" : "rtu"; }

    SimProcess m_sim{kSystem};
};

TEST_P(SimRegistersTest, IdentityBlocksOfCommunicationModuleAndPosition24)
{
    const auto master = ConnectMaster(m_sim, GetParam());
    ASSERT_TRUE(master);
    const Registers comm = {'Z',  'E', 'B', '2', '0', '-', 'L', 'N', 'K', '4', 0x20, 0x20, 0x20, 0x20,
                            0x20, 0,   0,   0,   0,   0,   'L', 'N', 'K', '4', '-',  '0',  '0',  '0',
                            '7',  0,   '2', '5', '1', '2', 0,   '1', '.', '0', '0',  0,    0,    0};
    EXPECT_EQ(ReadInputs(master, 0, 42), comm);
    const Registers uy = {'Z', 'E', 'B', '2', '0', '-', 'U', 'Y', 0,   0,   0,   0,   0,   0,
                          0,   0,   0,   0,   0,   0,   'U', 'Y', '-', '0', '0', '2', '4', 0,
                          0,   0,   '2', '5', '1', '1', 0,   '2', '.', '1', '0', 0,   0,   8};
    EXPECT_EQ(ReadInputs(master, 48000, 42), uy);
}

TEST_P(SimRegistersTest, WritesReadBackOnTheOtherLink)
{
    const auto writer = ConnectMaster(m_sim, GetParam());
    const auto reader = ConnectMaster(m_sim, Other());
    ASSERT_TRUE(writer && reader);
    const uint16_t address[] = {10, 0, 1, 5};
    ASSERT_EQ(modbus_write_register(writer.get(), 48099, 255), 1);
    ASSERT_EQ(modbus_write_registers(writer.get(), 50, 4, address), 4);
    EXPECT_EQ(ReadInputs(reader, 48099, 1), Registers{255});
    EXPECT_EQ(ReadInputs(reader, 50, 4), (Registers{10, 0, 1, 5}));
    uint16_t holding[4] = {};
    EXPECT_EQ(modbus_read_registers(reader.get(), 50, 4, holding), 4);
    EXPECT_EQ(Registers(holding, holding + 4), (Registers{10, 0, 1, 5}));

    const std::vector<std::string> log = {
        GetParam() + " slave=16 fc=6 addr=48099 count=1 values=255",
        GetParam() + " slave=16 fc=16 addr=50 count=4 values=10,0,1,5",
        Other() + " slave=16 fc=4 addr=48099 count=1",
        Other() + " slave=16 fc=4 addr=50 count=4",
        Other() + " slave=16 fc=3 addr=50 count=4",
    };
    EXPECT_EQ(m_sim.LogLines(), log);
}

INSTANTIATE_TEST_SUITE_P(Links, SimRegistersTest, testing::Values("rtu", "tcp"));

class SimSystemTest : public testing::Test
{
protected:
    void TearDown() override { EXPECT_EQ(m_sim.Stop(), 0); }

    SimProcess m_sim{kSystem};
};

TEST_F(SimSystemTest, CommunicationSettingsAndModuleStates)
{
    const auto master = ConnectMaster(m_sim, "tcp");
    ASSERT_TRUE(master);
    EXPECT_EQ(ReadInputs(master, 50, 19),
              (Registers{127, 0, 0, 1, 0, 255, 0, 0, 0, 0, 7, 0, 0, 0, 0, 2, 0, 0, 16}));
    Registers states(24, 0);
    states[0] = states[23] = 1;
    EXPECT_EQ(ReadInputs(master, 101, 24), states);
    EXPECT_EQ(modbus_write_register(master.get(), 98, 1), 1);
    EXPECT_EQ(modbus_write_register(master.get(), 70, 1), 1);
    EXPECT_EQ(ReadInputs(master, 98, 1), Registers{1});
}

TEST_F(SimSystemTest, RequestsOutsideTheModulesGetExceptions)
{
    const auto master = ConnectMaster(m_sim, "tcp");
    ASSERT_TRUE(master);
    EXPECT_EQ(ReadError(master, 4000, 1), EMBXILADD);  // position 2 is empty
    EXPECT_EQ(ReadError(master, 1999, 2), 0);          // across two windows with modules
    EXPECT_EQ(ReadError(master, 49999, 2), EMBXILADD); // beyond the last register
    EXPECT_EQ(modbus_write_register(master.get(), 2000 * 5 + 99, 255), -1);
    EXPECT_EQ(errno, EMBXILADD);
    uint8_t bits[8];
    EXPECT_EQ(modbus_read_bits(master.get(), 0, 8, bits), -1);
    EXPECT_EQ(errno, EMBXILFUN);
    const std::vector<std::string> log = {
        "tcp slave=16 fc=4 addr=4000 count=1 exception=2",
        "tcp slave=16 fc=4 addr=1999 count=2",
        "tcp slave=16 fc=4 addr=49999 count=2 exception=2",
        "tcp slave=16 fc=6 addr=10099 count=1 values=255 exception=2",
        "tcp slave=16 fc=1 exception=1",
    };
    EXPECT_EQ(m_sim.LogLines(), log);
}

TEST_F(SimSystemTest, ClockRunsFromTheTimeWritten)
{
    const auto master = ConnectMaster(m_sim, "rtu");
    ASSERT_TRUE(master);
    // Thursday 2026-12-31 23:59:59; day of week 1 = Sunday.
    const uint16_t newYearsEve[] = {59, 59, 23, 5, 31, 12, 26};
    ASSERT_EQ(modbus_write_registers(master.get(), 1200, 7, newYearsEve), 7);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const Registers clock = ReadInputs(master, 1200, 7);
    ASSERT_EQ(clock.size(), 7u);
    EXPECT_LE(clock[0], 5); // generous: the seconds after midnight
    // Friday 2027-01-01 00:00.
    EXPECT_EQ(Registers(clock.begin() + 1, clock.end()), (Registers{0, 0, 6, 1, 1, 27}));
}

TEST_F(SimSystemTest, ClockSetDirectlyStaysAsSet)
{
    const auto master = ConnectMaster(m_sim, "tcp");
    ASSERT_TRUE(master);
    m_sim.Control("reg 1200=0,60,24,8,1,1,26");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(ReadInputs(master, 1200, 7), (Registers{0, 60, 24, 8, 1, 1, 26}));
}

TEST(SimDescriptionTest, FileFlagsAndControlSetTheRegisters)
{
    SimProcess sim;
    const std::string path = sim.Directory() + "/system.ini";
    std::ofstream(path) << "# a LNK2 with a digital module\n"
                           "[comm]\n"
                           "model = ZEB20-LNK2\n"
                           "[slot 3]\n"
                           "model = ZEB20-BNZ\n"
                           "serial = 0123456789\n"
                           "[registers]\n"
                           "6100 = -6000, 0x10\n";
    sim.Start({"--system", path, "--slot", "4=ZEB20-XYZ,inputs=3", "--reg", "8200=9", "--tcp", "0"});
    const auto master = ConnectMaster(sim, "tcp");
    ASSERT_TRUE(master);
    sim.Control("reg 6102=1,2");

    EXPECT_EQ(ReadInputs(master, 0, 11), (Registers{'Z', 'E', 'B', '2', '0', '-', 'L', 'N', 'K', '2', 0x20}));
    EXPECT_EQ(ReadInputs(master, 6020, 10), (Registers{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
    EXPECT_EQ(ReadInputs(master, 6040, 2), (Registers{5, 5}));
    EXPECT_EQ(ReadInputs(master, 6100, 3), (Registers{59536, 16, 1}));
    EXPECT_EQ(ReadInputs(master, 8040, 2), (Registers{3, 0}));
    EXPECT_EQ(ReadInputs(master, 8200, 1), Registers{9});
    EXPECT_EQ(ReadInputs(master, 101, 5), (Registers{0, 0, 1, 1, 0}));
    EXPECT_THROW(sim.Control("reg 4000=1"), std::runtime_error); // position 2 is empty
    EXPECT_EQ(sim.Stop(), 0);
}

TEST(SimDescriptionTest, BadDescriptionsStopTheStart)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--slot", "25=ZEB20-HGB", "--tcp", "0"},
        {"--slot", "2=ZEB20-HGB,serial=12345678901", "--tcp", "0"},
        {"--comm", "ZEB20-LNK4,colour=red", "--tcp", "0"},
        {"--reg", "49999=1,2", "--tcp", "0"},
        {"--reg", "4000=1", "--tcp", "0"}, // no module in position 2
        {"--fault", "late 100", "--tcp", "0"},
        {"--slot", "2=ZEB20-HGB"}, // no link
    };
    for (const auto& arguments : cases)
    {
        SimProcess sim;
        EXPECT_THROW(sim.Start(arguments), std::runtime_error) << arguments[1];
        EXPECT_EQ(sim.Stop(), 2) << arguments[1];
    }
}
} // namespace
