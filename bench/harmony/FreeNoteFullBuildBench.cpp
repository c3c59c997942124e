// The builder's full build of a project of free notes alone (arg: how many,
// a beat apart in runs of four, every other one linked to the one before):
// no clip note is held by rank, so the id index holds every note by id.

#include "editing/NoteStore.h"
#include "harmony/LinkStore.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RenderSnapshotBuilder.h"
#include "support/FreeNoteProjectFixture.h"

#include <benchmark/benchmark.h>

#include <atomic>

namespace
{
void BM_RenderSnapshotBuilderFullBuildOfFreeNotes (benchmark::State& state)
{
    std::atomic<uint64_t> storeGeneration { 0 };
    Sonvale::editing::NoteStore store (storeGeneration);
    Sonvale::harmony::LinkStore links;
    zibrobench::fillFreeNoteProject (store, links, storeGeneration, static_cast<int> (state.range (0)));
    Sonvale::harmony::RenderSnapshotBuilder builder;
    uint64_t generation = 0;
    size_t notes = 0;
    for (auto _ : state)
    {
        builder.reset();
        builder.take (store.notes(), {}, links.links());
        auto snapshot = builder.build (++generation);
        notes = snapshot->notes.size();
        benchmark::DoNotOptimize (snapshot);
    }
    state.counters["notes"] = static_cast<double> (notes);
}
BENCHMARK (BM_RenderSnapshotBuilderFullBuildOfFreeNotes)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMillisecond);
} // namespace
