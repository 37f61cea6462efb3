// The Windows services: date and time texts, events, threads, critical sections, the tick counter.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "win32/win32.h"

namespace
{
SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms = 0)
{
    return SYSTEMTIME{year, month, 0, day, hour, minute, second, ms};
}

struct FormatCase
{
    SYSTEMTIME time;
    const wchar_t* date;  // null: not a valid date
    const wchar_t* clock; // null: not a valid time
};

const FormatCase kFormatCases[] = {
    {Time(2024, 2, 29, 13, 5, 9), L"02/29/2024", L"13:05:09"},
    {Time(2000, 2, 29, 0, 0, 0), L"02/29/2000", L"00:00:00"},
    {Time(1601, 1, 1, 23, 59, 59, 999), L"01/01/1601", L"23:59:59"},
    {Time(9999, 12, 31, 7, 8, 9), L"12/31/9999", L"07:08:09"},
    {Time(2023, 2, 29, 12, 0, 0), nullptr, L"12:00:00"},
    {Time(1900, 2, 29, 12, 0, 0), nullptr, L"12:00:00"},
    {Time(2024, 4, 31, 12, 0, 0), nullptr, L"12:00:00"},
    {Time(2024, 13, 1, 12, 0, 0), nullptr, L"12:00:00"},
    {Time(2024, 0, 1, 12, 0, 0), nullptr, L"12:00:00"},
    {Time(2024, 1, 0, 12, 0, 0), nullptr, L"12:00:00"},
    {Time(1600, 12, 31, 12, 0, 0), nullptr, L"12:00:00"},
    {Time(2024, 1, 1, 24, 0, 0), L"01/01/2024", nullptr},
    {Time(2024, 1, 1, 0, 60, 0), L"01/01/2024", nullptr},
    {Time(2024, 1, 1, 0, 0, 60), L"01/01/2024", nullptr},
    {Time(2024, 1, 1, 0, 0, 0, 1000), L"01/01/2024", nullptr},
};

TEST(Win32DateTime, FormatsTheCLocaleShortDateAndTime)
{
    for (const FormatCase& c : kFormatCases)
    {
        SCOPED_TRACE(std::to_wstring(c.time.wYear) + L"-" + std::to_wstring(c.time.wMonth) + L"-" +
                     std::to_wstring(c.time.wDay) + L" " + std::to_wstring(c.time.wHour));
        wchar_t text[32] = L"unchanged";
        const int date = GetDateFormatW(LOCALE_USER_DEFAULT, 0, &c.time, nullptr, text, 32);
        if (c.date != nullptr)
        {
            EXPECT_EQ(date, 11);
            EXPECT_STREQ(text, c.date);
        }
        else
        {
            EXPECT_EQ(date, 0);
            EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &c.time, nullptr, nullptr, 0), 0);
        }
        const int clock = GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &c.time, nullptr, text, 32);
        if (c.clock != nullptr)
        {
            EXPECT_EQ(clock, 9);
            EXPECT_STREQ(text, c.clock);
        }
        else
        {
            EXPECT_EQ(clock, 0);
        }
    }
}

TEST(Win32DateTime, SizeQueryAndShortBuffers)
{
    const SYSTEMTIME time = Time(2024, 7, 4, 9, 30, 0);
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, nullptr, 0), 11);
    EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, nullptr, 0), 9);
    wchar_t text[11];
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, text, 10), 0);
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, text, 11), 11);
    EXPECT_STREQ(text, L"07/04/2024");
    EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, nullptr, text, 8), 0);
    // Only flags 0 and no format picture.
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 1, &time, nullptr, text, 11), 0);
    EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time, L"HH", text, 11), 0);
}

TEST(Win32DateTime, LocalTimeIsAValidDate)
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    wchar_t text[32];
    EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &now, nullptr, text, 32), 11);
    EXPECT_EQ(GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &now, nullptr, text, 32), 9);
    EXPECT_GE(now.wYear, 2024);
    EXPECT_LE(now.wDayOfWeek, 6);
}

TEST(Win32Event, AutoResetEventReleasesOneWait)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(SetEvent(event), TRUE);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    SetEvent(event);
    EXPECT_EQ(ResetEvent(event), TRUE);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 50), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));

    std::thread setter(
        [event]
        {
            Sleep(20);
            SetEvent(event);
        });
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(CloseHandle(event), TRUE);
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, L"named"), nullptr);
}

std::atomic<bool> g_bRelease{false};
std::atomic<bool> g_bFinished{false};

DWORD WaitForRelease(void* /*parameter*/)
{
    while (!g_bRelease.load())
    {
        Sleep(1);
    }
    g_bFinished.store(true);
    return 0;
}

TEST(Win32Thread, WaitEndsWhenTheThreadEnds)
{
    g_bRelease.store(false);
    g_bFinished.store(false);
    HANDLE thread = CreateThread(nullptr, 0, &WaitForRelease, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    EXPECT_FALSE(g_bFinished.load());
    g_bRelease.store(true);
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(g_bFinished.load());
    EXPECT_EQ(CloseHandle(thread), TRUE);
}

TEST(Win32Thread, ClosingTheHandleOfARunningThreadLetsItFinish)
{
    g_bRelease.store(false);
    g_bFinished.store(false);
    HANDLE thread = CreateThread(nullptr, 0, &WaitForRelease, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(CloseHandle(thread), TRUE);
    g_bRelease.store(true);
    for (int i = 0; i < 5000 && !g_bFinished.load(); ++i)
    {
        Sleep(1);
    }
    EXPECT_TRUE(g_bFinished.load());
}

TEST(Win32CriticalSection, IsRecursiveAndExcludesOtherThreads)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);
    std::atomic<bool> entered{false};
    std::thread other(
        [&]
        {
            EnterCriticalSection(&cs);
            entered.store(true);
            LeaveCriticalSection(&cs);
        });
    LeaveCriticalSection(&cs);
    Sleep(30);
    EXPECT_FALSE(entered.load());
    LeaveCriticalSection(&cs);
    other.join();
    EXPECT_TRUE(entered.load());
    DeleteCriticalSection(&cs);
}

TEST(Win32Time, TickCountFollowsTheMonotonicClock)
{
    const DWORD t0 = GetTickCount();
    Sleep(50);
    const DWORD elapsed = GetTickCount() - t0;
    EXPECT_GE(elapsed, 49u);
    EXPECT_LT(elapsed, 1000u);
}

} // namespace
