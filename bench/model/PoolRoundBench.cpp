// What one round of the worker pool costs the caller: a runChunks call of
// 2, 4 or 6 chunks of little work, after the caller has been busy on its own
// for a while (0 us: rounds back to back, the workers still polling; 300 us:
// a build's serial stage between rounds; 6,000 us: rounds far apart, as
// single edits are, so the workers have gone to sleep and the round wakes
// them). Timed is the call alone: wall time (the
// benchmark's time), the calling thread's CPU in it, and how many of its
// chunks ran on another thread.

#include "model/ParallelChunks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <time.h>

namespace
{
uint64_t busyWork (uint64_t iterations, uint64_t seed) noexcept
{
    uint64_t x = seed | 1;
    for (uint64_t i = 0; i < iterations; ++i)
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    return x;
}

double threadCpuMicros() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) * 1e6 + static_cast<double> (t.tv_nsec) * 1e-3;
}

// Iterations of busyWork for about `micros` (measured once).
uint64_t iterationsFor (double micros)
{
    static const double perMicro = [] {
        constexpr uint64_t probe = 20'000'000;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize (busyWork (probe, 7));
        const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
        return static_cast<double> (probe) / us;
    }();
    return static_cast<uint64_t> (micros * perMicro);
}

// Args: chunks, the caller's busy time before each round (us), each chunk's work (us).
void BM_PoolRound (benchmark::State& state)
{
    const auto chunks = static_cast<size_t> (state.range (0));
    const uint64_t gap = iterationsFor (static_cast<double> (state.range (1)));
    const uint64_t work = state.range (2) == 0 ? 16 : iterationsFor (static_cast<double> (state.range (2)));
    std::vector<uint64_t> out (chunks * 8);
    const auto caller = std::this_thread::get_id();
    std::atomic<size_t> elsewhere { 0 };
    double cpu = 0.0;
    uint64_t sink = 0;
    std::vector<double> walls;
    for (auto _ : state)
    {
        sink += busyWork (gap, sink);
        const double cpuBefore = threadCpuMicros();
        const auto start = std::chrono::steady_clock::now();
        Sonvale::runChunks (chunks, [&] (size_t c) {
            out[c * 8] = busyWork (work, c);
            if (std::this_thread::get_id() != caller)
                elsewhere.fetch_add (1, std::memory_order_relaxed);
        });
        const auto end = std::chrono::steady_clock::now();
        cpu += threadCpuMicros() - cpuBefore;
        const double wall = std::chrono::duration<double> (end - start).count();
        state.SetIterationTime (wall);
        walls.push_back (wall * 1e6);
        benchmark::DoNotOptimize (out.data());
    }
    benchmark::DoNotOptimize (sink);
    const auto rounds = static_cast<double> (state.iterations());
    state.counters["caller_cpu_us"] = cpu / rounds;
    state.counters["elsewhere"] = static_cast<double> (elsewhere.load()) / rounds;
    if (! walls.empty())
    {
        std::sort (walls.begin(), walls.end());
        state.counters["median_us"] = walls[walls.size() / 2];
        state.counters["p90_us"] = walls[walls.size() * 9 / 10];
    }
}
BENCHMARK (BM_PoolRound)
    ->ArgsProduct ({ { 2, 4, 6 }, { 0, 300 }, { 0, 20 } })
    ->Unit (benchmark::kMicrosecond)
    ->UseManualTime();
// Rounds far apart: a fixed count, as each takes the gap's 6 ms of the run.
BENCHMARK (BM_PoolRound)
    ->ArgsProduct ({ { 2, 4, 6 }, { 6000 }, { 0, 20 } })
    ->Iterations (300)
    ->Unit (benchmark::kMicrosecond)
    ->UseManualTime();
} // namespace
