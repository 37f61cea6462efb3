#include "comm/transaction_combiner.h"

#include "comm/transport_lock.h"

#include <atomic>
#include <system_error>

namespace
{

// A number per thread, so that threads that wait at the same time mostly wait on different slots.
size_t ThreadSlot()
{
    static std::atomic<size_t> next{0};
    thread_local const size_t slot = next.fetch_add(1, std::memory_order_relaxed);
    return slot;
}

} // namespace

TransactionCombiner::~TransactionCombiner()
{
    {
        const std::lock_guard guard(m_Mutex);
        m_bEnding = true;
    }
    m_ServerWake.notify_one();
    if (m_Server.joinable())
    {
        m_Server.join();
    }
}

ResultT TransactionCombiner::Run(Call call, void* context)
{
    Request own(call, context);
    if (TransportLock::IsHeldByThisThread(m_Lock))
    {
        // A transaction inside one this thread runs (or a link operation it holds the lock for).
        Execute(own);
        return Outcome(own);
    }
    {
        std::unique_lock guard(m_Mutex);
        if (m_bServing)
        {
            own.wake = &m_Wake[ThreadSlot() % WAKE_SLOTS];
            m_Queue.push_back(&own);
            own.wake->wait(guard, [&] { return own.state == State::Done; });
            return Outcome(own);
        }
        m_bServing = true;
    }
    bool moreWaiting = false;
    {
        const TransportLock lock(m_Lock);
        Execute(own);
        moreWaiting = ServeQueue(MAX_SERVED);
    }
    if (moreWaiting)
    {
        HandQueueToServer();
    }
    return Outcome(own);
}

bool TransactionCombiner::ServeQueue(int limit)
{
    Request* done = nullptr; // carried out, its thread not told yet
    for (int served = 0;; ++served)
    {
        Request* next = nullptr;
        bool handOn = false;
        std::condition_variable* wakeDone = nullptr;
        {
            const std::lock_guard guard(m_Mutex);
            if (done != nullptr)
            {
                done->state = State::Done;
                wakeDone = done->wake;
            }
            if (m_Queue.empty())
            {
                m_bServing = false;
            }
            else if (served == limit)
            {
                handOn = true;
            }
            else
            {
                next = m_Queue.front();
                m_Queue.pop_front();
            }
        }
        // Shared condition variables: a thread woken for another's request waits again.
        if (wakeDone != nullptr)
        {
            wakeDone->notify_all();
        }
        if (next == nullptr)
        {
            return handOn;
        }
        Execute(*next);
        done = next;
    }
}

void TransactionCombiner::HandQueueToServer()
{
    if (!m_Server.joinable())
    {
        try
        {
            m_Server = std::thread([this] { ServerLoop(); });
        }
        catch (const std::system_error&)
        {
            // No thread to hand the queue to: this one carries it out.
            const TransportLock lock(m_Lock);
            ServeQueue(-1);
            return;
        }
    }
    {
        const std::lock_guard guard(m_Mutex);
        m_bServerTurn = true;
    }
    m_ServerWake.notify_one();
}

void TransactionCombiner::ServerLoop()
{
    std::unique_lock guard(m_Mutex);
    for (;;)
    {
        m_ServerWake.wait(guard, [this] { return m_bServerTurn || m_bEnding; });
        if (!m_bServerTurn)
        {
            return;
        }
        m_bServerTurn = false;
        guard.unlock();
        {
            const TransportLock lock(m_Lock);
            ServeQueue(-1);
        }
        guard.lock();
    }
}

void TransactionCombiner::Execute(Request& request)
{
    try
    {
        request.result = request.call(request.context);
    }
    catch (...)
    {
        request.error = std::current_exception();
    }
}

ResultT TransactionCombiner::Outcome(const Request& request)
{
    if (request.error)
    {
        std::rethrow_exception(request.error);
    }
    return request.result;
}
