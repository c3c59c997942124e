// The solve of the projected graph alone, as the full build makes it: the
// 102,400-note clip project (200 looped clips of 64 notes, 8 passes each,
// 2,000 links carried onto the clip notes' graph ids), wall time per solve.
// "linked": notes some carried link names (solved in linked groups), the
// rest solve one per distinct pitch.

#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"
#include "support/ClipProjectFixture.h"

#include <benchmark/benchmark.h>

#include <unordered_set>

namespace
{
void BM_ProjectedSolve (benchmark::State& state)
{
    const auto project = zibrobench::makeClipProject (8);
    const auto graph = Sonvale::buildProjectedRenderGraph (Sonvale::buildTimelineRecordsWithClips ({}, project.tracks), project.links);
    for (auto _ : state)
    {
        auto frequencies = Sonvale::harmony::solveProjectedNotes (graph.notes.records(), graph.links);
        benchmark::DoNotOptimize (frequencies);
    }
    std::unordered_set<int32_t> linked;
    for (const auto& link : graph.links)
        linked.insert ({ link.slaveNoteId, link.masterNoteId });
    state.counters["notes"] = static_cast<double> (graph.notes.size());
    state.counters["links"] = static_cast<double> (graph.links.size());
    state.counters["linked"] = static_cast<double> (linked.size());
}
BENCHMARK (BM_ProjectedSolve)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
