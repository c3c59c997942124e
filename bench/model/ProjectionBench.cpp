// Rebuild of the render snapshot of a large project: 200 looped clips of 64
// notes, 8 passes each, with 2,000 links inside the clips. A rebuild must fit
// well inside one 128-sample block at 48 kHz (2.67 ms).

#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"
#include "model/TimelineScratch.h"
#include "support/ClipProjectFixture.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_ProjectTimeline (benchmark::State& state)
{
    const auto project = zibrobench::makeClipProject (8);
    for (auto _ : state)
        benchmark::DoNotOptimize (Sonvale::buildTimelineNotesWithClips ({}, project.tracks));
}
BENCHMARK (BM_ProjectTimeline)->Unit (benchmark::kMillisecond);

void BM_ProjectTimelineAndGraph (benchmark::State& state)
{
    const auto project = zibrobench::makeClipProject (8);
    for (auto _ : state)
    {
        auto timeline = Sonvale::buildTimelineNotesWithClips ({}, project.tracks);
        benchmark::DoNotOptimize (Sonvale::buildProjectedHarmonicGraph (timeline, project.links));
    }
}
BENCHMARK (BM_ProjectTimelineAndGraph)->Unit (benchmark::kMillisecond);

// The same timeline as render records (what the render snapshot keeps),
// made in chunks on a few threads: wall-clock time is the figure. Argument 1:
// with the buffers a long-lived builder keeps.
void BM_ProjectTimelineRecords (benchmark::State& state)
{
    const auto project = zibrobench::makeClipProject (8);
    Sonvale::TimelineScratch scratch;
    std::vector<uint32_t> freePositions;
    for (auto _ : state)
    {
        if (state.range (0) == 1)
            benchmark::DoNotOptimize (Sonvale::buildTimelineRecordsWithClips ({}, project.tracks, freePositions, nullptr, scratch));
        else
            benchmark::DoNotOptimize (Sonvale::buildTimelineRecordsWithClips ({}, project.tracks));
    }
}
BENCHMARK (BM_ProjectTimelineRecords)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_ProjectTimelineRecordsAndGraph (benchmark::State& state)
{
    const auto project = zibrobench::makeClipProject (8);
    for (auto _ : state)
        benchmark::DoNotOptimize (
            Sonvale::buildProjectedRenderGraph (Sonvale::buildTimelineRecordsWithClips ({}, project.tracks), project.links));
}
BENCHMARK (BM_ProjectTimelineRecordsAndGraph)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
