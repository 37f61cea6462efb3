// A host value callback for tests that drive module classes directly: it records each delivered
// value, from whichever tick thread, until the test takes them.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

struct Delivered
{
    uint32_t id;
    std::vector<uint8_t> bytes;
};

inline std::mutex g_deliveredLock;
inline std::vector<Delivered> g_delivered;

inline int32_t RecordDelivery(uint32_t id, uint32_t, const int64_t*, const uint32_t* size, const void* value)
{
    const auto* bytes = static_cast<const uint8_t*>(value);
    std::lock_guard lock(g_deliveredLock);
    g_delivered.push_back({id, std::vector<uint8_t>(bytes, bytes + *size)});
    return 0;
}

// The values recorded so far, in delivery order; the log starts empty again.
inline std::vector<Delivered> TakeDelivered()
{
    std::lock_guard lock(g_deliveredLock);
    return std::exchange(g_delivered, {});
}
