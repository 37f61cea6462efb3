#include "zeb-host/driver_session.h"

#include <cstdio>
#include <iostream>

namespace
{
constexpr wchar_t kHostLibrary[] = L"libqelhost.so";
} // namespace

DriverSession::DriverSession(const std::string& pluginPath) : m_Library(pluginPath) {}

bool DriverSession::Begin()
{
    m_Begun = Check("InitDriver", Driver().InitDriver(0, kHostLibrary, 0));
    return m_Begun && Check("SetCallbacks", Driver().SetCallbacks(reinterpret_cast<void*>(&ValueLog::Deliver),
                                                                  nullptr, nullptr, nullptr));
}

bool DriverSession::Check(const char* name, int32_t result, const std::string& detail)
{
    if (result == 0)
    {
        return true;
    }
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (0x%08X)", name, static_cast<uint32_t>(result));
    Fail(text + detail);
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
