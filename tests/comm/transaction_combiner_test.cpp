// The combiner of transactions on one link: one transaction at a time under the link's lock, each
// result and exception back on the thread that asked, queued transactions carried out by the thread
// that holds the link, and transactions inside a held lock at once.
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
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::thread holder(
        [&]
        {
            link.combiner.Run(
                [&]
                {
                    holding.store(true);
                    while (!release.load())
                    {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    return ResultOk();
                });
        });
    while (!holding.load())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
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
    const std::thread::id holderId = holder.get_id();
    release.store(true);
    holder.join();
    thrower.join();
    EXPECT_TRUE(caught);
    EXPECT_EQ(ranOn, holderId);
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
