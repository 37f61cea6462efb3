// Critical sections, events and threads on the C++ standard library. A HANDLE points at a
// Win32Object; thread handles share the thread's state with the thread itself, so that a handle
// closed while its thread runs leaves the thread running to its end (a thread is never killed).
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include "win32/win32.h"

namespace
{
using Clock = std::chrono::steady_clock;

class Win32Object
{
public:
    virtual ~Win32Object() = default;
    // WAIT_OBJECT_0 once signalled, WAIT_TIMEOUT after `milliseconds` (INFINITE: no time-out).
    virtual DWORD Wait(DWORD milliseconds) = 0;
};

// Waits on `cv` until `ready()` holds or the time-out passes; true when `ready()` holds.
template <typename Predicate>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD milliseconds,
               Predicate ready)
{
    if (milliseconds == INFINITE)
    {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_until(lock, Clock::now() + std::chrono::milliseconds(milliseconds), ready);
}

class Event final : public Win32Object
{
public:
    Event(bool manualReset, bool initialState) : m_bManualReset(manualReset), m_bSignalled(initialState) {}

    void Set()
    {
        {
            std::lock_guard lock(m_Mutex);
            m_bSignalled = true;
        }
        m_Cv.notify_all();
    }
    void Reset()
    {
        std::lock_guard lock(m_Mutex);
        m_bSignalled = false;
    }
    DWORD Wait(DWORD milliseconds) override
    {
        std::unique_lock lock(m_Mutex);
        if (!WaitUntil(m_Cv, lock, milliseconds, [this] { return m_bSignalled; }))
        {
            return WAIT_TIMEOUT;
        }
        if (!m_bManualReset)
        {
            m_bSignalled = false;
        }
        return WAIT_OBJECT_0;
    }

private:
    const bool m_bManualReset;
    bool m_bSignalled;
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
};

struct ThreadState
{
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;
};

class Thread final : public Win32Object
{
public:
    Thread(LPTHREAD_START_ROUTINE start, void* parameter) : m_pState(std::make_shared<ThreadState>())
    {
        m_Thread = std::thread(
            [state = m_pState, start, parameter]
            {
                start(parameter);
                {
                    std::lock_guard lock(state->mutex);
                    state->ended = true;
                }
                state->cv.notify_all();
            });
    }
    ~Thread() override
    {
        // An ended thread is joined; a running one goes on by itself and frees its state at its end.
        bool ended = false;
        {
            std::lock_guard lock(m_pState->mutex);
            ended = m_pState->ended;
        }
        if (ended)
        {
            m_Thread.join();
        }
        else
        {
            m_Thread.detach();
        }
    }
    DWORD Wait(DWORD milliseconds) override
    {
        std::unique_lock lock(m_pState->mutex);
        return WaitUntil(m_pState->cv, lock, milliseconds, [this] { return m_pState->ended; }) ? WAIT_OBJECT_0
                                                                                               : WAIT_TIMEOUT;
    }

private:
    std::shared_ptr<ThreadState> m_pState;
    std::thread m_Thread;
};

Win32Object* ObjectOf(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
    {
        return nullptr;
    }
    return static_cast<Win32Object*>(handle);
}

using Mutex = std::recursive_mutex;
static_assert(sizeof(Mutex) <= sizeof(CRITICAL_SECTION::opaque));
static_assert(alignof(Mutex) <= alignof(CRITICAL_SECTION));

Mutex& MutexOf(CRITICAL_SECTION* cs)
{
    return *std::launder(reinterpret_cast<Mutex*>(cs->opaque));
}

} // namespace

void InitializeCriticalSection(CRITICAL_SECTION* cs)
{
    new (cs->opaque) Mutex();
}
void DeleteCriticalSection(CRITICAL_SECTION* cs)
{
    MutexOf(cs).~Mutex();
}
void EnterCriticalSection(CRITICAL_SECTION* cs)
{
    MutexOf(cs).lock();
}
void LeaveCriticalSection(CRITICAL_SECTION* cs)
{
    MutexOf(cs).unlock();
}

HANDLE CreateEventW(SECURITY_ATTRIBUTES* /*attributes*/, BOOL bManualReset, BOOL bInitialState, LPCWSTR name)
{
    if (name != nullptr)
    {
        return nullptr;
    }
    return static_cast<Win32Object*>(new (std::nothrow) Event(bManualReset != FALSE, bInitialState != FALSE));
}

BOOL SetEvent(HANDLE event)
{
    auto* object = dynamic_cast<Event*>(ObjectOf(event));
    if (object == nullptr)
    {
        return FALSE;
    }
    object->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    auto* object = dynamic_cast<Event*>(ObjectOf(event));
    if (object == nullptr)
    {
        return FALSE;
    }
    object->Reset();
    return TRUE;
}

HANDLE CreateThread(SECURITY_ATTRIBUTES* /*attributes*/, size_t /*stackSize*/, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD creationFlags, DWORD* threadId)
{
    if (start == nullptr || creationFlags != 0)
    {
        return nullptr;
    }
    try
    {
        auto* thread = new Thread(start, parameter);
        if (threadId != nullptr)
        {
            *threadId = 0;
        }
        return static_cast<Win32Object*>(thread);
    }
    catch (...)
    {
        return nullptr;
    }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    Win32Object* object = ObjectOf(handle);
    if (object == nullptr)
    {
        return WAIT_FAILED;
    }
    return object->Wait(milliseconds);
}

BOOL CloseHandle(HANDLE handle)
{
    Win32Object* object = ObjectOf(handle);
    if (object == nullptr)
    {
        return FALSE;
    }
    delete object;
    return TRUE;
}
