#include "zeb-sim/request_log.h"

#include <cerrno>
#include <cstring>

RequestLog::~RequestLog()
{
    if (m_file != nullptr)
    {
        std::fclose(m_file);
    }
}

bool RequestLog::Open(const std::string& path, std::string& error)
{
    m_file = std::fopen(path.c_str(), "we");
    if (m_file == nullptr)
    {
        error = "cannot create log " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void RequestLog::Write(const std::string& line)
{
    std::lock_guard lock(m_mutex);
    if (m_file != nullptr)
    {
        std::fputs(line.c_str(), m_file);
        std::fputc('\n', m_file);
        std::fflush(m_file);
    }
}
