#include "zeb-host/value_log.h"

#include <algorithm>
#include <atomic>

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
    log->Record(channelId, *timeStamp, *size, static_cast<const uint8_t*>(value));
    return 0;
}

void ValueLog::WriteTo(CsvWriter* csv, ChannelNames names)
{
    const std::lock_guard lock(m_Mutex);
    m_Csv = csv;
    m_Names = std::move(names);
}

void ValueLog::Record(uint32_t channelId, int64_t timeStamp, uint32_t size, const uint8_t* bytes)
{
    const std::vector<uint8_t> kept(bytes, bytes + std::min(size, kMaxValueBytes));
    {
        const std::lock_guard lock(m_Mutex);
        ChannelSummary& channel = m_Channels[channelId];
        if (channel.count++ == 0)
        {
            channel.first = kept;
        }
        channel.last = kept;
        if (m_Csv != nullptr)
        {
            // Under the lock, so that the lines keep the order of arrival.
            m_Csv->Add(std::to_string(timeStamp) + ',' + std::to_string(channelId) + ',' +
                       CsvField(NameOf(m_Names, channelId)) + ',' + std::to_string(size) + ',' + Hex(kept) +
                       '\n');
        }
    }
    m_Changed.notify_all();
}

bool ValueLog::Reached(uint64_t ticks) const
{
    return !m_Channels.empty() &&
           std::all_of(m_Channels.begin(), m_Channels.end(),
                       [&](const auto& channel) { return channel.second.count >= ticks; });
}

bool ValueLog::WaitUntil(std::chrono::steady_clock::time_point until, std::optional<uint64_t> ticks)
{
    std::unique_lock lock(m_Mutex);
    const auto done = [&] { return m_Interrupted || (ticks && Reached(*ticks)); };
    if (until == std::chrono::steady_clock::time_point::max())
    {
        m_Changed.wait(lock, done);
    }
    else
    {
        m_Changed.wait_until(lock, until, done);
    }
    return ticks && Reached(*ticks);
}

void ValueLog::Interrupt()
{
    {
        const std::lock_guard lock(m_Mutex);
        m_Interrupted = true;
    }
    m_Changed.notify_all();
}

bool ValueLog::Interrupted() const
{
    const std::lock_guard lock(m_Mutex);
    return m_Interrupted;
}

ChannelSummaries ValueLog::Summaries() const
{
    const std::lock_guard lock(m_Mutex);
    return m_Channels;
}

bool ValueLog::Empty() const
{
    const std::lock_guard lock(m_Mutex);
    return m_Channels.empty();
}

void WriteSummary(std::ostream& out, const ChannelSummaries& channels, const ChannelNames& names)
{
    for (const auto& [id, channel] : channels)
    {
        const std::string name = NameOf(names, id);
        out << "channel " << id << (name.empty() ? "" : " " + name) << ": " << channel.count
            << (channel.count == 1 ? " value" : " values") << ", first " << Hex(channel.first) << ", last "
            << Hex(channel.last) << '\n';
    }
}
