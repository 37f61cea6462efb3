#include "zeb-host/value_log.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/qel_text.h"

namespace
{
std::atomic<ValueLog*> g_ActiveLog{nullptr};

std::string Hex(const std::vector<uint8_t>& bytes)
{
    return QelFormatHex(bytes.data(), bytes.size());
}

// A CSV field, quoted when it holds a separator, a quote or a line break.
std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
    {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text)
    {
        quoted += c == '"' ? "\"\"" : std::string(1, c);
    }
    return quoted + "\"";
}

std::string NameOf(const ChannelNames& names, uint32_t id)
{
    const auto found = names.find(id);
    return found != names.end() ? found->second : std::string();
}
} // namespace

ValueLog::ValueLog()
{
    g_ActiveLog.store(this);
}

ValueLog::~ValueLog()
{
    g_ActiveLog.store(nullptr);
}

int32_t ValueLog::Deliver(uint32_t channelId, uint32_t, const int64_t* timeStamp, const uint32_t* size,
                          const void* value)
{
    ValueLog* log = g_ActiveLog.load();
    if (log == nullptr || timeStamp == nullptr || size == nullptr || (value == nullptr && *size != 0))
    {
        return 0;
    }
    DeliveredValue delivered;
    delivered.timeStamp = *timeStamp;
    delivered.channelId = channelId;
    delivered.size = *size;
    delivered.bytes.resize(std::min(*size, kMaxValueBytes));
    if (!delivered.bytes.empty())
    {
        std::memcpy(delivered.bytes.data(), value, delivered.bytes.size());
    }
    log->Record(std::move(delivered));
    return 0;
}

void ValueLog::Record(DeliveredValue value)
{
    {
        const std::lock_guard lock(m_Mutex);
        ++m_Counts[value.channelId];
        m_Values.push_back(std::move(value));
    }
    m_Changed.notify_all();
}

bool ValueLog::Reached(uint64_t ticks) const
{
    return !m_Counts.empty() && std::all_of(m_Counts.begin(), m_Counts.end(),
                                            [&](const auto& count) { return count.second >= ticks; });
}

bool ValueLog::WaitUntil(std::chrono::steady_clock::time_point until, std::optional<uint64_t> ticks)
{
    std::unique_lock lock(m_Mutex);
    if (!ticks)
    {
        m_Changed.wait_until(lock, until, [] { return false; });
        return false;
    }
    return m_Changed.wait_until(lock, until, [&] { return Reached(*ticks); });
}

std::vector<DeliveredValue> ValueLog::Values() const
{
    const std::lock_guard lock(m_Mutex);
    return m_Values;
}

bool ValueLog::Empty() const
{
    const std::lock_guard lock(m_Mutex);
    return m_Values.empty();
}

void WriteCsv(std::ostream& out, const std::vector<DeliveredValue>& values, const ChannelNames& names)
{
    out << "time_stamp_us,channel_id,channel_name,size,value_hex\n";
    for (const DeliveredValue& value : values)
    {
        out << value.timeStamp << ',' << value.channelId << ',' << CsvField(NameOf(names, value.channelId))
            << ',' << value.size << ',' << Hex(value.bytes) << '\n';
    }
}

void WriteSummary(std::ostream& out, const std::vector<DeliveredValue>& values, const ChannelNames& names)
{
    struct Summary
    {
        uint64_t count = 0;
        const DeliveredValue* first = nullptr;
        const DeliveredValue* last = nullptr;
    };
    std::map<uint32_t, Summary> channels;
    for (const DeliveredValue& value : values)
    {
        Summary& summary = channels[value.channelId];
        ++summary.count;
        summary.first = summary.first != nullptr ? summary.first : &value;
        summary.last = &value;
    }
    for (const auto& [id, summary] : channels)
    {
        const std::string name = NameOf(names, id);
        out << "channel " << id << (name.empty() ? "" : " " + name) << ": " << summary.count
            << (summary.count == 1 ? " value" : " values") << ", first " << Hex(summary.first->bytes)
            << ", last " << Hex(summary.last->bytes) << '\n';
    }
}
