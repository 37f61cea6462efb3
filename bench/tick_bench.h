// Ticks of data timers as the devices run them, and the reference a thread can reach by sleeping to
// absolute deadlines.
#pragma once

#include <cstdint>
#include <vector>

#include "bench/bench_measure.h"

class CZEB20ModbusBase;

// One data timer at `rate` for `seconds`, each tick taking a time stamp and then reading `count`
// registers at `address` through `transport`.
TickFigures TimerTicks(double rate, double seconds, CZEB20ModbusBase& transport, uint16_t address,
                       int16_t count);
// A thread that sleeps to start + k * period (clock_nanosleep, absolute, 1 us timer slack).
TickFigures SleepLoopTicks(double rate, double seconds);

struct SharedLinkFigures
{
    double readsPerSecond = 0.0;
    double cpuPerSecond = 0.0; // CPU seconds of this process per second
    size_t failures = 0;
};
// `devices` data timers at `rate`, each reading the `count` registers of its own slot's block
// (slot * 2000 + blockOffset) per tick through the one shared transport.
SharedLinkFigures TimersOnSharedLink(CZEB20ModbusBase& transport, int devices, double rate, double seconds,
                                     uint16_t blockOffset, int16_t count);
