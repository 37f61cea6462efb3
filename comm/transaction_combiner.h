// Carries out the transactions that several threads want on one link back to back. The thread that
// finds the link free takes its lock and, after its own transaction, carries out the ones that
// other threads queued meanwhile (at most MAX_SERVED). When more are waiting after those, it hands
// the queue to the link's server thread, made the first time, which carries out transactions until
// none is waiting: under a steady load one thread keeps the link, instead of the link going from
// thread to thread with a wake-up between two holders. A waiting thread sleeps until its
// transaction is done, so its wake-up overlaps the next transactions instead of leaving the link
// idle between two of them. Every transaction still runs whole under the link's lock, one at a time
// and in the order the threads asked, and the link's operations (open, close, settings) take their
// turn in the same queue; one that a thread starts while it holds the lock already runs at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>

#include "core/result.h"
#include "win32/win32.h"

class TransactionCombiner
{
public:
    // Transactions queued by other threads that a calling thread carries out before it hands the
    // queue to the server thread.
    static constexpr int MAX_SERVED = 16;
    // Condition variables the waiting threads share, chosen by their request's address.
    static constexpr size_t WAKE_SLOTS = 32;

    explicit TransactionCombiner(CRITICAL_SECTION& lock) : m_Lock(lock) {}
    // Ends the server thread; no transaction may be under way or queued.
    ~TransactionCombiner();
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

    // Runs a link operation (open, close, new settings; a callable returning bool) in turn with the
    // transactions: a thread that took the link's lock itself could wait for as long as the queue
    // has transactions.
    template <typename Operation>
    bool RunOperation(Operation&& operation)
    {
        bool succeeded = false;
        Run(
            [&]
            {
                succeeded = operation();
                return ResultOk();
            });
        return succeeded;
    }

private:
    using Call = ResultT (*)(void* context);

    enum class State
    {
        Waiting,
        Done,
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
    // Under the link's lock: carries out queued transactions until none is left, then the link is
    // free; or, with `limit` not negative, at most `limit` of them and true when more are waiting
    // (the link stays taken for the one they are handed to). The waiting threads are woken after
    // m_Mutex is released, on condition variables of this object: a woken thread neither waits for
    // m_Mutex at once nor can its request be gone by then.
    bool ServeQueue(int limit);
    // By the thread that holds the serving turn, after it has left the link's lock: the server
    // thread carries out the queue, or this thread does when no server thread can be made.
    void HandQueueToServer();
    void ServerLoop();
    static void Execute(Request& request);
    static ResultT Outcome(const Request& request);

    CRITICAL_SECTION& m_Lock;
    std::mutex m_Mutex;
    std::deque<Request*> m_Queue; // under m_Mutex
    std::condition_variable m_Wake[WAKE_SLOTS];
    bool m_bServing = false; // under m_Mutex: a thread holds the link or has been handed the queue
    // The server thread, made by the first hand-over; only the thread with the serving turn and the
    // destructor touch it.
    std::thread m_Server;
    std::condition_variable m_ServerWake;
    bool m_bServerTurn = false; // under m_Mutex: the queue has been handed to the server thread
    bool m_bEnding = false;     // under m_Mutex
};
