#include "harmony/LinkStore.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <random>

namespace
{
// Chain 1 -> 2 -> ... -> n+1; asking whether n+1 may become master of 1 walks it all.
void BM_WouldCreateCycleChain (benchmark::State& state)
{
    Sonvale::harmony::LinkStore store;
    const auto n = static_cast<int32_t> (state.range (0));
    for (int32_t i = 1; i <= n; ++i)
    {
        auto l = Sonvale::harmony::blankLink();
        l.id = i;
        l.slaveNoteId = i + 1;
        l.masterNoteId = i;
        store.appendLink (l);
    }
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (store.wouldCreateCycle (1, n + 1)); // true, whole chain
        benchmark::DoNotOptimize (store.wouldCreateCycle (n + 1, 1)); // false, at once
    }
}

// One link erased at a random place and appended again with a new id, so
// the store keeps its size: the erase moves every later link (and its key)
// down one place, the rest of the work is the link's own index entries.
void BM_EraseLinkAndAppend (benchmark::State& state)
{
    Sonvale::harmony::LinkStore store;
    std::atomic<uint64_t> generation { 0 };
    const auto n = static_cast<int32_t> (state.range (0));
    for (int32_t i = 1; i <= n; ++i)
    {
        auto l = Sonvale::harmony::blankLink();
        l.id = store.allocateLinkId();
        l.slaveNoteId = i + 1;
        l.masterNoteId = (i + 1) / 2;
        store.appendLink (l);
    }
    store.rebuildLinkIdIndex (generation);
    std::mt19937 rng (3);
    for (auto _ : state)
    {
        const auto p = rng() % store.links().size();
        auto l = store.links()[p];
        store.eraseLinksAt ({ p }, generation);
        l.id = store.allocateLinkId();
        store.appendLink (l);
    }
}
} // namespace

BENCHMARK (BM_WouldCreateCycleChain)->Arg (10000)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EraseLinkAndAppend)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);
