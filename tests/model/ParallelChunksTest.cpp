#include "model/ParallelChunks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <vector>

// Every chunk runs once and has finished when the call returns, also when
// calls nest inside chunks (more than the pool has workers) and come from
// several threads at once; a chunk's exception reaches the caller after the
// other chunks finished.
TEST (ParallelChunksConcurrency, EveryChunkOnceNestedAndFromSeveralThreads)
{
    constexpr size_t outer = 12, inner = 9;
    const auto nested = [] {
        std::vector<std::atomic<int>> runs (outer * inner);
        Sonvale::runChunks (outer, [&] (size_t o) {
            Sonvale::runChunks (inner, [&] (size_t i) { runs[o * inner + i].fetch_add (1); });
        });
        size_t wrong = 0;
        for (const auto& r : runs)
            wrong += r.load() != 1 ? 1 : 0;
        return wrong;
    };
    EXPECT_EQ (nested(), 0u);

    std::vector<size_t> wrongOf (4, 1);
    {
        std::vector<std::thread> callers;
        for (size_t t = 0; t < wrongOf.size(); ++t)
            callers.emplace_back ([&, t] {
                size_t wrong = 0;
                for (int round = 0; round < 20; ++round)
                    wrong += nested();
                wrongOf[t] = wrong;
            });
        for (auto& caller : callers)
            caller.join();
    }
    for (const auto wrong : wrongOf)
        EXPECT_EQ (wrong, 0u);

    for (const size_t failing : { size_t { 0 }, size_t { 5 } })
    {
        std::vector<std::atomic<int>> finished (8);
        EXPECT_THROW (Sonvale::runChunks (finished.size(),
                                          [&] (size_t c) {
                                              if (c == failing)
                                                  throw std::runtime_error ("chunk failed");
                                              finished[c].store (1);
                                          }),
                      std::runtime_error);
        for (size_t c = 0; c < finished.size(); ++c)
            EXPECT_EQ (finished[c].load(), c == failing ? 0 : 1) << c;
    }
}

namespace
{
// Tells, as it is freed, which thread freed it and in what turn.
struct Freed
{
    struct Log
    {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<int> order;
        std::vector<std::thread::id> threads;
    };
    Log& log;
    int turn;
    ~Freed()
    {
        // Told under the lock: the test cannot end (and free the log)
        // before this lets go of it.
        const std::lock_guard<std::mutex> guard (log.lock);
        log.order.push_back (turn);
        log.threads.push_back (std::this_thread::get_id());
        log.changed.notify_all();
    }
};
} // namespace

// What is handed over is freed once, in the order handed, on a thread other
// than the caller's; the caller goes on at once.
TEST (ParallelChunksConcurrency, HandedOverStructuresAreFreedInOrderOnAnotherThread)
{
    Freed::Log log;
    constexpr int count = 200;
    for (int i = 0; i < count; ++i)
        Sonvale::releaseBeside (std::unique_ptr<Freed> (new Freed { log, i }));
    Sonvale::releaseBeside (std::unique_ptr<Freed>()); // nothing to free
    std::unique_lock<std::mutex> held (log.lock);
    log.changed.wait (held, [&log] { return log.order.size() == count; });
    for (int i = 0; i < count; ++i)
    {
        ASSERT_EQ (log.order[static_cast<size_t> (i)], i);
        ASSERT_NE (log.threads[static_cast<size_t> (i)], std::this_thread::get_id());
    }
}
