// The render snapshot builder after one free note drawn, moved or erased
// among many free notes and no clips, through the note and link stores as
// the processor edits and reads them, with and without their change hints.

#include "editing/NoteStore.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/LinkStore.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "support/FreeNoteProjectFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>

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
