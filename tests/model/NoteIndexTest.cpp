// The id index and start order kept across splices against the plain map
// and sorted vector built from the records as they stand.

#include "model/NoteIndex.h"

#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>

namespace
{
using Sonvale::NoteIndexMap;
using Sonvale::NotePlaces;
using Sonvale::NoteStartOrder;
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
            ASSERT_TRUE (got.index.find (absent) == got.index.end()) << what << " step " << step << " absent " << absent;
    ASSERT_EQ (got.order.size(), want.byStart.size()) << what << " step " << step;
    ASSERT_EQ (got.order.toVector(), want.byStart) << what << " step " << step;
    for (const float beat : { -1.0f, 0.0f, 3.0f, 7.5f, 20.0f, 100.0f })
    {
        const auto less = [&held] (size_t at, float b) { return held[at].startBeat < b; };
        const auto g = std::lower_bound (got.order.begin(), got.order.end(), beat, less);
        const auto w = std::lower_bound (want.byStart.begin(), want.byStart.end(), beat, less);
        ASSERT_EQ (g - got.order.begin(), w - want.byStart.begin()) << what << " step " << step << " beat " << beat;
        if (w != want.byStart.end())
            ASSERT_EQ (*g, *w);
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
            for (const auto& k : kept)
                ASSERT_NO_FATAL_FAILURE (expectMatches (k.copy, k.records, "copy", k.step));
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
    EXPECT_EQ (counter.allocations(), 0u);
    EXPECT_GT (sum, 0u);
}
