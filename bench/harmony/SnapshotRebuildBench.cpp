// The render snapshot rebuild as the message thread makes it: project the
// timeline (200 looped clips of 64 notes, 8 passes each, 102,400 notes),
// carry 2,000 links into the projected graph, then index and solve it.

#include "editing/NoteStore.h"
#include "harmony/FullSnapshotBuild.h"
#include "harmony/LinkStore.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "model/IdGroupsChunkedBuild.h"
#include "model/ParallelChunks.h"
#include "model/ProjectedHarmonicGraph.h"
#include "model/TimelineProjection.h"
#include "model/TimelineScratch.h"
#include "support/ClipProjectFixture.h"
#include "support/FreeNoteProjectFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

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

namespace
{
// The clip project's size from the benchmark's first two args.
std::pair<int, int> clipProjectSize (const benchmark::State& state)
{
    return { static_cast<int> (state.range (0)), static_cast<int> (state.range (1)) };
}

// Drawing and erasing a note in one clip of the same project (a note with the
// next id, 8 loop passes: 8 timeline notes come or go and every later clip
// note's graph id moves): added (timed) and deleted again (untimed), or the
// other way round.
// Args: tracks, clips a track (8 x 25 clips: 102,400 timeline notes; 1 x 20:
// 10,240; 1 x 2: 1,024); the clip changed sits in the middle.
void snapshotAfterClipNoteChange (benchmark::State& state, bool timeTheAdd)
{
    const auto [tracks, clips] = clipProjectSize (state);
    auto project = zibrobench::makeClipProject (tracks, clips);
    auto& clip = project.tracks[static_cast<size_t> ((tracks - 1) / 2)].clips[static_cast<size_t> ((clips - 1) / 2)];
    Sonvale::ClipNote drawn;
    drawn.id = 1'000'000;
    drawn.startBeat = 2.03125f;
    drawn.lengthBeats = 0.25f;
    drawn.midiNote = 64;
    Sonvale::harmony::RenderSnapshotBuilder builder;
    builder.take ({}, project.tracks, project.links);
    auto snapshot = builder.build (1);
    uint64_t generation = 1;
    const auto rebuild = [&] {
        builder.take ({}, project.tracks, project.links);
        snapshot = builder.build (++generation);
        benchmark::DoNotOptimize (snapshot);
    };
    const auto setDrawn = [&] (bool present) {
        if (present && clip.notes.size() == 64)
            clip.notes.edit().insert (clip.notes.begin() + 32, drawn);
        else if (! present && clip.notes.size() == 65)
            clip.notes.edit().erase (clip.notes.begin() + 32);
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
    state.counters["notes"] = static_cast<double> (tracks * clips * 512);
}
void BM_RenderSnapshotAfterAddClipNote (benchmark::State& state) { snapshotAfterClipNoteChange (state, true); }
void BM_RenderSnapshotAfterDeleteClipNote (benchmark::State& state) { snapshotAfterClipNoteChange (state, false); }
BENCHMARK (BM_RenderSnapshotAfterAddClipNote)->Args ({ 1, 2 })->Args ({ 1, 20 })->Args ({ 8, 25 })->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RenderSnapshotAfterDeleteClipNote)->Args ({ 1, 2 })->Args ({ 1, 20 })->Args ({ 8, 25 })->Unit (benchmark::kMillisecond);

// What the processor does with the snapshot of an edit: swapped in, the one
// it replaces handed to the releasing thread to be freed.
void publishAfterEdit (Sonvale::harmony::RealtimeFrequencyCache& cache, std::unique_ptr<Sonvale::harmony::FrequencySnapshot> snapshot)
{
    cache.publish (std::move (snapshot));
    cache.collectRetiredBeside();
}

// One clip's looping turned off and on again (loop count 1 and 8: its 8
// passes of 64 notes become one, and back). Args as above.
void BM_RenderSnapshotAfterLoopCountChange (benchmark::State& state)
{
    const auto [tracks, clips] = clipProjectSize (state);
    auto project = zibrobench::makeClipProject (tracks, clips);
    auto& clip = project.tracks[static_cast<size_t> ((tracks - 1) / 2)].clips[static_cast<size_t> ((clips - 1) / 2)];
    Sonvale::harmony::RenderSnapshotBuilder builder;
    builder.take ({}, project.tracks, project.links);
    Sonvale::harmony::RealtimeFrequencyCache cache;
    publishAfterEdit (cache, builder.build (1));
    uint64_t generation = 1;
    double reused = 1.0;
    for (auto _ : state)
    {
        clip.loopCount = clip.loopCount == 8 ? 1 : 8;
        builder.take ({}, project.tracks, project.links);
        publishAfterEdit (cache, builder.build (++generation));
        reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
    }
    state.counters["reused"] = reused;
    state.counters["notes"] = static_cast<double> (tracks * clips * 512);
}
BENCHMARK (BM_RenderSnapshotAfterLoopCountChange)->Args ({ 1, 2 })->Args ({ 1, 20 })->Args ({ 8, 25 })->Unit (benchmark::kMillisecond);

// The same loop count change as the first edit after a full build (untimed:
// the builder reset and the full build), when what the builder keeps
// between clip edits is only what the full build left. Args as above.
void BM_RenderSnapshotFirstLoopCountChangeAfterFullBuild (benchmark::State& state)
{
    const auto [tracks, clips] = clipProjectSize (state);
    auto project = zibrobench::makeClipProject (tracks, clips);
    auto& clip = project.tracks[static_cast<size_t> ((tracks - 1) / 2)].clips[static_cast<size_t> ((clips - 1) / 2)];
    Sonvale::harmony::RenderSnapshotBuilder builder;
    std::unique_ptr<Sonvale::harmony::FrequencySnapshot> snapshot;
    uint64_t generation = 0;
    double reused = 1.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        builder.reset();
        builder.take ({}, project.tracks, project.links);
        snapshot = builder.build (++generation);
        clip.loopCount = clip.loopCount == 8 ? 1 : 8;
        state.ResumeTiming();
        builder.take ({}, project.tracks, project.links);
        snapshot = builder.build (++generation);
        benchmark::DoNotOptimize (snapshot);
        reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
    }
    state.counters["reused"] = reused;
    state.counters["notes"] = static_cast<double> (tracks * clips * 512);
}
BENCHMARK (BM_RenderSnapshotFirstLoopCountChangeAfterFullBuild)->Args ({ 1, 20 })->Args ({ 8, 25 })->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
// Free notes only (n of them, a beat apart in runs of four at the same
// start, every other one linked to the one before): one note drawn with an
// id below the largest (0, timed, erased again untimed) or one note moved
// a beat along and back (1), through the same builder. Reading which free
// notes changed walks every free note; the rest should grow with what the
// edit touches.
// One free note drawn (arg 1 = 0), moved (1) or erased (2; 3: one in the
// middle of the free notes) among many free notes and no clips, through the note store as the processor edits and reads it.
// Arg 2 = 0: the builder takes the note and link stores' change hints, as
// the processor hands them; 1: no hints, so the builder compares every free
// note and every link.
// The store's own erasure in the middle moves every note after it (16 MiB
// at 100k), which leaves the caches cold for the build that follows, as
// it does at no size below; args 4 (middle) and 5 (end) are the erasures
// of 3 and 2 with the caches written over first at every size, so the
// sizes compare what the build itself touches. Arg 6: the end erasure of
// a note drawn with the next id (the largest), as an undo of a draw.
void BM_RenderSnapshotFreeNoteEditScaling (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    const bool hinted = state.range (2) == 0;
    std::atomic<uint64_t> storeGeneration { 0 };
    Sonvale::editing::NoteStore store (storeGeneration);
    Sonvale::harmony::LinkStore links;
    zibrobench::fillFreeNoteProject (store, links, storeGeneration, count);
    Sonvale::harmony::RenderSnapshotBuilder builder;
    uint64_t generation = 1;
    // What the processor's rebuild does under the note lock, then after it
    // (without the hints: every note and link compared).
    const auto rebuild = [&] {
        const auto hint = store.takeChangeHint();
        if (hinted)
            builder.take (store.notes(), {}, links, &hint, links.takeLinkChangeHint());
        else
            builder.take (store.notes(), {}, links.links());
        return builder.build (++generation);
    };
    auto snapshot = rebuild();
    auto drawn = store.notes()[static_cast<size_t> (count / 2)];
    drawn.id += 1;
    drawn.startBeat += 0.5f;
    if (state.range (1) == 6)
        for (const auto& note : store.notes())
            drawn.id = std::max (drawn.id, note.id + 1);
    const auto moved = static_cast<size_t> (count / 3);
    double reused = 1.0;
    const auto kind = state.range (1) == 4 ? 3 : state.range (1) == 5 || state.range (1) == 6 ? 2 : state.range (1);
    // Twice the last level cache, written over before each timed erasure of args 4 and 5.
    std::vector<char> evict (state.range (1) == 4 || state.range (1) == 5 ? size_t { 64 } << 20 : 0);
    const auto evictCaches = [&evict] {
        for (size_t i = 0; i < evict.size(); i += 64)
            evict[i] = static_cast<char> (evict[i] + 1);
        benchmark::DoNotOptimize (evict.data());
    };
    for (auto _ : state)
    {
        if (kind == 0)
        {
            state.PauseTiming(); // the store's append is not the builder's
            store.appendIndexed (drawn);
            state.ResumeTiming();
            snapshot = rebuild();
            reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
            state.PauseTiming();
            store.eraseNotesWithId (drawn.id);
            snapshot = rebuild();
            state.ResumeTiming();
        }
        else if (kind == 2)
        {
            state.PauseTiming(); // the draw before, and the store's erasure
            store.appendIndexed (drawn);
            snapshot = rebuild();
            store.eraseNotesWithId (drawn.id);
            evictCaches();
            state.ResumeTiming();
            snapshot = rebuild();
            reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
        }
        else if (kind == 3)
        {
            // An unlinked note in the middle of the store erased (every free
            // note after it counts one less), put back there untimed.
            state.PauseTiming();
            const auto middle = store.notes().size() / 2;
            store.editAllNotes ([&] (std::vector<Sonvale::Note>& notes) {
                notes.insert (notes.begin() + static_cast<std::ptrdiff_t> (middle), drawn);
            });
            store.reindexStretch ({ middle, 0, 1 }, {});
            snapshot = rebuild(); // the store's record of every note changed is spent
            store.eraseNotesWithId (drawn.id);
            evictCaches();
            state.ResumeTiming();
            snapshot = rebuild();
            reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
        }
        else
        {
            store.noteForEdit (moved).startBeat += generation % 2 == 0 ? 1.0f : -1.0f;
            snapshot = rebuild();
            reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
        }
        benchmark::DoNotOptimize (snapshot);
    }
    state.counters["notes"] = static_cast<double> (count);
    state.counters["reused"] = reused;
    state.counters["hinted"] = hinted ? 1.0 : 0.0;
}
BENCHMARK (BM_RenderSnapshotFreeNoteEditScaling)
    ->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1, 2 }, { 0, 1 } })
    ->Unit (benchmark::kMillisecond);
