// The host's callbacks registered by SetCallbacks; the value callback is how every device hands its
// values to the host.
#pragma once

#include <cstdint>


// Stores the four pointers; the first is the value callback, the other three are kept only.
void SetDriverCallbacks(void* deliverValue, void* callback2, void* callback3, void* callback4);

// Hands one value to the host's value callback; does nothing while none is registered.
void DeliverValue(uint32_t channelId, int64_t timeStamp, uint32_t size, const void* bytes);
