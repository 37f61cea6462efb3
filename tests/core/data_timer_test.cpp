// The data timer and the timer-driven node bases: periods, the fixed schedule, stop and restart.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/data_timer.h"
#include "core/timer_qel_nodes.h"
#include "tests/support/eventually.h"
#include "tests/support/virtual_time.h"

namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the callback records; the callback can be told to take a while or to throw.
struct Recorder
{
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> ticks{0};
    std::atomic<bool> inTick{false};
    std::atomic<int> tickMilliseconds{0};
    std::atomic<bool> throwing{false};

    static void Callback(void* context)
    {
        auto* self = static_cast<Recorder*>(context);
        {
            std::lock_guard lock(self->mutex);
            self->threads.insert(std::this_thread::get_id());
        }
        self->inTick.store(true);
        std::this_thread::sleep_for(milliseconds(self->tickMilliseconds.load()));
        self->ticks.fetch_add(1);
        self->inTick.store(false);
        if (self->throwing.load())
        {
            throw std::runtime_error("tick failed");
        }
    }
};

// Ticks on virtual time: each records when it started and takes its duration of virtual time.
struct VirtualTicks
{
    VirtualTime time;
    std::vector<milliseconds> durations; // of ticks 0, 1, ...; the last one repeats; none: no time
    std::mutex mutex;
    std::vector<Clock::time_point> starts;

    static void Callback(void* context)
    {
        auto* self = static_cast<VirtualTicks*>(context);
        size_t tick = 0;
        {
            std::lock_guard lock(self->mutex);
            tick = self->starts.size();
            self->starts.push_back(self->time.Now());
        }
        if (!self->durations.empty())
        {
            self->time.Advance(self->durations[std::min(tick, self->durations.size() - 1)]);
        }
    }
    std::vector<Clock::time_point> Starts()
    {
        std::lock_guard lock(mutex);
        return starts;
    }
    // Lets `count` ticks run, each woken `lateness` after its deadline; returns the deadlines the
    // worker waited for.
    std::vector<Clock::time_point> Run(size_t count, Clock::duration lateness = {})
    {
        std::vector<Clock::time_point> deadlines;
        for (size_t k = 0; k < count; ++k)
        {
            const std::optional<Clock::time_point> deadline = time.PendingDeadline();
            if (!deadline)
            {
                ADD_FAILURE() << "the worker waits for no deadline before tick " << k;
                break;
            }
            deadlines.push_back(*deadline);
            time.Set(*deadline + lateness);
            if (!Eventually([&] { return Starts().size() == k + 1; }))
            {
                ADD_FAILURE() << "tick " << k << " did not come";
                break;
            }
        }
        return deadlines;
    }
};

TEST(DataTimerPeriod, OneThousandOverRateRounded)
{
    const struct
    {
        double rate;
        DWORD period;
    } cases[] = {
        {2000.0, 1}, {1000.0, 1}, {10.0, 100}, {3.0, 333}, {1.0, 1000}, {0.7, 1429},
        {0.3, 3333}, {2001.0, 0}, {1e9, 0},    {0.0, 0},   {-5.0, 0},   {std::nan(""), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(CNX_LUM_DataTimer::PeriodFromRate(c.rate), c.period);
    }
}

TEST(DataTimerSchedule, NextDeadlineOnePeriodAfterTheLastOrOneMillisecondAfterALateTick)
{
    using std::chrono::microseconds;
    const struct
    {
        long periodMs;
        long endUs;  // the tick's end after its deadline
        long nextUs; // the next deadline after the tick's deadline
    } cases[] = {
        {100, 40000, 100000},  // a short tick: one period after the last deadline
        {100, 99999, 100000},  // ends just before the next deadline
        {100, 100000, 101000}, // ends at the next deadline: 1 ms after its end
        {100, 150000, 151000}, // a long tick: 1 ms after its end, the missed deadline is dropped
        {100, 350000, 351000}, // several deadlines missed: none caught up
        {1, 300, 1000},        // deadlines finer than the time a tick takes to be measured in ms
        {1, 1200, 2200},
    };
    const CNX_LUM_DataTimer::Clock::time_point due{std::chrono::seconds(1000)};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.endUs);
        EXPECT_EQ(CNX_LUM_DataTimer::NextDeadline(due, due + microseconds(c.endUs), milliseconds(c.periodMs)),
                  due + microseconds(c.nextUs));
    }
}