// The erasure of a note in the middle of the free notes (arg 1 = 3), hinted.
BENCHMARK (BM_RenderSnapshotFreeNoteEditScaling)
    ->ArgsProduct ({ { 1000, 10000, 100000 }, { 3 }, { 0 } })
    ->Unit (benchmark::kMillisecond);
// The middle and end erasures after the caches were written over (4, 5), hinted.
BENCHMARK (BM_RenderSnapshotFreeNoteEditScaling)
    ->ArgsProduct ({ { 1000, 10000, 100000 }, { 4, 5 }, { 0 } })
    ->Unit (benchmark::kMillisecond);
// The erasure of the note with the largest id (6), hinted.
BENCHMARK (BM_RenderSnapshotFreeNoteEditScaling)
    ->ArgsProduct ({ { 1000, 10000, 100000 }, { 6 }, { 0 } })
    ->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
// The loop count change above as a composer makes it: alone, long enough
// after the edit before it for the worker pool's threads to have gone to
// sleep (and the caches to have cooled), so the edit pays for waking them.
// Untimed between edits: a wait of `gap_ms`. Counters: the take's and the
// build's wall time (the build published as publishAfterEdit does) and the
// calling thread's CPU in each, in microseconds,
// and the calling thread's page faults in an edit. Args as above.
double threadCpuMicros() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) * 1e6 + static_cast<double> (t.tv_nsec) * 1e-3;
}

