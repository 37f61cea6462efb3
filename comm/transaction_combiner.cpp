#include "comm/transaction_combiner.h"

#include "comm/transport_lock.h"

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
            m_Queue.push_back(&own);
            own.changed.wait(guard, [&] { return own.state != State::Waiting; });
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
    for (int served = 0;; ++served)
    {
        Request* next = nullptr;
        {
            const std::lock_guard guard(m_Mutex);
            if (m_Queue.empty())
            {
                m_bServing = false;
                return;
            }
            next = m_Queue.front();
            m_Queue.pop_front();
            if (served == MAX_SERVED)
            {
                // The link goes on to the next thread, which takes the lock once this one leaves it.
                next->state = State::Serve;
                next->changed.notify_one();
                return;
            }
        }
        Execute(*next);
        // Notified under the mutex: the waiting thread cannot end and drop its request before.
        const std::lock_guard guard(m_Mutex);
        next->state = State::Done;
        next->changed.notify_one();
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
