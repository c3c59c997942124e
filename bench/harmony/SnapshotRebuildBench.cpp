// The render snapshot rebuild as the message thread makes it: project the
// timeline (200 looped clips of 64 notes, 8 passes each, 102,400 notes),
// carry 2,000 links into the projected graph, then index and solve it; and
// the builder after link edits, note edits and free notes drawn or erased.
// Clip edits: SnapshotRebuildClipBench.cpp; many free notes alone:
// SnapshotRebuildFreeNoteScalingBench.cpp.

#include "harmony/FullSnapshotBuild.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"
#include "model/TimelineScratch.h"
#include "support/ClipProjectFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <utility>

#include <malloc.h>

namespace
{
// Heap in use (arena and mapped blocks), in MiB.
double heapMiB()
{
    const auto info = mallinfo2();
    return static_cast<double> (info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

void toggleRatio (Sonvale::HarmonicLink& link)
{
    link.slaveHarmonic = link.slaveHarmonic == 3 ? 5 : 3;
    link.masterHarmonic = link.masterHarmonic == 2 ? 4 : 2;
}

// The full build: records projected straight from the clips, the graph on
// them, then index and solve.
void BM_RenderSnapshotRebuild (benchmark::State& state)
{
    const auto project = zibrobench::makeClipProject (8);
    size_t notes = 0;
    Sonvale::TimelineScratch scratch; // what a long-lived builder keeps
    std::vector<uint32_t> freePositions;
    for (auto _ : state)
    {
        auto snapshot = Sonvale::harmony::buildFrequencySnapshot (
            Sonvale::buildTimelineRecordsWithClips ({}, project.tracks, freePositions, nullptr, scratch), project.links, 1);
        notes = snapshot->notes.size();
        benchmark::DoNotOptimize (snapshot);
    }
    state.counters["notes"] = static_cast<double> (notes);
    const double before = heapMiB();
    auto held = Sonvale::harmony::buildFrequencySnapshot (
        Sonvale::buildProjectedRenderGraph (Sonvale::buildTimelineRecordsWithClips ({}, project.tracks), project.links), 1);
    state.counters["snapshot_mib"] = heapMiB() - before;
}
// Some stages run on other threads: wall-clock time is the figure.
BENCHMARK (BM_RenderSnapshotRebuild)->Unit (benchmark::kMillisecond)->UseRealTime();

// The same on one thread's stages, one after another (the graph built whole first).
void BM_RenderSnapshotRebuildInSeries (benchmark::State& state)
{
    const auto project = zibrobench::makeClipProject (8);
    for (auto _ : state)
    {
        auto snapshot = Sonvale::harmony::buildFrequencySnapshot (
            Sonvale::buildProjectedRenderGraph (Sonvale::buildTimelineRecordsWithClips ({}, project.tracks), project.links), 1);
        benchmark::DoNotOptimize (snapshot);
    }
}
BENCHMARK (BM_RenderSnapshotRebuildInSeries)->Unit (benchmark::kMillisecond)->UseRealTime();

// The same through whole timeline Notes (what the builder's full build takes).
void BM_RenderSnapshotRebuildFromNotes (benchmark::State& state)
{
    const auto project = zibrobench::makeClipProject (8);
    for (auto _ : state)
    {
        auto timeline = Sonvale::buildTimelineNotesWithClips ({}, project.tracks);
        auto snapshot = Sonvale::harmony::buildFrequencySnapshot (
            Sonvale::buildProjectedHarmonicGraph (std::move (timeline), project.links), 1);
        benchmark::DoNotOptimize (snapshot);
    }
}
BENCHMARK (BM_RenderSnapshotRebuildFromNotes)->Unit (benchmark::kMillisecond);

// The full build through the builder the processor uses (what an edit it
// cannot take incrementally costs, with the bookkeeping kept for the next).
void BM_RenderSnapshotBuilderFullBuild (benchmark::State& state)
{
    const auto project = zibrobench::makeClipProject (8);
    Sonvale::harmony::RenderSnapshotBuilder builder;
    uint64_t generation = 0;
    for (auto _ : state)
    {
        builder.reset();
        builder.take ({}, project.tracks, project.links);
        auto snapshot = builder.build (++generation);
        benchmark::DoNotOptimize (snapshot);
    }
}
BENCHMARK (BM_RenderSnapshotBuilderFullBuild)->Unit (benchmark::kMillisecond);

// The same with free notes spread among the clip notes over the clips' 800
// beats (arg: how many; ids from 1,000,000 up): a timeline mixing the two.
void BM_RenderSnapshotBuilderFullBuildWithFreeNotes (benchmark::State& state)
{
    const auto project = zibrobench::makeClipProject (8);
    std::vector<Sonvale::Note> freeNotes (static_cast<size_t> (state.range (0)));
    for (size_t i = 0; i < freeNotes.size(); ++i)
    {
        auto& note = freeNotes[i];
        note.id = 1'000'000 + static_cast<int32_t> (i);
        note.startBeat = 800.0f * static_cast<float> (i) / static_cast<float> (freeNotes.size()) + 0.03125f;
        note.lengthBeats = 0.25f;
        note.midiNote = 40 + static_cast<int> (i % 36);
        note.trackId = static_cast<int> (i % 8);
    }
    Sonvale::harmony::RenderSnapshotBuilder builder;
    uint64_t generation = 0;
    for (auto _ : state)
    {
        builder.reset();
        builder.take (freeNotes, project.tracks, project.links);
        auto snapshot = builder.build (++generation);
        benchmark::DoNotOptimize (snapshot);
    }
}
BENCHMARK (BM_RenderSnapshotBuilderFullBuildWithFreeNotes)->Arg (1024)->Arg (51200)->Unit (benchmark::kMillisecond);

} // namespace

namespace
{
// A link edit in the same project (one ratio toggled between 3:2 and 5:4),
// through the builder the processor uses: the projected notes are kept and
// only the notes a link names are solved again.
// Counters: first_mib, the first snapshot with what the builder keeps;
// link_edit_mib, what a snapshot after a link edit adds while the one it
// replaces is still held (as a retired snapshot is until it is freed).
void BM_RenderSnapshotAfterLinkEdit (benchmark::State& state)
{
    auto project = zibrobench::makeClipProject (8);
    Sonvale::harmony::RenderSnapshotBuilder builder;
    const double empty = heapMiB();
    builder.take ({}, project.tracks, project.links);
    auto snapshot = builder.build (1);
    const double first = heapMiB();
    toggleRatio (project.links[project.links.size() / 2]);
    builder.take ({}, project.tracks, project.links);
    auto next = builder.build (2);
    const double edited = heapMiB();
    snapshot = std::move (next);
    uint64_t generation = 2;
    for (auto _ : state)
    {
        toggleRatio (project.links[project.links.size() / 2]);
        builder.take ({}, project.tracks, project.links);
        snapshot = builder.build (++generation);
        benchmark::DoNotOptimize (snapshot);
    }
    state.counters["reused"] = builder.lastBuildReused() ? 1.0 : 0.0;
    state.counters["first_mib"] = first - empty;
    state.counters["link_edit_mib"] = edited - first;
}
BENCHMARK (BM_RenderSnapshotAfterLinkEdit)->Unit (benchmark::kMillisecond);

// A link made and deleted again in turn (each iteration one of the two):
// a new link at the end of the list, from one linked note to another.
void BM_RenderSnapshotAfterLinkCreateDelete (benchmark::State& state)
{
    auto project = zibrobench::makeClipProject (8);
    Sonvale::harmony::RenderSnapshotBuilder builder;
    builder.take ({}, project.tracks, project.links);
    auto snapshot = builder.build (1);
    auto made = project.links[project.links.size() / 2];
    for (const auto& link : project.links)
        made.id = std::max (made.id, link.id + 1);
    made.masterNoteId = project.links[project.links.size() / 3].slaveNoteId;
    made.slaveHarmonic = 7;
    made.masterHarmonic = 4;
    const auto count = project.links.size();
    uint64_t generation = 1;
    for (auto _ : state)
    {
        if (project.links.size() == count)
            project.links.push_back (made);
        else
            project.links.pop_back();
        builder.take ({}, project.tracks, project.links);
        snapshot = builder.build (++generation);
        benchmark::DoNotOptimize (snapshot);
    }
    state.counters["reused"] = builder.lastBuildReused() ? 1.0 : 0.0;
}
BENCHMARK (BM_RenderSnapshotAfterLinkCreateDelete)->Unit (benchmark::kMillisecond);

// A note edit through the same builder: one clip note's velocity (0), its
// pitch (1: its linked group is solved again) or its start (2: its eight
// instances move among the others). The first two leave every note where
// it was, so only that clip note's records are made again; a move makes the
// records of the notes it passes again and renames their graph ids.
void BM_RenderSnapshotAfterNoteEdit (benchmark::State& state)
{
    auto project = zibrobench::makeClipProject (8);
    Sonvale::harmony::RenderSnapshotBuilder builder;
    builder.take ({}, project.tracks, project.links);
    auto snapshot = builder.build (1);
    uint64_t generation = 1;
    for (auto _ : state)
    {
        auto& note = project.tracks[3].clips[7].notes.edit()[20];
        if (state.range (0) == 0)
            note.velocity = note.velocity == 100 ? 90 : 100;
        else if (state.range (0) == 1)
            note.midiNote += generation % 2 == 0 ? 1 : -1;
        else
            note.startBeat += generation % 2 == 0 ? 0.125f : -0.125f;
        builder.take ({}, project.tracks, project.links);
        snapshot = builder.build (++generation);
        benchmark::DoNotOptimize (snapshot);
    }
    state.counters["reused"] = builder.lastBuildReused() ? 1.0 : 0.0;
}
BENCHMARK (BM_RenderSnapshotAfterNoteEdit)->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

// Edits that change where notes stand or which notes there are, through the
// same builder: a clip moved by a beat (0), a clip's loop region shifted
// (1), a free note added (2) and deleted again (3) among 100 free notes.
void BM_RenderSnapshotAfterPlaceEdit (benchmark::State& state)
{
    auto project = zibrobench::makeClipProject (8);
    auto freeNotes = zibrobench::freeNotesBesideClips (100);
    Sonvale::harmony::RenderSnapshotBuilder builder;
    builder.take (freeNotes, project.tracks, project.links);
    auto snapshot = builder.build (1);
    uint64_t generation = 1;
    // The added note takes an id below the largest, as a deleted note leaves.
    auto extra = freeNotes[10];
    extra.id = freeNotes.back().id - 1000;
    extra.startBeat += 3.0f;
    const auto rebuildUntimed = [&] {
        state.PauseTiming();
        builder.take (freeNotes, project.tracks, project.links);
        snapshot = builder.build (++generation);
        state.ResumeTiming();
    };
    for (auto _ : state)
    {
        auto& clip = project.tracks[3].clips[7];
        switch (state.range (0))
        {
            case 0: clip.startBeat += generation % 2 == 0 ? 1.0f : -1.0f; break;
            case 1: clip.loopStartBeat = generation % 2 == 0 ? 0.25f : 0.0f; break;
            case 2:
                if (freeNotes.size() > 100)
                {
                    freeNotes.erase (freeNotes.begin() + 50);
                    rebuildUntimed();
                }
                freeNotes.insert (freeNotes.begin() + 50, extra);
                break;
            default:
                if (freeNotes.size() == 100)
                {
                    freeNotes.insert (freeNotes.begin() + 50, extra);
                    rebuildUntimed();
                }
                freeNotes.erase (freeNotes.begin() + 50);
                break;
        }
        builder.take (freeNotes, project.tracks, project.links);
        snapshot = builder.build (++generation);
        benchmark::DoNotOptimize (snapshot);
    }
    state.counters["reused"] = builder.lastBuildReused() ? 1.0 : 0.0;
    state.counters["solved"] = static_cast<double> (builder.lastMovesSolved());
    state.counters["carried"] = static_cast<double> (builder.lastMovesCarried());
}
BENCHMARK (BM_RenderSnapshotAfterPlaceEdit)->Arg (0)->Arg (1)->Arg (2)->Arg (3)->Unit (benchmark::kMillisecond);

// Drawing and erasing a note among 100 free notes: a free note with the next
// id (0: above every id, so every clip note's graph id moves) or an id below
// the largest (1) is added (timed) and deleted again (untimed), or the other
// way round.
void snapshotAfterFreeNoteChange (benchmark::State& state, bool timeTheAdd)
{
    auto project = zibrobench::makeClipProject (8);
    auto freeNotes = zibrobench::freeNotesBesideClips (100);
    auto drawn = freeNotes[40];
    drawn.id = state.range (0) == 0 ? freeNotes.back().id + 1 : freeNotes.back().id - 1000;
    drawn.startBeat += 2.5f;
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
    const auto setDrawn = [&] (bool present) {
        if (present && freeNotes.size() == 100)
            freeNotes.push_back (drawn);
        else if (! present && freeNotes.size() == 101)
            freeNotes.pop_back();
    };
    double reused = 1.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        setDrawn (! timeTheAdd);
        rebuild();
        state.ResumeTiming();
        setDrawn (timeTheAdd);
        rebuild();
        reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
    }
    state.counters["reused"] = reused;
}
void BM_RenderSnapshotAfterAddNote (benchmark::State& state) { snapshotAfterFreeNoteChange (state, true); }
void BM_RenderSnapshotAfterDeleteNote (benchmark::State& state) { snapshotAfterFreeNoteChange (state, false); }
BENCHMARK (BM_RenderSnapshotAfterAddNote)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RenderSnapshotAfterDeleteNote)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
} // namespace
