// The records and note index of a clip project after one clip changes, as
// the clip path makes them: the list spliced where the clip's notes come
// and go and every later clip note's id moved by rank
// (withSplicedAndShifted), then the index and start order patched over the
// same cuts (patchNoteIndexes).
// Layout: tracks x clips of 8 passes x 64 notes, the tracks' notes
// interleaved at each start, every record a clip note with its graph id by
// rank; the clip changed sits in the middle. Args: tracks, clips a track
// (8 x 25: 102,400 records), change (0: a note drawn in the clip, one in
// each pass; 1: that note erased; 2: the clip's loop count 8 -> 1, seven
// passes gone and the first one's notes come anew; 3: back to 8).
// Last arg 1: the caches filled with other data before each one.
// Counters: "copied_chunks" (record chunks made anew), "splices", "runs".

#include "model/NoteIndex.h"
#include "model/RenderNote.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
constexpr int32_t firstGraphId = 100'000;

struct ClipChange
{
    std::vector<Sonvale::RenderNote> before;
    std::vector<Sonvale::Note> arrivals;
    std::vector<Sonvale::RenderNoteList::Splice> splices;
    std::vector<Sonvale::RenderNoteList::IdShiftRun> runs;
    std::vector<Sonvale::NotePlaces::Splice> cuts;
    size_t ranks = 0;
    int32_t rankedFrom = 0;
};

// Slots of the timeline: (clip, pass, note, track) by start, tracks apart at
// each start; a slot with `extra` set is the drawn note (after note 32).
struct Slot
{
    int clip = 0, pass = 0, note = 0, track = 0;
    bool extra = false;
};

std::vector<Slot> slotsOf (int tracks, int clips, int changedTrack, int changedClip, bool drawn, int changedPasses)
{
    std::vector<Slot> slots;
    for (int c = 0; c < clips; ++c)
        for (int p = 0; p < 8; ++p)
            for (int n = 0; n < 64; ++n)
            {
                for (int t = 0; t < tracks; ++t)
                {
                    const bool changed = t == changedTrack && c == changedClip;
                    if (! changed || p < changedPasses)
                        slots.push_back ({ c, p, n, t, false });
                }
                if (drawn && n == 32 && c == changedClip)
                    slots.push_back ({ changedClip, p, n, changedTrack, true });
            }
    return slots;
}

Sonvale::RenderNote recordOf (const Slot& s, int32_t id)
{
    Sonvale::RenderNote r;
    r.id = id;
    r.startBeat = static_cast<float> (s.clip * 32 + s.pass * 4) + static_cast<float> (s.note) * 0.0625f + (s.extra ? 0.03125f : 0.0f);
    r.lengthBeats = 0.25f;
    r.midiNote = 48 + s.note % 24;
    r.trackId = s.track;
    r.fromClipId = s.track * 100 + s.clip;
    r.fromClipRepeatIndex = s.pass;
    r.sourceNoteId = 1 + s.note;
    return r;
}

bool sameSlot (const Slot& a, const Slot& b)
{
    return a.clip == b.clip && a.pass == b.pass && a.note == b.note && a.track == b.track && a.extra == b.extra;
}

ClipChange makeChange (int tracks, int clips, int kind)
{
    const int track = (tracks - 1) / 2, clip = (clips - 1) / 2;
    // Before and after: the changed clip's notes leave and come anew (the
    // builder's departures and arrivals), the rest are kept.
    const auto was = slotsOf (tracks, clips, track, clip, kind == 1, kind == 3 ? 1 : 8);
    const auto now = slotsOf (tracks, clips, track, clip, kind == 0, kind == 2 ? 1 : 8);
    ClipChange ch;
    for (size_t i = 0; i < was.size(); ++i)
        ch.before.push_back (recordOf (was[i], static_cast<int32_t> (firstGraphId + static_cast<int64_t> (i))));
    ch.ranks = now.size();
    const auto changed = [&] (const Slot& s) { return s.track == track && s.clip == clip; };
    ch.arrivals.reserve (now.size());
    // The new order: kept positions, or arrivals (count + index).
    const auto count = static_cast<uint32_t> (was.size());
    std::vector<uint32_t> order;
    size_t w = 0;
    for (const auto& s : now)
    {
        while (w < was.size() && changed (was[w]))
            ++w;
        if (changed (s))
        {
            ch.arrivals.push_back (Sonvale::noteOf (recordOf (s, 0)));
            order.push_back (count + static_cast<uint32_t> (ch.arrivals.size() - 1));
            continue;
        }
        if (w >= was.size() || ! sameSlot (was[w], s))
            std::abort();
        order.push_back (static_cast<uint32_t> (w++));
    }
    // Splices: each stretch of changes (notes gone, notes come) between
    // kept records that stay in step.
    const auto total = static_cast<uint32_t> (order.size());
    for (uint32_t o = 0, a = 0; o < count || a < total;)
    {
        if (a < total && order[a] == o)
        {
            ++o;
            ++a;
            continue;
        }
        Sonvale::RenderNoteList::Splice splice;
        splice.begin = o;
        while (true)
        {
            if (a < total && order[a] >= count)
                splice.records.push_back ({ order[a], &ch.arrivals[order[a] - count] });
            else if (o < count && (a >= total || order[a] != o))
            {
                ++o; // gone
                continue;
            }
            else
                break;
            ++a;
        }
        splice.end = o;
        ch.cuts.push_back ({ splice.begin, splice.end, static_cast<uint32_t> (splice.records.size()) });
        ch.splices.push_back (std::move (splice));
    }
    // New ids by rank; a note drawn with the largest id moves the first
    // graph id above it (and back when it is erased), so every id moves.
    const int64_t jump = 987'200;
    ch.rankedFrom = static_cast<int32_t> (firstGraphId + (kind == 0 ? jump : 0));
    if (kind == 1)
        for (auto& r : ch.before)
            r.id = static_cast<int32_t> (r.id + jump);
    // Runs: each new position's id shift, stretches of one shift (an arrival's is 0).
    for (uint32_t i = 0, arrival = 0; i < total; ++i)
    {
        const auto id = static_cast<int32_t> (ch.rankedFrom + static_cast<int64_t> (i));
        int64_t shift = 0;
        if (order[i] >= count)
            ch.arrivals[arrival++].id = id;
        else
            shift = static_cast<int64_t> (id) - ch.before[order[i]].id;
        if (ch.runs.empty() || ch.runs.back().shift != shift)
            ch.runs.push_back ({ i, static_cast<int32_t> (shift) });
    }
    return ch;
}

