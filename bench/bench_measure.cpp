#include "bench/bench_measure.h"

#include <algorithm>
#include <cmath>
#include <sys/resource.h>
#include <time.h>

std::chrono::microseconds ProcessCpuTime()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

double Percentile(std::vector<double> values, double p)
{
    if (values.empty())
    {
        return 0.0;
    }
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

TickFigures TickFiguresFrom(const std::vector<int64_t>& stampsUs, double periodMs)
{
    TickFigures figures;
    figures.ticks = stampsUs.size();
    if (stampsUs.size() < 2)
    {
        return figures;
    }
    const double spanS = static_cast<double>(stampsUs.back() - stampsUs.front()) / 1e6;
    figures.rate = static_cast<double>(stampsUs.size() - 1) / spanS;
    // Tick k is due one period after tick k - 1 was due. A tick that starts more than a period
    // after its due time stands for missed ticks: the timer does not catch up but goes on from
    // there, so the schedule goes on from that tick, after its own lateness is counted. Missed ticks
    // show in the rate. The earliest tick is taken as on time.
    const double periodUs = periodMs * 1000.0;
    std::vector<double> late;
    late.reserve(stampsUs.size());
    double due = static_cast<double>(stampsUs.front());
    for (const int64_t stamp : stampsUs)
    {
        const double lateness = static_cast<double>(stamp) - due;
        late.push_back(lateness / 1000.0);
        due = (lateness > periodUs ? static_cast<double>(stamp) : due) + periodUs;
    }
    const double earliest = *std::min_element(late.begin(), late.end());
    for (double& value : late)
    {
        value -= earliest;
    }
    figures.lateP50Ms = Percentile(late, 0.50);
    figures.lateP99Ms = Percentile(late, 0.99);
    return figures;
}

int64_t RealTimeUs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
