#include "zeb-host/csv_writer.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace
{
// The longest a line waits in memory before it is written and flushed.
constexpr std::chrono::milliseconds kFlushInterval{250};
// Queued bytes that wake the writer early, so that a fast run does not pile up a second's worth.
constexpr size_t kEarlyWriteBytes = 1 << 20;

constexpr char kHeader[] = "time_stamp_us,channel_id,channel_name,size,value_hex\n";
} // namespace

std::unique_ptr<CsvWriter> CsvWriter::Open(const std::string& path, std::string& error)
{
    FILE* file = path == "-" ? stdout : std::fopen(path.c_str(), "w");
    if (file == nullptr)
    {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<CsvWriter> writer(new CsvWriter(file, path));
    if (!writer->Put(kHeader))
    {
        writer->Finish(error);
        return nullptr;
    }
    writer->m_Thread = std::thread([raw = writer.get()] { raw->Write(); });
    return writer;
}

CsvWriter::CsvWriter(FILE* file, std::string path) : m_File(file), m_Path(std::move(path)) {}

CsvWriter::~CsvWriter()
{
    std::string ignored;
    Finish(ignored);
}

void CsvWriter::Add(std::string_view line)
{
    bool wake = false;
    {
        const std::lock_guard lock(m_Mutex);
        if (m_Finishing)
        {
            return;
        }
        m_Pending.append(line);
        wake = m_Pending.size() >= kEarlyWriteBytes;
    }
    if (wake)
    {
        m_Wake.notify_one();
    }
}

void CsvWriter::Write()
{
    std::string batch;
    std::unique_lock lock(m_Mutex);
    for (;;)
    {
        m_Wake.wait_for(lock, kFlushInterval,
                        [this] { return m_Finishing || m_Pending.size() >= kEarlyWriteBytes; });
        const bool last = m_Finishing;
        batch.swap(m_Pending);
        lock.unlock();
        Put(batch);
        batch.clear();
        lock.lock();
        if (last)
        {
            return;
        }
    }
}

bool CsvWriter::Put(const std::string& text)
{
    if (m_Failed)
    {
        return false;
    }
    if ((!text.empty() && std::fwrite(text.data(), 1, text.size(), m_File) != text.size()) ||
        std::fflush(m_File) != 0)
    {
        m_Errno = errno;
        m_Failed = true;
    }
    return !m_Failed;
}

bool CsvWriter::Finish(std::string& error)
{
    {
        const std::lock_guard lock(m_Mutex);
        if (m_File == nullptr)
        {
            return !m_Failed;
        }
        m_Finishing = true;
    }
    m_Wake.notify_one();
    if (m_Thread.joinable())
    {
        m_Thread.join();
    }
    if (m_File != stdout && std::fclose(m_File) != 0 && !m_Failed)
    {
        m_Errno = errno;
        m_Failed = true;
    }
    m_File = nullptr;
    if (m_Failed)
    {
        error = "cannot write " + m_Path + ": " + std::strerror(m_Errno);
    }
    return !m_Failed;
}
