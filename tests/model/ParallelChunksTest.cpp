#include "model/ParallelChunks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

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

// Many short calls of 2 to 8 chunks from two threads at once, some with a
// chunk that throws, some with a chunk that outlasts every poll (so the
// caller sleeps and is woken) and some nesting a call in a chunk: every
// chunk runs once, its writes are seen when the call returns, and a throw
// comes back to its own caller after the call's other chunks finished.
TEST (ParallelChunksConcurrency, ManyShortCallsFromTwoThreadsEachChunkOnceAndFinished)
{
    const auto calls = [] (uint32_t seed) {
        size_t wrong = 0;
        uint32_t state = seed;
        const auto pick = [&state] (uint32_t n) {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % n;
        };
        for (int call = 0; call < 3000; ++call)
        {
            const size_t chunks = 2 + pick (7);
            const uint32_t kind = pick (40);
            const size_t failing = kind == 0 ? pick (static_cast<uint32_t> (chunks)) : SIZE_MAX;
            const size_t slow = kind == 1 ? 1 + pick (static_cast<uint32_t> (chunks - 1)) : SIZE_MAX;
            const bool nest = kind == 2;
            std::vector<int> runs (chunks * 3, 0); // plain ints: the call's return must publish them
            bool threw = false;
            try
            {
                Sonvale::runChunks (chunks, [&] (size_t c) {
                    if (c == slow)
                        std::this_thread::sleep_for (std::chrono::milliseconds (2));
                    if (nest)
                        Sonvale::runChunks (2, [&] (size_t i) { ++runs[chunks * (1 + i) + c]; });
                    ++runs[c];
                    if (c == failing)
                        throw std::runtime_error ("chunk failed");
                });
            }
            catch (const std::runtime_error&)
            {
                threw = true;
            }
            wrong += threw != (failing != SIZE_MAX) ? 1 : 0;
            for (size_t c = 0; c < chunks; ++c)
            {
                wrong += runs[c] != 1 ? 1 : 0;
                wrong += runs[chunks + c] != (nest ? 1 : 0) ? 1 : 0;
                wrong += runs[2 * chunks + c] != (nest ? 1 : 0) ? 1 : 0;
            }
        }
        return wrong;
    };
    size_t wrongA = 1, wrongB = 1;
    std::thread other ([&] { wrongB = calls (2); });
    wrongA = calls (1);
    other.join();
    EXPECT_EQ (wrongA, 0u);
    EXPECT_EQ (wrongB, 0u);
}

