#include "host/qel_trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "host/qel_configuration.h"
#include "host/qel_settings.h"
#include "host/qel_text.h"

namespace
{
class TraceSink
{
public:
    bool SetFile(const std::string& path)
    {
        const std::lock_guard lock(m_Mutex);
        m_Configured = true;
        return Open(path);
    }

    void SetStderr(bool enabled)
    {
        const std::lock_guard lock(m_Mutex);
        m_ToStderr = enabled;
    }

    void SetListener(QelTraceListener listener)
    {
        const std::lock_guard lock(m_Mutex);
        m_Listener = std::move(listener);
    }

    void Write(QelTraceLevel level, std::wstring_view source, std::wstring_view text)
    {
        const std::lock_guard lock(m_Mutex);
        if (!m_Configured)
        {
            m_Configured = true;
            const char* path = std::getenv("QEL_TRACE_FILE");
            if (path != nullptr && !Open(path))
            {
                std::fprintf(stderr, "qelhost: cannot open the trace file %s: %s\n", path,
                             std::strerror(errno));
            }
        }
        if (m_Listener)
        {
            m_Listener(kLevels[static_cast<int>(level)], OneLine(QelToUtf8(source)),
                       OneLine(QelToUtf8(text)));
        }
        if (m_File == nullptr && !m_ToStderr)
        {
            return;
        }
        const std::string line = Format(level, source, text);
        if (m_File != nullptr)
        {
            std::fputs(line.c_str(), m_File);
            std::fflush(m_File);
        }
        if (m_ToStderr)
        {
            std::fputs(line.c_str(), stderr);
        }
    }

private:
    bool Open(const std::string& path)
    {
        if (m_File != nullptr)
        {
            std::fclose(m_File);
            m_File = nullptr;
        }
        if (path.empty())
        {
            return true;
        }
        m_File = std::fopen(path.c_str(), "a");
        return m_File != nullptr;
    }

    static constexpr const char* kLevels[] = {"INFO", "WARNING", "ERROR"};

    static std::string OneLine(std::string text)
    {
        for (char& c : text)
        {
            if (c == '\n' || c == '\r')
            {
                c = ' ';
            }
        }
        return text;
    }

    static std::string Format(QelTraceLevel level, std::wstring_view source, std::wstring_view text)
    {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        char stamp[64];
        const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        std::snprintf(stamp + length, sizeof stamp - length, ".%06ld", now.tv_nsec / 1000);

        return OneLine(std::string(stamp) + " " + kLevels[static_cast<int>(level)] + " " + QelToUtf8(source) +
                       ": " + QelToUtf8(text)) +
               "\n";
    }

    std::mutex m_Mutex;
    bool m_Configured = false;
    bool m_ToStderr = false;
    FILE* m_File = nullptr;
    QelTraceListener m_Listener;
};

// Never destroyed: other libraries may trace from their static destructors at exit. Every line is
// flushed, so nothing is lost.
TraceSink& Sink()
{
    static TraceSink* sink = new TraceSink;
    return *sink;
}

std::wstring_view Text(LPCWSTR text)
{
    return text != nullptr ? text : L"";
}
} // namespace

void QelTrace(QelTraceLevel level, std::wstring_view source, std::wstring_view text)
{
    Sink().Write(level, source, text);
}

bool QelSetTraceFile(const std::string& path)
{
    return Sink().SetFile(path);
}

void QelSetTraceToStderr(bool enabled)
{
    Sink().SetStderr(enabled);
}

void QelSetTraceListener(QelTraceListener listener)
{
    Sink().SetListener(std::move(listener));
}

void CQelConfiguration::TraceInformation(LPCWSTR source, LPCWSTR line)
{
    QelTrace(QelTraceLevel::Information, Text(source), Text(line));
}

void CQelConfiguration::TraceWarning(LPCWSTR source, LPCWSTR line)
{
    QelTrace(QelTraceLevel::Warning, Text(source), Text(line));
}

void CQelConfiguration::TraceError(LPCWSTR source, LPCWSTR line)
{
    QelTrace(QelTraceLevel::Error, Text(source), Text(line));
}
