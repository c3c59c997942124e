// A clip note drawn or erased (timed) right after a free note with the next
// id came or went (untimed), in the 102,400-note clip project with 100 free
// notes: the free-note edit moves every clip note's graph id by one, so the
// clip edit starts from nodes whose ids are one shift away from today's.

#include "harmony/FrequencySnapshot.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "support/ClipProjectFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
void BM_RenderSnapshotClipNoteAfterNextIdNote (benchmark::State& state)
{
    auto project = zibrobench::makeClipProject (8);
    auto freeNotes = zibrobench::freeNotesBesideClips (100);
    auto next = freeNotes[40];
    next.id = freeNotes.back().id + 1;
    next.startBeat += 2.5f;
    auto& clip = project.tracks[3].clips[12];
    Sonvale::ClipNote drawn;
    drawn.id = 2'000'000;
    drawn.startBeat = 2.03125f;
    drawn.lengthBeats = 0.25f;
    drawn.midiNote = 64;
    Sonvale::harmony::RenderSnapshotBuilder builder;
    builder.take (freeNotes, project.tracks, project.links);
    auto snapshot = builder.build (1);
    uint64_t generation = 1;
    const auto rebuild = [&] {
        builder.take (freeNotes, project.tracks, project.links);
        snapshot = builder.build (++generation);
        benchmark::DoNotOptimize (snapshot);
    };
    double reused = 1.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (freeNotes.size() == 100)
            freeNotes.push_back (next);
        else
            freeNotes.pop_back();
        rebuild();
        state.ResumeTiming();
        if (clip.notes.size() == 64)
            clip.notes.edit().insert (clip.notes.begin() + 32, drawn);
        else
            clip.notes.edit().erase (clip.notes.begin() + 32);
        rebuild();
        reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
    }
    state.counters["reused"] = reused;
}
BENCHMARK (BM_RenderSnapshotClipNoteAfterNextIdNote)->Unit (benchmark::kMillisecond);
} // namespace
