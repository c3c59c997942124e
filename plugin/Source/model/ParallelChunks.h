#pragma once

// Splits a bulk build over a few threads: work (chunk) for chunk 0 .. n-1,
// chunk 0 on the calling thread, the others on a few long-lived worker
// threads (started on first use, so a build does not pay for making threads),
// all finished before it returns. The caller also takes chunks no worker has
// started, so a call never waits on a busy pool, and calls may nest. Each
// chunk writes only what it owns, so the result is the one a single thread
// gives, whatever the scheduling. An exception from a chunk is rethrown here,
// after every chunk has finished. Without a thread to be had, the chunks run
// on the calling thread.
//
// A call wakes only as many sleeping workers as it has chunks for them, and
// itself wakes one at most: each woken worker wakes up to two more while
// chunks still wait for a thread, so a call pays one wake-up however many
// workers it gets (on a loaded machine each wake-up can cost its maker a
// good part of a millisecond). A sleeping worker woken from a busy thread
// tends to be put on that thread's CPU (on a virtual machine a halted CPU
// can look taken), where it would push the caller off the chunk it is about
// to run: so the workers may run wherever the process may but on the CPU
// the latest outside caller woke them from. Workers between calls, and a caller waiting
// for its workers' chunks, poll for a while before they sleep: a few tens
// of microseconds, longer while calls come close together (a build's
// stages, a run of edits), so the next call finds them awake. The waiting
// caller also runs chunks of the calls its own chunks nest (never another
// caller's), as a worker would. A caller that knows a call is coming
// (after a short step of its own) can tell the pool first, so the wake-ups
// pass during that step; each worker sleeps on a wake of its own, so waking
// several costs the waker no wait on the others.
//
// Message thread or a worker, never the audio thread (it takes locks).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace Sonvale
{
// How many chunks a bulk job of `items` is worth: one below `minimumPerChunk`
// items a chunk, never more than `most` (four unless given) or than the
// machine's threads.
inline size_t chunksFor (size_t items, size_t minimumPerChunk, size_t most = 4) noexcept
{
    // The machine's threads read once (each asking reads a system file).
    static const size_t machine = std::max<size_t> (1, std::thread::hardware_concurrency());
    const size_t threads = std::max<size_t> (1, std::min (most, machine));
    return std::clamp<size_t> (items / std::max<size_t> (1, minimumPerChunk), 1, threads);
}

// The range [begin, end) of chunk `chunk` of `chunks` over `items`.
inline std::pair<size_t, size_t> chunkRange (size_t items, size_t chunks, size_t chunk) noexcept
{
    return { items * chunk / chunks, items * (chunk + 1) / chunks };
}

// Room in each chunk's own list for its share of `items` (chunkRange over
// as many chunks as `lists` has; at most `most`), taken on the calling
// thread before the chunks run on others: a pool worker's arena keeps the
// pages it frees, the calling thread's heap gives them back with the trim
// after a build. `listOf (lists[c])` names the list of chunk c.
template <typename Lists, typename ListOf>
void reserveChunkShares (Lists& lists, size_t items, ListOf&& listOf, size_t most = SIZE_MAX)
{
    for (size_t c = 0; c < lists.size(); ++c)
    {
        const auto [first, last] = chunkRange (items, lists.size(), c);
        listOf (lists[c]).reserve (std::min (last - first, most));
    }
}
template <typename List>
void reserveChunkShares (std::vector<List>& lists, size_t items, size_t most = SIZE_MAX)
{
    reserveChunkShares (lists, items, [] (List& list) -> List& { return list; }, most);
}

// The lists the chunks made (`listOf (parts[c])`) appended to `out` in chunk
// order, its room taken once: what one pass over every chunk in turn makes.
template <typename Out, typename Parts, typename ListOf>
void appendChunkLists (Out& out, const Parts& parts, ListOf&& listOf)
{
    size_t more = 0;
    for (const auto& part : parts)
        more += listOf (part).size();
    out.reserve (out.size() + more);
    for (const auto& part : parts)
    {
        const auto& list = listOf (part);
        out.insert (out.end(), list.begin(), list.end());
    }
}

namespace chunkpool
{
// A wait that is likely short (a worker between a build's calls, a caller
// whose workers are finishing) first polls for this long: a sleep and its
// wake-up cost more than that, and far more on a loaded machine.
inline constexpr auto spinBeforeSleep = std::chrono::microseconds (30);
// While calls come less than this apart, a worker that has finished goes on
// polling until half as long again as the latest gap between two calls has
// passed since the latest call (at most this long) before it sleeps. Past
// the first spin it polls between short naps: a timer, not the caller,
// wakes it, and on a loaded machine it leaves the cores to the threads
// doing work.
inline constexpr auto closeCalls = std::chrono::microseconds (4000);
inline constexpr auto nap = std::chrono::microseconds (50);
// How many more workers each woken worker wakes, while chunks wait.
inline constexpr size_t wakesPassedOn = 2;
// How many workers a caller that tells of a call ahead wakes itself (the
// first of them wakes the rest).
inline constexpr size_t wakesByCaller = 2;

inline void relax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Polls `done` until it holds or `budget` is spent; true if it held.
// After the first few microseconds it yields between polls, so on a busy
// machine the thread it waits for can have this core.
template <typename Done>
bool spinUntil (std::chrono::steady_clock::duration budget, Done&& done)
{
    const auto until = std::chrono::steady_clock::now() + budget;
    for (int round = 0;; ++round)
    {
        for (int i = 0; i < 32; ++i)
        {
            if (done())
                return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= until)
            return done();
        if (round >= 8)
            std::this_thread::yield();
    }
}

// Polls `done` between naps until it holds or `budget` is spent; true if it held.
template <typename Done>
bool napUntil (std::chrono::steady_clock::duration budget, Done&& done)
{
    const auto until = std::chrono::steady_clock::now() + budget;
    while (! done())
    {
        if (std::chrono::steady_clock::now() >= until)
            return done();
        std::this_thread::sleep_for (nap);
    }
    return true;
}

// One runChunks call. Its chunks from 1 on are claimed one at a time under
// the pool's lock, by idle workers and by the caller.
struct Job
{
    void (*run) (void* work, size_t chunk) = nullptr;
    void* work = nullptr;
    size_t chunks = 0;
    size_t nextChunk = 1; // under the pool's lock
    std::mutex lock;
    std::condition_variable finished;
    // Chunks workers claimed and have not finished: changed under `lock`,
    // read without it by a caller polling before it sleeps.
    std::atomic<size_t> running { 0 };
    std::exception_ptr failure; // the first a worker met (under `lock`)
    uint64_t order = 0;         // offers made before this one (set by the pool)
    // The call whose chunk made this one (null: a call from outside any
    // chunk); it outlives this call, as its chunk waits for it.
    const Job* parent = nullptr;

    // Whether this call was made, at any depth, from a chunk of `outer`.
    bool nestedIn (const Job& outer) const noexcept
    {
        for (const Job* p = parent; p != nullptr; p = p->parent)
            if (p == &outer)
                return true;
        return false;
    }
    // The call whose chunk this thread is running (null: none).
    static const Job*& current() noexcept
    {
        thread_local const Job* job = nullptr;
        return job;
    }
    // Marks this thread as running a chunk of `job` while it lives.
    struct InChunk
    {
        const Job* before;
        explicit InChunk (const Job& job) noexcept : before (std::exchange (current(), &job)) {}
        ~InChunk() { current() = before; }
        InChunk (const InChunk&) = delete;
        InChunk& operator= (const InChunk&) = delete;
    };
};

class Pool
{
public:
    static Pool& shared()
    {
        static Pool pool;
        return pool;
    }

    // Wakes only as many sleeping workers as there are chunks to claim
    // beyond the threads already coming for them (the caller runs chunk 0;
    // polling workers take chunks unwoken). The caller wakes one; the rest
    // are woken by woken workers.
    void offer (Job& job)
    {
        Told told;
        bool afterRest = false;
        {
            const std::lock_guard<std::mutex> held (lock);
            job.order = offers++;
            newest.store (job.order, std::memory_order_release);
            jobs.push_back (&job);
            queued.store (jobs.size(), std::memory_order_release);
            unclaimed += job.chunks - 1;
            const size_t coming = polling + woken + chained;
            const size_t wanted = unclaimed > coming ? unclaimed - coming : 0;
            const size_t wake = std::min (wanted, asleep - std::min (asleep, woken + chained));
            if (wake > 0 && woken == 0)
            {
                told = tellSleepers (1);
                chained += wake - told.count;
            }
            else
                chained += wake; // a worker on its way up passes them on
            const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
            const auto gap = now - lastOffer.load (std::memory_order_relaxed);
            afterRest = gap > std::chrono::steady_clock::duration (std::chrono::milliseconds (2)).count();
            lastGap.store (gap, std::memory_order_relaxed);
            lastOffer.store (now, std::memory_order_relaxed);
        }
        if (told.count > 0)
        {
            // Only for the first call after a rest: the calls of one burst
            // (a build's stages) would each pay the workers' moves again
            // whenever their caller changed CPU between them.
            if (afterRest)
                keepOffCallersCpu();
            wake (told);
        }
    }

    // For a call of `chunks` chunks its caller is about to offer, after a
    // step of its own that ends within `within`: wakes the sleeping workers
    // the call will want now, each from here rather than passed on, so their
    // wake-ups pass during that step, and has them poll until the offer (or
    // until `within` has passed) rather than go back to sleep.
    void expect (size_t chunks, std::chrono::steady_clock::duration within)
    {
        if (chunks < 2)
            return;
        Told told;
        bool afterRest = false;
        {
            const std::lock_guard<std::mutex> held (lock);
            const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
            expectedUntil.store (std::max (expectedUntil.load (std::memory_order_relaxed), now + within.count()),
                                 std::memory_order_relaxed);
            const size_t wanted = unclaimed + chunks - 1;
            const size_t coming = polling + woken + chained;
            const size_t wake = wanted > coming ? std::min (wanted - coming, asleep - std::min (asleep, woken + chained)) : 0;
            told = tellSleepers (std::min (wake, wakesByCaller));
            chained += wake - told.count;
            const auto gap = now - lastOffer.load (std::memory_order_relaxed);
            afterRest = gap > std::chrono::steady_clock::duration (std::chrono::milliseconds (2)).count();
        }
        if (told.count == 0)
            return;
        if (afterRest)
            keepOffCallersCpu();
        wake (told);
    }

    // The job's next chunk not yet claimed; none: SIZE_MAX.
    size_t claim (Job& job)
    {
        const std::lock_guard<std::mutex> held (lock);
        return claimHeld (job);
    }

    // Whether a job offered after `mine` may still have chunks to claim (a hint, read without the lock).
    bool mayHelpAfter (const Job& mine) const noexcept
    {
        return queued.load (std::memory_order_acquire) != 0 && newest.load (std::memory_order_acquire) > mine.order;
    }
    // The latest offer's order (a hint, read without the lock): a caller
    // that found nothing to help with looks again only after a newer offer.
    uint64_t newestOffer() const noexcept { return newest.load (std::memory_order_acquire); }

    // For a caller whose own chunks are all claimed and not all finished:
    // runs one chunk of a job its workers' chunks nest, as a worker runs it.
    // False when there is none. A job of another caller is left to the
    // workers: its chunk could keep this caller past the end of its own.
    bool helpAfter (const Job& mine)
    {
        std::unique_lock<std::mutex> held (lock);
        for (Job* other : jobs)
            if (other->order > mine.order && other->nestedIn (mine))
            {
                const size_t chunk = claimStarted (*other);
                held.unlock();
                runClaimed (*other, chunk);
                return true;
            }
        return false;
    }

    // How many workers the pool has (none: every chunk runs on its caller).
    size_t workerCount() const noexcept { return workers.size(); }

    ~Pool()
    {
        {
            const std::lock_guard<std::mutex> held (lock);
            stopping = true;
        }
        for (auto& sleeper : sleepers)
            sleeper.wake.notify_all();
        for (auto& worker : workers)
            worker.join();
    }

    Pool (const Pool&) = delete;
    Pool& operator= (const Pool&) = delete;

private:
    static constexpr size_t mostWorkers = 8;

#if defined(__linux__)
    // Before the first wake after a rest from a thread outside the pool: the
    // workers may run on any CPU the caller may but the caller's (set again
    // only when the caller's CPU or its set is another than last time). The
    // set is read again each time, so a taskset on the process after the
    // pool started is followed; a caller held to one CPU tells nothing of
    // where the workers may run, and the set known before stays. A worker's
    // own nested call leaves them as they are.
    void keepOffCallersCpu() noexcept
    {
        if (isWorker())
            return;
        const std::lock_guard<std::mutex> held (cpuSetLock);
        cpu_set_t now;
        CPU_ZERO (&now);
        bool newSet = false;
        if (sched_getaffinity (0, sizeof (now), &now) == 0 && CPU_COUNT (&now) >= 2 && ! CPU_EQUAL (&now, &allowed))
        {
            allowed = now;
            newSet = true;
        }
        if (CPU_COUNT (&allowed) < 2)
            return;
        const int cpu = sched_getcpu();
        if (cpu < 0 || cpu >= CPU_SETSIZE || ! CPU_ISSET (cpu, &allowed) || (cpu == keptOff && ! newSet))
            return;
        cpu_set_t others = allowed;
        CPU_CLR (cpu, &others);
        bool all = true;
        for (const auto& tid : workerTids)
        {
            const auto t = tid.load (std::memory_order_acquire);
            all = all && t != 0;
            if (t > 0)
                sched_setaffinity (t, sizeof (others), &others);
        }
        keptOff = all ? cpu : -1;
    }
    std::mutex cpuSetLock; // callers outside the pool may wake it at once
    cpu_set_t allowed {};  // where the workers may run (under cpuSetLock)
    int keptOff = -1;      // the CPU they keep off, if any (under cpuSetLock)
    // Each worker's thread id once it runs (-1: no such worker).
    std::atomic<pid_t> workerTids[mostWorkers] {};
#else
    void keepOffCallersCpu() noexcept {}
#endif

    static bool& isWorker() noexcept
    {
        thread_local bool worker = false;
        return worker;
    }

    Pool()
    {
        const size_t count = std::min<size_t> (mostWorkers, std::max<size_t> (2, std::thread::hardware_concurrency()) - 1);
#if defined(__linux__)
        CPU_ZERO (&allowed);
        if (sched_getaffinity (0, sizeof (allowed), &allowed) != 0)
            CPU_ZERO (&allowed);
        for (size_t i = count; i < mostWorkers; ++i)
            workerTids[i].store (-1, std::memory_order_relaxed);
#endif
        try
        {
            for (size_t i = 0; i < count; ++i)
                workers.emplace_back ([this, i] {
                    isWorker() = true;
#if defined(__linux__)
                    workerTids[i].store (static_cast<pid_t> (syscall (SYS_gettid)), std::memory_order_release);
#endif
                    serve (i);
                });
        }
        catch (const std::system_error&) // fewer workers, or none: callers run their chunks
        {
#if defined(__linux__)
            for (size_t i = workers.size(); i < mostWorkers; ++i)
                workerTids[i].store (-1, std::memory_order_relaxed);
#endif
        }
    }

    // Whether a call told of by expect may still come.
    bool awaited() const noexcept
    {
        return expectedUntil.load (std::memory_order_relaxed) > std::chrono::steady_clock::now().time_since_epoch().count();
    }

    // A job stays queued while it has chunks to claim.
    size_t claimHeld (Job& job)
    {
        if (job.nextChunk >= job.chunks)
            return SIZE_MAX;
        const size_t chunk = job.nextChunk++;
        --unclaimed;
        if (job.nextChunk == job.chunks)
        {
            jobs.erase (std::find (jobs.begin(), jobs.end(), &job));
            queued.store (jobs.size(), std::memory_order_release);
        }
        return chunk;
    }

    // How long a worker that has just finished polls for the next call.
    std::chrono::steady_clock::duration pollBudget() const noexcept
    {
        const std::chrono::steady_clock::duration gap (lastGap.load (std::memory_order_relaxed));
        const std::chrono::steady_clock::duration since (std::chrono::steady_clock::now().time_since_epoch().count()
                                                         - lastOffer.load (std::memory_order_relaxed));
        if (gap >= closeCalls)
            return spinBeforeSleep;
        const std::chrono::steady_clock::duration expected = gap + gap / 2 - since;
        return std::clamp<std::chrono::steady_clock::duration> (expected, spinBeforeSleep, closeCalls);
    }

    // For a worker just woken (under the pool's lock): wakes up to
    // `wakesPassedOn` more of the wakes asked for, while chunks still wait
    // for a thread beyond those coming for them (this one too).
    void passWakesOn (std::unique_lock<std::mutex>& held)
    {
        if (chained == 0)
            return;
        const size_t coming = polling + woken + 1;
        // Before a call told of comes, the wakes asked for are all wanted,
        // and passed on at once: there is no chunk yet for this worker.
        const bool early = jobs.empty() && awaited();
        const size_t wanted = early ? chained : unclaimed > coming ? unclaimed - coming : 0;
        const size_t idle = asleep - std::min (asleep, woken);
        const size_t pass = std::min ({ chained, wanted, idle, early ? chained : wakesPassedOn });
        const auto told = tellSleepers (pass);
        chained = std::min ({ chained - std::min (chained, pass), wanted - pass, idle - pass });
        if (told.count == 0)
            return;
        held.unlock();
        wake (told);
        held.lock();
    }

    // Sleeping workers chosen to wake (under the pool's lock), woken once it
    // is let go. Each sleeps on a condition of its own: signals of one
    // shared condition variable after the first wait until the waiters
    // signalled before have run, which on a loaded machine costs the
    // signalling thread a wake-up's latency for each.
    struct Told
    {
        size_t of[mostWorkers] {};
        size_t count = 0;
    };
    Told tellSleepers (size_t n)
    {
        Told told;
        for (size_t i = 0; i < mostWorkers && told.count < n; ++i)
            if (sleepers[i].sleeping && ! sleepers[i].told)
            {
                sleepers[i].told = true;
                told.of[told.count++] = i;
            }
        woken += told.count;
        return told;
    }
    void wake (const Told& told)
    {
        for (size_t i = 0; i < told.count; ++i)
            sleepers[told.of[i]].wake.notify_one();
    }

    void serve (size_t self)
    {
        auto& me = sleepers[self];
        std::unique_lock<std::mutex> held (lock);
        for (;;)
        {
            if (jobs.empty() && ! stopping)
            {
                // Builds make calls in quick runs: the next is often
                // offered while this worker still polls.
                ++polling;
                held.unlock();
                const auto budget = pollBudget();
                const auto queuedJob = [this] { return queued.load (std::memory_order_acquire) != 0; };
                // A call said to come soon is polled for without naps.
                const std::chrono::steady_clock::duration expected (
                    expectedUntil.load (std::memory_order_relaxed) - std::chrono::steady_clock::now().time_since_epoch().count());
                const auto spin = std::max<std::chrono::steady_clock::duration> (spinBeforeSleep, expected);
                if (! spinUntil (spin, queuedJob) && budget > spin)
                    napUntil (budget - spin, queuedJob);
                held.lock();
                --polling;
            }
            while (jobs.empty() && ! stopping)
            {
                ++asleep;
                me.sleeping = true;
                me.wake.wait (held);
                me.sleeping = false;
                --asleep;
                if (me.told)
                {
                    me.told = false;
                    woken -= std::min<size_t> (woken, 1);
                }
                passWakesOn (held);
                if (jobs.empty() && awaited())
                    break; // woken for a call said to come: polled for
            }
            if (stopping)
                return;
            if (jobs.empty())
                continue;
            Job& job = *jobs.front();
            const size_t chunk = claimStarted (job);
            held.unlock();
            runClaimed (job, chunk);
            held.lock();
        }
    }

    // A queued job's next chunk, claimed for a thread other than its caller
    // (under the pool's lock).
    size_t claimStarted (Job& job)
    {
        const size_t chunk = claimHeld (job);
        // Counted before the pool's lock is let go: a caller that finds
        // nothing left to claim then waits for this chunk.
        const std::lock_guard<std::mutex> jobHeld (job.lock);
        job.running.fetch_add (1, std::memory_order_relaxed);
        return chunk;
    }

    static void runClaimed (Job& job, size_t chunk)
    {
        std::exception_ptr failure;
        try
        {
            const Job::InChunk inChunk (job);
            job.run (job.work, chunk);
        }
        catch (...)
        {
            failure = std::current_exception();
        }
        // Told under the job's lock: the caller takes that lock before it
        // returns (and ends the job), so it cannot return before this lets go.
        const std::lock_guard<std::mutex> jobHeld (job.lock);
        if (failure != nullptr && job.failure == nullptr)
            job.failure = failure;
        if (job.running.fetch_sub (1, std::memory_order_release) == 1)
            job.finished.notify_one();
    }

    std::mutex lock;
    // A worker's own wake, and whether it sleeps on it and was told to wake (under `lock`).
    struct Sleeper
    {
        std::condition_variable wake;
        bool sleeping = false, told = false;
    };
    Sleeper sleepers[mostWorkers];
    std::deque<Job*> jobs;
    std::atomic<size_t> queued { 0 }; // jobs.size(), for workers polling without the lock
    size_t polling = 0;               // workers polling for a job (under `lock`)
    size_t asleep = 0;                // workers waiting on their wakes (under `lock`)
    size_t woken = 0;                 // of those, told to wake and not yet awake (under `lock`)
    size_t chained = 0;               // of the others, to be woken by woken workers (under `lock`)
    size_t unclaimed = 0;             // chunks of queued jobs not yet claimed (under `lock`)
    // When the latest call was offered and how long after the one before
    // (steady clock ticks; written under `lock`, read by polling workers).
    std::atomic<int64_t> lastOffer { 0 };
    std::atomic<int64_t> lastGap { std::numeric_limits<int64_t>::max() };
    // Until when a call told of by expect is awaited (steady clock ticks).
    std::atomic<int64_t> expectedUntil { 0 };
    uint64_t offers = 0;              // under `lock`
    std::atomic<uint64_t> newest { 0 }; // the latest offer's order
    std::vector<std::thread> workers;
    bool stopping = false;
};
} // namespace chunkpool

// runChunks whose caller, once its own chunks are done, polls for the
// others for up to `pollFor` before it sleeps (rather than the short spin):
// for a call whose caller waits on the result with nothing else to do,
// where a sleep's wake-up would come on top of the last chunk.
template <typename Work>
void runChunksPolling (size_t chunks, std::chrono::steady_clock::duration pollFor, Work&& work);

template <typename Work>
void runChunks (size_t chunks, Work&& work)
{
    runChunksPolling (chunks, chunkpool::spinBeforeSleep, std::forward<Work> (work));
}

template <typename Work>
void runChunksPolling (size_t chunks, std::chrono::steady_clock::duration pollFor, Work&& work)
{
    if (chunks == 0)
        return;
    if (chunks == 1)
    {
        work (size_t { 0 });
        return;
    }
    auto call = [&work] (size_t chunk) { work (chunk); };
    using Call = decltype (call);
    chunkpool::Job job;
    job.run = [] (void* w, size_t chunk) { (*static_cast<Call*> (w)) (chunk); };
    job.work = std::addressof (call);
    job.chunks = chunks;
    job.parent = chunkpool::Job::current();
    auto& pool = chunkpool::Pool::shared();
    pool.offer (job);
    std::exception_ptr failure;
    const auto runHere = [&] (size_t chunk) {
        try
        {
            const chunkpool::Job::InChunk inChunk (job);
            work (chunk);
        }
        catch (...)
        {
            if (failure == nullptr)
                failure = std::current_exception();
        }
    };
    runHere (0);
    for (size_t chunk = pool.claim (job); chunk != SIZE_MAX; chunk = pool.claim (job))
        runHere (chunk);
    // While workers finish this call's chunks, the caller runs chunks of
    // calls those chunks nest, else polls for a
    // short while and then sleeps. The job's lock is taken either way,
    // after the last worker has let go of it.
    auto until = std::chrono::steady_clock::now() + pollFor;
    uint64_t lookedUpTo = UINT64_MAX; // the latest offer a look found nothing to help with among
    for (int round = 0; job.running.load (std::memory_order_acquire) != 0; ++round)
    {
        if (const auto newest = pool.newestOffer(); newest != lookedUpTo && pool.mayHelpAfter (job))
        {
            if (pool.helpAfter (job))
            {
                until = std::chrono::steady_clock::now() + pollFor;
                round = 0;
                continue;
            }
            lookedUpTo = newest;
        }
        if (std::chrono::steady_clock::now() >= until)
            break;
        for (int i = 0; i < 32; ++i)
            chunkpool::relax();
        if (round >= 8)
            std::this_thread::yield();
    }
    {
        std::unique_lock<std::mutex> held (job.lock);
        job.finished.wait (held, [&job] { return job.running.load (std::memory_order_relaxed) == 0; });
        if (failure == nullptr)
            failure = job.failure;
    }
    if (failure != nullptr)
        std::rethrow_exception (failure);
}

// Tells the pool a call of `chunks` chunks comes within `within` (the
// caller's own step before it): the workers it wants wake now.
inline void expectChunks (size_t chunks, std::chrono::steady_clock::duration within)
{
    chunkpool::Pool::shared().expect (chunks, within);
}

namespace chunkpool
{
// One long-lived thread that frees what callers hand it, in the order
// handed, so a caller does not wait while a large structure is taken apart.
// Started on first use; drained and joined at exit.
class Releaser
{
public:
    struct Held
    {
        virtual ~Held() = default;
    };

    static Releaser& shared()
    {
        static Releaser releaser;
        return releaser;
    }

    // False when there is no thread to free it on (the caller frees it).
    bool take (std::unique_ptr<Held>& held)
    {
        if (! started)
            return false;
        {
            const std::lock_guard<std::mutex> guard (lock);
            queue.push_back (std::move (held));
        }
        available.notify_one();
        return true;
    }

    ~Releaser()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            stopping = true;
        }
        available.notify_one();
        if (started)
            worker.join();
    }

    Releaser (const Releaser&) = delete;
    Releaser& operator= (const Releaser&) = delete;

private:
    Releaser()
    {
        try
        {
            worker = std::thread ([this] { serve(); });
            started = true;
        }
        catch (const std::system_error&)
        {
        }
    }

    void serve()
    {
        std::unique_lock<std::mutex> held (lock);
        for (;;)
        {
            available.wait (held, [this] { return stopping || ! queue.empty(); });
            if (queue.empty())
                return; // stopping, with nothing left to free
            auto next = std::move (queue.front());
            queue.pop_front();
            held.unlock();
            next.reset();
            held.lock();
        }
    }

    std::mutex lock;
    std::condition_variable available;
    std::deque<std::unique_ptr<Held>> queue;
    std::thread worker;
    bool started = false;
    bool stopping = false;
};
} // namespace chunkpool

// Frees `held` on the releasing thread (in the order handed), or here when
// that cannot be had. What `held` owns must not be used by anyone after the
// call, and its destructor must be safe on another thread.
template <typename T>
void releaseBeside (std::unique_ptr<T> held) noexcept
{
    if (held == nullptr)
        return;
    struct Holder : chunkpool::Releaser::Held
    {
        explicit Holder (std::unique_ptr<T> p) noexcept : owned (std::move (p)) {}
        std::unique_ptr<T> owned;
    };
    try
    {
        std::unique_ptr<chunkpool::Releaser::Held> holder = std::make_unique<Holder> (std::move (held));
        if (! chunkpool::Releaser::shared().take (holder))
            holder.reset();
    }
    catch (...) // no memory for the hand-over: freed here (held is empty only once handed)
    {
    }
}
} // namespace Sonvale
