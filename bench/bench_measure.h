// What the benchmark measures with: process CPU time, wall time, percentiles, and schedule
// lateness from a series of time stamps.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

using BenchClock = std::chrono::steady_clock;

// CPU time (user and system) of the whole process, threads included.
std::chrono::microseconds ProcessCpuTime();

// Wall and CPU time from construction on.
class Stopwatch
{
public:
    Stopwatch() : m_wall(BenchClock::now()), m_cpu(ProcessCpuTime()) {}
    double Seconds() const { return std::chrono::duration<double>(BenchClock::now() - m_wall).count(); }
    double CpuSeconds() const { return std::chrono::duration<double>(ProcessCpuTime() - m_cpu).count(); }

private:
    BenchClock::time_point m_wall;
    std::chrono::microseconds m_cpu;
};

// The p-quantile (0..1) of `values`, nearest rank; 0 for none.
double Percentile(std::vector<double> values, double p);

// Ticks of one device: their rate and how late each came against a fixed schedule.
struct TickFigures
{
    size_t ticks = 0;
    double rate = 0.0;      // ticks per second between the first and the last
    double lateP50Ms = 0.0; // lateness against first + k * period, the earliest taken as on time
    double lateP99Ms = 0.0;
};
// From tick time stamps in microseconds, in order.
TickFigures TickFiguresFrom(const std::vector<int64_t>& stampsUs, double periodMs);

// Microseconds since the Unix epoch, the host library's time stamps.
int64_t RealTimeUs();
