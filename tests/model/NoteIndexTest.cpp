// The id index and start order kept across splices against the plain map
// and sorted vector built from the records as they stand.

#include "model/NoteIndex.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>

namespace
{
using Sonvale::NoteIndexMap;
using Sonvale::NotePlaces;
using Sonvale::NoteStartOrder;
using Sonvale::patchNoteIndexes;
using Sonvale::RenderNote;

RenderNote record (int32_t id, float start)
{
    RenderNote r;
    r.id = id;
    r.startBeat = start;
    return r;
}

// What the index and order must say about `records`, worked out plainly.
struct Plain
{
    Sonvale::IdHashMap<int32_t, size_t> index; // a repeated id: its last position
    std::vector<size_t> byStart;

    explicit Plain (const std::vector<RenderNote>& records)
    {
        for (size_t i = 0; i < records.size(); ++i)
            index.insert_or_assign (records[i].id, i);
        byStart.resize (records.size());
        std::iota (byStart.begin(), byStart.end(), size_t { 0 });
        std::stable_sort (byStart.begin(), byStart.end(), [&] (size_t a, size_t b) {
            if (records[a].startBeat != records[b].startBeat)
                return records[a].startBeat < records[b].startBeat;
            return records[a].id < records[b].id;
        });
    }
};

struct Indexed
{
    NoteIndexMap index;
    NoteStartOrder order;
};

// Index and order against the plain ones: every id, some absent ids, the walk
// of the order and lower_bound by start at a few beats.
void expectMatches (const Indexed& got, const std::vector<RenderNote>& records, const char* what, int step)
{
    const Plain want (records);
    const Sonvale::RenderNoteRecords held (records);
    ASSERT_EQ (got.index.size(), want.index.size()) << what << " step " << step;
    for (const auto& [id, at] : want.index)
    {
        const auto it = got.index.find (id);
        ASSERT_TRUE (it != got.index.end()) << what << " step " << step << " id " << id;
        ASSERT_EQ (it->second, at) << what << " step " << step << " id " << id;
    }
    for (const int32_t absent : { -7, 0, 999999, 5000000 })
        if (want.index.count (absent) == 0)
        {
            ASSERT_TRUE (got.index.find (absent) == got.index.end()) << what << " step " << step << " absent " << absent;
        }
    ASSERT_EQ (got.order.size(), want.byStart.size()) << what << " step " << step;
    ASSERT_EQ (got.order.toVector(), want.byStart) << what << " step " << step;
    // The order's own start table: each entry's start the record's, bit for
    // bit, and the bound read from it where lower_bound over the records is.
    ASSERT_TRUE (got.order.startsMatch (held)) << what << " step " << step;
    for (const float beat : { -1.0f, 0.0f, 3.0f, 7.5f, 20.0f, 100.0f, 0.25f, 4.5f, 9.75f, 14.0f, 19.5f })
    {
        const auto less = [&held] (size_t at, float b) { return held[at].startBeat < b; };
        const auto g = std::lower_bound (got.order.begin(), got.order.end(), beat, less);
        const auto w = std::lower_bound (want.byStart.begin(), want.byStart.end(), beat, less);
        ASSERT_EQ (g - got.order.begin(), w - want.byStart.begin()) << what << " step " << step << " beat " << beat;
        ASSERT_EQ (got.order.firstStartNotBelow ([beat] (float s) { return s < beat; }),
                   static_cast<size_t> (w - want.byStart.begin()))
            << what << " step " << step << " beat " << beat;
        if (w != want.byStart.end())
        {
            ASSERT_EQ (*g, *w);
            ASSERT_EQ (g.start(), held[*w].startBeat);
        }
    }
}

Indexed fresh (const std::vector<RenderNote>& records)
{
    const Sonvale::RenderNoteRecords held (records);
    Indexed x;
    x.index = NoteIndexMap::of (held);
    x.order = NoteStartOrder::of (held, x.index.places());
    return x;
}

bool idsOnce (const std::vector<RenderNote>& records)
{
    std::set<int32_t> seen;
    for (const auto& r : records)
        if (! seen.insert (r.id).second)
            return false;
    return true;
}

struct Kept
{
    Indexed copy;
    std::vector<RenderNote> records;
    int step;
};
} // namespace

// Thousands of random splices (single notes, runs longer than a run of
// places, stretches taken out) and moves of notes in place, each answered
// by the kept index and order and compared with a plain build; copies taken
// along the way must keep answering as they did.
TEST (NoteIndex, KeptAcrossRandomSplicesMatchesAPlainBuild)
{
    std::mt19937 rng (20261220);
    const auto pick = [&rng] (uint32_t n) { return n == 0 ? 0u : static_cast<uint32_t> (rng() % n); };
    // Few distinct starts, so equal starts (ordered by id) are common.
    const auto start = [&] { return static_cast<float> (pick (40)) * 0.5f; };

    int32_t nextId = 1;
    std::vector<RenderNote> records;
    for (int i = 0; i < 700; ++i)
        records.push_back (record (nextId++, start()));
    auto now = fresh (records);
    std::vector<Kept> kept;
    int kept_splices = 0, rebuilds = 0;

    for (int step = 0; step < 3000; ++step)
    {
        const auto n = static_cast<uint32_t> (records.size());
        if (! idsOnce (records))
        {
            // Repeated ids are given fresh ones (an index built afresh).
            std::set<int32_t> seen;
            for (auto& r : records)
                if (! seen.insert (r.id).second)
                    r.id = nextId++;
            now = fresh (records);
        }
        else if (pick (8) == 0 && n > 0)
        {
            // Notes moved in place: same positions, new starts.
            std::vector<std::pair<NoteStartOrder::Key, NotePlaces::Ref>> out, in;
            std::set<uint32_t> at;
            for (int k = 1 + static_cast<int> (pick (4)); k-- > 0;)
                at.insert (pick (n));
            const Sonvale::RenderNoteRecords before (records);
            for (const auto p : at)
            {
                const auto ref = now.index.places()->refAt (p);
                out.push_back ({ { records[p].startBeat, records[p].id }, ref });
                records[p].startBeat = start();
                in.push_back ({ { records[p].startBeat, records[p].id }, ref });
            }
            // Now and then one named twice: it leaves once (the second is
            // not met in turn among the chunk's entries).
            if (pick (4) == 0)
                out.push_back (out.front());
            now.order = now.order.patched (now.index.places(), before, out, in);
        }
        else
        {
            // One to three splices, ascending, not overlapping.
            std::set<uint32_t> cutsAt;
            for (int k = 1 + static_cast<int> (pick (3)); k-- > 0;)
                cutsAt.insert (pick (n + 1));
            std::vector<NotePlaces::Splice> cuts;
            uint32_t from = 0;
            for (const auto b : cutsAt)
            {
                if (b < from)
                    continue;
                const auto room = std::min<uint32_t> (n - b, cutsAt.upper_bound (b) != cutsAt.end() ? *cutsAt.upper_bound (b) - b : n - b);
                const auto roll = pick (10);
                const uint32_t erased = roll < 4 && n < 2500 ? 0
                                        : roll < 9 && n < 2500 ? std::min<uint32_t> (room, 1 + pick (3))
                                                                : std::min<uint32_t> (room, pick (600));
                const uint32_t count = pick (6) == 0 ? 0 : pick (12) == 0 ? 100 + pick (300) : 1 + pick (3);
                cuts.push_back ({ b, b + erased, count });
                from = b + erased;
            }
            const Sonvale::RenderNoteRecords before (records);
            std::vector<RenderNote> after;
            std::vector<int32_t> goneIds;
            std::vector<std::pair<NoteStartOrder::Key, NotePlaces::Ref>> out, in;
            uint32_t at = 0;
            std::vector<uint32_t> newBegins;
            for (const auto& c : cuts)
            {
                after.insert (after.end(), records.begin() + at, records.begin() + c.begin);
                for (auto p = c.begin; p < c.end; ++p)
                {
                    goneIds.push_back (records[p].id);
                    out.push_back ({ { records[p].startBeat, records[p].id }, now.index.places()->refAt (p) });
                }
                newBegins.push_back (static_cast<uint32_t> (after.size()));
                for (uint32_t k = 0; k < c.count; ++k)
                {
                    // Mostly a fresh id; now and then one just taken out
                    // (kept notes re-placed) or one still there (repeated).
                    int32_t id = nextId++;
                    if (const auto r = pick (20); r == 0 && ! goneIds.empty())
                        id = goneIds[pick (static_cast<uint32_t> (goneIds.size()))];
                    else if (r == 1 && n > 0 && pick (10) == 0)
                        id = records[pick (n)].id;
                    after.push_back (record (id, start()));
                }
                at = c.end;
            }
            after.insert (after.end(), records.begin() + at, records.end());

            std::vector<NotePlaces::Ref> refs;
            auto places = now.index.places()->spliced (cuts, refs);
            Indexed next;
            next.index = now.index;
            next.index.setPlaces (places);
            for (const auto id : goneIds)
                next.index.erase (id);
            size_t r = 0;
            for (size_t c = 0; c < cuts.size(); ++c)
                for (uint32_t k = 0; k < cuts[c].count; ++k, ++r)
                {
                    const auto& note = after[newBegins[c] + k];
                    next.index.assign (note.id, refs[r]);
                    in.push_back ({ { note.startBeat, note.id }, refs[r] });
                }
            ASSERT_EQ (r, refs.size());
            ASSERT_EQ (places->size(), after.size());
            records = std::move (after);
            if (! idsOnce (records) || now.index.size() != n || next.index.fragmented() || now.order.fragmented())
            {
                ++rebuilds;
                now = fresh (records);
            }
            else
            {
                ++kept_splices;
                next.order = now.order.patched (places, before, out, in);
                now = std::move (next);
            }
        }
        ASSERT_NO_FATAL_FAILURE (expectMatches (now, records, "kept", step));
        if (pick (50) == 0)
            kept.push_back ({ now, records, step });
        if (step % 500 == 499)
        {
            for (const auto& k : kept)
                ASSERT_NO_FATAL_FAILURE (expectMatches (k.copy, k.records, "copy", k.step));
        }
    }
    for (const auto& k : kept)
        ASSERT_NO_FATAL_FAILURE (expectMatches (k.copy, k.records, "copy", k.step));
    // Both ways were taken, the kept one mostly.
    EXPECT_GT (kept_splices, 2000);
    EXPECT_GT (rebuilds, 5);
}

