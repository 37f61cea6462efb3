// The millisecond tick counter, Sleep, local time, and the C locale's date and time texts.
#include <chrono>
#include <cwchar>
#include <thread>
#include <time.h>

#include "win32/win32.h"

namespace
{
bool IsLeapYear(unsigned year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool IsValidDate(const SYSTEMTIME& time)
{
    static constexpr WORD kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (time.wYear < 1601 || time.wYear > 9999 || time.wMonth < 1 || time.wMonth > 12 || time.wDay < 1)
    {
        return false;
    }
    const WORD days = time.wMonth == 2 && IsLeapYear(time.wYear) ? 29 : kDaysInMonth[time.wMonth - 1];
    return time.wDay <= days;
}

bool IsValidTime(const SYSTEMTIME& time)
{
    return time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 && time.wMilliseconds < 1000;
}

// Writes `text` (with its terminator) as GetDateFormatW and GetTimeFormatW do.
int CopyOut(const wchar_t* text, int length, LPWSTR out, int cchOut)
{
    if (cchOut == 0)
    {
        return length + 1;
    }
    if (out == nullptr || cchOut < length + 1)
    {
        return 0;
    }
    wmemcpy(out, text, static_cast<size_t>(length) + 1);
    return length + 1;
}
} // namespace

DWORD GetTickCount()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
}

void Sleep(DWORD milliseconds)
{
    if (milliseconds == 0)
    {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void GetLocalTime(SYSTEMTIME* time)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    time->wYear = static_cast<WORD>(local.tm_year + 1900);
    time->wMonth = static_cast<WORD>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    time->wDay = static_cast<WORD>(local.tm_mday);
    time->wHour = static_cast<WORD>(local.tm_hour);
    time->wMinute = static_cast<WORD>(local.tm_min);
    time->wSecond = static_cast<WORD>(local.tm_sec);
    time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

int GetDateFormatW(LCID /*locale*/, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR date,
                   int cchDate)
{
    if (flags != 0 || format != nullptr || time == nullptr || cchDate < 0 || !IsValidDate(*time))
    {
        return 0;
    }
    wchar_t text[16];
    const int length = swprintf(text, 16, L"%02u/%02u/%04u", unsigned{time->wMonth}, unsigned{time->wDay},
                                unsigned{time->wYear});
    return CopyOut(text, length, date, cchDate);
}

int GetTimeFormatW(LCID /*locale*/, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR text,
                   int cchText)
{
    if (flags != 0 || format != nullptr || time == nullptr || cchText < 0 || !IsValidTime(*time))
    {
        return 0;
    }
    wchar_t formatted[16];
    const int length = swprintf(formatted, 16, L"%02u:%02u:%02u", unsigned{time->wHour},
                                unsigned{time->wMinute}, unsigned{time->wSecond});
    return CopyOut(formatted, length, text, cchText);
}
