// One clip note's start moved by an eighth of a beat and back (its eight
// loop-pass instances move among the notes around them, the clip's other
// notes stay), in the looped-clip project: 1 x 2 clips (1,024 timeline
// notes), 1 x 20 (10,240), 1 x 200 and 8 x 25 (102,400 each; eight tracks
// put eight times the notes beside the clip). What the edit costs should
// follow the clip and the notes it passes, not the project.

#include "harmony/FrequencySnapshot.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "support/ClipProjectFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
void BM_RenderSnapshotAfterClipNoteMove (benchmark::State& state)
{
    const auto tracks = static_cast<int> (state.range (0)), clips = static_cast<int> (state.range (1));
    auto project = zibrobench::makeClipProject (tracks, clips);
    auto& clip = project.tracks[static_cast<size_t> ((tracks - 1) / 2)].clips[static_cast<size_t> ((clips - 1) / 2)];
    Sonvale::harmony::RenderSnapshotBuilder builder;
    builder.take ({}, project.tracks, project.links);
    auto snapshot = builder.build (1);
    uint64_t generation = 1;
    double reused = 1.0;
    for (auto _ : state)
    {
        auto& note = clip.notes.edit()[20];
        note.startBeat += generation % 2 == 0 ? 0.125f : -0.125f;
        builder.take ({}, project.tracks, project.links);
        snapshot = builder.build (++generation);
        benchmark::DoNotOptimize (snapshot);
        reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
    }
    state.counters["reused"] = reused;
    state.counters["placed"] = static_cast<double> (builder.lastMovesPlaced());
    state.counters["notes"] = static_cast<double> (tracks * clips * 512);
}
BENCHMARK (BM_RenderSnapshotAfterClipNoteMove)->Args ({ 1, 2 })->Args ({ 1, 20 })->Args ({ 1, 200 })->Args ({ 8, 25 })->Unit (benchmark::kMillisecond);
} // namespace