// A splice reaches only the chunks of the order and the index it touches.
TEST (NoteIndex, ASpliceSharesWhatItDoesNotReach)
{
    std::vector<RenderNote> records;
    for (int32_t i = 0; i < 20000; ++i)
        records.push_back (record (i + 1, static_cast<float> (i)));
    const auto was = fresh (records);
    const Sonvale::RenderNoteRecords before (records);
    std::vector<NotePlaces::Ref> refs;
    const auto places = was.index.places()->spliced ({ { 10000, 10000, 1 } }, refs);
    Indexed now;
    now.index = was.index;
    now.index.setPlaces (places);
    now.index.assign (30000, refs[0]);
    now.order = was.order.patched (places, before, {}, { { { 9999.5f, 30000 }, refs[0] } });
    size_t sharedChunks = 0;
    for (size_t c = 0; c < now.order.chunkCount(); ++c)
        sharedChunks += now.order.sharesChunk (was.order, c) ? 1 : 0;
    EXPECT_GE (sharedChunks + 1, was.order.chunkCount());
    EXPECT_LE (places->pieceCount(), was.index.places()->pieceCount() + 2);
    EXPECT_GE (now.index.chunksSharedWith (was.index) + 1, 20);
    EXPECT_EQ (now.index.find (20000)->second, 20000u);
    EXPECT_EQ (now.index.find (30000)->second, 10000u);
    EXPECT_EQ (now.order[10000], 10000u);
    EXPECT_EQ (now.order[10001], 10001u);
}

// The places of a list of many runs under random splices (one record drawn
// or erased at the first, a middle and the last position and at run
// bounds, a stretch put in earlier taken out whole, long stretches in and
// out), compacted as the builder compacts them: every position's reference
// and every reference's position against a plain list of references, and
// copies taken along the way still answering as they did.
TEST (NoteIndex, PlacesOfManyRunsAcrossRandomSplicesMatchAPlainList)
{
    std::mt19937 rng (20261221);
    const auto pick = [&rng] (uint32_t n) { return n == 0 ? 0u : static_cast<uint32_t> (rng() % n); };
    std::vector<NotePlaces::Ref> plain (20000);
    std::iota (plain.begin(), plain.end(), NotePlaces::Ref { 0 });
    auto places = NotePlaces::identity (plain.size());
    const auto expectPlain = [] (const NotePlaces& got, const std::vector<NotePlaces::Ref>& want, int step) {
        ASSERT_EQ (got.size(), want.size()) << "step " << step;
        for (size_t at = 0; at < want.size(); ++at)
        {
            ASSERT_EQ (got.refAt (at), want[at]) << "step " << step << " at " << at;
            ASSERT_EQ (got.positionOf (want[at]), at) << "step " << step << " at " << at;
        }
    };
    struct Copy
    {
        std::shared_ptr<const NotePlaces> places;
        std::vector<NotePlaces::Ref> plain;
        int step;
    };
    std::vector<Copy> copies;
    std::pair<uint32_t, uint32_t> lastPut { 0, 0 }; // the stretch the last splice put in
    for (int step = 0; step < 400; ++step)
    {
        const auto n = static_cast<uint32_t> (plain.size());
        const auto somewhere = [&]() -> uint32_t {
            switch (pick (6))
            {
                case 0: return 0;
                case 1: return n;
                case 2: return n / 2;
                case 3: return std::min (n, NotePlaces::runSize * pick (n / NotePlaces::runSize + 1));
                default: return pick (n + 1);
            }
        };
        std::vector<NotePlaces::Splice> splices;
        if (pick (5) == 0 && lastPut.second > lastPut.first && lastPut.second <= n)
            splices.push_back ({ lastPut.first, lastPut.second, pick (2) }); // what came last time goes again
        else
        {
            std::set<uint32_t> begins;
            for (int k = 1 + static_cast<int> (pick (3)); k-- > 0;)
                begins.insert (somewhere());
            uint32_t from = 0;
            for (const auto b : begins)
            {
                if (b < from)
                    continue;
                const auto next = begins.upper_bound (b);
                const auto room = (next != begins.end() ? *next : n) - b;
                const auto roll = pick (10);
                const uint32_t erased = roll < 4 ? 0 : roll < 9 ? std::min<uint32_t> (room, 1) : std::min<uint32_t> (room, pick (700));
                const uint32_t count = pick (4) == 0 ? 0 : pick (10) == 0 ? 1 + pick (600) : 1;
                if (plain.size() < 4000 && count == 0 && erased > 0)
                    continue;
                splices.push_back ({ b, b + erased, count });
                from = b + erased;
            }
        }
        std::vector<NotePlaces::Ref> added;
        const auto next = places->spliced (splices, added);
        std::vector<NotePlaces::Ref> after;
        uint32_t at = 0;
        size_t a = 0;
        for (const auto& s : splices)
        {
            after.insert (after.end(), plain.begin() + at, plain.begin() + s.begin);
            if (s.count > 0)
                lastPut = { static_cast<uint32_t> (after.size()), static_cast<uint32_t> (after.size() + s.count) };
            after.insert (after.end(), added.begin() + static_cast<std::ptrdiff_t> (a), added.begin() + static_cast<std::ptrdiff_t> (a + s.count));
            a += s.count;
            at = s.end;
        }
        after.insert (after.end(), plain.begin() + at, plain.end());
        ASSERT_EQ (a, added.size()) << "step " << step;
        plain = std::move (after);
        places = next;
        ASSERT_NO_FATAL_FAILURE (expectPlain (*places, plain, step));
        if (places->fragmented())
        {
            places = NotePlaces::identity (plain.size());
            std::iota (plain.begin(), plain.end(), NotePlaces::Ref { 0 });
        }
        else if (places->pieceCount() > places->compactPieces())
        {
            std::vector<NotePlaces::Splice> moved;
            auto compacted = places->compacted (places->pieceCount() - places->compactPieces(), 4096, moved);
            for (const auto& m : moved)
                for (auto p = m.begin; p < m.end; ++p)
                    plain[p] = compacted->refAt (p);
            places = std::move (compacted);
            ASSERT_NO_FATAL_FAILURE (expectPlain (*places, plain, step));
        }
        if (pick (40) == 0)
            copies.push_back ({ places, plain, step });
    }
    for (const auto& c : copies)
        ASSERT_NO_FATAL_FAILURE (expectPlain (*c.places, c.plain, c.step));
}

