// One transport shared by several threads, as device workers and host commands share it: each
// transaction keeps to itself, and a link closed in between comes back.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "comm/zeb20_modbus_serial.h"
#include "comm/zeb20_modbus_tcp.h"
#include "comm/zeb20_modbus_usb.h"
#include "tests/support/pty_peer.h"
#include "tests/support/sim_process.h"

namespace
{

constexpr int WORKERS = 3;
constexpr int MIN_ROUNDS = 20;

// Each worker writes its own register and reads it back while another thread closes the link
// now and then; a reply that reached the wrong transaction shows as another worker's value. After
// the last close every worker's link comes back. The workers run until then, however long the
// closer waits for the lock.
void RunSharedLink(CZEB20ModbusBase& transport)
{
    std::atomic<int> foreignValues{0};
    std::atomic<int> recovered{0};
    std::atomic<bool> closerDone{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < WORKERS; ++w)
    {
        workers.emplace_back(
            [&, w]
            {
                const auto address = static_cast<uint16_t>(48100 + w);
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round)
                {
                    const bool afterClose = closerDone.load();
                    const auto value = static_cast<uint16_t>(w * 1000 + round);
                    std::vector<uint16_t> values;
                    if (transport.WriteSingleRegister(address, value).State != RESULT_OK ||
                        transport.ReadInputRegisters(address, 1, values).State != RESULT_OK)
                    {
                        continue;
                    }
                    if (values != std::vector<uint16_t>{value})
                    {
                        foreignValues.fetch_add(1);
                    }
                    if (afterClose && round >= MIN_ROUNDS)
                    {
                        recovered.fetch_add(1);
                        return;
                    }
                }
            });
    }
    std::thread closer(
        [&]
        {
            for (int i = 0; i < 5; ++i)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                transport.Close();
            }
            closerDone.store(true);
        });
    closer.join();
    for (std::thread& worker : workers)
    {
        worker.join();
    }
    EXPECT_EQ(foreignValues.load(), 0);
    EXPECT_EQ(recovered.load(), WORKERS);
}

TEST(SharedTransport, UsbLink)
{
    SimProcess sim({"--rtu", "--slot", "24=ZEB20-UY"});
    const ScopedEnvironment devices{"ZEB20_USB_DEVICES", sim.RtuPath()};
    CZEB20ModbusUsb usb;
    ASSERT_TRUE(usb.ConfigureAndTest(0, 460800, 1, 4000, 16));
    ASSERT_TRUE(usb.Open());
    RunSharedLink(usb);
}

TEST(SharedTransport, SerialLink)
{
    SimProcess sim({"--rtu", "--slot", "24=ZEB20-UY"});
    const ScopedEnvironment port{"ZEB20_COM8", sim.RtuPath()};
    CZEB20ModbusSerial serial;
    ASSERT_TRUE(serial.ConfigureAndTest(8, 9, 8, 1, 2, 16));
    ASSERT_TRUE(serial.Open());
    RunSharedLink(serial);
}

TEST(SharedTransport, TcpLink)
{
    SimProcess sim({"--tcp", "0", "--slot", "24=ZEB20-UY"});
    const ScopedEnvironment port{"ZEB20_TCP_PORT", std::to_string(sim.TcpPort())};
    CZEB20ModbusTCP tcp;
    ASSERT_TRUE(tcp.ConfigureAndTest(0x7F000001, 0xFF000000));
    ASSERT_TRUE(tcp.Open());
    RunSharedLink(tcp);
}

} // namespace
