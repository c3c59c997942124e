#pragma once

// A small pool of render worker threads that take a block's independent
// tasks (a track's instrument, a group of tracks that share one engine)
// beside the audio thread, as a DAW spreads its tracks over cores.
//
// Threads: start() and stop() run on the message (or export) thread while no
// block runs, or at least while no block is between begin() and the last
// wait. Everything else is the audio thread's, except run by the workers.
// The audio thread publishes a job with begin() (plain stores, then one
// release store of the claim word) and wakes the workers with a semaphore
// post, which never blocks. Tasks are claimed one at a time through a
// compare-and-swap on the claim word, by workers and by the audio thread
// alike; the audio thread runs every task nobody has started and waits
// (spinning with a pause, no lock) only for tasks a worker is running.
// Nothing here allocates after start().
//
// Lifecycle: threads exist between start() and stop() (or destruction); with
// no thread every task runs on the audio thread, in begin()'s caller, in order.

#include <array>
#include <atomic>
#include <cstdint>
#include <semaphore>
#include <thread>
#include <vector>

namespace Playback
{
class RenderWorkerPool
{
public:
    using TaskFunction = void (*) (void* context, int task) noexcept;
    static constexpr int maxTasks = 64;

    RenderWorkerPool() = default;
    ~RenderWorkerPool();
    RenderWorkerPool (const RenderWorkerPool&) = delete;
    RenderWorkerPool& operator= (const RenderWorkerPool&) = delete;

    // Message thread: makes `count` worker threads (clamped to 0..maxWorkers),
    // replacing any there are; 0 leaves none.
    void start (int count);
    void stop();
    int workerCount() const noexcept { return running.load (std::memory_order_acquire); }

    // The count a real-time render uses on this machine: one core stays for
    // the rest of the system, and more than three workers gain little for a
    // block of a few dozen tracks.
    static int defaultWorkerCount() noexcept;
    static constexpr int maxWorkers = 8;

    // Audio thread. Publishes tasks 0..count-1 of `function` and wakes up to
    // count-1 workers. The previous job must be finished (waitForAll).
    void begin (TaskFunction function, void* context, int count) noexcept;
    // Audio thread: true once `task` has finished. Runs unstarted tasks of
    // the job while it waits.
    void waitFor (int task) noexcept;
    void waitForAll() noexcept;

private:
    static constexpr std::uint64_t indexMask = 0xffff;
    static std::uint64_t word (std::uint64_t generation, int count, int index) noexcept
    {
        return (generation << 32) | ((std::uint64_t) count << 16) | (std::uint64_t) index;
    }
    // Claims and runs one task; false when every task is claimed.
    bool runOne() noexcept;
    void workerLoop() noexcept;
    static void pause() noexcept;

    std::atomic<std::uint64_t> claim { 0 }; // generation | count | next index
    std::uint64_t generation = 0;           // the audio thread's
    int taskCount = 0;                      // the audio thread's copy of the job size
    TaskFunction jobFunction = nullptr;     // written before the claim word's release store
    void* jobContext = nullptr;
    std::array<std::atomic<std::uint32_t>, maxTasks> done {};

    std::counting_semaphore<> wake { 0 };
    std::atomic<bool> quitting { false };
    std::atomic<int> running { 0 };
    std::vector<std::thread> threads;
};
} // namespace Playback
