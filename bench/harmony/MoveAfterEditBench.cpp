// A free note moved right after another kind of edit, among n free notes
// (a beat apart in runs of four, every other one linked to the one before)
// and no clips, through the note and link stores' change hints as the
// processor hands them. Arg 1 = 0: a note drawn (and erased again) before
// each move; 1: a link's ratio toggled before each move. Only the move is
// timed: it should cost what it touches, not what the edit before it left
// to be made again. 2: another note moved before each move; 3: a link made
// (and erased again) before each move.

#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "support/FreeNoteProjectFixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace
{
void BM_RenderSnapshotMoveAfterEdit (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    const auto kind = state.range (1);
    const bool afterDraw = kind == 0;
    std::atomic<uint64_t> storeGeneration { 0 };
    Sonvale::editing::NoteStore store (storeGeneration);
    Sonvale::harmony::LinkStore links;
    zibrobench::fillFreeNoteProject (store, links, storeGeneration, count);
    Sonvale::harmony::RenderSnapshotBuilder builder;
    uint64_t generation = 1;
    const auto rebuild = [&] {
        const auto hint = store.takeChangeHint();
        builder.take (store.notes(), {}, links, &hint, links.takeLinkChangeHint());
        return builder.build (++generation);
    };
    auto snapshot = rebuild();
    auto drawn = store.notes()[static_cast<size_t> (count / 2)];
    drawn.id += 1;
    drawn.startBeat += 0.5f;
    const auto moved = static_cast<size_t> (count / 3);
    const auto editedLink = links.links().size() / 4;
    double reused = 1.0;
    bool drawnIn = false, linkIn = false;
    const auto other = static_cast<size_t> (2 * count / 3);
    std::unique_ptr<Sonvale::harmony::FrequencySnapshot> edited;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (afterDraw)
        {
            // Drawn and erased in turn: each move follows a free-note edit.
            if (drawnIn)
                store.eraseNotesWithId (drawn.id);
            else
                store.appendIndexed (drawn);
            drawnIn = ! drawnIn;
        }
        else if (kind == 1)
        {
            auto& link = links.linkForEditAt (editedLink);
            link.slaveHarmonic = link.slaveHarmonic == 3 ? 5 : 3;
        }
        else if (kind == 2)
            store.noteForEdit (other).startBeat += generation % 4 < 2 ? 1.0f : -1.0f;
        else
        {
            // Made between two notes of different runs and erased in turn.
            const auto slave = store.notes()[other].id, master = store.notes()[other + 5].id;
            const auto id = count + 1;
            if (linkIn)
                links.eraseLinksWhere ([id] (const Sonvale::HarmonicLink& l) { return l.id == id; }, storeGeneration);
            else
                links.appendLink ({ count + 1, slave, master, 3, 2, 0 });
            linkIn = ! linkIn;
        }
        // The edit's snapshot is held past the move, as a retired one is
        // until it is freed: the move's time is the move's.
        edited = rebuild();
        state.ResumeTiming();
        store.noteForEdit (moved).startBeat += generation % 4 < 2 ? 1.0f : -1.0f;
        snapshot = rebuild();
        reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
        benchmark::DoNotOptimize (snapshot);
    }
    state.counters["notes"] = static_cast<double> (count);
    state.counters["reused"] = reused;
}
BENCHMARK (BM_RenderSnapshotMoveAfterEdit)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1, 2, 3 } })->Unit (benchmark::kMillisecond);
} // namespace
