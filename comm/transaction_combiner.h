// Carries out the transactions that several threads want on one link back to back. The thread that
// finds the link free takes its lock and, after its own transaction, carries out the ones that
// other threads queued meanwhile (at most MAX_SERVED), then hands the link to the longest waiting
// thread. A waiting thread sleeps until its transaction is done, so its wake-up overlaps the next
// transactions instead of leaving the link idle between two of them. Every transaction still runs
// whole under the link's lock, one at a time and in the order the threads asked; one that a thread
// starts while it holds the lock already runs at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <type_traits>

#include "core/result.h"
#include "win32/win32.h"

class TransactionCombiner
{
public:
    // Transactions queued by other threads that one thread carries out before it hands the link on.
    static constexpr int MAX_SERVED = 16;
    // Condition variables the waiting threads share, chosen by their request's address.
    static constexpr size_t WAKE_SLOTS = 32;

    explicit TransactionCombiner(CRITICAL_SECTION& lock) : m_Lock(lock) {}
    TransactionCombiner(const TransactionCombiner&) = delete;
    TransactionCombiner& operator=(const TransactionCombiner&) = delete;

    // Runs `transaction` (a callable returning ResultT) under the link's lock, on this thread or on
    // the thread that holds the link; returns its result, or rethrows what it threw, on this thread.
    template <typename Transaction>
    ResultT Run(Transaction&& transaction)
    {
        using Callable = std::remove_reference_t<Transaction>;
        return Run(&Invoke<Callable>, const_cast<void*>(static_cast<const void*>(&transaction)));
    }

private:
    using Call = ResultT (*)(void* context);

    enum class State
    {
        Waiting,
        Done,
        Serve, // the link was handed over: carry out this transaction and serve the queue
    };
    struct Request
    {
        Request(Call transaction, void* transactionContext) : call(transaction), context(transactionContext)
        {
        }

        Call call;
        void* context;
        ResultT result{};
        std::exception_ptr error;
        State state = State::Waiting;            // under m_Mutex
        std::condition_variable* wake = nullptr; // one of m_Wake, which outlives every request
    };

    template <typename Callable>
    static ResultT Invoke(void* context)
    {
        return (*static_cast<Callable*>(context))();
    }

    ResultT Run(Call call, void* context);
    // Under the link's lock: `own`, then the queue, then the link goes to the next waiting thread.
    // The waiting threads are woken after m_Mutex is released, on condition variables of this object:
    // a woken thread neither waits for m_Mutex at once nor can its request be gone by then.
    void Serve(Request& own);
    static void Execute(Request& request);
    static ResultT Outcome(const Request& request);

    CRITICAL_SECTION& m_Lock;
    std::mutex m_Mutex;
    std::deque<Request*> m_Queue; // under m_Mutex
    std::condition_variable m_Wake[WAKE_SLOTS];
    bool m_bServing = false; // under m_Mutex: a thread holds the link or has been handed it
};
