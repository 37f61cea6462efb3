#include "comm/transaction_combiner.h"

#include "comm/transport_lock.h"

#include <atomic>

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
            own.wake->wait(guard, [&] { return own.state != State::Waiting; });
            if (own.state == State::Done)
            {
                return Outcome(own);
            }
        }
        m_bServing = true;
    }
    Serve(own);
    return Outcome(own);
}

void TransactionCombiner::Serve(Request& own)
{
    const TransportLock lock(m_Lock);
    Execute(own);
    Request* done = nullptr; // carried out, its thread not told yet
    for (int served = 0;; ++served)
    {
        Request* next = nullptr;
        std::condition_variable* wakeDone = nullptr;
        std::condition_variable* wakeNext = nullptr;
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
            else
            {
                next = m_Queue.front();
                m_Queue.pop_front();
                if (served == MAX_SERVED)
                {
                    // The link goes on to the next thread, which takes the lock once this one leaves it.
                    next->state = State::Serve;
                    wakeNext = next->wake;
                    next = nullptr;
                }
            }
        }
        // Shared condition variables: a thread woken for another's request waits again.
        if (wakeDone != nullptr)
        {
            wakeDone->notify_all();
        }
        if (wakeNext != nullptr)
        {
            wakeNext->notify_all();
        }
        if (next == nullptr)
        {
            return;
        }
        Execute(*next);
        done = next;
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
