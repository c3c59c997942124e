// Rebuild of the render snapshot of a large project: 200 looped clips of 64
// notes, 8 passes each, with 2,000 links inside the clips. A rebuild must fit
// well inside one 128-sample block at 48 kHz (2.67 ms).

#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineInputs.h"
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

// Free notes alone as records (arg: how many, laid out as the builders'
// free-note project lays them), with the buffers a long-lived builder
// keeps: no clips to split the planning by, and every note a whole Note
// read for its record.
void BM_ProjectFreeNoteRecords (benchmark::State& state)
{
    std::vector<Sonvale::Note> notes (static_cast<size_t> (state.range (0)));
    for (size_t i = 0; i < notes.size(); ++i)
    {
        notes[i].id = 10 + 2 * static_cast<int> (i);
        notes[i].startBeat = static_cast<float> (i / 4);
        notes[i].midiNote = 48 + static_cast<int> (i % 24);
        notes[i].trackId = static_cast<int> (i % 8);
    }
    Sonvale::TimelineScratch scratch;
    std::vector<uint32_t> freePositions;
    std::vector<Sonvale::TimelineOrigin> origins;
    for (auto _ : state)
        benchmark::DoNotOptimize (Sonvale::buildTimelineRecordsWithClips (notes, {}, freePositions, &origins, scratch));
}
BENCHMARK (BM_ProjectFreeNoteRecords)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace
