// The values that the plug-in delivers through the host value callback, from several worker threads
// at once, and their output as CSV and as a summary per channel.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct DeliveredValue
{
    int64_t timeStamp = 0; // microseconds since the Unix epoch
    uint32_t channelId = 0;
    uint32_t size = 0;          // as the plug-in gave it
    std::vector<uint8_t> bytes; // the first kMaxValueBytes of the value
};

class ValueLog
{
public:
    static constexpr uint32_t kMaxValueBytes = 1024;

    // Deliver records into this log from now until it is destroyed.
    ValueLog();
    ~ValueLog();
    ValueLog(const ValueLog&) = delete;
    ValueLog& operator=(const ValueLog&) = delete;

    // The host value callback (cdecl); a call with a null time stamp or size, or a null value with a
    // size, is dropped.
    static int32_t Deliver(uint32_t channelId, uint32_t one, const int64_t* timeStamp, const uint32_t* size,
                           const void* value);

    // Waits until `until`, or with `ticks` until every channel that delivered (at least one) has
    // delivered that many values; true when that count is reached.
    bool WaitUntil(std::chrono::steady_clock::time_point until, std::optional<uint64_t> ticks);

    // In the order of arrival.
    std::vector<DeliveredValue> Values() const;
    bool Empty() const;

private:
    void Record(DeliveredValue value);
    bool Reached(uint64_t ticks) const;

    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<DeliveredValue> m_Values;
    std::map<uint32_t, uint64_t> m_Counts;
};

using ChannelNames = std::map<uint32_t, std::string>; // channel id -> name (UTF-8)

// Header "time_stamp_us,channel_id,channel_name,size,value_hex", then one row per value.
void WriteCsv(std::ostream& out, const std::vector<DeliveredValue>& values, const ChannelNames& names);
// One line per channel in id order: "channel 3 ch-a: 12 values, first 0100, last 0C00".
void WriteSummary(std::ostream& out, const std::vector<DeliveredValue>& values, const ChannelNames& names);
