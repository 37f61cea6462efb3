#include "core/callbacks.h"

#include <atomic>

namespace
{
// The host's value callback, as the export interface (driver/driver_api.h) declares it.
extern "C" typedef int32_t (*DeliverValueCallback)(uint32_t channelId, uint32_t one, const int64_t* timeStamp,
                                                   const uint32_t* size, const void* value);

// Written by a host thread, read by the devices' worker threads.
std::atomic<DeliverValueCallback> g_pDeliverValue{nullptr};
std::atomic<void*> g_pCallbacks[3] = {};
} // namespace

void SetDriverCallbacks(void* deliverValue, void* callback2, void* callback3, void* callback4)
{
    g_pCallbacks[0].store(callback2);
    g_pCallbacks[1].store(callback3);
    g_pCallbacks[2].store(callback4);
    g_pDeliverValue.store(reinterpret_cast<DeliverValueCallback>(deliverValue));
}

void DeliverValue(uint32_t channelId, int64_t timeStamp, uint32_t size, const void* bytes)
{
    const DeliverValueCallback callback = g_pDeliverValue.load();
    if (callback == nullptr)
    {
        return;
    }
    callback(channelId, 1, &timeStamp, &size, bytes);
}
