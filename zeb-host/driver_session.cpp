#include "zeb-host/driver_session.h"

#include <cstdio>
#include <iostream>

#include "host/qel_settings.h"

namespace
{
// Reason lines kept for one export at most: a link that fails on every tick traces without end.
constexpr size_t kMaxReasons = 20;
} // namespace

DriverSession::ReasonTrace::ReasonTrace()
{
    QelSetTraceListener(
        [this](const std::string& level, const std::string& source, const std::string& text)
        {
            // The host library traces every status text that a node is given, at information level.
            if (level == "INFO" && text.rfind("status of ", 0) != 0)
            {
                return;
            }
            const std::lock_guard lock(m_Mutex);
            if (m_Lines.size() < kMaxReasons)
            {
                m_Lines.push_back(level + " " + source + ": " + text);
            }
        });
}

DriverSession::ReasonTrace::~ReasonTrace()
{
    QelSetTraceListener({});
}

std::vector<std::string> DriverSession::ReasonTrace::Take()
{
    const std::lock_guard lock(m_Mutex);
    std::vector<std::string> lines;
    lines.swap(m_Lines);
    return lines;
}

DriverSession::DriverSession(const std::string& pluginPath) : m_Library(pluginPath) {}

bool DriverSession::Begin()
{
    m_Begun = Check("InitDriver", Driver().InitDriver(0, kHostLibraryName, 0));
    return m_Begun && Check("SetCallbacks", Driver().SetCallbacks(reinterpret_cast<void*>(&ValueLog::Deliver),
                                                                  nullptr, nullptr, nullptr));
}

bool DriverSession::Check(const char* name, int32_t result, const std::string& detail,
                          const std::string& whenNoReason)
{
    m_LastReasons = m_Reasons.Take();
    const std::vector<std::string>& reasons = m_LastReasons;
    if (result == 0)
    {
        return true;
    }
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (0x%08X)", name, static_cast<uint32_t>(result));
    std::string failure = text + detail;
    if (reasons.empty())
    {
        failure += whenNoReason;
    }
    else
    {
        failure += "; the plug-in's reason:";
        for (const std::string& reason : reasons)
        {
            failure += "\n  " + reason;
        }
    }
    Fail(failure);
    return false;
}

void DriverSession::Fail(const std::string& reason)
{
    if (m_Failure.empty())
    {
        m_Failure = reason;
    }
}

int DriverSession::End()
{
    if (m_Begun)
    {
        Check("ExitDriver", Driver().ExitDriver(0));
        m_Begun = false;
    }
    if (m_Failure.empty())
    {
        return 0;
    }
    std::cerr << "zeb-host: " << m_Failure << '\n';
    return 1;
}
