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
    // Tick k is due at first + k * period; a tick that was missed leaves every later one late.
    std::vector<double> late;
    late.reserve(stampsUs.size());
    for (size_t k = 0; k < stampsUs.size(); ++k)
    {
        late.push_back(static_cast<double>(stampsUs[k] - stampsUs.front()) / 1000.0 -
                       static_cast<double>(k) * periodMs);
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