TEST(DataTimer, NoWorkerWithoutAPeriod)
{
    Recorder recorder;
    CNX_LUM_DataTimer timer;
    EXPECT_EQ(timer.Start(2001.0, &recorder, &Recorder::Callback), E_FAIL);
    EXPECT_EQ(timer.Start(0.0, &recorder, &Recorder::Callback), E_FAIL);
    EXPECT_EQ(timer.Stop(), S_OK);
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(recorder.ticks.load(), 0);
}

TEST(DataTimer, TicksAtTheRateOnItsOwnThread)
{
    Recorder recorder;
    CNX_LUM_DataTimer timer;
    ASSERT_EQ(timer.Start(2000.0, &recorder, &Recorder::Callback), S_OK);
    EXPECT_EQ(timer.GetPeriod(), 1u);
    ASSERT_TRUE(Eventually([&] { return recorder.ticks.load() >= 20; }));
    EXPECT_EQ(timer.Stop(), S_OK);
    EXPECT_EQ(recorder.threads.size(), 1u);
    EXPECT_EQ(recorder.threads.count(std::this_thread::get_id()), 0u);
}

TEST(DataTimer, KeepsTheRateWhenWakeUpsAreLate)
{
    // Lateness of the wake-ups must not add up: every deadline lies on the schedule, so 500 ticks
    // at 1000 Hz take 500 ms, however late each wake-up.
    VirtualTicks ticks;
    CNX_LUM_DataTimer timer(ticks.time);
    const auto start = ticks.time.Now();
    ASSERT_EQ(timer.Start(1000.0, &ticks, &VirtualTicks::Callback), S_OK);
    const std::vector<Clock::time_point> deadlines = ticks.Run(500, std::chrono::microseconds(600));
    timer.Stop();
    ASSERT_EQ(deadlines.size(), 500u);
    for (size_t k = 0; k < deadlines.size(); ++k)
    {
        ASSERT_EQ(deadlines[k], start + milliseconds(k + 1)) << "tick " << k;
    }
}

TEST(DataTimer, FirstTickComesOnePeriodAfterStart)
{
    VirtualTicks ticks;
    CNX_LUM_DataTimer timer(ticks.time);
    const auto start = ticks.time.Now();
    ASSERT_EQ(timer.Start(5.0, &ticks, &VirtualTicks::Callback), S_OK);
    EXPECT_EQ(ticks.Run(1), std::vector<Clock::time_point>{start + milliseconds(200)});
    timer.Stop();
    EXPECT_EQ(ticks.Starts(), std::vector<Clock::time_point>{start + milliseconds(200)});
}