// A throw in an inner call reaches the outer caller once every chunk of
// both calls has finished, also when the throwing chunk runs on a worker
// after the caller has run out of chunks and sleeps.
TEST (ParallelChunksConcurrency, NestedThrowReachesTheOuterCallerAfterEveryChunk)
{
    for (const size_t failingOuter : { size_t { 0 }, size_t { 3 } })
    {
        std::vector<std::atomic<int>> finished (4 * 3);
        EXPECT_THROW (Sonvale::runChunks (4,
                                          [&] (size_t o) {
                                              Sonvale::runChunks (3, [&] (size_t i) {
                                                  std::this_thread::sleep_for (std::chrono::milliseconds (o == failingOuter ? 3 : 0));
                                                  finished[o * 3 + i].store (1);
                                                  if (o == failingOuter && i == 2)
                                                      throw std::runtime_error ("inner chunk failed");
                                              });
                                          }),
                      std::runtime_error);
        for (size_t k = 0; k < finished.size(); ++k)
            EXPECT_EQ (finished[k].load(), 1) << failingOuter << " " << k;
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

// A call of up to one chunk more than the pool has workers gets a thread for
// every chunk at once, whether the workers still poll from the call before
// or have all gone to sleep: each chunk waits until every chunk of its call
// has started, so a worker left asleep leaves its chunk unstarted and the
// call stuck (here: until the wait gives up, which fails the test).
TEST (ParallelChunksConcurrency, EveryChunkGetsAThreadAtOnceWhileWorkersAreIdle)
{
    const size_t workers = Sonvale::chunkpool::Pool::shared().workerCount();
    if (workers == 0)
        GTEST_SKIP() << "no worker threads";
    // Told ahead or not: workers woken by a call told of keep up for it, and
    // the wakes they pass on leave none of its chunks without a thread.
    for (const bool toldAhead : { false, true })
        for (const int gapMicros : { 0, 200, 8000, 30000 })
            for (size_t chunks = 2; chunks <= workers + 1; ++chunks)
                for (int round = 0; round < 3; ++round)
                {
                    std::this_thread::sleep_for (std::chrono::microseconds (gapMicros));
                    if (toldAhead)
                    {
                        Sonvale::expectChunks (chunks, std::chrono::milliseconds (2));
                        std::this_thread::sleep_for (std::chrono::microseconds (100));
                    }
                    std::atomic<size_t> started { 0 };
                    std::vector<int> gotAll (chunks, 0);
                    Sonvale::runChunks (chunks, [&] (size_t c) {
                        started.fetch_add (1);
                        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
                        while (started.load() < chunks && std::chrono::steady_clock::now() < giveUp)
                            std::this_thread::yield();
                        gotAll[c] = started.load() == chunks ? 1 : 0;
                    });
                    for (size_t c = 0; c < chunks; ++c)
                        ASSERT_EQ (gotAll[c], 1) << (toldAhead ? "told ahead, " : "") << "gap " << gapMicros << " us, " << chunks
                                                 << " chunks, chunk " << c;
                }
}

// A caller waiting for its workers' chunks runs chunks of the calls nested
// in its own, never a chunk of another caller's call: that chunk could keep
// it waiting long after its own call has finished. Here the other call is
// offered while the first waits, and its chunks outlast that wait.
TEST (ParallelChunksConcurrency, AWaitingCallerRunsNoChunkOfAnotherCallersCall)
{
    if (Sonvale::chunkpool::Pool::shared().workerCount() < 2)
        GTEST_SKIP() << "fewer than two worker threads";
    const auto giveUp = [] { return std::chrono::steady_clock::now() + std::chrono::seconds (20); };
    for (int round = 0; round < 5; ++round)
    {
        std::atomic<bool> otherOffered { false }, otherDone { false };
        std::atomic<std::thread::id> firstCaller {};
        std::atomic<size_t> otherChunksOnFirst { 0 };
        std::thread other ([&] {
            // Offered once the first call's worker chunk has started.
            while (firstCaller.load() == std::thread::id {})
                std::this_thread::yield();
            Sonvale::runChunks (24, [&] (size_t) {
                otherOffered = true;
                if (std::this_thread::get_id() == firstCaller.load())
                    ++otherChunksOnFirst;
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            });
            otherDone = true;
        });
        const auto me = std::this_thread::get_id();
        Sonvale::runChunks (2, [&] (size_t c) {
            const auto until = giveUp();
            if (c == 0)
            {
                // The caller's own chunk ends as the other call is offered.
                while (! otherOffered && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                return;
            }
            if (std::this_thread::get_id() == me)
                return; // no worker took it: nothing to wait for
            firstCaller = me;
            while (! otherDone && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        });
        if (firstCaller.load() == std::thread::id {})
            firstCaller = std::thread::id (me); // lets the other call go
        other.join();
        EXPECT_EQ (otherChunksOnFirst.load(), 0u) << "round " << round;
    }
}

// A caller whose own chunks are done helps with the calls its workers'
// chunks nest: here every worker is held in a chunk of such a call until
// one of its chunks runs on the outer caller's thread, so without that help
// none would (each wait gives up after a while, and the check fails).
TEST (ParallelChunksConcurrency, AWaitingCallerRunsChunksOfCallsNestedInItsOwn)
{
    const size_t workers = Sonvale::chunkpool::Pool::shared().workerCount();
    if (workers < 1)
        GTEST_SKIP() << "no worker threads";
    const auto giveUp = [] { return std::chrono::steady_clock::now() + std::chrono::seconds (20); };
    int nestingRounds = 0;
    for (int round = 0; round < 3; ++round)
    {
        std::atomic<bool> nestedOffered { false }, ranOnCaller { false };
        std::atomic<bool> outerOnWorker { false };
        const auto me = std::this_thread::get_id();
        Sonvale::runChunks (2, [&] (size_t c) {
            const auto until = giveUp();
            if (c == 0)
            {
                // Done only once the nested call is offered, so the caller
                // is then waiting for the worker's chunk.
                while (! nestedOffered && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                return;
            }
            if (std::this_thread::get_id() == me)
                return; // no worker took it: nothing nests
            outerOnWorker = true;
            Sonvale::runChunks (workers + 2, [&] (size_t) {
                nestedOffered = true;
                if (std::this_thread::get_id() == me)
                {
                    ranOnCaller = true;
                    return;
                }
                const auto held = giveUp();
                while (! ranOnCaller && std::chrono::steady_clock::now() < held)
                    std::this_thread::yield();
            });
        });
        if (outerOnWorker)
        {
            ++nestingRounds;
            EXPECT_TRUE (ranOnCaller.load()) << "round " << round;
        }
    }
    EXPECT_GT (nestingRounds, 0) << "no round had a worker take the outer chunk, so nothing was checked";
}

#if defined(__linux__)
// A worker woken by a call must not take the caller's CPU (the caller runs
// chunk 0 there): with the caller held to one CPU and the workers asleep,
// no chunk of the call runs on that CPU but on the caller's thread.
TEST (ParallelChunksConcurrency, WokenWorkersKeepOffTheCallersCpu)
{
    const size_t workers = Sonvale::chunkpool::Pool::shared().workerCount();
    cpu_set_t was;
    CPU_ZERO (&was);
    if (workers == 0 || sched_getaffinity (0, sizeof (was), &was) != 0 || CPU_COUNT (&was) < 2)
        GTEST_SKIP() << "no worker threads or a single CPU";
    const int cpu = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (cpu, &one);
    if (cpu < 0 || sched_setaffinity (0, sizeof (one), &one) != 0)
        GTEST_SKIP() << "the calling thread cannot be held to one CPU";
    const auto caller = std::this_thread::get_id();
    size_t onCallersCpu = 0, byWorkers = 0;
    for (int round = 0; round < 3; ++round)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (30)); // past every poll: the workers sleep
        const size_t chunks = workers + 1;
        std::atomic<size_t> started { 0 };
        std::vector<int> cpuOf (chunks, -1), workerRan (chunks, 0);
        Sonvale::runChunks (chunks, [&] (size_t c) {
            started.fetch_add (1);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds (50);
            while (started.load() < chunks && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
            cpuOf[c] = sched_getcpu();
            workerRan[c] = std::this_thread::get_id() != caller ? 1 : 0;
        });
        for (size_t c = 0; c < chunks; ++c)
            if (workerRan[c] != 0)
            {
                ++byWorkers;
                onCallersCpu += cpuOf[c] == cpu ? 1 : 0;
            }
    }
    sched_setaffinity (0, sizeof (was), &was);
    EXPECT_GT (byWorkers, 0u);
    EXPECT_EQ (onCallersCpu, 0u);
}

// The CPUs the caller may use, narrowed after the pool started (as a taskset
// on the process does) and widened again, are followed at the first wake
// after a rest: the workers then run only where the caller may, off its CPU.
TEST (ParallelChunksConcurrency, WorkersFollowTheCallersCpuSetChangedAfterStart)
{
    const size_t workers = Sonvale::chunkpool::Pool::shared().workerCount();
    cpu_set_t was;
    CPU_ZERO (&was);
    if (workers == 0 || sched_getaffinity (0, sizeof (was), &was) != 0 || CPU_COUNT (&was) < 3)
        GTEST_SKIP() << "no worker threads or fewer than three CPUs";
    Sonvale::runChunks (2, [] (size_t) {}); // the pool started with every CPU
    // The workers' own sets as a call after a rest leaves them.
    const auto workerSets = [workers] {
        std::this_thread::sleep_for (std::chrono::milliseconds (30)); // past every poll: the workers sleep
        const size_t chunks = workers + 1;
        const auto caller = std::this_thread::get_id();
        std::atomic<size_t> started { 0 };
        std::vector<cpu_set_t> sets (chunks);
        std::vector<int> byWorker (chunks, 0);
        Sonvale::runChunks (chunks, [&] (size_t c) {
            started.fetch_add (1);
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds (50);
            while (started.load() < chunks && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
            CPU_ZERO (&sets[c]);
            sched_getaffinity (0, sizeof (sets[c]), &sets[c]);
            byWorker[c] = std::this_thread::get_id() != caller ? 1 : 0;
        });
        std::vector<cpu_set_t> ofWorkers;
        for (size_t c = 0; c < chunks; ++c)
            if (byWorker[c] != 0)
                ofWorkers.push_back (sets[c]);
        return ofWorkers;
    };
    const auto within = [] (const cpu_set_t& inner, const cpu_set_t& outer) {
        cpu_set_t both;
        CPU_AND (&both, &inner, &outer);
        return CPU_EQUAL (&both, &inner);
    };
    // Two CPUs of the caller's: the one it is on and the next.
    cpu_set_t two;
    CPU_ZERO (&two);
    const int cpu = sched_getcpu();
    ASSERT_TRUE (cpu >= 0 && CPU_ISSET (cpu, &was));
    CPU_SET (cpu, &two);
    for (int other = 1; other < CPU_SETSIZE && CPU_COUNT (&two) < 2; ++other)
        if (CPU_ISSET ((cpu + other) % CPU_SETSIZE, &was))
            CPU_SET ((cpu + other) % CPU_SETSIZE, &two);
    if (sched_setaffinity (0, sizeof (two), &two) != 0)
        GTEST_SKIP() << "the calling thread's CPUs cannot be narrowed";
    const auto narrowed = workerSets();
    sched_setaffinity (0, sizeof (was), &was);
    const auto widened = workerSets();
    ASSERT_FALSE (narrowed.empty());
    for (const auto& set : narrowed)
        EXPECT_TRUE (within (set, two) && CPU_COUNT (&set) == 1);
    ASSERT_FALSE (widened.empty());
    for (const auto& set : widened)
        EXPECT_TRUE (within (set, was) && CPU_COUNT (&set) == CPU_COUNT (&was) - 1);
}
#endif

// Random calls from four threads at once: 1 to 12 chunks (more than the pool
// has workers), nested up to two deep, now and then a chunk that throws or
// one that outlasts every poll, with pauses between calls of none, a few
// microseconds or a few milliseconds (so workers are found polling, polling
// longer after close calls, or asleep); some calls told of ahead (some told
// of and never made), some whose caller polls long for its workers. Every chunk of every call runs once,
// has finished when its call returns, and a throw comes back to its own
// caller only.
TEST (ParallelChunksConcurrency, RandomCallsEveryChunkOnce)
{
    struct Random
    {
        uint32_t state;
        uint32_t operator() (uint32_t n)
        {
            state = state * 1664525u + 1013904223u;
            return (state >> 8) % n;
        }
    };
    struct Counts
    {
        size_t calls = 0, wrong = 0, threw = 0;
        std::atomic<size_t> outside { 0 }; // chunks given that the call does not have
    };
    // One call of `chunks` (its chunks' own calls nest `depth` more deep);
    // `ran` holds a count for each chunk at every depth, checked on return.
    std::function<bool (Random&, int, Counts&)> call = [&call] (Random& random, int depth, Counts& counts) {
        const size_t chunks = 1 + random (12);
        const uint32_t kind = random (60);
        const size_t failing = kind == 0 ? random (static_cast<uint32_t> (chunks)) : SIZE_MAX;
        const size_t slow = kind == 1 ? random (static_cast<uint32_t> (chunks)) : SIZE_MAX;
        const bool nest = depth < 2 && random (4) == 0;
        // 0: told ahead, 1: told ahead and (outermost) not made, 2: the caller polls long.
        const uint32_t how = random (8);
        std::vector<uint32_t> seeds (chunks);
        for (auto& seed : seeds)
            seed = random (1u << 30);
        std::vector<int> ran (chunks, 0); // plain ints: the call's return must publish them
        std::vector<Counts> inner (chunks);
        std::vector<int> innerThrew (chunks, 0);
        bool threw = false;
        if (how <= 1)
            Sonvale::expectChunks (chunks, std::chrono::microseconds (50 + random (400)));
        if (how == 1 && depth == 0)
            return false;
        ++counts.calls;
        const auto poll = how == 2 ? std::chrono::microseconds (2000) : std::chrono::microseconds (30);
        try
        {
            Sonvale::runChunksPolling (chunks, poll, [&] (size_t c) {
                if (c >= chunks)
                {
                    ++counts.outside;
                    return;
                }
                ++ran[c];
                if (c == slow)
                    std::this_thread::sleep_for (std::chrono::microseconds (500));
                if (nest)
                {
                    Random mine { seeds[c] };
                    innerThrew[c] = call (mine, depth + 1, inner[c]) ? 1 : 0;
                }
                if (c == failing)
                    throw std::runtime_error ("chunk failed");
            });
        }
        catch (const std::runtime_error&)
        {
            threw = true;
        }
        counts.wrong += threw != (failing != SIZE_MAX) ? 1 : 0;
        counts.threw += threw ? 1 : 0;
        for (size_t c = 0; c < chunks; ++c)
        {
            counts.wrong += ran[c] != 1 ? 1 : 0;
            counts.calls += inner[c].calls;
            counts.wrong += inner[c].wrong + inner[c].outside.load();
            counts.threw += inner[c].threw;
            // A chunk's own call ran to its end (it caught what it threw).
            counts.wrong += nest && inner[c].calls == 0 ? 1 : 0;
        }
        return threw;
    };
    constexpr size_t threads = 4;
    std::vector<Counts> of (threads);
    {
        std::vector<std::thread> callers;
        for (size_t t = 0; t < threads; ++t)
            callers.emplace_back ([&, t] {
                Random random { static_cast<uint32_t> (0x9e3779b9u * (t + 1)) };
                for (int round = 0; round < 1500; ++round)
                {
                    call (random, 0, of[t]);
                    const uint32_t pause = random (100);
                    if (pause < 5)
                        std::this_thread::sleep_for (std::chrono::microseconds (3000 + 1000 * random (4)));
                    else if (pause < 40)
                        std::this_thread::sleep_for (std::chrono::microseconds (1 + random (100)));
                }
            });
        for (auto& caller : callers)
            caller.join();
    }
    size_t calls = 0, threw = 0;
    for (size_t t = 0; t < threads; ++t)
    {
        EXPECT_EQ (of[t].wrong, 0u) << "thread " << t;
        EXPECT_EQ (of[t].outside.load(), 0u) << "thread " << t;
        calls += of[t].calls;
        threw += of[t].threw;
    }
    // The mix was had: nested calls and throws among them.
    EXPECT_GT (calls, threads * 1500);
    EXPECT_GT (threw, 0u);
}
