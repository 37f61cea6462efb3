#include "core/shared_functions.h"

#include <cwchar>
#include <vector>

#include "core/module_instance.h"

bool FormatDateTime(const SYSTEMTIME* time, std::wstring& out)
{
    const int dateSize = GetDateFormatW(LOCALE_USER_DEFAULT, 0, time, nullptr, nullptr, 0);
    if (dateSize <= 0)
    {
        return false;
    }
    std::vector<WCHAR> date(static_cast<size_t>(dateSize));
    if (GetDateFormatW(LOCALE_USER_DEFAULT, 0, time, nullptr, date.data(), dateSize) == 0)
    {
        return false;
    }
    const int timeSize = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, time, nullptr, nullptr, 0);
    if (timeSize <= 0)
    {
        return false;
    }
    std::vector<WCHAR> clock(static_cast<size_t>(timeSize));
    if (GetTimeFormatW(LOCALE_USER_DEFAULT, 0, time, nullptr, clock.data(), timeSize) == 0)
    {
        return false;
    }
    out = std::wstring(date.data()) + L' ' + clock.data();
    return true;
}

void FormatIpAddress(uint32_t address, WCHAR* out)
{
    swprintf(out, 16, L"%i.%i.%i.%i", static_cast<int>(address >> 24),
             static_cast<int>((address >> 16) & 0xFF), static_cast<int>((address >> 8) & 0xFF),
             static_cast<int>(address & 0xFF));
}

std::wstring WidenString(std::string text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (const char c : text)
    {
        wide.push_back(static_cast<WCHAR>(static_cast<unsigned char>(c)));
    }
    return wide;
}

std::wstring LoadResourceString(unsigned id)
{
    WCHAR buffer[256];
    const int length = LoadStringW(g_hInstance, id, buffer, 256);
    return std::wstring(buffer, static_cast<size_t>(length));
}