// What the audio thread calls: lookups and walks of the order allocate nothing.
TEST (NoteIndex, LookupsAndWalksDoNotAllocate)
{
    std::vector<RenderNote> records;
    for (int32_t i = 0; i < 3000; ++i)
        records.push_back (record (3000 - i, static_cast<float> (i % 97)));
    const auto was = fresh (records);
    const Sonvale::RenderNoteRecords held (records);
    std::vector<NotePlaces::Ref> refs;
    const auto places = was.index.places()->spliced ({ { 5, 9, 2 }, { 1000, 1000, 300 } }, refs);
    Indexed x;
    x.index = was.index;
    x.index.setPlaces (places);
    size_t sum = 0;
    zibrotest::ScopedAllocationCounter counter;
    for (int32_t id = -5; id < 3100; ++id)
        if (const auto it = x.index.find (id); it != x.index.end())
            sum += it->second;
    const Sonvale::NoteStartOrderView view (was.order);
    const auto from = std::lower_bound (view.begin(), view.end(), 40.0f, [&held] (size_t at, float b) { return held[at].startBeat < b; });
    for (auto it = from; it != view.end(); ++it)
        sum += *it;
    for (const float beat : { -1.0f, 12.5f, 40.0f, 96.0f, 200.0f })
        for (auto it = was.order.begin() + static_cast<std::ptrdiff_t> (was.order.firstStartNotBelow ([beat] (float s) { return s < beat; }));
             it != was.order.end() && it.start() < beat + 1.0f; ++it)
            sum += *it;
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_GT (sum, 0u);
}

// Refs by rank across thousands of random splices (single ranks, long
// stretches, many at once) against a plain vector spliced the same way;
// copies taken along the way keep their answers, and a lookup reads at most
// two chunks whatever the splices left.
TEST (NoteIndex, RankedRefsAcrossRandomSplicesMatchAPlainVector)
{
    using Sonvale::RankedRefs;
    std::mt19937 rng (20261221);
    const auto pick = [&rng] (uint32_t n) { return n == 0 ? 0u : static_cast<uint32_t> (rng() % n); };
    std::vector<uint32_t> plain (5000);
    std::iota (plain.begin(), plain.end(), 0u);
    RankedRefs now (plain);
    uint32_t nextValue = 1'000'000;
    std::vector<std::pair<RankedRefs, std::vector<uint32_t>>> copies;
    const auto expectSame = [] (const RankedRefs& got, const std::vector<uint32_t>& want, int step) {
        ASSERT_EQ (got.size(), want.size()) << "step " << step;
        for (size_t r = 0; r < want.size(); ++r)
            ASSERT_EQ (got.at (r), want[r]) << "step " << step << " rank " << r;
        std::vector<uint32_t> walked;
        got.forEach ([&walked] (size_t, uint32_t v) { walked.push_back (v); });
        ASSERT_EQ (walked, want) << "step " << step;
    };
    for (int step = 0; step < 3000; ++step)
    {
        const auto n = static_cast<uint32_t> (plain.size());
        std::vector<RankedRefs::Splice> splices;
        std::vector<uint32_t> values, after;
        uint32_t from = 0;
        for (int k = 1 + static_cast<int> (pick (pick (4) == 0 ? 40 : 3)); k-- > 0;)
        {
            const auto room = n - from;
            if (room == 0 && ! splices.empty())
                break;
            const auto begin = from + pick (std::min<uint32_t> (room, 3000) + 1);
            const auto roll = pick (10);
            const uint32_t erased = std::min<uint32_t> (n - begin, roll < 4 ? 0 : roll < 9 ? 1 + pick (3) : pick (3000));
            const uint32_t count = n > 9000 ? pick (2) : pick (6) == 0 ? 0 : pick (12) == 0 ? 100 + pick (2500) : 1 + pick (3);
            splices.push_back ({ begin, begin + erased, count });
            after.insert (after.end(), plain.begin() + from, plain.begin() + begin);
            for (uint32_t i = 0; i < count; ++i)
            {
                values.push_back (nextValue);
                after.push_back (nextValue++);
            }
            from = begin + erased;
        }
        after.insert (after.end(), plain.begin() + from, plain.end());
        auto next = now.spliced (splices, values);
        if (pick (5) == 0 && ! after.empty())
        {
            // A rank rewritten in place (its chunk this one's own).
            const auto r = pick (static_cast<uint32_t> (after.size()));
            after[r] = nextValue;
            next.set (r, nextValue++);
        }
        plain = std::move (after);
        now = std::move (next);
        ASSERT_NO_FATAL_FAILURE (expectSame (now, plain, step));
        ASSERT_LE (now.chunkCount(), plain.size() / RankedRefs::cellSize + 1) << "step " << step;
        if (pick (60) == 0)
            copies.emplace_back (now, plain);
        if (step % 500 == 499)
        {
            for (const auto& [copy, want] : copies)
                ASSERT_NO_FATAL_FAILURE (expectSame (copy, want, step));
        }
    }
    EXPECT_GT (copies.size(), 20u);
}

namespace
{
// A list whose clip records (ids from `base`, by rank in list order) come
// among free records (ids below any clip id), both at a few starts.
struct RankedList
{
    std::vector<RenderNote> records;
    std::vector<uint8_t> clip; // per record
    int32_t base = 200'000;
    size_t clips = 0;

