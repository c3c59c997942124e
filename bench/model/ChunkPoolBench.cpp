// One runChunks call of 2, 4 or 8 chunks, each chunk tiny (a few adds) or
// about 100 us of arithmetic, wall time per call: what the pool's hand-out,
// wake-ups and the caller's wait cost beside the work. In series: five calls
// back to back, as a build's stages follow each other; nested: each of four
// chunks makes an inner call of two.

#include "model/ParallelChunks.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace
{
// Dependent arithmetic the compiler cannot fold away.
uint64_t busyWork (uint64_t iterations, uint64_t seed) noexcept
{
    uint64_t x = seed | 1;
    for (uint64_t i = 0; i < iterations; ++i)
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    return x;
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

// Args: chunks, chunk work in us (0: tiny).
void BM_RunChunks (benchmark::State& state)
{
    const auto chunks = static_cast<size_t> (state.range (0));
    const uint64_t iterations = state.range (1) == 0 ? 16 : iterationsFor (static_cast<double> (state.range (1)));
    std::vector<uint64_t> out (chunks * 8);
    for (auto _ : state)
    {
        Sonvale::runChunks (chunks, [&] (size_t c) { out[c * 8] = busyWork (iterations, c); });
        benchmark::DoNotOptimize (out.data());
    }
    state.counters["chunks"] = static_cast<double> (chunks);
}
BENCHMARK (BM_RunChunks)
    ->ArgsProduct ({ { 2, 4, 8 }, { 0, 100 } })
    ->Unit (benchmark::kMicrosecond)
    ->UseRealTime();

// Five calls in a row per iteration (the time is for the five; items: calls), as a build's stages follow each other.
void BM_RunChunksInSeries (benchmark::State& state)
{
    const auto chunks = static_cast<size_t> (state.range (0));
    const uint64_t iterations = state.range (1) == 0 ? 16 : iterationsFor (static_cast<double> (state.range (1)));
    std::vector<uint64_t> out (chunks * 8);
    constexpr int calls = 5;
    for (auto _ : state)
        for (int k = 0; k < calls; ++k)
        {
            Sonvale::runChunks (chunks, [&] (size_t c) { out[c * 8] = busyWork (iterations, c + static_cast<size_t> (k)); });
            benchmark::DoNotOptimize (out.data());
        }
    state.SetItemsProcessed (state.iterations() * calls);
}
BENCHMARK (BM_RunChunksInSeries)
    ->ArgsProduct ({ { 2, 4, 8 }, { 0, 100 } })
    ->Unit (benchmark::kMicrosecond)
    ->UseRealTime();

// Each of 4 chunks calls runChunks of 2 again.
void BM_RunChunksNested (benchmark::State& state)
{
    const uint64_t iterations = state.range (0) == 0 ? 16 : iterationsFor (static_cast<double> (state.range (0)));
    std::vector<uint64_t> out (8 * 8);
    for (auto _ : state)
    {
        Sonvale::runChunks (4, [&] (size_t o) {
            Sonvale::runChunks (2, [&] (size_t i) { out[(o * 2 + i) * 8] = busyWork (iterations, o * 2 + i); });
        });
        benchmark::DoNotOptimize (out.data());
    }
}
BENCHMARK (BM_RunChunksNested)->Arg (0)->Arg (100)->Unit (benchmark::kMicrosecond)->UseRealTime();
} // namespace
