// What the links share: the stop every serving thread waits on, and the sending of a reply with
// the faults that concern its timing and length.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zeb-sim/fault_control.h"

// Raised at shutdown. Its descriptor stays readable from then on, so a thread polls its own
// descriptor together with it and never waits past the stop.
class StopSignal
{
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void Raise();

    enum class Wake
    {
        Readable, // data (or the end of the stream) waits on the descriptor
        HungUp,   // the other side has gone and nothing is left to read
        Stopped,
    };
    Wake WaitReadable(int fd) const;
    // Waits `milliseconds`; false when the stop came first.
    bool Sleep(uint32_t milliseconds) const;

private:
    int m_pipe[2];
};

// Sends `frame` on the non-blocking descriptor `fd`, after the delay of a delay fault and cut to
// the length of a partial fault. A peer that takes nothing for a second loses the rest of the
// frame. False when the stop came or the descriptor failed. A socket peer that has gone gives
// EPIPE here, not SIGPIPE: the simulator ignores that signal.
bool SendReply(int fd, std::vector<uint8_t> frame, const std::optional<Fault>& fault, const StopSignal& stop);