    void renumber()
    {
        clips = 0;
        for (size_t i = 0; i < records.size(); ++i)
        {
            records[i].fromClipId = clip[i] != 0 ? 7 : -1;
            if (clip[i] != 0)
                records[i].id = static_cast<int32_t> (base + static_cast<int64_t> (clips++));
        }
    }
};

// Built with the ranks named, or found from the clip notes' ids.
Indexed freshRanked (const RankedList& list, bool found = false)
{
    const Sonvale::RenderNoteRecords held (list.records);
    Indexed x;
    x.index = found ? NoteIndexMap::of (held) : NoteIndexMap::of (held, list.base, list.clips);
    x.order = NoteStartOrder::of (held, x.index.places());
    return x;
}
} // namespace

// A build with the ranks named against a plain one, for every form the
// other ids take: a window of them (in order, shuffled, with repeats whose
// last place wins), far outliers beside it, none, below zero; ranked ids
// repeated too. Long lists fill the window in chunks.
TEST (NoteIndex, RankedBuildMatchesAPlainOneForEveryFormOfOtherIds)
{
    enum class Others
    {
        windowInOrder,
        windowShuffled,
        windowRepeated,
        farOutliers,
        none,
        belowZero,
        rankedRepeated,
    };
    for (const size_t count : { size_t { 3000 }, size_t { 60'000 } })
        for (const auto others : { Others::windowInOrder, Others::windowShuffled, Others::windowRepeated, Others::farOutliers,
                                   Others::none, Others::belowZero, Others::rankedRepeated })
        {
            SCOPED_TRACE (static_cast<int> (others));
            SCOPED_TRACE (count);
            std::mt19937 rng (31 + static_cast<uint32_t> (others));
            RankedList list;
            std::vector<int32_t> freeIds;
            for (size_t i = 0; i < count; ++i)
            {
                const bool clip = others == Others::none || rng() % 3 != 0;
                list.records.push_back (record (0, static_cast<float> (i / 8) * 0.5f));
                list.clip.push_back (clip ? 1 : 0);
                if (! clip)
                    freeIds.push_back (static_cast<int32_t> (1000 + freeIds.size()));
            }
            if (others == Others::windowShuffled || others == Others::windowRepeated)
                std::shuffle (freeIds.begin(), freeIds.end(), rng);
            if (others == Others::windowRepeated)
                for (size_t k = 0; k + 1 < freeIds.size(); k += 5)
                    freeIds[k + 1] = freeIds[k];
            if (others == Others::farOutliers)
                for (size_t k = 0; k < freeIds.size(); k += 97)
                    freeIds[k] = 7'000'000 + static_cast<int32_t> (k) * 1000;
            if (others == Others::belowZero)
                for (auto& id : freeIds)
                    id = -id;
            for (size_t i = 0, k = 0; i < count; ++i)
                if (list.clip[i] == 0)
                    list.records[i].id = freeIds[k++];
            list.renumber();
            if (others == Others::rankedRepeated)
                for (size_t i = 0; i + 40 < count; i += 41)
                    if (list.clip[i] != 0 && list.clip[i + 40] != 0)
                        list.records[i + 40].id = list.records[i].id;
            ASSERT_NO_FATAL_FAILURE (expectMatches (freshRanked (list), list.records, "ranked", 0));
            ASSERT_NO_FATAL_FAILURE (expectMatches (freshRanked (list, true), list.records, "found", 0));
            // Room taken ahead, short of the lists' lengths or not, builds the same.
            for (const size_t room : { size_t { 0 }, count / 4, count })
            {
                const Sonvale::RenderNoteRecords held (list.records);
                Indexed x;
                x.index = NoteIndexMap::of (held, list.base, list.clips, NoteIndexMap::roomFor (room));
                x.order = NoteStartOrder::of (held, x.index.places(), NoteStartOrder::roomFor (room));
                ASSERT_NO_FATAL_FAILURE (expectMatches (x, list.records, "room", 0));
            }
        }
}

// Thousands of random splices of a list whose clip records are renamed by
// rank (a record put in or taken out among them moves every later clip id by
// one, and now and then every clip id moves by a constant; records put in
// the places of others), answered by the patched index and order and
// compared with a plain build;
// ranked ids taken out and put back in place; lists with repeated ids built
// afresh; copies taken along the way keep their answers.
TEST (NoteIndex, RanksRenamedAcrossRandomSplicesMatchAPlainBuild)
{
    std::mt19937 rng (20261222);
    const auto pick = [&rng] (uint32_t n) { return n == 0 ? 0u : static_cast<uint32_t> (rng() % n); };
    const auto start = [&] { return static_cast<float> (pick (30)) * 0.5f; };
    int32_t nextFree = 1;
    RankedList list;
    for (int i = 0; i < 3000; ++i)
    {
        const bool clip = pick (5) != 0;
        list.records.push_back (record (clip ? 0 : nextFree++, start()));
        list.clip.push_back (clip ? 1 : 0);
    }
    list.renumber();
    auto now = freshRanked (list);
    std::vector<Kept> kept;
    int patchedSteps = 0, rebuilds = 0, repeats = 0;
    for (int step = 0; step < 3000; ++step)
    {
        const auto n = static_cast<uint32_t> (list.records.size());
        const auto roll = pick (40);
        if (roll == 0)
        {
            // A repeated id (free or clip) in a list built afresh: the index
            // knows its last position, by rank too.
            auto repeated = list;
            const auto a = pick (n), b = pick (n);
            repeated.records[a].id = repeated.records[b].id;
            ASSERT_NO_FATAL_FAILURE (expectMatches (freshRanked (repeated), repeated.records, "repeated", step));
            ASSERT_NO_FATAL_FAILURE (expectMatches (freshRanked (repeated, true), repeated.records, "repeated, found", step));
            ++repeats;
            continue;
        }
        if (roll == 1 && list.clips > 0)
        {
            // A ranked id taken out and put back: gone meanwhile, then where it was.
            auto copy = now;
            const auto id = static_cast<int32_t> (list.base + static_cast<int64_t> (pick (static_cast<uint32_t> (list.clips))));
            const auto at = now.index.find (id)->second;
            copy.index.erase (id);
            ASSERT_TRUE (copy.index.find (id) == copy.index.end());
            ASSERT_EQ (copy.index.count (id), 0u);
            ASSERT_EQ (copy.index.size() + 1, now.index.size());
            copy.index.assign (id, copy.index.places()->refAt (at));
            now = std::move (copy);
            ASSERT_NO_FATAL_FAILURE (expectMatches (now, list.records, "put back", step));
            continue;
        }
        // One to four cuts, ascending, not overlapping; the records put in
        // are free or clip notes, now and then ones just taken out.
        std::vector<NotePlaces::Splice> cuts;
        RankedList after;
        after.base = list.base;
        if (pick (6) == 0)
            after.base = static_cast<int32_t> (list.base + static_cast<int64_t> (pick (5)) - 2);
        const Sonvale::RenderNoteRecords before (list.records);
        std::vector<RenderNote> taken;
        uint32_t from = 0;
        for (int k = 1 + static_cast<int> (pick (4)); k-- > 0;)
        {
            if (from > n)
                break;
            const auto begin = from + pick (std::min<uint32_t> (n - from, 1500) + 1);
            const auto r = pick (10);
            const uint32_t erased = std::min<uint32_t> (n - begin, r < 4 ? 0 : r < 9 ? 1 + pick (3) : pick (400));
            uint32_t count = n > 4000 ? pick (2) : pick (6) == 0 ? 0 : pick (15) == 0 ? 50 + pick (400) : 1 + pick (3);
            if (pick (3) == 0)
                count = erased; // each one taken out has one put in its place
            cuts.push_back ({ begin, begin + erased, count });
            for (auto p = from; p < begin; ++p)
            {
                after.records.push_back (list.records[p]);
                after.clip.push_back (list.clip[p]);
            }
            for (auto p = begin; p < begin + erased; ++p)
                taken.push_back (list.records[p]);
            for (uint32_t i = 0; i < count; ++i)
            {
                bool clip = pick (3) != 0;
                auto note = record (clip ? 0 : nextFree++, start());
                if (! clip && ! taken.empty() && pick (6) == 0 && taken.back().id < list.base)
                    note = taken.back(); // a free note put back elsewhere
                if (i < erased && pick (2) == 0)
                {
                    // In the place of the one taken out, at its start: the
                    // same free note, or a clip note there (both indexes
                    // stay as they were for it, unless it is a free note
                    // with another id).
                    const auto& was = list.records[begin + i];
                    note.startBeat = was.startBeat;
                    clip = was.id >= list.base ? pick (4) != 0 : pick (4) == 0;
                    if (! clip)
                        note.id = was.id >= list.base || pick (3) == 0 ? nextFree++ : was.id;
                }
                after.records.push_back (note);
                after.clip.push_back (clip ? 1 : 0);
            }
            from = begin + erased;
        }
        for (auto p = from; p < n; ++p)
        {
            after.records.push_back (list.records[p]);
            after.clip.push_back (list.clip[p]);
        }
        after.renumber();
        if (! idsOnce (after.records))
        {
            // A free note put back twice: the list built afresh with the
            // repeat as a note of its own.
            std::set<int32_t> seen;
            for (auto& note : after.records)
                if (! seen.insert (note.id).second)
                    note.id = nextFree++;
            list = std::move (after);
            ++rebuilds;
            now = freshRanked (list);
            ASSERT_NO_FATAL_FAILURE (expectMatches (now, list.records, "rebuilt", step));
            continue;
        }
        const Sonvale::RenderNoteRecords held (after.records);
        Indexed next;
        ASSERT_TRUE (patchNoteIndexes (now.index, now.order, before, held, cuts, after.base, after.clips, next.index, next.order))
            << "step " << step;
        list = std::move (after);
        if (next.index.fragmented() || next.order.fragmented())
        {
            ++rebuilds;
            now = freshRanked (list, rebuilds % 2 == 0);
            ASSERT_EQ (now.index.rankedCount(), list.clips);
        }
        else
        {
            ++patchedSteps;
            now = std::move (next);
        }
        ASSERT_NO_FATAL_FAILURE (expectMatches (now, list.records, "respliced", step));
        ASSERT_EQ (now.index.rankedCount(), list.clips);
        if (pick (50) == 0)
            kept.push_back ({ now, list.records, step });
        if (step % 500 == 499)
        {
            for (const auto& k : kept)
                ASSERT_NO_FATAL_FAILURE (expectMatches (k.copy, k.records, "copy", k.step));
        }
    }
    for (const auto& k : kept)
        ASSERT_NO_FATAL_FAILURE (expectMatches (k.copy, k.records, "copy", k.step));
    EXPECT_GT (patchedSteps, 2000);
    EXPECT_GT (rebuilds, 4);
    EXPECT_GT (repeats, 20);
}

// A clip note drawn early renames every later one, yet the ranks after it
// are shared chunks (only the one it lands in is written), and the start
// order shares every chunk it does not reach.
TEST (NoteIndex, ARenameByOneSharesTheRanksAfterIt)
{
    RankedList list;
    for (int32_t i = 0; i < 20000; ++i)
    {
        list.records.push_back (record (0, static_cast<float> (i)));
        list.clip.push_back (1);
    }
    list.renumber();
    const auto was = freshRanked (list);
    const Sonvale::RenderNoteRecords before (list.records);
    list.records.insert (list.records.begin() + 100, record (0, 99.5f));
    list.clip.insert (list.clip.begin() + 100, 1);
    list.renumber();
    const Sonvale::RenderNoteRecords held (list.records);
    Indexed now;
    ASSERT_TRUE (patchNoteIndexes (was.index, was.order, before, held, { { 100, 100, 1 } }, list.base, list.clips, now.index, now.order));
    ASSERT_NO_FATAL_FAILURE (expectMatches (now, list.records, "renamed", 0));
    EXPECT_GE (now.index.chunksSharedWith (was.index) + 2, 20000 / Sonvale::RankedRefs::chunkSize);
    size_t sharedChunks = 0;
    for (size_t c = 0; c < now.order.chunkCount(); ++c)
        sharedChunks += now.order.sharesChunk (was.order, c) ? 1 : 0;
    EXPECT_GE (sharedChunks + 2, was.order.chunkCount());
    // What the audio thread calls allocates nothing on ranks either.
    size_t sum = 0;
    zibrotest::ScopedAllocationCounter counter;
    for (int32_t id = list.base - 50; id < list.base + 20050; ++id)
        if (const auto it = now.index.find (id); it != now.index.end())
            sum += it->second + now.index.count (id);
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_GT (sum, 0u);
}

namespace
{
// One edit of a clip drawn in every pass: a clip note put in (or taken out)
// at the same place of each of `passes` stretches of the list, the clip
// notes renamed by rank; now and then a free note beside it.
struct PassEdit
{
    std::vector<NotePlaces::Splice> cuts;
    RankedList after;
};

PassEdit editEveryPass (const RankedList& list, std::mt19937& rng, int32_t& nextFree, uint32_t passes)
{
    const auto pick = [&rng] (uint32_t n) { return n == 0 ? 0u : static_cast<uint32_t> (rng() % n); };
    const auto n = static_cast<uint32_t> (list.records.size());
    const auto stretch = n / passes;
    const auto within = pick (stretch);
    const bool erase = pick (2) == 0;
    const bool free = pick (5) == 0;
    PassEdit e;
    e.after.base = list.base;
    uint32_t from = 0;
    for (uint32_t pass = 0; pass < passes; ++pass)
    {
        const auto at = pass * stretch + within;
        const uint32_t erased = erase && at < n ? 1 : 0;
        for (auto p = from; p < at; ++p)
        {
            e.after.records.push_back (list.records[p]);
            e.after.clip.push_back (list.clip[p]);
        }
        const uint32_t count = erased == 0 || pick (4) == 0 ? 1 : 0;
        if (count != 0)
        {
            const auto startAt = at < n ? list.records[at].startBeat : list.records.back().startBeat;
            e.after.records.push_back (record (free ? nextFree++ : 0, startAt));
            e.after.clip.push_back (free ? 0 : 1);
        }
        e.cuts.push_back ({ at, at + erased, count });
        from = at + erased;
    }
    for (auto p = from; p < n; ++p)
    {
        e.after.records.push_back (list.records[p]);
        e.after.clip.push_back (list.clip[p]);
    }
    e.after.renumber();
    return e;
}
} // namespace

// Hundreds of clip edits in a row, each reaching every pass, patched one on
// another far past the point where the run table used to be too cut up (a
// build afresh): the places compact a few stretches per patch, so no patch
// ever finds them fragmented, and every step answers as a plain build does;
// copies taken along the way keep their answers.
TEST (NoteIndex, LongRunsOfClipEditsStayPatchedAndMatchAPlainBuild)
{
    std::mt19937 rng (20261223);
    const auto pick = [&rng] (uint32_t n) { return n == 0 ? 0u : static_cast<uint32_t> (rng() % n); };
    int32_t nextFree = 1;
    RankedList list;
    for (int i = 0; i < 8192; ++i)
    {
        const bool clip = i % 9 != 0;
        list.records.push_back (record (clip ? 0 : nextFree++, static_cast<float> (i / 3) * 0.25f));
        list.clip.push_back (clip ? 1 : 0);
    }
    list.renumber();
    auto now = freshRanked (list);
    const auto runs = (list.records.size() + NotePlaces::runSize - 1) / NotePlaces::runSize;
    std::vector<Kept> kept;
    size_t mostPieces = 0, compactions = 0;
    for (int step = 0; step < 400; ++step)
    {
        auto edit = editEveryPass (list, rng, nextFree, 8);
        const Sonvale::RenderNoteRecords before (list.records);
        const Sonvale::RenderNoteRecords held (edit.after.records);
        Indexed next;
        ASSERT_TRUE (patchNoteIndexes (now.index, now.order, before, held, edit.cuts, edit.after.base, edit.after.clips, next.index,
                                       next.order))
            << "step " << step;
        ASSERT_FALSE (next.index.fragmented()) << "step " << step << " pieces " << next.index.places()->pieceCount();
        ASSERT_FALSE (next.order.fragmented()) << "step " << step << " chunks " << next.order.chunkCount();
        ASSERT_EQ (next.order.places(), next.index.places());
        const auto pieces = next.index.places()->pieceCount();
        compactions += pieces < now.index.places()->pieceCount() ? 1 : 0;
        mostPieces = std::max (mostPieces, pieces);
        list = std::move (edit.after);
        now = std::move (next);
        ASSERT_NO_FATAL_FAILURE (expectMatches (now, list.records, "run", step));
        if (pick (40) == 0)
            kept.push_back ({ now, list.records, step });
    }
    for (const auto& k : kept)
        ASSERT_NO_FATAL_FAILURE (expectMatches (k.copy, k.records, "copy", k.step));
    // The places stay near their first form, and compacting took place.
    EXPECT_LE (mostPieces, runs + runs / 2 + 64);
    EXPECT_GT (compactions, 50u);
    // Lookups over compacted places still allocate nothing.
    size_t sum = 0;
    zibrotest::ScopedAllocationCounter counter;
    for (int32_t id = -5; id < list.base + 9000; ++id)
        if (const auto it = now.index.find (id); it != now.index.end())
            sum += it->second;
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_GT (sum, 0u);
}

// Free notes whose ids lie far apart (a thousand apart, and a few near the
// top of the range) keep a patched index: only the ids outside the range a
// build holds by offset count against it, and a build puts those few far
// ones outside. Every step against a plain build.
TEST (NoteIndex, SparseIdsStayPatchedAndMatchAPlainBuild)
{
    std::mt19937 rng (20261224);
    const auto pick = [&rng] (uint32_t n) { return n == 0 ? 0u : static_cast<uint32_t> (rng() % n); };
    struct Case
    {
        const char* what;
        int32_t spacing;
        int32_t farOnes;
    } cases[] = { { "a thousand apart", 1000, 0 }, { "dense with a few far ones", 1, 40 }, { "both", 1000, 40 } };
    for (const auto& c : cases)
    {
        std::vector<RenderNote> records;
        int32_t nextId = 1;
        for (int i = 0; i < 6000; ++i, nextId += c.spacing)
            records.push_back (record (nextId, static_cast<float> (pick (300)) * 0.5f));
        for (int32_t k = 0; k < c.farOnes; ++k)
            records.insert (records.begin() + pick (static_cast<uint32_t> (records.size())),
                            record (2'000'000'000 - k * 7919, static_cast<float> (pick (300)) * 0.5f));
        auto now = fresh (records);
        ASSERT_FALSE (now.index.fragmented()) << c.what;
        for (int step = 0; step < 150; ++step)
        {
            // A note drawn or erased, at one to three places.
            const auto n = static_cast<uint32_t> (records.size());
            std::set<uint32_t> at;
            for (int k = 1 + static_cast<int> (pick (3)); k-- > 0;)
                at.insert (pick (n));
            std::vector<NotePlaces::Splice> cuts;
            std::vector<RenderNote> after;
            uint32_t from = 0;
            for (const auto p : at)
            {
                after.insert (after.end(), records.begin() + from, records.begin() + p);
                const bool draw = pick (2) == 0;
                if (draw)
                {
                    const int32_t id = pick (8) == 0 ? 1'900'000'000 + step * 10 + static_cast<int32_t> (cuts.size()) : nextId;
                    nextId += c.spacing;
                    after.push_back (record (id, static_cast<float> (pick (300)) * 0.5f));
                }
                cuts.push_back ({ p, draw ? p : p + 1, draw ? 1u : 0u });
                from = draw ? p : p + 1;
            }
            after.insert (after.end(), records.begin() + from, records.end());
            const Sonvale::RenderNoteRecords before (records);
            const Sonvale::RenderNoteRecords held (after);
            Indexed next;
            ASSERT_TRUE (patchNoteIndexes (now.index, now.order, before, held, cuts, 0, 0, next.index, next.order))
                << c.what << " step " << step;
            ASSERT_FALSE (next.index.fragmented()) << c.what << " step " << step;
            records = std::move (after);
            now = std::move (next);
            ASSERT_NO_FATAL_FAILURE (expectMatches (now, records, c.what, step));
        }
    }
}

// Thousands of random windows of a list kept in start order (as the
// timeline is: equal starts in list order, many ties), each window's
// records partly taken out and new ones put in among those that stay, at
// the same starts now and then (a loop count change leaves or brings back
// every pass of a clip among the other tracks' notes), and now and then
// one put in out of start order or a start changed: patched and compared
// with a plain build at every step; copies keep their answers.
TEST (NoteIndex, WindowsOfLeavingAndComingRecordsInStartOrderMatchAPlainBuild)
{
    std::mt19937 rng (20261225);
    const auto pick = [&rng] (uint32_t n) { return n == 0 ? 0u : static_cast<uint32_t> (rng() % n); };
    int32_t nextFree = 1;
    const auto anyRecord = [&] (float start) {
        const bool clip = pick (100) != 0;
        return std::pair { record (clip ? 0 : nextFree++, start), uint8_t { clip ? uint8_t { 1 } : uint8_t { 0 } } };
    };
    RankedList list;
    for (int i = 0; i < 4000; ++i)
    {
        const auto [r, clip] = anyRecord (static_cast<float> (i / 6) * 0.25f);
        list.records.push_back (r);
        list.clip.push_back (clip);
    }
    list.renumber();
    auto now = freshRanked (list);
    std::vector<Kept> kept;
    int patchedSteps = 0, rebuilds = 0;
    for (int step = 0; step < 2500; ++step)
    {
        const auto n = static_cast<uint32_t> (list.records.size());
        RankedList after;
        after.base = pick (8) == 0 ? static_cast<int32_t> (list.base + static_cast<int64_t> (pick (7)) - 3) : list.base;
        std::vector<NotePlaces::Splice> cuts;
        uint32_t from = 0;
        const auto keep = [&] (uint32_t at) {
            after.records.push_back (list.records[at]);
            after.clip.push_back (list.clip[at]);
        };
        for (int w = 1 + static_cast<int> (pick (3)); w-- > 0 && from < n;)
        {
            const auto begin = from + pick (std::min<uint32_t> (n - from, 1200));
            const auto end = std::min (n, begin + pick (pick (4) == 0 ? 1500 : 80));
            for (auto at = from; at < begin; ++at)
                keep (at);
            // Every k-th record leaves, or each with some chance; arrivals
            // at the starts of the records they follow, or between them.
            const auto every = 2 + pick (8);
            const auto leaveChance = pick (4);
            const auto comeChance = pick (4);
            const auto size = after.records.size();
            for (auto at = begin; at < end; ++at)
            {
                const bool leaves = leaveChance == 0 ? (at - begin) % every == 0 : pick (8) < leaveChance;
                if (! leaves)
                    keep (at);
                if (pick (8) < comeChance)
                {
                    const auto s = list.records[at].startBeat;
                    const auto [r, clip] = anyRecord (s);
                    after.records.push_back (r);
                    after.clip.push_back (clip);
                }
            }
            // Now and then a record put in out of start order.
            if (after.records.size() > size && pick (10) == 0)
                after.records[size + pick (static_cast<uint32_t> (after.records.size() - size))].startBeat += pick (2) == 0 ? 0.125f : -0.25f;
            cuts.push_back ({ begin, end, static_cast<uint32_t> (after.records.size() - size) });
            from = end;
        }
        for (auto at = from; at < n; ++at)
            keep (at);
        after.renumber();
        const Sonvale::RenderNoteRecords before (list.records);
        const Sonvale::RenderNoteRecords held (after.records);
        Indexed next;
        ASSERT_TRUE (patchNoteIndexes (now.index, now.order, before, held, cuts, after.base, after.clips, next.index, next.order))
            << "step " << step;
        list = std::move (after);
        if (next.index.fragmented() || next.order.fragmented())
        {
            ++rebuilds;
            now = freshRanked (list);
        }
        else
        {
            ++patchedSteps;
            now = std::move (next);
        }
        ASSERT_NO_FATAL_FAILURE (expectMatches (now, list.records, "windows", step));
        ASSERT_EQ (now.index.rankedCount(), list.clips);
        if (pick (60) == 0)
            kept.push_back ({ now, list.records, step });
        // The list's size wanders; far from where it began it is made anew.
        if (list.records.size() < 2000 || list.records.size() > 8000)
        {
            RankedList fresh;
            for (int i = 0; i < 4000; ++i)
            {
                const auto [r, clip] = anyRecord (static_cast<float> (i / 6) * 0.25f);
                fresh.records.push_back (r);
                fresh.clip.push_back (clip);
            }
            fresh.renumber();
            list = std::move (fresh);
            now = freshRanked (list);
        }
    }
    for (const auto& k : kept)
        ASSERT_NO_FATAL_FAILURE (expectMatches (k.copy, k.records, "copy", k.step));
    EXPECT_GT (patchedSteps, 2000);
}

// An order of many groups of chunks (tens of thousands of records) under
// thousands of random moves in place: single notes, a stretch of starts
// moved elsewhere at once (chunks emptied and carried on, others split) and
// many notes piled on one start; each patched order against a plain sort,
// and copies taken along the way against the records they were taken of,
// so a group shared between copies and written by one shows.
TEST (NoteIndex, StartOrderOfManyGroupsKeepsItsCopiesUnderRandomMoves)
{
    std::mt19937 rng (20261226);
    const auto pick = [&rng] (uint32_t n) { return n == 0 ? 0u : static_cast<uint32_t> (rng() % n); };
    const auto start = [&] { return static_cast<float> (pick (8000)) * 0.5f; };
    std::vector<RenderNote> records;
    for (int32_t i = 0; i < 24000; ++i)
        records.push_back (record (24000 - i, start()));
    auto now = fresh (records);
    std::vector<Kept> kept;
    size_t mostChunks = 0, fewestChunks = SIZE_MAX;
    for (int step = 0; step < 1200; ++step)
    {
        const auto n = static_cast<uint32_t> (records.size());
        std::vector<uint32_t> at;
        std::vector<float> to;
        const auto roll = pick (20);
        if (roll < 12)
            for (int k = 1 + static_cast<int> (pick (4)); k-- > 0;)
            {
                at.push_back (pick (n));
                to.push_back (start());
            }
        else if (roll < 18)
        {
            // Every note with a start in [from, from + width) moved by one step.
            const auto from = start(), width = static_cast<float> (1 + pick (pick (4) == 0 ? 400 : 40));
            const auto by = start() - from;
            for (uint32_t p = 0; p < n; ++p)
                if (records[p].startBeat >= from && records[p].startBeat < from + width)
                {
                    at.push_back (p);
                    to.push_back (records[p].startBeat + by);
                }
        }
        else if (roll < 19)
        {
            const auto beat = start();
            for (int k = static_cast<int> (200 + pick (1500)); k-- > 0;)
            {
                at.push_back (pick (n));
                to.push_back (beat);
            }
        }
        else
        {
            // The notes of the last (or first) stretch of starts, a third of
            // them or so, moved to the other end: the groups at one end
            // dwindle and join their neighbours, the others split.
            const bool last = pick (2) == 0;
            const auto bound = static_cast<float> (last ? 2400 + pick (1200) : 400 + pick (1200));
            for (uint32_t p = 0; p < n; ++p)
                if (last ? records[p].startBeat >= bound : records[p].startBeat < bound)
                {
                    at.push_back (p);
                    to.push_back (last ? records[p].startBeat - bound : records[p].startBeat - bound + 4000.0f);
                }
        }
        // Each note moved once (the last move given it wins).
        std::vector<int> moveOf (n, -1);
        for (size_t k = 0; k < at.size(); ++k)
            moveOf[at[k]] = static_cast<int> (k);
        const Sonvale::RenderNoteRecords before (records);
        std::vector<std::pair<NoteStartOrder::Key, NotePlaces::Ref>> out, in;
        for (uint32_t p = 0; p < n; ++p)
            if (moveOf[p] >= 0)
            {
                const auto ref = now.index.places()->refAt (p);
                out.push_back ({ { records[p].startBeat, records[p].id }, ref });
                records[p].startBeat = to[static_cast<size_t> (moveOf[p])];
                in.push_back ({ { records[p].startBeat, records[p].id }, ref });
            }
        now.order = now.order.patched (now.index.places(), before, out, in);
        mostChunks = std::max (mostChunks, now.order.chunkCount());
        fewestChunks = std::min (fewestChunks, now.order.chunkCount());
        if (step % 20 == 0 || (roll >= 12 && pick (3) == 0))
        {
            ASSERT_NO_FATAL_FAILURE (expectMatches (now, records, "kept", step));
            // Random entries read by jumps as well as by the walk.
            const Plain want (records);
            for (int k = 0; k < 50; ++k)
            {
                const auto i = pick (n);
                ASSERT_EQ (now.order[i], want.byStart[i]) << "step " << step << " entry " << i;
                const auto it = now.order.begin() + static_cast<std::ptrdiff_t> (i);
                ASSERT_EQ ((it - 1)[1], want.byStart[i]) << "step " << step << " entry " << i;
            }
        }
        ASSERT_FALSE (now.order.fragmented()) << "step " << step;
        if (pick (40) == 0)
            kept.push_back ({ now, records, step });
    }
    for (const auto& k : kept)
        ASSERT_NO_FATAL_FAILURE (expectMatches (k.copy, k.records, "copy", k.step));
    EXPECT_GE (kept.size(), 15u);
    // Enough chunks for several groups of them, and a count that moved.
    EXPECT_GT (fewestChunks, 64u);
    EXPECT_NE (mostChunks, fewestChunks);
}

namespace
{
// The start order of lists in order but for stretches of equal starts whose
// ids run the other way (as a timeline's clip notes given graph ids among free
// notes), shuffled lists, far moves, repeated keys, both zeros and a start
// that is not a number: the order a stable sort by (start, id) gives.
TEST (NoteIndex, StartOrderOfListsOutOfOrderIsTheStableSorts)
{
    enum class Shape
    {
        inOrder,
        tiesRunBackwards,
        shuffled,
        fewFarMoves,
        repeatedKeys,
        bothZeros,
        notANumber,
    };
    // A long list is read and sorted in chunks: keys then move across the
    // chunks' ends (the count puts a tie group across one).
    for (const int32_t count : { 3000, 40'002 })
    for (const auto shape : { Shape::inOrder, Shape::tiesRunBackwards, Shape::shuffled, Shape::fewFarMoves, Shape::repeatedKeys,
                              Shape::bothZeros, Shape::notANumber })
    {
        SCOPED_TRACE (static_cast<int> (shape));
        SCOPED_TRACE (count);
        std::mt19937 rng (7 + static_cast<uint32_t> (shape));
        std::vector<RenderNote> records;
        for (int32_t i = 0; i < count; ++i)
            records.push_back (record (i, static_cast<float> (i / 4) * 0.25f));
        switch (shape)
        {
            case Shape::inOrder: break;
            case Shape::tiesRunBackwards:
                for (size_t i = 0; i < records.size(); ++i)
                    records[i].id = static_cast<int32_t> (i % 4 == 0 ? 100'000 + i : 50'000 - i);
                break;
            case Shape::shuffled: std::shuffle (records.begin(), records.end(), rng); break;
            case Shape::fewFarMoves:
                for (int k = 0; k < 5; ++k)
                    std::swap (records[rng() % records.size()], records[rng() % records.size()]);
                break;
            case Shape::repeatedKeys:
                for (size_t i = 0; i < records.size(); ++i)
                {
                    records[i].id = static_cast<int32_t> (rng() % 3);
                    records[i].midiNote = static_cast<int> (i % 128); // tells the repeats apart
                }
                break;
            case Shape::bothZeros:
                for (size_t i = 0; i < 40; ++i)
                {
                    records[i].startBeat = i % 2 == 0 ? -0.0f : 0.0f;
                    records[i].id = static_cast<int32_t> (40 - i);
                }
                break;
            case Shape::notANumber:
                records[1'500].startBeat = std::nanf ("");
                std::swap (records[10], records[11]);
                break;
        }
        const Plain plain (records);
        const Sonvale::RenderNoteRecords held (records);
        EXPECT_EQ (NoteStartOrder::of (held).toVector(), plain.byStart);
        EXPECT_EQ (NoteStartOrder::of (held, nullptr, NoteStartOrder::roomFor (held.size())).toVector(), plain.byStart);
    }
}
} // namespace

namespace
{
// The list after the cuts: each cut's records taken out and `count` clip
// records put in, at the start of the record the cut begins at (or `start`
// when set: out of start order).
RankedList afterCuts (const RankedList& list, const std::vector<NotePlaces::Splice>& cuts, float start = -1.0f)
{
    RankedList after;
    after.base = list.base;
    uint32_t from = 0;
    const auto keep = [&] (uint32_t to) {
        for (; from < to; ++from)
        {
            after.records.push_back (list.records[from]);
            after.clip.push_back (list.clip[from]);
        }
    };
    for (const auto& cut : cuts)
    {
        keep (cut.begin);
        const auto at = std::min<size_t> (cut.begin, list.records.size() - 1);
        for (uint32_t i = 0; i < cut.count; ++i)
        {
            after.records.push_back (record (0, start >= 0.0f ? start : list.records[at].startBeat));
            after.clip.push_back (1);
        }
        from = cut.end;
    }
    keep (static_cast<uint32_t> (list.records.size()));
    after.renumber();
    return after;
}
} // namespace

// Cuts of every form a clip edit gives, on a list of eight tracks' records
// in start order: none, many small ones a few records apart (patched as one)
// or far apart, at the edges of the places' runs and of the list, touching
// one another, and ones putting records in out of start order. Each patched
// once and against a plain build.
TEST (NoteIndex, CutsOfEveryFormMatchAPlainBuild)
{
    RankedList list;
    for (uint32_t i = 0; i < 4096; ++i)
    {
        list.records.push_back (record (static_cast<int32_t> (i + 1), static_cast<float> (i / 8) * 0.25f));
        list.clip.push_back (i % 9 == 0 ? 0 : 1);
    }
    list.renumber();
    const auto n = static_cast<uint32_t> (list.records.size());
    const auto every = [] (uint32_t first, uint32_t step, uint32_t count, bool leave) {
        std::vector<NotePlaces::Splice> cuts;
        for (uint32_t k = 0; k < count; ++k)
        {
            const auto at = first + k * step;
            cuts.push_back (leave ? NotePlaces::Splice { at, at + 1, 0 } : NotePlaces::Splice { at, at, 1 });
        }
        return cuts;
    };
    struct Case
    {
        const char* what;
        std::vector<NotePlaces::Splice> cuts;
        float start = -1.0f;
    };
    const Case cases[] = {
        { "no cuts", {} },
        { "every 8th leaving", every (1003, 8, 300, true) },
        { "every 8th coming", every (1003, 8, 300, false) },
        { "every 3rd leaving, one in between", every (500, 3, 200, true) },
        { "far apart", every (17, 97, 40, true) },
        { "at run edges", { { 0, 1, 0 }, { 255, 257, 2 }, { 511, 512, 0 }, { 512, 512, 3 }, { 1024, 1280, 0 }, { n - 1, n, 1 } } },
        { "at the end", { { n, n, 5 } } },
        { "touching", { { 100, 101, 0 }, { 101, 103, 1 }, { 103, 103, 2 }, { 103, 110, 7 } } },
        { "out of start order", every (2001, 5, 60, false), 1.0f },
        { "in start order among themselves, before the records beside them", { { 2000, 2010, 10 } }, 0.5f },
        { "in start order among themselves, after the records beside them", { { 2000, 2010, 10 } }, 300.0f },
    };
    const auto was = freshRanked (list);
    const Sonvale::RenderNoteRecords before (list.records);
    for (const auto& c : cases)
    {
        const auto after = afterCuts (list, c.cuts, c.start);
        const Sonvale::RenderNoteRecords held (after.records);
        Indexed now;
        ASSERT_TRUE (patchNoteIndexes (was.index, was.order, before, held, c.cuts, after.base, after.clips, now.index, now.order))
            << c.what;
        ASSERT_NO_FATAL_FAILURE (expectMatches (now, after.records, c.what, 0));
        ASSERT_EQ (now.index.rankedCount(), after.clips) << c.what;
        // The kept index and order still answer for the list they were made of.
        ASSERT_NO_FATAL_FAILURE (expectMatches (was, list.records, c.what, 1));
    }
}

