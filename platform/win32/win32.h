// The Windows services the plug-in calls, with their Windows names and meanings, on POSIX.
// Only what the plug-in uses: recursive critical sections, auto-reset events, threads, the
// millisecond tick counter, Sleep, local time with date and time formatting, the compiled-in string
// table and Winsock start-up.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using BOOL = int32_t;
using LONG = int32_t;
using HRESULT = int32_t;
using LCID = DWORD;
using WCHAR = wchar_t;
using LPWSTR = wchar_t*;
using LPCWSTR = const wchar_t*;
using HANDLE = void*;
using HINSTANCE = void*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~uintptr_t{0});

constexpr DWORD INFINITE = 0xFFFFFFFFu;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

constexpr LCID LOCALE_USER_DEFAULT = 0x0400;

// ---- Critical sections (recursive) -------------------------------------------------------------
struct CRITICAL_SECTION
{
    alignas(8) unsigned char opaque[64];
};
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);

// ---- Events, threads and waiting ---------------------------------------------------------------
struct SECURITY_ATTRIBUTES;
using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);

// Only auto-reset (bManualReset FALSE) and manual-reset events without a name are supported.
HANDLE CreateEventW(SECURITY_ATTRIBUTES* attributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// The thread runs at once (creation flags 0); the stack size 0 means the default.
HANDLE CreateThread(SECURITY_ATTRIBUTES* attributes, std::size_t stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD creationFlags, DWORD* threadId);

// Waits on an event (an auto-reset event is reset by a successful wait) or on a thread's end.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Closes an event, or releases a thread handle (an ended thread is joined, a running one detached).
BOOL CloseHandle(HANDLE handle);

// ---- Time --------------------------------------------------------------------------------------
// Milliseconds since an arbitrary start, wrapping at 2^32 (about 49.7 days).
DWORD GetTickCount();
// Sleep(0) yields the processor.
void Sleep(DWORD milliseconds);

struct SYSTEMTIME
{
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek; // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
void GetLocalTime(SYSTEMTIME* time);

// Date and time texts of the process's locale, which is the C locale: short date "MM/DD/YYYY",
// time "HH:MM:SS" (24 hours). Only flags 0 and no format picture are supported. With cchDate 0 the
// result is the size needed (terminator included); otherwise the number of characters written
// (terminator included), or 0 when the buffer is too small or the time is not valid (the date a
// real day of the years 1601..9999, the time of day 00:00:00.000..23:59:59.999).
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR date,
                   int cchDate);
int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR text,
                   int cchText);

// ---- Strings -----------------------------------------------------------------------------------
// Copies string-table text `id` into `buffer` (at most cchBufferMax - 1 characters and a
// terminator) and returns its length; 0 when there is no such text. The table is the one compiled
// into the calling library; `instance` is accepted for the Windows form and not examined.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int cchBufferMax);
// The string table that LoadStringW reads: defined by the library that carries the texts (its
// resources/); returns the text of `id`, or null when there is none.
LPCWSTR FindStringResource(UINT id);

// ---- Windows Sockets ---------------------------------------------------------------------------
struct WSADATA
{
    WORD wVersion;
    WORD wHighVersion;
};
constexpr WORD MAKEWORD(BYTE low, BYTE high)
{
    return static_cast<WORD>(low | (high << 8));
}
// POSIX sockets need no start-up; this records the version and succeeds.
int WSAStartup(WORD versionRequested, WSADATA* data);
