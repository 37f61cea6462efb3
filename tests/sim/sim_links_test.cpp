// The simulator's links seen by an independent libmodbus master: injected faults, requests for
// another slave, masters that close and reopen, and the shutdown.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/sim/sim_master.h"

namespace
{
using Registers = std::vector<uint16_t>;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kSystem = {"--slot", "24=ZEB20-UY", "--rtu", "--tcp", "127.0.0.1:0"};
const Registers kUyCounts = {0, 8}; // registers 48040, 48041

class SimLinksTest : public testing::Test
{
protected:
    void TearDown() override { EXPECT_EQ(m_sim.Stop(), 0); }

    SimProcess m_sim{kSystem};
};

struct FaultCase
{
    const char* transport;
    const char* rule;
    int error; // errno of the master's read; 0: it succeeds
    const char* logged;
};

TEST_F(SimLinksTest, EachFaultAppliesOnceAndTheLinkRecovers)
{
    const FaultCase cases[] = {
        {"rtu", "noreply", ETIMEDOUT, "fault=noreply"},
        {"tcp", "noreply", ETIMEDOUT, "fault=noreply"},
        {"rtu", "drop", ETIMEDOUT, "fault=drop"},
        {"tcp", "drop", ECONNRESET, "fault=drop"},
        {"rtu", "badcrc", EMBBADCRC, "fault=badcrc"},
        {"tcp", "badcrc", 0, "fault=badcrc"},
        {"rtu", "exception 4", EMBXSFAIL, "fault=exception exception=4"},
        {"tcp", "exception 11", EMBXGTAR, "fault=exception exception=11"},
        {"rtu", "partial 5", ETIMEDOUT, "fault=partial"},
        {"tcp", "partial 5", ETIMEDOUT, "fault=partial"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.transport) + " " + c.rule);
        auto master = ConnectMaster(m_sim, c.transport);
        ASSERT_TRUE(master);
        m_sim.Control(std::string("fault ") + c.rule + " count=1");
        EXPECT_EQ(ReadError(master, 48040, 2), c.error);
        EXPECT_EQ(m_sim.LogLines().back(),
                  std::string(c.transport) + " slave=16 fc=4 addr=48040 count=2 " + c.logged);
        if (c.error == ECONNRESET)
        {
            master = ConnectMaster(m_sim, c.transport);
            ASSERT_TRUE(master);
        }
        // Let a cut reply's master give up on its remaining bytes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        modbus_flush(master.get());
        EXPECT_EQ(ReadInputs(master, 48040, 2), kUyCounts);
    }
}

TEST_F(SimLinksTest, DelayedReplyArrivesLate)
{
    const auto master = ConnectMaster(m_sim, "tcp", 16, 3000);
    ASSERT_TRUE(master);
    m_sim.Control("fault delay 600 count=1");
    const auto start = Clock::now();
    EXPECT_EQ(ReadInputs(master, 48040, 2), kUyCounts);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(550));
}

TEST_F(SimLinksTest, FiltersChooseTheRequests)
{
    const auto master = ConnectMaster(m_sim, "tcp");
    ASSERT_TRUE(master);
    m_sim.Control("fault exception 2 addr=48041-48050");
    m_sim.Control("fault noreply fc=6");
    EXPECT_EQ(ReadError(master, 48040, 1), 0);
    EXPECT_EQ(ReadError(master, 48040, 2), EMBXILADD);
    EXPECT_EQ(ReadError(master, 48050, 5), EMBXILADD);
    EXPECT_EQ(ReadError(master, 48051, 1), 0);
    EXPECT_EQ(ReadError(master, 48040, 2), EMBXILADD); // no count: the rule stays
    uint16_t value = 1;
    EXPECT_EQ(modbus_write_registers(master.get(), 48099, 1, &value), 1);
    EXPECT_EQ(modbus_write_register(master.get(), 48099, 255), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    m_sim.Control("clear");
    EXPECT_EQ(ReadError(master, 48040, 2), 0);
    EXPECT_EQ(ReadInputs(master, 48099, 1), Registers{1}); // the lost write was not carried out
}

TEST(SimFaultFlagTest, RuleFromTheCommandLine)
{
    SimProcess sim({"--fault", "noreply addr=0 count=1", "--tcp", "0"});
    const auto master = ConnectMaster(sim, "tcp");
    ASSERT_TRUE(master);
    EXPECT_EQ(ReadError(master, 1, 1), 0);
    EXPECT_EQ(ReadError(master, 0, 1), ETIMEDOUT);
    EXPECT_EQ(ReadError(master, 0, 1), 0);
    EXPECT_EQ(sim.Stop(), 0);
}

TEST_F(SimLinksTest, RtuRequestForAnotherSlaveIsIgnored)
{
    {
        const auto stranger = ConnectMaster(m_sim, "rtu", 17);
        ASSERT_TRUE(stranger);
        EXPECT_EQ(ReadError(stranger, 48040, 2), ETIMEDOUT);
    }
    // The very next request for this slave is served, not mistaken for the other slave's reply.
    const auto master = ConnectMaster(m_sim, "rtu");
    ASSERT_TRUE(master);
    EXPECT_EQ(ReadInputs(master, 48040, 2), kUyCounts);
    const std::vector<std::string> log = {"rtu slave=17 fc=4 addr=48040 count=2 ignored",
                                          "rtu slave=16 fc=4 addr=48040 count=2"};
    EXPECT_EQ(m_sim.LogLines(), log);
}

TEST_F(SimLinksTest, MastersCloseAndReopenTheLinks)
{
    for (const char* transport : {"rtu", "tcp"})
    {
        for (int round = 0; round < 3; ++round)
        {
            const auto master = ConnectMaster(m_sim, transport);
            ASSERT_TRUE(master) << transport << " round " << round;
            EXPECT_EQ(ReadInputs(master, 48040, 2), kUyCounts) << transport << " round " << round;
        }
    }
}

TEST_F(SimLinksTest, ReplyToAClosedPtyIsLost)
{
    {
        const auto master = ConnectMaster(m_sim, "rtu", 16, 100);
        ASSERT_TRUE(master);
        m_sim.Control("fault delay 300 count=1");
        EXPECT_EQ(ReadError(master, 48040, 2), ETIMEDOUT);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // Left in the pty, the 9-byte reply above would be taken for this read's reply.
    const auto master = ConnectMaster(m_sim, "rtu");
    ASSERT_TRUE(master);
    EXPECT_EQ(ReadInputs(master, 48041, 1), Registers{8});
}

TEST(SimShutdownTest, SigtermEndsCleanlyAndRemovesLinks)
{
    SimProcess sim;
    const std::string first = sim.Directory() + "/usb0";
    const std::string second = sim.Directory() + "/com3";
    sim.Start({"--rtu-link", first, "--link", second, "--tcp", "0"});
    ASSERT_EQ(sim.Listeners().size(), 3u);
    EXPECT_EQ(sim.Listeners()[0].link, first);
    EXPECT_EQ(std::filesystem::read_symlink(second), sim.Listeners()[1].address);
    {
        const auto master = ConnectMaster(sim, "tcp");
        ASSERT_TRUE(master);
        EXPECT_EQ(ReadError(master, 0, 1), 0); // a connection still open at the stop
        EXPECT_EQ(sim.Stop(), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(first)));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(second)));
    EXPECT_FALSE(std::filesystem::exists(sim.Directory() + "/control"));
}
} // namespace
