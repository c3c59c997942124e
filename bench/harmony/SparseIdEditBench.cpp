// One free note drawn (arg 1 = 0) or erased (1) among 100,000 free notes whose
// ids lie a thousand apart (as after many deletes), no clips, through the note
// store with its change hint as the processor hands it. "reused": the build
// kept the last snapshot's structures; "index_fragmented": the kept note
// index counted as too cut up to patch.

#include "editing/NoteStore.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>

namespace
{
void BM_RenderSnapshotSparseIdFreeNoteEdit (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    std::atomic<uint64_t> storeGeneration { 0 };
    Sonvale::editing::NoteStore store (storeGeneration);
    std::vector<Sonvale::HarmonicLink> links;
    for (int i = 0; i < count; ++i)
    {
        Sonvale::Note note;
        note.id = 10 + 1000 * i;
        note.startBeat = static_cast<float> (i / 4);
        note.midiNote = 48 + i % 24;
        note.trackId = i % 8;
        store.appendIndexed (note);
        if (i % 2 == 1)
            links.push_back ({ i, note.id, note.id - 1000, 3, 2, 0 });
    }
    Sonvale::harmony::RenderSnapshotBuilder builder;
    uint64_t generation = 1;
    const auto rebuild = [&] {
        const auto hint = store.takeChangeHint();
        builder.take (store.notes(), {}, links, &hint);
        return builder.build (++generation);
    };
    auto snapshot = rebuild();
    auto drawn = store.notes()[static_cast<size_t> (count / 2)];
    drawn.id += 500;
    drawn.startBeat += 0.5f;
    double reused = 1.0;
    for (auto _ : state)
    {
        if (state.range (1) == 0)
        {
            state.PauseTiming();
            store.appendIndexed (drawn);
            state.ResumeTiming();
            snapshot = rebuild();
            reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
            state.PauseTiming();
            store.eraseNotesWithId (drawn.id);
            snapshot = rebuild();
            state.ResumeTiming();
        }
        else
        {
            state.PauseTiming();
            store.appendIndexed (drawn);
            snapshot = rebuild();
            store.eraseNotesWithId (drawn.id);
            state.ResumeTiming();
            snapshot = rebuild();
            reused = std::min (reused, builder.lastBuildReused() ? 1.0 : 0.0);
        }
        benchmark::DoNotOptimize (snapshot);
    }
    state.counters["notes"] = static_cast<double> (count);
    state.counters["reused"] = reused;
    state.counters["index_fragmented"] = snapshot->noteIndex.fragmented() ? 1.0 : 0.0;
}
BENCHMARK (BM_RenderSnapshotSparseIdFreeNoteEdit)->ArgsProduct ({ { 100000 }, { 0, 1 } })->Unit (benchmark::kMillisecond);
} // namespace
