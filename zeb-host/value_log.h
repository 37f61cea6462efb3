// The values that the plug-in delivers through the host value callback, from several worker threads
// at once: each one goes on as a CSV line, and a summary per channel keeps only counts and the first
// and last values, so that memory stays flat however long a run lasts.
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

#include "zeb-host/csv_writer.h"

using ChannelNames = std::map<uint32_t, std::string>; // channel id -> name (UTF-8)

struct ChannelSummary
{
    uint64_t count = 0;
    std::vector<uint8_t> first; // the first kMaxValueBytes of the value
    std::vector<uint8_t> last;
};

using ChannelSummaries = std::map<uint32_t, ChannelSummary>;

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

    // From now on each value is also the CSV line "time_stamp_us,channel_id,channel_name,size,
    // value_hex" of `csv` (null: no more lines), which must outlive that use.
    void WriteTo(CsvWriter* csv, ChannelNames names);

    // Waits until `until` (time_point::max(): no limit), or with `ticks` until every channel that
    // delivered (at least one) has delivered that many values, or until Interrupt; true when that
    // count is reached.
    bool WaitUntil(std::chrono::steady_clock::time_point until, std::optional<uint64_t> ticks);
    // Ends every wait, now and later.
    void Interrupt();
    bool Interrupted() const;

    ChannelSummaries Summaries() const;
    bool Empty() const;

private:
    void Record(uint32_t channelId, int64_t timeStamp, uint32_t size, const uint8_t* bytes);
    bool Reached(uint64_t ticks) const;

    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    ChannelSummaries m_Channels;
    CsvWriter* m_Csv = nullptr;
    ChannelNames m_Names;
    bool m_Interrupted = false;
};

// One line per channel in id order: "channel 3 ch-a: 12 values, first 0100, last 0C00".
void WriteSummary(std::ostream& out, const ChannelSummaries& channels, const ChannelNames& names);
