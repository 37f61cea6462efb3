// An in-memory USB bridge and clock for the fuzz targets: the bridge functions (usbbridge/si_usb_xp.h)
// with one device whose receive queue the target fills, and GetTickCount/Sleep on a virtual clock
// that each Sleep advances by at least 5 ms, so that the transport's 2000 ms reply limit passes in
// microseconds. Single-threaded; the targets reset it before every input.
#pragma once

#include <cstdint>
#include <vector>

#include "usbbridge/si_usb_xp.h"

namespace fakebridge
{
struct Failures
{
    bool open = false;        // SI_Open
    bool lineControl = false; // SI_SetLineControl
    bool write = false;       // SI_Write
    bool read = false;        // SI_Read
};

// Forgets every byte and failure; the clock starts at `now` (it wraps at 2^32 as the tick count does).
void Reset(DWORD now);
// Failures of the next calls until changed.
void SetFailures(const Failures& failures);
// Bytes that arrive in the receive queue `delayMs` after the next successful SI_Write.
void ReplyToNextWrite(std::vector<uint8_t> bytes, DWORD delayMs);

// The frame of the last successful SI_Write, and the bytes the last SI_Read delivered.
const std::vector<uint8_t>& LastWrite();
const std::vector<uint8_t>& LastRead();
// Successful SI_Write calls since Reset.
unsigned Writes();
// Opens not yet closed: SI_Open increments, SI_Close decrements.
int OpenCount();
// Nothing waits in the receive queue and nothing is on its way.
bool Idle();
} // namespace fakebridge
