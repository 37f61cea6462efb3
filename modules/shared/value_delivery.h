// How the module classes hand a channel's integer value to the host.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/callbacks.h"
#include "host/qel_nodes.h"

// The value as sizeof(T) bytes, low byte first (the order of the module's words).
template <typename T>
void DeliverLittleEndian(const CNode& channel, const int64_t* timeStamp, T value)
{
    BYTE bytes[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
    {
        bytes[i] = static_cast<BYTE>(static_cast<uint64_t>(value) >> (8 * i));
    }
    DeliverValue(channel.GetId(), *timeStamp, sizeof(T), bytes);
}
