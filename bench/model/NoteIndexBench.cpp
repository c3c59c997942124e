// The note index and start order of n records (clip notes with ids by rank
// among a few free notes) after one clip note is drawn in the middle, which
// renames every later clip note by one, and erased again: patched from the
// kept ones (/1) or built afresh (/0), as a build would without them.
// "shared_chunks": chunks the index keeps from the one before (the ranks'
// and the window's), against "rank_chunks", about how many chunks the ranks
// fill.

#include "model/NoteIndex.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
struct Records
{
    std::vector<Sonvale::RenderNote> list;
    int32_t base = 1'000'000;
    size_t clips = 0;

    void renumber()
    {
        clips = 0;
        for (auto& r : list)
            if (r.fromClipId >= 0)
                r.id = static_cast<int32_t> (base + static_cast<int64_t> (clips++));
    }
};

Records makeRecords (int n)
{
    Records r;
    for (int i = 0; i < n; ++i)
    {
        Sonvale::RenderNote note;
        note.startBeat = static_cast<float> (i / 4);
        note.fromClipId = i % 16 == 0 ? -1 : 3;
        note.id = i / 16 + 1; // free notes' ids dense below the clip notes'

        r.list.push_back (note);
    }
    r.renumber();
    return r;
}

void BM_NoteIndexAfterClipNoteDrawn (benchmark::State& state)
{
    const auto n = static_cast<int> (state.range (0));
    const bool patched = state.range (1) != 0;
    auto records = makeRecords (n);
    auto held = std::make_unique<Sonvale::RenderNoteRecords> (records.list);
    auto index = Sonvale::NoteIndexMap::of (*held);
    auto order = Sonvale::NoteStartOrder::of (*held, index.places());
    const auto middle = static_cast<uint32_t> (n / 2);
    bool drawn = false;
    double shared = 0.0, steps = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto before = std::move (held);
        std::vector<Sonvale::NotePlaces::Splice> cuts;
        if (drawn)
        {
            records.list.erase (records.list.begin() + middle);
            cuts.push_back ({ middle, middle + 1, 0 });
        }
        else
        {
            Sonvale::RenderNote note;
            note.startBeat = records.list[middle].startBeat;
            note.fromClipId = 3;
            records.list.insert (records.list.begin() + middle, note);
            cuts.push_back ({ middle, middle, 1 });
        }
        drawn = ! drawn;
        records.renumber();
        held = std::make_unique<Sonvale::RenderNoteRecords> (records.list);
        state.ResumeTiming();

        Sonvale::NoteIndexMap nextIndex;
        Sonvale::NoteStartOrder nextOrder;
        if (! patched
            || ! Sonvale::patchNoteIndexes (index, order, *before, *held, cuts, records.base, records.clips, nextIndex, nextOrder)
            || nextIndex.fragmented() || nextOrder.fragmented())
        {
            nextIndex = Sonvale::NoteIndexMap::of (*held);
            nextOrder = Sonvale::NoteStartOrder::of (*held, nextIndex.places());
        }
        shared += static_cast<double> (nextIndex.chunksSharedWith (index));
        steps += 1.0;
        index = std::move (nextIndex);
        order = std::move (nextOrder);
        benchmark::DoNotOptimize (index);

        state.PauseTiming();
        before.reset();
        state.ResumeTiming();
    }
    state.counters["shared_chunks"] = steps > 0 ? shared / steps : 0.0;
    state.counters["rank_chunks"] = static_cast<double> (records.clips) / Sonvale::RankedRefs::chunkSize;
}
BENCHMARK (BM_NoteIndexAfterClipNoteDrawn)->ArgsProduct ({ { 1000, 10000, 100000 }, { 0, 1 } })->Unit (benchmark::kMicrosecond);
} // namespace
