/*
 * Spreads one job at a time over worker threads and the calling thread. begin() clears the done
 * flags and publishes the job in the claim word, runOne() advances the index in that word to take
 * a task and raises its done flag afterwards, and waitFor() watches those flags while taking tasks
 * itself. Workers sleep on the semaphore between jobs, and stop() uses the same semaphore to wake
 * them for quitting.
 */
#include "playback/RenderWorkerPool.h"

#include <algorithm>

#include <pthread.h>

namespace Playback
{
RenderWorkerPool::~RenderWorkerPool() { stop(); }

int RenderWorkerPool::defaultWorkerCount() noexcept
{
    // The count may be 0 when the system cannot tell; the clamp then turns -1 into no workers.
    // Eight cores give 7, cut to 3.
    const int cores = (int) std::thread::hardware_concurrency();
    return std::clamp (cores - 1, 0, 3);
}

void RenderWorkerPool::start (int count)
{
    stop();
    count = std::clamp (count, 0, maxWorkers);
    quitting.store (false, std::memory_order_release);
    threads.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        try
        {
            threads.emplace_back ([this] { workerLoop(); });
        }
        catch (...)
        {
            break; // fewer workers: the audio thread takes what they would have
        }
        pthread_setname_np (threads.back().native_handle(), "zibro render");
    }
    running.store ((int) threads.size(), std::memory_order_release);
}

void RenderWorkerPool::stop()
{
    if (threads.empty())
        return;
    running.store (0, std::memory_order_release);
    quitting.store (true, std::memory_order_release);
    // One post per thread, after the flag is set: each worker that wakes sees it and returns, so
    // the joins below can finish.
    wake.release ((std::ptrdiff_t) threads.size());
    for (auto& t : threads)
        t.join();
    threads.clear();
    // Posts nobody took stay counted; the next workers would only wake for nothing.
    while (wake.try_acquire())
    {
    }
}

void RenderWorkerPool::pause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile ("yield");
#endif
}

void RenderWorkerPool::begin (TaskFunction function, void* context, int count) noexcept
{
    count = std::clamp (count, 0, maxTasks);
    jobFunction = function;
    jobContext = context;
    taskCount = count;
    for (int i = 0; i < count; ++i)
        done[(size_t) i].store (0, std::memory_order_relaxed);
    // A new generation makes the word differ from the last job's even at equal count and index, so
    // a compare-and-swap from a stale word fails.
    ++generation;
    claim.store (word (generation, count, 0), std::memory_order_release);
    // The audio thread runs one task itself, so a job of one task wakes nobody.
    const int wanted = std::min (running.load (std::memory_order_acquire), count - 1);
    if (wanted > 0)
        wake.release (wanted);
}

bool RenderWorkerPool::runOne() noexcept
{
    auto current = claim.load (std::memory_order_acquire);
    for (;;)
    {
        const int index = (int) (current & indexMask);
        const int count = (int) ((current >> 16) & indexMask);
        if (index >= count)
            return false;
        // Adding 1 moves only the low index field: with count 3, index 2 becomes 3 and the next
        // caller gets false. A failed exchange reloads current, so the bounds are checked again.
        if (claim.compare_exchange_weak (current, current + 1, std::memory_order_acq_rel, std::memory_order_acquire))
        {
            jobFunction (jobContext, index);
            // Pairs with the acquire load in waitFor(), so whoever sees the flag also sees what
            // the task wrote.
            done[(size_t) index].store (1, std::memory_order_release);
            return true;
        }
    }
}

void RenderWorkerPool::waitFor (int task) noexcept
{
    if (task < 0 || task >= taskCount)
        return;
    while (done[(size_t) task].load (std::memory_order_acquire) == 0)
        if (! runOne())
            pause();
}

void RenderWorkerPool::waitForAll() noexcept
{
    for (int i = 0; i < taskCount; ++i)
        waitFor (i);
}

void RenderWorkerPool::workerLoop() noexcept
{
    for (;;)
    {
        wake.acquire();
        if (quitting.load (std::memory_order_acquire))
            return;
        while (runOne())
        {
        }
    }
}
} // namespace Playback
