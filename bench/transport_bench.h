// Reads in a loop on one link: through the plug-in's transports, and with a raw libmodbus client
// as the reference.
#pragma once

#include <cstdint>
#include <string>

class CZEB20ModbusBase;

struct ReadFigures
{
    double readsPerSecond = 0.0;
    double cpuUsPerRead = 0.0; // this process's CPU time per read
    size_t failures = 0;
};

// Function 4 of `count` registers at `address`, back to back for `seconds`.
ReadFigures TransportReads(CZEB20ModbusBase& transport, uint16_t address, int16_t count, double seconds);
ReadFigures RawTcpReads(int port, uint16_t address, int16_t count, double seconds);
// The raw client while `sleepers` threads of this process wake at `rate` Hz and do nothing else:
// what the wake-ups of that many device workers alone cost the link.
ReadFigures RawTcpReadsBesideSleepers(int port, uint16_t address, int16_t count, double seconds, int sleepers,
                                      double rate);
// `threads` threads read back to back through one transport, thread i the block at
// (i + 1) * 2000 + blockOffset: what the shared link carries when it never waits for a tick.
ReadFigures SharedTransportReads(CZEB20ModbusBase& transport, int threads, uint16_t blockOffset,
                                 int16_t count, double seconds);
ReadFigures RawRtuReads(const std::string& path, uint8_t slave, uint16_t address, int16_t count,
                        double seconds);
