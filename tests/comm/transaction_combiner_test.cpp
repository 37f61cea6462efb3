// The combiner of transactions on one link: one transaction at a time under the link's lock, each
// result and exception back on the thread that asked, queued transactions carried out by the thread
// that holds the link and, beyond MAX_SERVED of them, by the link's server thread, and transactions
// inside a held lock at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "comm/transaction_combiner.h"
#include "comm/transport_lock.h"

namespace
{

class Link
{
public:
    Link() { InitializeCriticalSection(&lock); }
    ~Link() { DeleteCriticalSection(&lock); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    CRITICAL_SECTION lock;
    TransactionCombiner combiner{lock};
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> unlocked{0};

    // The checks every transaction makes while it runs.
    void Enter()
    {
        if (inside.fetch_add(1) != 0)
        {
            overlaps.fetch_add(1);
        }
        if (!TransportLock::IsHeldByThisThread(lock))
        {
            unlocked.fetch_add(1);
        }
    }
    void Leave() { inside.fetch_sub(1); }
};

// A thread whose transaction holds the link from construction until Release.
class LinkHolder
{
public:
    explicit LinkHolder(Link& link)
        : m_Thread(
              [this, &link]
              {
                  link.combiner.Run(
                      [this]
                      {
                          m_Holding.store(true);
                          while (!m_Release.load())
                          {
                              std::this_thread::sleep_for(std::chrono::milliseconds(1));
                          }
                          return ResultOk();
                      });
                  m_Returned.store(true);
              }),
          m_Id(m_Thread.get_id())
    {
        while (!m_Holding.load())
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~LinkHolder() { Release(); }
    LinkHolder(const LinkHolder&) = delete;
    LinkHolder& operator=(const LinkHolder&) = delete;

    // Ends the transaction and waits until the holder's Run has returned.
    void Release()
    {
        m_Release.store(true);
        if (m_Thread.joinable())
        {
            m_Thread.join();
        }
    }
    std::thread::id Id() const { return m_Id; }
    // True once the holder's Run has returned.
    bool Returned() const { return m_Returned.load(); }

private:
    std::atomic<bool> m_Holding{false};
    std::atomic<bool> m_Release{false};
    std::atomic<bool> m_Returned{false};
    std::thread m_Thread;
    const std::thread::id m_Id;
};

TEST(TransactionCombiner, ManyThreadsOneTransactionAtATimeEachResultToItsCaller)
{
    constexpr int THREADS = 12;
    constexpr int ROUNDS = 300;
    Link link;
    std::atomic<int> wrongResults{0};
    std::atomic<int> carriedOutElsewhere{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
    {
        threads.emplace_back(
            [&, t]
            {
                const std::thread::id caller = std::this_thread::get_id();
                for (int round = 0; round < ROUNDS; ++round)
                {
                    const auto expected = static_cast<uint32_t>(t * 1000 + round);
                    const ResultT result = link.combiner.Run(
                        [&]
                        {
                            link.Enter();
                            if (std::this_thread::get_id() != caller)
                            {
                                carriedOutElsewhere.fetch_add(1);
                            }
                            std::this_thread::sleep_for(std::chrono::microseconds(20));
                            link.Leave();
                            return MakeResult(1, 2, expected);
                        });
                    if (result != MakeResult(1, 2, expected))
                    {
                        wrongResults.fetch_add(1);
                    }
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(link.overlaps.load(), 0);
    EXPECT_EQ(link.unlocked.load(), 0);
    EXPECT_EQ(wrongResults.load(), 0);
    // With twelve threads asking all the time, the link's holder carries out queued ones.
    EXPECT_GT(carriedOutElsewhere.load(), 0);
}

TEST(TransactionCombiner, QueuedTransactionsRunOnTheHolderAndAnExceptionReachesItsCaller)
{
    Link link;
    LinkHolder holder(link);
    std::thread::id ranOn;
    bool caught = false;
    std::thread thrower(
        [&]
        {
            try
            {
                link.combiner.Run(
                    [&]() -> ResultT
                    {
                        ranOn = std::this_thread::get_id();
                        throw std::runtime_error("transfer failed");
                    });
            }
            catch (const std::runtime_error&)
            {
                caught = true;
            }
        });
    // The second thread has queued its transaction (or is about to) while the first holds the link.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    holder.Release();
    thrower.join();
    EXPECT_TRUE(caught);
    EXPECT_EQ(ranOn, holder.Id());
}

TEST(TransactionCombiner, BeyondMaxServedTheHolderReturnsAndTheServerThreadCarriesOutTheRest)
{
    constexpr int QUEUED = TransactionCombiner::MAX_SERVED + 8;
    Link link;
    LinkHolder holder(link);
    struct Queued
    {
        std::thread thread;
        std::thread::id ranOn;
        bool sawHolderReturned = false;
        ResultT result{};
    };
    std::vector<Queued> queued(QUEUED);
    for (int i = 0; i < QUEUED; ++i)
    {
        queued[i].thread = std::thread(
            [&, i]
            {
                queued[i].result = link.combiner.Run(
                    [&, i]
                    {
                        link.Enter();
                        queued[i].ranOn = std::this_thread::get_id();
                        queued[i].sawHolderReturned = holder.Returned();
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        link.Leave();
                        return MakeResult(1, 2, static_cast<uint32_t>(i));
                    });
            });
    }
    // Every queued thread has asked by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    holder.Release();
    int onHolder = 0;
    int lateSeen = 0;
    std::thread::id server;
    for (int i = 0; i < QUEUED; ++i)
    {
        Queued& q = queued[i];
        const std::thread::id caller = q.thread.get_id();
        q.thread.join();
        EXPECT_EQ(q.result, MakeResult(1, 2, static_cast<uint32_t>(i)));
        EXPECT_NE(q.ranOn, caller);
        if (q.ranOn == holder.Id())
        {
            ++onHolder;
            EXPECT_FALSE(q.sawHolderReturned);
        }
        else
        {
            // One thread, neither the holder nor a caller, carries out all the others.
            if (server == std::thread::id())
            {
                server = q.ranOn;
            }
            EXPECT_EQ(q.ranOn, server);
            lateSeen += q.sawHolderReturned ? 1 : 0;
        }
    }
    EXPECT_EQ(onHolder, TransactionCombiner::MAX_SERVED);
    // The holder's own result came back while the server still had transactions to carry out.
    EXPECT_GT(lateSeen, 0);
    EXPECT_EQ(link.overlaps.load(), 0);
    EXPECT_EQ(link.unlocked.load(), 0);
    // The queue is empty again: the next caller finds the link free and runs its transaction itself.
    std::thread::id ranOn;
    EXPECT_EQ(link.combiner.Run(
                  [&]
                  {
                      ranOn = std::this_thread::get_id();
                      return MakeResult(4, 5, 6);
                  }),
              MakeResult(4, 5, 6));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(TransactionCombiner, ALinkOperationGetsItsTurnWhileTheQueueNeverEmpties)
{
    Link link;
    std::atomic<bool> stop{false};
    std::atomic<int> transactions{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&]
            {
                while (!stop.load())
                {
                    link.combiner.Run(
                        [&]
                        {
                            link.Enter();
                            std::this_thread::sleep_for(std::chrono::microseconds(200));
                            link.Leave();
                            transactions.fetch_add(1);
                            return ResultOk();
                        });
                }
            });
    }
    // The server thread has the link and the queue stays full.
    while (transactions.load() < 3 * TransactionCombiner::MAX_SERVED)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<int> operations{0};
    std::thread closer(
        [&]
        {
            for (int i = 0; i < 5; ++i)
            {
                EXPECT_TRUE(link.combiner.RunOperation(
                    [&]
                    {
                        link.Enter();
                        link.Leave();
                        return true;
                    }));
                operations.fetch_add(1);
            }
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (operations.load() < 5 && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(operations.load(), 5);
    stop.store(true);
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    closer.join();
    EXPECT_EQ(link.overlaps.load(), 0);
    EXPECT_EQ(link.unlocked.load(), 0);
}

TEST(TransactionCombiner, TransactionInsideAHeldLockRunsAtOnce)
{
    Link link;
    // Inside a transaction, as a transfer's reconnect might run one: queued, it would wait forever.
    EXPECT_EQ(link.combiner.Run([&] { return link.combiner.Run([] { return MakeResult(3, 4, 5); }); }),
              MakeResult(3, 4, 5));
    // Under a lock the thread took for a link operation.
    const TransportLock lock(link.lock);
    EXPECT_EQ(link.combiner.Run([] { return MakeResult(6, 7, 8); }), MakeResult(6, 7, 8));
}

} // namespace