TEST(DataTimer, TheTicksDurationDecidesTheNextDeadline)
{
    // Deadlines after the first one (at 100 ms), in ms after the start, at 10 Hz.
    const struct
    {
        const char* what;
        std::vector<int> tickMilliseconds; // the last one repeats
        std::vector<int> deadlines;
    } cases[] = {
        // 100 ms from start to start; 160 ms if the tick's duration were added to the period.
        {"the wait is shortened by the tick", {60}, {100, 200, 300, 400, 500}},
        // 151 ms from start to start; 250 ms if a whole period followed the tick.
        {"a long tick is followed after 1 ms", {150}, {100, 251, 402, 553}},
        // A tick that ends on the next deadline counts as late.
        {"a tick that ends on the next deadline", {100}, {100, 201, 302}},
        // 251 ms after the long tick's start, then 100 ms apart again; catching up the two missed
        // ticks would start them at once.
        {"missed ticks are not caught up", {250, 0}, {100, 351, 451, 551}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        VirtualTicks ticks;
        for (const int duration : c.tickMilliseconds)
        {
            ticks.durations.push_back(milliseconds(duration));
        }
        CNX_LUM_DataTimer timer(ticks.time);
        const auto start = ticks.time.Now();
        ASSERT_EQ(timer.Start(10.0, &ticks, &VirtualTicks::Callback), S_OK);
        const std::vector<Clock::time_point> deadlines = ticks.Run(c.deadlines.size());
        timer.Stop();
        std::vector<Clock::time_point> expected;
        for (const int at : c.deadlines)
        {
            expected.push_back(start + milliseconds(at));
        }
        EXPECT_EQ(deadlines, expected);
        EXPECT_EQ(ticks.Starts(), expected);
    }
}

TEST(DataTimer, StopBeforeTheFirstTick)
{
    // The time never reaches the first deadline: only the stop can end the worker's wait.
    VirtualTicks ticks;
    CNX_LUM_DataTimer timer(ticks.time);
    ASSERT_EQ(timer.Start(1.0, &ticks, &VirtualTicks::Callback), S_OK);
    ASSERT_TRUE(ticks.time.PendingDeadline().has_value());
    EXPECT_EQ(timer.Stop(), S_OK);
    EXPECT_TRUE(ticks.Starts().empty());
}

TEST(DataTimer, StopDuringATickWaitsForItAndNoTickFollows)
{
    Recorder recorder;
    recorder.tickMilliseconds.store(100);
    CNX_LUM_DataTimer timer;
    ASSERT_EQ(timer.Start(100.0, &recorder, &Recorder::Callback), S_OK);
    ASSERT_TRUE(Eventually([&] { return recorder.inTick.load(); }));
    EXPECT_EQ(timer.Stop(), S_OK);
    EXPECT_FALSE(recorder.inTick.load());
    const int ticks = recorder.ticks.load();
    EXPECT_GE(ticks, 1);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(recorder.ticks.load(), ticks);
}

TEST(DataTimer, StopTwiceAndRestart)
{
    Recorder recorder;
    CNX_LUM_DataTimer timer;
    EXPECT_EQ(timer.Stop(), S_OK); // never started
    ASSERT_EQ(timer.Start(500.0, &recorder, &Recorder::Callback), S_OK);
    ASSERT_TRUE(Eventually([&] { return recorder.ticks.load() >= 2; }));
    EXPECT_EQ(timer.Stop(), S_OK);
    EXPECT_EQ(timer.Stop(), S_OK);
    const int ticks = recorder.ticks.load();
    ASSERT_EQ(timer.Start(500.0, &recorder, &Recorder::Callback), S_OK);
    ASSERT_TRUE(Eventually([&] { return recorder.ticks.load() >= ticks + 2; }));
    EXPECT_EQ(timer.Stop(), S_OK);
}

TEST(DataTimer, StartOnARunningTimerMakesNoSecondWorker)
{
    Recorder recorder;
    CNX_LUM_DataTimer timer;
    ASSERT_EQ(timer.Start(200.0, &recorder, &Recorder::Callback), S_OK);
    EXPECT_EQ(timer.Start(1000.0, &recorder, &Recorder::Callback), S_OK);
    EXPECT_EQ(timer.GetPeriod(), 5u);
    ASSERT_TRUE(Eventually([&] { return recorder.ticks.load() >= 10; }));
    timer.Stop();
    EXPECT_EQ(recorder.threads.size(), 1u);
}

TEST(DataTimer, AThrowingTickDoesNotEndTheTimer)
{
    Recorder recorder;
    recorder.throwing.store(true);
    CNX_LUM_DataTimer timer;
    ASSERT_EQ(timer.Start(500.0, &recorder, &Recorder::Callback), S_OK);
    EXPECT_TRUE(Eventually([&] { return recorder.ticks.load() >= 3; }));
    timer.Stop();
}

TEST(DataTimer, DestroyingARunningTimerEndsItsWorker)
{
    Recorder recorder;
    {
        CNX_LUM_DataTimer timer;
        ASSERT_EQ(timer.Start(500.0, &recorder, &Recorder::Callback), S_OK);
        ASSERT_TRUE(Eventually([&] { return recorder.ticks.load() >= 1; }));
    }
    const int ticks = recorder.ticks.load();
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(recorder.ticks.load(), ticks);
}

// A device node whose tick counts into a record the test owns, so that the record outlives the node.
struct TickRecord
{
    std::atomic<int> ticks{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> ended{false};
    std::atomic<int> tickMilliseconds{0};
    std::atomic<bool> throwing{false};
    // The tick lasts until the stop is requested, so that it is still running while the node's
    // destructors run, and no later tick can start meanwhile.
    std::atomic<bool> holdUntilStop{false};
};

class TestDevice : public CNX_LUM_TimerQelDevice
{
public:
    explicit TestDevice(TickRecord& record) : m_Record(record) {}

    // Everything the tick uses is taken at its start: the test destroys the node while a tick runs,
    // and from then on only the base's state may be touched.
    HRESULT OnTimer() override { return Tick(m_Record, m_bBusy, m_bStopRequested); }
    DWORD Period() const { return m_DataTimer.GetPeriod(); }

private:
    static HRESULT Tick(TickRecord& record, std::atomic<bool>& busy, const std::atomic<bool>& stopRequested)
    {
        if (stopRequested.load())
        {
            return S_OK;
        }
        busy.store(true);
        record.entered.store(true);
        if (record.holdUntilStop.load())
        {
            Eventually([&] { return stopRequested.load(); });
        }
        std::this_thread::sleep_for(milliseconds(record.tickMilliseconds.load()));
        record.ticks.fetch_add(1);
        record.ended.store(true);
        busy.store(false);
        if (record.throwing.load())
        {
            throw std::runtime_error("tick failed");
        }
        return S_OK;
    }

    TickRecord& m_Record;
};

TEST(TimerQelDevice, PeriodFromTheSampleRate)
{
    const struct
    {
        double sampleRate;
        HRESULT result;
        DWORD period;
    } cases[] = {
        {10.0, S_OK, 100}, {0.0, S_OK, 1000}, {-5.0, S_OK, 1000}, {2000.0, S_OK, 1}, {2500.0, E_FAIL, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sampleRate);
        TickRecord record;
        TestDevice device(record);
        device.SetSampleRate(c.sampleRate, 0);
        EXPECT_EQ(device.StartTimer(), c.result);
        EXPECT_EQ(device.Period(), c.period);
        EXPECT_EQ(device.StopTimer(), S_OK);
    }
}

TEST(TimerQelDevice, StopTimerWaitsForTheRunningTickAndRestartClearsTheStop)
{
    TickRecord record;
    record.tickMilliseconds.store(80);
    TestDevice device(record);
    device.SetSampleRate(200.0, 0);
    ASSERT_EQ(device.StartTimer(), S_OK);
    ASSERT_TRUE(Eventually([&] { return record.entered.load(); }));
    EXPECT_EQ(device.StopTimer(), S_OK);
    EXPECT_TRUE(device.IsStopRequested());
    const int ticks = record.ticks.load();
    EXPECT_GE(ticks, 1);
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(record.ticks.load(), ticks);

    record.tickMilliseconds.store(0);
    ASSERT_EQ(device.StartTimer(), S_OK);
    EXPECT_FALSE(device.IsStopRequested());
    EXPECT_TRUE(Eventually([&] { return record.ticks.load() >= ticks + 2; }));
    EXPECT_EQ(device.StopTimer(), S_OK);
}

TEST(TimerQelDevice, AnExceptionInATickIsSwallowed)
{
    // Called as the data timer calls it, so that the timer's own catch does not stand in for it.
    TickRecord record;
    record.throwing.store(true);
    TestDevice device(record);
    EXPECT_NO_THROW(TestDevice::TimerCallback(&device));
    EXPECT_EQ(record.ticks.load(), 1);
}

TEST(TimerQelDevice, DestroyedWhileTickingStopsItsTimerFirst)
{
    TickRecord record;
    record.holdUntilStop.store(true);
    auto* device = new TestDevice(record);
    device->SetSampleRate(200.0, 0);
    ASSERT_EQ(device->StartTimer(), S_OK);
    ASSERT_TRUE(Eventually([&] { return record.entered.load(); }));
    delete device;
    EXPECT_TRUE(record.ended.load());
    const int ticks = record.ticks.load();
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(record.ticks.load(), ticks);
}

} // namespace
