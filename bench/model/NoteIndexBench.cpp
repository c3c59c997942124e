// The note index and start order of n records (clip notes with ids by rank
// among a few free notes) after one clip note is drawn in the middle, which
// renames every later clip note by one, and erased again: patched from the
// kept ones (/1) or built afresh (/0), as a build would without them.
// "shared_chunks": chunks the index keeps from the one before (the ranks'
// and the window's), against "rank_chunks", about how many chunks the ranks
// fill.

#include "model/NoteIndex.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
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

namespace
{
// A run of 200 clip edits in a row on n records in 8 passes: each edit puts
// a clip note in (or takes one out) at the same place of every pass, the
// clip notes renamed by rank, and the index and order follow by patch (a
// build afresh when the patch is refused or leaves them fragmented). Per
// edit: "mean_us" and "max_us" of the index work, "rebuilds" in the run,
// "pieces" of the places at its end.
void BM_NoteIndexRunOfClipEdits (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const auto n = static_cast<int> (state.range (0));
    constexpr int edits = 200;
    constexpr uint32_t passes = 8;
    double sum = 0.0, most = 0.0, rebuilds = 0.0, pieces = 0.0, runs = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto records = makeRecords (n);
        auto held = std::make_unique<Sonvale::RenderNoteRecords> (records.list);
        auto index = Sonvale::NoteIndexMap::of (*held);
        auto order = Sonvale::NoteStartOrder::of (*held, index.places());
        std::mt19937 rng (20261220);
        double runTime = 0.0;
        for (int e = 0; e < edits; ++e)
        {
            const auto count = static_cast<uint32_t> (records.list.size());
            const auto stretch = count / passes;
            const auto within = static_cast<uint32_t> (rng() % stretch);
            const bool erase = e % 2 == 1 && records.list[within].fromClipId >= 0;
            std::vector<Sonvale::NotePlaces::Splice> cuts;
            std::vector<Sonvale::RenderNote> after;
            after.reserve (count + passes);
            uint32_t from = 0;
            for (uint32_t pass = 0; pass < passes; ++pass)
            {
                const auto at = pass * stretch + within;
                after.insert (after.end(), records.list.begin() + from, records.list.begin() + at);
                if (erase)
                {
                    cuts.push_back ({ at, at + 1, 0 });
                    from = at + 1;
                }
                else
                {
                    Sonvale::RenderNote note;
                    note.startBeat = records.list[at].startBeat;
                    note.fromClipId = 3;
                    after.push_back (note);
                    cuts.push_back ({ at, at, 1 });
                    from = at;
                }
            }
            after.insert (after.end(), records.list.begin() + from, records.list.end());
            records.list = std::move (after);
            records.renumber();
            auto before = std::move (held);
            held = std::make_unique<Sonvale::RenderNoteRecords> (records.list);

            const auto start = Clock::now();
            Sonvale::NoteIndexMap nextIndex;
            Sonvale::NoteStartOrder nextOrder;
            if (! Sonvale::patchNoteIndexes (index, order, *before, *held, cuts, records.base, records.clips, nextIndex, nextOrder)
                || nextIndex.fragmented() || nextOrder.fragmented())
            {
                nextIndex = Sonvale::NoteIndexMap::of (*held, records.base, records.clips);
                nextOrder = Sonvale::NoteStartOrder::of (*held, nextIndex.places());
                rebuilds += 1.0;
            }
            index = std::move (nextIndex);
            order = std::move (nextOrder);
            const double took = std::chrono::duration<double, std::micro> (Clock::now() - start).count();
            benchmark::DoNotOptimize (index);
            runTime += took;
            sum += took;
            most = std::max (most, took);
            before.reset();
        }
        pieces += static_cast<double> (index.places()->pieceCount());
        runs += 1.0;
        state.ResumeTiming();
        benchmark::DoNotOptimize (runTime);
    }
    state.counters["mean_us"] = runs > 0 ? sum / (runs * edits) : 0.0;
    state.counters["max_us"] = most;
    state.counters["rebuilds"] = runs > 0 ? rebuilds / runs : 0.0;
    state.counters["pieces"] = runs > 0 ? pieces / runs : 0.0;
}
BENCHMARK (BM_NoteIndexRunOfClipEdits)->Arg (1000)->Arg (10000)->Arg (102400)->Iterations (3)->Unit (benchmark::kMillisecond);
} // namespace

