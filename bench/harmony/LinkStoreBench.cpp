#include "harmony/LinkStore.h"

#include <benchmark/benchmark.h>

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
} // namespace

BENCHMARK (BM_WouldCreateCycleChain)->Arg (10000)->Unit (benchmark::kMicrosecond);
