#include "bench/transport_bench.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/bench_measure.h"
#include "comm/zeb20_modbus_base.h"
// After the Windows names: libmodbus defines TRUE and FALSE as macros.
#include <modbus/modbus.h>

namespace
{

template <typename Read>
ReadFigures ReadLoop(double seconds, Read read)
{
    ReadFigures figures;
    size_t reads = 0;
    const Stopwatch watch;
    while (watch.Seconds() < seconds)
    {
        if (!read())
        {
            ++figures.failures;
        }
        ++reads;
    }
    figures.readsPerSecond = static_cast<double>(reads) / watch.Seconds();
    figures.cpuUsPerRead = reads == 0 ? 0.0 : watch.CpuSeconds() * 1e6 / static_cast<double>(reads);
    return figures;
}

ReadFigures RawReads(modbus_t* context, uint16_t address, int16_t count, double seconds)
{
    if (context == nullptr || modbus_connect(context) != 0)
    {
        if (context != nullptr)
        {
            modbus_free(context);
        }
        throw std::runtime_error("raw libmodbus client does not connect");
    }
    std::vector<uint16_t> registers(static_cast<size_t>(count));
    const ReadFigures figures =
        ReadLoop(seconds, [&]
                 { return modbus_read_input_registers(context, address, count, registers.data()) == count; });
    modbus_close(context);
    modbus_free(context);
    return figures;
}

} // namespace

ReadFigures TransportReads(CZEB20ModbusBase& transport, uint16_t address, int16_t count, double seconds)
{
    std::vector<uint16_t> values;
    return ReadLoop(seconds,
                    [&] { return transport.ReadInputRegisters(address, count, values).State == RESULT_OK; });
}

ReadFigures RawTcpReads(int port, uint16_t address, int16_t count, double seconds)
{
    return RawReads(modbus_new_tcp("127.0.0.1", port), address, count, seconds);
}

ReadFigures RawRtuReads(const std::string& path, uint8_t slave, uint16_t address, int16_t count,
                        double seconds)
{
    modbus_t* context = modbus_new_rtu(path.c_str(), 460800, 'E', 8, 1);
    if (context != nullptr)
    {
        modbus_set_slave(context, slave);
    }
    return RawReads(context, address, count, seconds);
}

ReadFigures RawTcpReadsBesideSleepers(int port, uint16_t address, int16_t count, double seconds, int sleepers,
                                      double rate)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const auto period =
        std::chrono::duration_cast<BenchClock::duration>(std::chrono::duration<double>(1.0 / rate));
    for (int i = 0; i < sleepers; ++i)
    {
        threads.emplace_back(
            [&]
            {
                BenchClock::time_point due = BenchClock::now();
                while (!stop.load())
                {
                    due += period;
                    std::this_thread::sleep_until(due);
                }
            });
    }
    ReadFigures figures;
    try
    {
        figures = RawTcpReads(port, address, count, seconds);
    }
    catch (...)
    {
        stop.store(true);
        for (std::thread& thread : threads)
        {
            thread.join();
        }
        throw;
    }
    stop.store(true);
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    return figures;
}

ReadFigures SharedTransportReads(CZEB20ModbusBase& transport, int threads, uint16_t blockOffset,
                                 int16_t count, double seconds)
{
    std::atomic<size_t> reads{0};
    std::atomic<size_t> failures{0};
    std::vector<std::thread> workers;
    const Stopwatch watch;
    for (int i = 0; i < threads; ++i)
    {
        workers.emplace_back(
            [&, i]
            {
                const auto address = static_cast<uint16_t>((i + 1) * 2000 + blockOffset);
                std::vector<uint16_t> values;
                while (watch.Seconds() < seconds)
                {
                    if (transport.ReadInputRegisters(address, count, values).State == RESULT_OK)
                    {
                        reads.fetch_add(1, std::memory_order_relaxed);
                    }
                    else
                    {
                        failures.fetch_add(1, std::memory_order_relaxed);
                    }
                }
            });
    }
    for (std::thread& worker : workers)
    {
        worker.join();
    }
    ReadFigures figures;
    const double elapsed = watch.Seconds();
    const size_t total = reads.load() + failures.load();
    figures.readsPerSecond = static_cast<double>(reads.load()) / elapsed;
    figures.cpuUsPerRead = total == 0 ? 0.0 : watch.CpuSeconds() * 1e6 / static_cast<double>(total);
    figures.failures = failures.load();
    return figures;
}