namespace
{
// 102,400 clip notes of 8 tracks in start order (each beat's notes track by
// track), and one clip of the fourth track looped 8 times turned to one
// pass and back: 448 records leave (or come back), every 8th over 3,584
// positions, and every later clip note's id moves by rank. Told to the patch
// as one window cut pairing the records that stay by place (/0), or as one
// small cut per record that leaves or comes (/1). Per edit: "rebuilds" (a
// patch refused or left fragmented) and "pieces" of the places at the end.
void BM_NoteIndexLoopedClipAsWindowOrSmallCuts (benchmark::State& state)
{
    constexpr uint32_t tracks = 8, perTrack = 12800, passes = 8, passNotes = 64;
    constexpr uint32_t track = 3, firstNote = 6000;
    const bool small = state.range (0) != 0;
    const auto makeList = [] (bool looped) {
        Records r;
        for (uint32_t k = 0; k < perTrack; ++k)
            for (uint32_t t = 0; t < tracks; ++t)
            {
                const bool leaves = t == track && k >= firstNote + passNotes && k < firstNote + passes * passNotes;
                if (leaves && ! looped)
                    continue;
                Sonvale::RenderNote note;
                note.startBeat = static_cast<float> (k) * 0.25f;
                note.fromClipId = static_cast<int32_t> (t);
                r.list.push_back (note);
            }
        r.renumber();
        return r;
    };
    const auto looped = makeList (true), single = makeList (false);
    // The looped list's positions of the records that leave.
    std::vector<uint32_t> leaving;
    for (uint32_t k = firstNote + passNotes; k < firstNote + passes * passNotes; ++k)
        leaving.push_back (k * tracks + track);
    const auto cutsFor = [&] (bool toSingle) {
        std::vector<Sonvale::NotePlaces::Splice> cuts;
        const auto gone = static_cast<uint32_t> (leaving.size());
        if (! small)
        {
            const auto begin = leaving.front(), end = leaving.back() + 1;
            cuts.push_back (toSingle ? Sonvale::NotePlaces::Splice { begin, end, end - begin - gone }
                                     : Sonvale::NotePlaces::Splice { begin, end - gone, end - begin });
            return cuts;
        }
        for (uint32_t i = 0; i < gone; ++i)
            cuts.push_back (toSingle ? Sonvale::NotePlaces::Splice { leaving[i], leaving[i] + 1, 0 }
                                     : Sonvale::NotePlaces::Splice { leaving[i] - i, leaving[i] - i, 1 });
        return cuts;
    };
    const auto toSingle = cutsFor (true), toLooped = cutsFor (false);
    const Sonvale::RenderNoteRecords loopedHeld (looped.list), singleHeld (single.list);
    auto index = Sonvale::NoteIndexMap::of (loopedHeld);
    auto order = Sonvale::NoteStartOrder::of (loopedHeld, index.places());
    bool isLooped = true;
    double rebuilds = 0.0, edits = 0.0;
    for (auto _ : state)
    {
        const auto& before = isLooped ? loopedHeld : singleHeld;
        const auto& now = isLooped ? singleHeld : loopedHeld;
        const auto& after = isLooped ? single : looped;
        Sonvale::NoteIndexMap nextIndex;
        Sonvale::NoteStartOrder nextOrder;
        if (! Sonvale::patchNoteIndexes (index, order, before, now, isLooped ? toSingle : toLooped, after.base, after.clips, nextIndex,
                                         nextOrder)
            || nextIndex.fragmented() || nextOrder.fragmented())
        {
            nextIndex = Sonvale::NoteIndexMap::of (now, after.base, after.clips);
            nextOrder = Sonvale::NoteStartOrder::of (now, nextIndex.places());
            rebuilds += 1.0;
        }
        index = std::move (nextIndex);
        order = std::move (nextOrder);
        benchmark::DoNotOptimize (index);
        isLooped = ! isLooped;
        edits += 1.0;
    }
    state.counters["rebuilds"] = edits > 0 ? rebuilds / edits : 0.0;
    state.counters["pieces"] = static_cast<double> (index.places()->pieceCount());
}
BENCHMARK (BM_NoteIndexLoopedClipAsWindowOrSmallCuts)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
} // namespace
