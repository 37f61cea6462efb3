// The data timer and the timer-driven node bases: periods, the fixed schedule, stop and restart.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/data_timer.h"
#include "core/timer_qel_nodes.h"

namespace
{
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long MillisecondsBetween(Clock::time_point a, Clock::time_point b)
{
    return static_cast<long>(std::chrono::duration_cast<milliseconds>(b - a).count());
}

// The mean time from one tick's start to the next.
long AverageGap(const std::vector<Clock::time_point>& starts)
{
    return starts.size() < 2
               ? 0
               : MillisecondsBetween(starts.front(), starts.back()) / static_cast<long>(starts.size() - 1);
}

// Waits up to 5 s for `condition`.
template <typename Condition>
bool Eventually(Condition condition)
{
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!condition())
    {
        if (Clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

// What the callback records; the callback can be told to take a while or to throw.
struct Recorder
{
    std::mutex mutex;
    std::vector<Clock::time_point> starts;
    std::set<std::thread::id> threads;
    std::atomic<int> ticks{0};
    std::atomic<bool> inTick{false};
    std::atomic<int> tickMilliseconds{0};
    std::atomic<int> firstTickMilliseconds{-1}; // the first tick's duration instead, when not negative
    std::atomic<bool> throwing{false};

    static void Callback(void* context)
    {
        auto* self = static_cast<Recorder*>(context);
        {
            std::lock_guard lock(self->mutex);
            self->starts.push_back(Clock::now());
            self->threads.insert(std::this_thread::get_id());
        }
        self->inTick.store(true);
        const int first = self->firstTickMilliseconds.load();
        const bool isFirst = self->ticks.load() == 0;
        std::this_thread::sleep_for(
            milliseconds(isFirst && first >= 0 ? first : self->tickMilliseconds.load()));
        self->ticks.fetch_add(1);
        self->inTick.store(false);
        if (self->throwing.load())
        {
            throw std::runtime_error("tick failed");
        }
    }
    std::vector<Clock::time_point> Starts()
    {
        std::lock_guard lock(mutex);
        return starts;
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
    // Lateness of the wake-ups must not add up: 2 s at 1000 Hz are 2000 ticks, and no more. (Waits
    // measured from each wake-up gave 83 to 92 % of the ticks on this kind of machine.)
    Recorder recorder;
    CNX_LUM_DataTimer timer;
    ASSERT_EQ(timer.Start(1000.0, &recorder, &Recorder::Callback), S_OK);
    std::this_thread::sleep_for(milliseconds(2000));
    timer.Stop();
    EXPECT_GE(recorder.ticks.load(), 1900);
    EXPECT_LE(recorder.ticks.load(), 2001);
}

TEST(DataTimer, FirstTickComesOnePeriodAfterStart)
{
    Recorder recorder;
    CNX_LUM_DataTimer timer;
    const auto start = Clock::now();
    ASSERT_EQ(timer.Start(5.0, &recorder, &Recorder::Callback), S_OK);
    ASSERT_TRUE(Eventually([&] { return recorder.ticks.load() >= 1; }));
    timer.Stop();
    const long first = MillisecondsBetween(start, recorder.Starts().front());
    EXPECT_GE(first, 190);
    EXPECT_LT(first, 1000);
}

TEST(DataTimer, WaitIsShortenedByTheTick)
{
    Recorder recorder;
    recorder.tickMilliseconds.store(60);
    CNX_LUM_DataTimer timer;
    ASSERT_EQ(timer.Start(10.0, &recorder, &Recorder::Callback), S_OK);
    ASSERT_TRUE(Eventually([&] { return recorder.ticks.load() >= 5; }));
    timer.Stop();
    // 100 ms from start to start; 160 ms if the tick's duration were added to the period.
    EXPECT_GE(AverageGap(recorder.Starts()), 90);
    EXPECT_LT(AverageGap(recorder.Starts()), 140);
}

TEST(DataTimer, LongTickIsFollowedAfterOneMillisecond)
{
    Recorder recorder;
    recorder.tickMilliseconds.store(150);
    CNX_LUM_DataTimer timer;
    ASSERT_EQ(timer.Start(10.0, &recorder, &Recorder::Callback), S_OK);
    ASSERT_TRUE(Eventually([&] { return recorder.ticks.load() >= 4; }));
    timer.Stop();
    // 151 ms from start to start; 250 ms if a whole period followed the tick.
    EXPECT_GE(AverageGap(recorder.Starts()), 148);
    EXPECT_LT(AverageGap(recorder.Starts()), 220);
}

TEST(DataTimer, MissedTicksAreNotCaughtUp)
{
    Recorder recorder;
    recorder.firstTickMilliseconds.store(250);
    CNX_LUM_DataTimer timer;
    ASSERT_EQ(timer.Start(10.0, &recorder, &Recorder::Callback), S_OK);
    ASSERT_TRUE(Eventually([&] { return recorder.ticks.load() >= 4; }));
    timer.Stop();
    const std::vector<Clock::time_point> starts = recorder.Starts();
    // 251 ms after the long tick's start, then 100 ms apart again; catching up the two missed
    // ticks would start them at once.
    EXPECT_GE(MillisecondsBetween(starts[0], starts[1]), 249);
    EXPECT_LT(MillisecondsBetween(starts[0], starts[1]), 320);
    for (size_t i = 2; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_GE(MillisecondsBetween(starts[i - 1], starts[i]), 90);
        EXPECT_LT(MillisecondsBetween(starts[i - 1], starts[i]), 150);
    }
}

TEST(DataTimer, StopBeforeTheFirstTick)
{
    Recorder recorder;
    CNX_LUM_DataTimer timer;
    ASSERT_EQ(timer.Start(1.0, &recorder, &Recorder::Callback), S_OK);
    const auto start = Clock::now();
    EXPECT_EQ(timer.Stop(), S_OK);
    EXPECT_LT(MillisecondsBetween(start, Clock::now()), 500);
    EXPECT_EQ(recorder.ticks.load(), 0);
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
