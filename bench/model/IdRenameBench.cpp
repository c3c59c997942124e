// The renames a clip edit makes in a snapshot of n clip notes: a note drawn
// in the middle renames every later clip note by one.
// Frequencies: renamed id by id (renamedFrom, "/0") or by stretches of ids
// (withKeyRunsMoved, "/1"); "Far" moves every id a long way and back (the
// first graph id jumped), where the kept window holds them all as outliers
// and a moved window holds them in slots. Records: the list spliced (one record in) and
// the later clip notes' ids moved. "shared_chunks" counts the chunks the copy
// keeps from the one before.

#include "model/DenseIdMap.h"
#include "model/RenderNote.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using Map = Sonvale::DenseIdMap<int32_t, float>;
constexpr int32_t dropped = INT32_MIN;
constexpr int32_t base = 10'000;

Map makeFrequencies (int n)
{
    Map map;
    map.useDenseRange (base, static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        map.insert_or_assign (base + i, 220.0f + static_cast<float> (i % 97));
    return map;
}

void renameFrequencies (benchmark::State& state, int64_t step)
{
    const auto n = static_cast<int> (state.range (0));
    const bool byRuns = state.range (1) != 0;
    auto map = makeFrequencies (n);
    const int32_t from = step == 1 ? base + n / 2 : base;
    size_t shared = 0;
    for (auto _ : state)
    {
        // There and back, so each pass starts from the same map.
        for (const auto sign : { int64_t { 1 }, int64_t { -1 } })
        {
            const auto shift = sign * step;
            const auto lo = sign > 0 ? from : static_cast<int32_t> (from + step);
            const auto hi = static_cast<int32_t> (sign > 0 ? base + n : base + n + step);
            const auto through = static_cast<int32_t> (sign > 0 ? base + n - 1 + step : base + n - 1);
            const auto most = 4 * map.size() + 4096;
            Map next;
            if (byRuns)
            {
                auto [windowBase, windowSlots] = map.grownWindow (through, most);
                if (step > static_cast<int64_t> (most))
                {
                    windowBase = sign > 0 ? static_cast<int32_t> (base + step) : base;
                    windowSlots = static_cast<size_t> (n);
                }
                next = map.withKeyRunsMoved ({ { lo, hi, shift, false } }, windowBase, windowSlots);
            }
            else
                next = map.renamedFrom (lo, [lo, hi, shift] (int32_t id) { return id >= lo && id < hi ? static_cast<int32_t> (id + shift) : id; },
                                        dropped, through, most);
            shared = next.chunksSharedWith (map);
            map = std::move (next);
            benchmark::DoNotOptimize (map);
        }
    }
    state.counters["shared_chunks"] = static_cast<double> (shared);
}

void BM_FrequencyRenameNext (benchmark::State& state) { renameFrequencies (state, 1); }
void BM_FrequencyRenameFar (benchmark::State& state) { renameFrequencies (state, 1'000'000); }
BENCHMARK (BM_FrequencyRenameNext)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_FrequencyRenameFar)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);

void BM_RecordsSplicedAndShifted (benchmark::State& state)
{
    const auto n = static_cast<uint32_t> (state.range (0));
    std::vector<Sonvale::Note> notes (n);
    for (uint32_t i = 0; i < n; ++i)
    {
        notes[i].id = static_cast<int32_t> (base + i);
        notes[i].fromClipId = i % 16 == 0 ? -1 : 3;
        notes[i].startBeat = static_cast<float> (i / 4);
    }
    Sonvale::RenderNoteList list (notes);
    Sonvale::Note drawn = notes[n / 2];
    drawn.id = base + static_cast<int32_t> (n / 2);
    std::vector<Sonvale::RenderNoteList::Splice> add { { n / 2, n / 2, { { 0, &drawn } } } };
    std::vector<Sonvale::RenderNoteList::Splice> erase { { n / 2, n / 2 + 1, {} } };
    const std::vector<Sonvale::RenderNoteList::IdShiftRun> up { { n / 2 + 1, 1 } }, down { { n / 2, -1 } };
    size_t shared = 0;
    for (auto _ : state)
    {
        auto next = list.withSplicedAndShifted (add, up);
        auto back = next.withSplicedAndShifted (erase, down);
        shared = 0;
        for (size_t i = 0; i < n; i += Sonvale::RenderNoteRecords::chunkSize)
            shared += &back.records().storedAt (i) == &next.records().storedAt (i) ? 1 : 0;
        list = std::move (back);
        benchmark::DoNotOptimize (list);
    }
    state.counters["shared_chunks"] = static_cast<double> (shared);
}
BENCHMARK (BM_RecordsSplicedAndShifted)->Arg (1000)->Arg (10000)->Arg (100000)->Unit (benchmark::kMicrosecond);
} // namespace
