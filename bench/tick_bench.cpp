#include "bench/tick_bench.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <sys/prctl.h>
#include <thread>
#include <time.h>

#include "comm/zeb20_modbus_base.h"
#include "core/data_timer.h"

namespace
{

struct TimedReader
{
    CZEB20ModbusBase* transport = nullptr;
    uint16_t address = 0;
    int16_t count = 0;
    std::vector<uint16_t> values;
    std::vector<int64_t> stamps;
    std::atomic<size_t> reads{0};
    std::atomic<size_t> failures{0};

    static void Tick(void* context)
    {
        auto* self = static_cast<TimedReader*>(context);
        // The timer runs one tick of a timer at a time, under its lock: no race on the vectors.
        self->stamps.push_back(RealTimeUs());
        if (self->transport->ReadInputRegisters(self->address, self->count, self->values).State == RESULT_OK)
        {
            self->reads.fetch_add(1, std::memory_order_relaxed);
        }
        else
        {
            self->failures.fetch_add(1, std::memory_order_relaxed);
        }
    }
};

void SleepSeconds(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

} // namespace

TickFigures TimerTicks(double rate, double seconds, CZEB20ModbusBase& transport, uint16_t address,
                       int16_t count)
{
    TimedReader reader;
    reader.transport = &transport;
    reader.address = address;
    reader.count = count;
    reader.stamps.reserve(static_cast<size_t>(rate * seconds * 1.2) + 16);
    CNX_LUM_DataTimer timer;
    timer.Start(rate, &reader, &TimedReader::Tick);
    SleepSeconds(seconds);
    timer.Stop();
    return TickFiguresFrom(reader.stamps, 1000.0 / rate);
}

TickFigures SleepLoopTicks(double rate, double seconds)
{
    std::vector<int64_t> stamps;
    stamps.reserve(static_cast<size_t>(rate * seconds * 1.2) + 16);
    std::thread worker(
        [&]
        {
            prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0);
            const auto periodNs = static_cast<int64_t>(std::llround(1e9 / rate));
            timespec due{};
            clock_gettime(CLOCK_MONOTONIC, &due);
            const auto ticks = static_cast<int64_t>(std::llround(rate * seconds));
            for (int64_t k = 0; k < ticks; ++k)
            {
                due.tv_nsec += periodNs;
                while (due.tv_nsec >= 1000000000)
                {
                    due.tv_nsec -= 1000000000;
                    ++due.tv_sec;
                }
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0)
                {
                }
                stamps.push_back(RealTimeUs());
            }
        });
    worker.join();
    return TickFiguresFrom(stamps, 1000.0 / rate);
}

SharedLinkFigures TimersOnSharedLink(CZEB20ModbusBase& transport, int devices, double rate, double seconds,
                                     uint16_t blockOffset, int16_t count)
{
    std::vector<std::unique_ptr<TimedReader>> readers;
    std::vector<std::unique_ptr<CNX_LUM_DataTimer>> timers;
    for (int slot = 1; slot <= devices; ++slot)
    {
        auto reader = std::make_unique<TimedReader>();
        reader->transport = &transport;
        reader->address = static_cast<uint16_t>(slot * 2000 + blockOffset);
        reader->count = count;
        reader->stamps.reserve(static_cast<size_t>(rate * seconds * 1.2) + 16);
        readers.push_back(std::move(reader));
        timers.push_back(std::make_unique<CNX_LUM_DataTimer>());
    }
    const Stopwatch watch;
    for (size_t i = 0; i < timers.size(); ++i)
    {
        timers[i]->Start(rate, readers[i].get(), &TimedReader::Tick);
    }
    SleepSeconds(seconds);
    for (auto& timer : timers)
    {
        timer->Stop();
    }
    SharedLinkFigures figures;
    const double elapsed = watch.Seconds();
    size_t reads = 0;
    for (const auto& reader : readers)
    {
        reads += reader->reads.load();
        figures.failures += reader->failures.load();
    }
    figures.readsPerSecond = static_cast<double>(reads) / elapsed;
    figures.cpuPerSecond = watch.CpuSeconds() / elapsed;
    return figures;
}
