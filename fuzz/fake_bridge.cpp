#include "fuzz/fake_bridge.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>

namespace
{
struct InFlight
{
    uint64_t arrival; // virtual ms since Reset
    std::vector<uint8_t> bytes;
};

struct Bridge
{
    DWORD start = 0;
    uint64_t elapsed = 0;
    fakebridge::Failures failures;
    std::optional<InFlight> nextReply; // its arrival is the delay until it is sent
    std::vector<InFlight> inFlight;
    std::deque<uint8_t> queue;
    std::vector<uint8_t> lastWrite;
    std::vector<uint8_t> lastRead;
    unsigned writes = 0;
    int opens = 0;
    bool open = false;
};

// What a Sleep(0) takes: a poll of the 2000 ms reply limit runs 400 times at most.
constexpr DWORD kSleepStepMs = 5;

Bridge g_Bridge;
int g_Device; // its address is the one handle

// Moves the bytes whose time has come into the receive queue.
void Deliver()
{
    auto& flights = g_Bridge.inFlight; // in order of arrival
    while (!flights.empty() && flights.front().arrival <= g_Bridge.elapsed)
    {
        g_Bridge.queue.insert(g_Bridge.queue.end(), flights.front().bytes.begin(),
                              flights.front().bytes.end());
        flights.erase(flights.begin());
    }
}

bool Valid(HANDLE handle)
{
    return handle == &g_Device && g_Bridge.open;
}
} // namespace

namespace fakebridge
{
void Reset(DWORD now)
{
    g_Bridge = Bridge{};
    g_Bridge.start = now;
}

void SetFailures(const Failures& failures)
{
    g_Bridge.failures = failures;
}

void ReplyToNextWrite(std::vector<uint8_t> bytes, DWORD delayMs)
{
    g_Bridge.nextReply = InFlight{delayMs, std::move(bytes)};
}

const std::vector<uint8_t>& LastWrite()
{
    return g_Bridge.lastWrite;
}

const std::vector<uint8_t>& LastRead()
{
    return g_Bridge.lastRead;
}

unsigned Writes()
{
    return g_Bridge.writes;
}

int OpenCount()
{
    return g_Bridge.opens;
}

bool Idle()
{
    return g_Bridge.queue.empty() && g_Bridge.inFlight.empty();
}
} // namespace fakebridge

DWORD GetTickCount()
{
    return static_cast<DWORD>(g_Bridge.start + g_Bridge.elapsed);
}

void Sleep(DWORD milliseconds)
{
    g_Bridge.elapsed += std::max<DWORD>(milliseconds, kSleepStepMs);
}

SI_STATUS SI_GetNumDevices(DWORD* numDevices)
{
    *numDevices = 1;
    return SI_SUCCESS;
}

SI_STATUS SI_GetProductString(DWORD deviceNum, void* deviceString, DWORD)
{
    if (deviceNum != 0)
    {
        return SI_DEVICE_NOT_FOUND;
    }
    std::strcpy(static_cast<char*>(deviceString), "USB to UART Bridge");
    return SI_SUCCESS;
}

SI_STATUS SI_Open(DWORD deviceNum, HANDLE* handle)
{
    if (deviceNum != 0 || g_Bridge.failures.open)
    {
        return SI_DEVICE_NOT_FOUND;
    }
    if (g_Bridge.open)
    {
        return SI_DEVICE_IO_FAILED; // one open at a time, as the tty is opened exclusively
    }
    g_Bridge.open = true;
    ++g_Bridge.opens;
    *handle = &g_Device;
    return SI_SUCCESS;
}

SI_STATUS SI_Close(HANDLE handle)
{
    if (!Valid(handle))
    {
        return SI_INVALID_HANDLE;
    }
    g_Bridge.open = false;
    --g_Bridge.opens;
    return SI_SUCCESS;
}

SI_STATUS SI_Read(HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesReturned, OVERLAPPED*)
{
    *bytesReturned = 0;
    if (!Valid(handle))
    {
        return SI_INVALID_HANDLE;
    }
    if (g_Bridge.failures.read)
    {
        return SI_READ_ERROR;
    }
    Deliver();
    const DWORD count = std::min<DWORD>(bytesToRead, static_cast<DWORD>(g_Bridge.queue.size()));
    g_Bridge.lastRead.assign(g_Bridge.queue.begin(), g_Bridge.queue.begin() + count);
    g_Bridge.queue.erase(g_Bridge.queue.begin(), g_Bridge.queue.begin() + count);
    std::memcpy(buffer, g_Bridge.lastRead.data(), count);
    *bytesReturned = count;
    return count == bytesToRead ? SI_SUCCESS : SI_READ_TIMED_OUT;
}

SI_STATUS SI_Write(HANDLE handle, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, OVERLAPPED*)
{
    *bytesWritten = 0;
    if (!Valid(handle))
    {
        return SI_INVALID_HANDLE;
    }
    if (g_Bridge.failures.write)
    {
        return SI_WRITE_ERROR;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    g_Bridge.lastWrite.assign(bytes, bytes + bytesToWrite);
    ++g_Bridge.writes;
    if (g_Bridge.nextReply)
    {
        g_Bridge.nextReply->arrival += g_Bridge.elapsed;
        auto& flights = g_Bridge.inFlight;
        const auto later =
            std::upper_bound(flights.begin(), flights.end(), g_Bridge.nextReply->arrival,
                             [](uint64_t arrival, const InFlight& f) { return arrival < f.arrival; });
        flights.insert(later, std::move(*g_Bridge.nextReply));
        g_Bridge.nextReply.reset();
    }
    *bytesWritten = bytesToWrite;
    return SI_SUCCESS;
}

SI_STATUS SI_FlushBuffers(HANDLE handle, BYTE, BYTE flushReceive)
{
    if (!Valid(handle))
    {
        return SI_INVALID_HANDLE;
    }
    Deliver();
    if (flushReceive != 0)
    {
        g_Bridge.queue.clear(); // what is still on its way arrives later
    }
    return SI_SUCCESS;
}

SI_STATUS SI_SetTimeouts(DWORD, DWORD)
{
    return SI_SUCCESS;
}

SI_STATUS SI_CheckRXQueue(HANDLE handle, DWORD* numBytesInQueue, DWORD* queueStatus)
{
    *numBytesInQueue = 0;
    *queueStatus = SI_RX_EMPTY;
    if (!Valid(handle))
    {
        return SI_INVALID_HANDLE;
    }
    Deliver();
    *numBytesInQueue = static_cast<DWORD>(g_Bridge.queue.size());
    *queueStatus = g_Bridge.queue.empty() ? SI_RX_EMPTY : SI_RX_READY;
    return SI_SUCCESS;
}

SI_STATUS SI_SetBaudRate(HANDLE handle, DWORD)
{
    return Valid(handle) ? SI_SUCCESS : SI_INVALID_HANDLE;
}

SI_STATUS SI_SetLineControl(HANDLE handle, WORD)
{
    if (!Valid(handle))
    {
        return SI_INVALID_HANDLE;
    }
    return g_Bridge.failures.lineControl ? SI_INVALID_PARAMETER : SI_SUCCESS;
}