void BM_ClipRecordsSplicedAndShifted (benchmark::State& state)
{
    const auto ch = makeChange (static_cast<int> (state.range (0)), static_cast<int> (state.range (1)), static_cast<int> (state.range (2)));
    const Sonvale::RenderNoteList list (ch.before, {}, {});
    Sonvale::RenderNoteList held;
    size_t copied = 0;
    const bool cold = state.range (3) != 0;
    std::vector<uint64_t> elsewhere (cold ? (size_t { 48 } << 20) / sizeof (uint64_t) : 0);
    for (auto _ : state)
    {
        if (cold)
        {
            // The last build's records out of the caches, as the builder's
            // other work between two builds leaves them.
            state.PauseTiming();
            for (auto& word : elsewhere)
                word += 1;
            benchmark::DoNotOptimize (elsewhere.data());
            state.ResumeTiming();
        }
        auto next = list.withSplicedAndShifted (ch.splices, ch.runs);
        copied = 0;
        const auto& r = next.records();
        for (size_t i = 0; i < r.size(); i += Sonvale::RenderNoteRecords::chunkSize)
            copied += i >= list.size() || &r.storedAt (i) != &list.records().storedAt (i) ? 1 : 0;
        held = std::move (next); // the last one lives on, as a snapshot's would
        benchmark::DoNotOptimize (held);
    }
    state.counters["copied_chunks"] = static_cast<double> (copied);
    state.counters["splices"] = static_cast<double> (ch.splices.size());
    state.counters["runs"] = static_cast<double> (ch.runs.size());
}

// The index follows a run of such changes there and back (a note drawn
// and erased, or the loop count 8 -> 1 -> 8), each patched from the last
// (places cut up and compacted on the way, as the builder keeps them); a
// pair of patches timed.
void BM_ClipNoteIndexPatched (benchmark::State& state)
{
    const auto tracks = static_cast<int> (state.range (0)), clips = static_cast<int> (state.range (1));
    const auto kind = static_cast<int> (state.range (2));
    const ClipChange there = makeChange (tracks, clips, kind), back = makeChange (tracks, clips, kind + 1);
    const Sonvale::RenderNoteList first (there.before, {}, {});
    const auto second = first.withSplicedAndShifted (there.splices, there.runs);
    auto index = Sonvale::NoteIndexMap::of (first.records());
    auto order = Sonvale::NoteStartOrder::of (first.records(), index.places());
    bool patched = true;
    const auto patch = [&] (const ClipChange& ch, const Sonvale::RenderNoteList& from, const Sonvale::RenderNoteList& to) {
        Sonvale::NoteIndexMap nextIndex;
        Sonvale::NoteStartOrder nextOrder;
        patched = Sonvale::patchNoteIndexes (index, order, from.records(), to.records(), ch.cuts, ch.rankedFrom, ch.ranks, nextIndex,
                                             nextOrder)
                  && patched;
        index = std::move (nextIndex);
        order = std::move (nextOrder);
    };
    for (auto _ : state)
    {
        patch (there, first, second);
        patch (back, second, first);
        benchmark::DoNotOptimize (index);
    }
    state.counters["patched"] = patched ? 1.0 : 0.0;
    state.counters["pieces"] = static_cast<double> (index.places()->pieceCount());
    state.counters["splices"] = static_cast<double> (there.splices.size());
}

BENCHMARK (BM_ClipRecordsSplicedAndShifted)
    ->ArgsProduct ({ { 1 }, { 2, 20 }, { 0, 1, 2 }, { 0 } })
    ->ArgsProduct ({ { 8 }, { 25 }, { 0, 1, 2 }, { 0, 1 } })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ClipNoteIndexPatched)
    ->ArgsProduct ({ { 1 }, { 2, 20 }, { 0, 2 } })
    ->ArgsProduct ({ { 8 }, { 25 }, { 0, 2 } })
    ->Unit (benchmark::kMicrosecond);
} // namespace
