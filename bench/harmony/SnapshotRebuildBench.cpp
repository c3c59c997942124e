// The render snapshot rebuild as the message thread makes it: project the
// timeline (200 looped clips of 64 notes, 8 passes each, 102,400 notes),
// carry 2,000 links into the projected graph, then index and solve it.

#include "harmony/RealtimeFrequencyCache.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"
#include "support/ClipProjectFixture.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_RenderSnapshotRebuild (benchmark::State& state)
{
    const auto project = zibrobench::makeClipProject (8);
    size_t notes = 0;
    for (auto _ : state)
    {
        auto timeline = Sonvale::buildTimelineNotesWithClips ({}, project.tracks);
        auto snapshot = Sonvale::harmony::buildFrequencySnapshot (
            Sonvale::buildProjectedHarmonicGraph (std::move (timeline), project.links), 1);
        notes = snapshot->notes.size();
        benchmark::DoNotOptimize (snapshot);
    }
    state.counters["notes"] = static_cast<double> (notes);
}
BENCHMARK (BM_RenderSnapshotRebuild)->Unit (benchmark::kMillisecond);
} // namespace