double threadPageFaults() noexcept
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return static_cast<double> (usage.ru_minflt + usage.ru_majflt);
}

void BM_RenderSnapshotAfterLoneLoopCountChange (benchmark::State& state)
{
    constexpr int gapMs = 30;
    const auto [tracks, clips] = clipProjectSize (state);
    auto project = zibrobench::makeClipProject (tracks, clips);
    auto& clip = project.tracks[static_cast<size_t> ((tracks - 1) / 2)].clips[static_cast<size_t> ((clips - 1) / 2)];
    Sonvale::harmony::RenderSnapshotBuilder builder;
    builder.take ({}, project.tracks, project.links);
    Sonvale::harmony::RealtimeFrequencyCache cache;
    publishAfterEdit (cache, builder.build (1));
    uint64_t generation = 1;
    double reused = 1.0;
    double takeWall = 0.0, buildWall = 0.0, takeCpu = 0.0, buildCpu = 0.0, faults = 0.0;
    using Clock = std::chrono::steady_clock;
    const auto micros = [] (Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro> (b - a).count(); };
    for (auto _ : state)
    {
        state.PauseTiming();
        std::this_thread::sleep_for (std::chrono::milliseconds (gapMs));
        state.ResumeTiming();
        clip.loopCount = clip.loopCount == 8 ? 1 : 8;
        const double faults0 = threadPageFaults();
        const double cpu0 = threadCpuMicros();
        const auto wall0 = Clock::now();
        builder.take ({}, project.tracks, project.links);
        const double cpu1 = threadCpuMicros();
        const auto wall1 = Clock::now();
        publishAfterEdit (cache, builder.build (++generation));
        const double cpu2 = threadCpuMicros();
        const auto wall2 = Clock::now();
        faults += threadPageFaults() - faults0;
        takeWall += micros (wall0, wall1);
        buildWall += micros (wall1, wall2);
        takeCpu += cpu1 - cpu0;
        buildCpu += cpu2 - cpu1;
        reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
    }
    const auto edits = static_cast<double> (state.iterations());
    state.counters["take_us"] = takeWall / edits;
    state.counters["build_us"] = buildWall / edits;
    state.counters["take_cpu_us"] = takeCpu / edits;
    state.counters["build_cpu_us"] = buildCpu / edits;
    state.counters["page_faults"] = faults / edits;
    state.counters["reused"] = reused;
    state.counters["notes"] = static_cast<double> (tracks * clips * 512);
    state.counters["gap_ms"] = gapMs;
}
// Each edit waits out the gap: a fixed count.
BENCHMARK (BM_RenderSnapshotAfterLoneLoopCountChange)
    ->Args ({ 1, 2 })
    ->Args ({ 1, 20 })
    ->Args ({ 8, 25 })
    ->Iterations (150)
    ->Unit (benchmark::kMillisecond);
} // namespace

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
