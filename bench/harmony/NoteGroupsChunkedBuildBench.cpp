// The note groups of a full build of the clip project, built in chunks on
// the worker pool.

#include "model/IdGroups.h"
#include "model/IdGroupsChunkedBuild.h"
#include "model/ParallelChunks.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

namespace
{
// The note groups of the clip project as its full build makes them, built
// in four chunks on the pool: 12,800 sources with their 8 instances' graph
// ids in one run each, and each instance's own timeline id with its graph
// id (115,200 keys, 204,800 pairs). Untimed: adding the pairs.
void BM_NoteGroupsBuiltInChunks (benchmark::State& state)
{
    constexpr int32_t sources = 12'800, passes = 8;
    Sonvale::IdGroups::Builder builder;
    const auto addPairs = [&builder] {
        builder.reserve (static_cast<size_t> (sources * passes * 2));
        for (int32_t s = 0; s < sources; ++s)
            for (int32_t pass = 0; pass < passes; ++pass)
            {
                const int32_t graphId = 1'000'000 + pass * sources + s;
                if (pass == 0)
                    for (int32_t each = 0; each < passes; ++each)
                        builder.add (s, 1'000'000 + each * sources + s);
                builder.add (-1 - graphId, graphId);
            }
        builder.expectKeys (static_cast<size_t> (sources * (passes + 1)));
    };
    size_t keys = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        addPairs();
        state.ResumeTiming();
        auto groups = builder.buildInChunks (4, [] (size_t chunks, const auto& work) { Sonvale::runChunks (chunks, work); });
        keys = groups.size();
        benchmark::DoNotOptimize (groups);
    }
    state.counters["keys"] = static_cast<double> (keys);
}
BENCHMARK (BM_NoteGroupsBuiltInChunks)->Unit (benchmark::kMicrosecond);
} // namespace
