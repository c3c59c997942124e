// Moving a block of ids by a step (as every clip note's graph id moves when a
// free note takes or leaves the largest id) in the frequency map, the note
// groups and the render records: each against a plain copy with the same
// ids moved, the earlier copies left as they were, and what the move does
// not reach still shared.

#include "model/DenseIdMap.h"
#include "model/IdGroups.h"
#include "model/RenderNote.h"
#include "model/TimelineInputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

using namespace Sonvale;

namespace
{
using Map = DenseIdMap<int32_t, float>;
using Plain = std::map<int32_t, float>;

Plain plainOf (const Map& map)
{
    Plain out;
    for (const auto& [key, hz] : map)
        EXPECT_TRUE (out.emplace (key, hz).second) << key;
    return out;
}

int64_t movedKey (int64_t key, int64_t lo, int64_t hi, int64_t shift) { return key >= lo && key < hi ? key + shift : key; }

// Random maps (a window with outliers on both sides, or none), the block
// [lo, hi) moved up or down by steps small and large, beside kept keys below
// and above it; chains of moves, every copy checked again at the end.
TEST (IdRangeShift, FrequencyMapFollowsAPlainMove)
{
    std::mt19937 rng (41);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<unsigned> (n)); };
    int movesChecked = 0;
    for (int round = 0; round < 80; ++round)
    {
        SCOPED_TRACE (testing::Message() << "round " << round);
        const int32_t base = pick (3) == 0 ? -300 : 500 + pick (50);
        const auto span = static_cast<size_t> (1 + pick (5 * static_cast<int> (Map::chunkSlots)));
        Map map;
        if (pick (6) != 0)
            map.useDenseRange (base, span);
        // Free notes' keys low, the clip notes' block above them, a few
        // keys above the block (kept where they are) and outliers.
        const auto top = base + static_cast<int32_t> (span);
        int32_t lo = base + pick (static_cast<int> (span) + 1);
        int32_t hi = lo + pick (static_cast<int> (span) + 100);
        Plain plain;
        for (int i = 0, n = static_cast<int> (span) + pick (200); i < n; ++i)
        {
            int32_t key = 0;
            switch (pick (8))
            {
                case 0: key = base - 1 - pick (80); break;
                case 1: key = top + pick (80); break;
                case 2: key = base + pick (std::max (1, lo - base)); break;
                default: key = lo + pick (std::max (1, hi - lo)); break;
            }
            if (pick (5) == 0)
                continue; // a gap
            const auto hz = static_cast<float> (pick (100000)) * 0.01f;
            map.insert_or_assign (key, hz);
            plain[key] = hz;
        }
        std::vector<std::pair<Map, Plain>> history;
        history.emplace_back (map, plain);
        for (int chain = 0; chain < 5; ++chain)
        {
            SCOPED_TRACE (testing::Message() << "chain " << chain);
            const auto& [from, want] = history.back();
            // The step: mostly one either way, at times many, never onto a
            // kept key.
            int64_t shift = pick (4) == 0 ? pick (3000) - 1500 : pick (2) == 0 ? 1 : -1;
            if (shift == 0)
                shift = 1;
            bool meets = false;
            for (const auto& [key, hz] : want)
            {
                const bool moves = key >= lo && key < hi;
                const auto now = movedKey (key, lo, hi, shift);
                if (! moves && now >= lo + shift && now < hi + shift)
                    meets = true;
            }
            if (meets || lo + shift < INT32_MIN / 2 || hi + shift > INT32_MAX / 2)
                continue;
            Plain next;
            for (const auto& [key, hz] : want)
                next[static_cast<int32_t> (movedKey (key, lo, hi, shift))] = hz;
            const auto through = static_cast<int32_t> (hi + shift - 1 + pick (2) * pick (3000));
            const auto most = pick (4) == 0 ? size_t { 0 } : 4 * from.size() + 4096;
            const Map moved = from.withKeyRangeShifted (lo, hi, shift, through, most);
            ASSERT_EQ (moved.size(), next.size());
            ASSERT_EQ (plainOf (moved), next);
            for (const auto& [key, hz] : next)
            {
                ASSERT_EQ (moved.count (key), 1u) << key;
                ASSERT_EQ (moved.at (key), hz) << key;
            }
            for (const auto& [key, hz] : want)
            {
                if (next.count (key) == 0)
                {
                    ASSERT_EQ (moved.count (key), 0u) << key;
                }
            }
            // The window grows as renamedFrom grows it, and the chunks neither
            // range reaches stay shared.
            const auto renamed = from.renamedFrom (
                lo, [&] (int32_t id) { return static_cast<int32_t> (movedKey (id, lo, hi, shift)); }, INT32_MIN, through, most);
            ASSERT_EQ (moved.chunkCount(), renamed.chunkCount());
            ASSERT_EQ (moved.chunkBytes(), renamed.chunkBytes());
            const auto reaches = [&] (size_t c) {
                const int64_t key0 = base + static_cast<int64_t> (c * Map::chunkSlots);
                const auto slots = from.chunkBytes() / sizeof (Map::value_type);
                const int64_t key1 = key0 + static_cast<int64_t> (std::min (Map::chunkSlots, slots - c * Map::chunkSlots));
                return (key0 < hi && key1 > lo) || (key0 < hi + shift && key1 > lo + shift);
            };
            if (from.chunkCount() > 0 && moved.chunkBytes() == from.chunkBytes())
            {
                size_t untouched = 0;
                for (size_t c = 0; c < from.chunkCount(); ++c)
                    untouched += reaches (c) ? 0 : 1;
                EXPECT_EQ (moved.chunksSharedWith (from), untouched);
            }
            // Lookups and writes on the copy leave the map it came from.
            Map written = moved;
            for (const auto& [key, hz] : next)
                written.insert_or_assign (key, hz + 1.0f);
            ASSERT_EQ (plainOf (from), want);
            ++movesChecked;
            history.emplace_back (moved, next);
            lo = static_cast<int32_t> (lo + shift);
            hi = static_cast<int32_t> (hi + shift);
        }
        for (const auto& [copy, want] : history)
            ASSERT_EQ (plainOf (copy), want);
    }
    EXPECT_GT (movesChecked, 200);
}

// The note groups: what patched gives (the plain path, every page copied),
// with the pages holding no id of the block still shared.
TEST (IdRangeShift, NoteGroupsMatchAPatchAndShareThePagesTheyDoNotReach)
{
    std::mt19937 rng (43);
    const auto expectSame = [] (const IdGroups& got, const IdGroups& want) {
        ASSERT_EQ (got.size(), want.size());
        auto it = got.begin();
        for (const auto& [key, ids] : want)
        {
            ASSERT_NE (it, got.end());
            ASSERT_EQ (it->first, key);
            ASSERT_TRUE (std::equal (ids.begin(), ids.end(), it->second.begin(), it->second.end())) << key;
            ASSERT_EQ (got.count (key), 1u);
            ++it;
        }
        ASSERT_EQ (it, got.end());
    };
    // Free notes' groups (their own id) first, then clip sources' lists of
    // instance ids from the block up.
    const auto lo = 5000, count = 4000;
    IdGroups::Builder builder;
    int32_t next = lo;
    for (int32_t key = 1; key <= 600; ++key)
        builder.add (key, key);
    for (int32_t source = 1000; next < lo + count; ++source)
        for (auto n = 1 + rng() % 8; n > 0 && next < lo + count; --n)
            builder.add (source, next++);
    std::vector<std::pair<IdGroups, IdGroups>> history; // (shifted, patched)
    auto first = builder.build();
    history.emplace_back (first, first);
    int32_t from = lo, to = lo + count;
    for (int step = 0; step < 200; ++step)
    {
        SCOPED_TRACE (step);
        const auto& [groups, plain] = history.back();
        std::vector<int32_t> removed;
        for (auto n = rng() % 3; n > 0; --n)
            removed.push_back (1 + static_cast<int32_t> (rng() % 700));
        std::vector<std::pair<int32_t, std::vector<int32_t>>> added;
        for (auto n = rng() % 3; n > 0; --n)
        {
            const auto id = 1 + static_cast<int32_t> (rng() % 700);
            added.push_back ({ id, { id } });
        }
        const int32_t shift = rng() % 5 == 0 ? 0 : rng() % 2 == 0 ? 1 : -1;
        auto shifted = groups.withIdRangeShifted (removed, from, to, shift, added);
        auto patched = plain.patched (removed, from, to, shift, added);
        ASSERT_NO_FATAL_FAILURE (expectSame (shifted, patched));
        // The free notes' pages hold no clip-note id: they stay shared (but
        // those a dropped or added group reaches), as does every page with
        // no shift; the clip sources' pages are copied.
        if (shift == 0 && removed.empty())
            EXPECT_GE (shifted.sharedPagesWith (groups) + 1, groups.pageCount());
        else if (shift != 0)
        {
            EXPECT_GE (shifted.sharedPagesWith (groups) + removed.size() + (added.empty() ? 0 : 1), 600u / IdGroups::pageSize);
            EXPECT_LT (shifted.sharedPagesWith (groups), groups.pageCount());
        }
        history.emplace_back (std::move (shifted), std::move (patched));
        from += shift;
        to += shift;
    }
    for (size_t h = 0; h < history.size(); h += 7)
        ASSERT_NO_FATAL_FAILURE (expectSame (history[h].first, history[h].second)) << "copy " << h;
}

// The render records: a plain vector with the same ids moved, whole notes
// (bends, samples) among the moved and the kept, on lists spliced before
// (chunks of every length), each earlier list unchanged, and chunks holding
// no moved id shared (the same records in memory).
TEST (IdRangeShift, RenderRecordsFollowAPlainMove)
{
    std::mt19937 rng (47);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<unsigned> (n)); };
    for (const int size : { 0, 1, 300, 2000, 20000 }) // the largest copied on a few threads
    {
        SCOPED_TRACE (size);
        // Free notes (ids 1 ..) and, after them in the list at random
        // places, clip notes with ids from lo up.
        const int32_t lo = 10000;
        std::vector<Note> notes;
        int32_t nextFree = 1, nextClip = lo;
        for (int i = 0; i < size; ++i)
        {
            Note n;
            const bool clip = pick (4) != 0;
            n.id = clip ? nextClip++ : nextFree++;
            n.fromClipId = clip ? pick (5) : -1;
            n.midiNote = 40 + pick (40);
            n.startBeat = 0.25f * static_cast<float> (i);
            if (pick (12) == 0)
                n.pitchBendPoints.push_back ({});
            if (pick (30) == 0)
                n.editDetails().samplePath = "/tmp/s.wav";
            notes.push_back (n);
        }
        std::vector<std::pair<RenderNoteList, std::vector<Note>>> history;
        history.emplace_back (RenderNoteList (notes), notes);
        // Splices now and then, so chunks come in every length.
        {
            std::vector<RenderNoteList::Splice> splices;
            std::vector<Note> spliced;
            auto& kept = history.back().second;
            size_t at = 0;
            for (int s = 0; s < 6 && size > 20; ++s)
            {
                const auto begin = at + static_cast<size_t> (pick (std::max (1, size / 8)));
                const auto end = std::min (kept.size(), begin + static_cast<size_t> (pick (40)));
                if (begin > end)
                    break;
                spliced.insert (spliced.end(), kept.begin() + static_cast<std::ptrdiff_t> (at), kept.begin() + static_cast<std::ptrdiff_t> (begin));
                auto& splice = splices.emplace_back();
                splice.begin = static_cast<uint32_t> (begin);
                splice.end = static_cast<uint32_t> (end);
                for (auto n = pick (300); n > 0; --n)
                {
                    const auto from = static_cast<uint32_t> (pick (size));
                    splice.records.push_back ({ from, nullptr });
                    auto copy = kept[from];
                    spliced.push_back (copy);
                }
                at = end;
            }
            spliced.insert (spliced.end(), kept.begin() + static_cast<std::ptrdiff_t> (at), kept.end());
            auto list = history.back().first.withSpliced (splices);
            history.emplace_back (std::move (list), std::move (spliced));
        }
        int32_t from = lo, to = nextClip;
        for (int step = 0; step < 12; ++step)
        {
            SCOPED_TRACE (step);
            const auto& [list, want] = history.back();
            const int32_t shift = step % 4 == 3 ? 500 : step % 2 == 0 ? 1 : -1;
            auto next = want;
            for (auto& n : next)
                if (n.id >= from && n.id < to)
                    n.id += shift;
            auto moved = list.withIdRangeShifted (from, to, shift);
            ASSERT_EQ (moved.size(), next.size());
            size_t wholes = 0;
            for (size_t i = 0; i < next.size(); ++i)
            {
                const auto& record = moved.records()[i];
                ASSERT_TRUE (sameNote (noteOf (record), next[i])) << i;
                ASSERT_EQ (record.whole != nullptr, ! recordHoldsWholeNote (next[i])) << i;
                if (record.whole != nullptr)
                {
                    ASSERT_EQ (record.whole, &moved.wholeNotes()[wholes]) << i;
                    ++wholes;
                }
            }
            // A chunk (records side by side in memory) holding no moved id,
            // or where every clip note's id moves and no free note's (its
            // base moves), is shared, unless it holds a whole note and the
            // whole notes were copied; every other one is copied.
            const auto moves = [&] (int32_t id) { return id >= from && id < to; };
            const bool wholesMoved = std::any_of (list.wholeNotes().begin(), list.wholeNotes().end(),
                                                  [&] (const Note& n) { return moves (n.id); });
            for (size_t b = 0, e = 0; b < want.size(); b = e)
            {
                bool any = false, whole = false, asBase = true;
                for (e = b; e < want.size() && (e == b || &list.records().storedAt (e - 1) + 1 == &list.records().storedAt (e)); ++e)
                {
                    any = any || moves (want[e].id);
                    asBase = asBase && moves (want[e].id) == (want[e].fromClipId >= 0);
                    whole = whole || list.records()[e].whole != nullptr;
                }
                const bool shared = (! any || asBase) && ! (whole && wholesMoved);
                for (auto i = b; i < e; ++i)
                    ASSERT_EQ (&moved.records().storedAt (i) == &list.records().storedAt (i), shared) << i;
            }
            EXPECT_EQ (wholes, moved.wholeNotes().size());
            history.emplace_back (std::move (moved), std::move (next));
            from += shift;
            to += shift;
        }
        // Only free notes: nothing to move, every chunk shared.
        std::vector<Note> free;
        for (const auto& n : notes)
            if (n.fromClipId < 0)
                free.push_back (n);
        const RenderNoteList freeList (free);
        const auto same = freeList.withIdRangeShifted (lo, nextClip, 1);
        for (size_t i = 0; i < free.size(); ++i)
            ASSERT_EQ (&same.records().storedAt (i), &freeList.records().storedAt (i));
        for (const auto& [list, want] : history)
        {
            ASSERT_EQ (list.size(), want.size());
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_TRUE (sameNote (noteOf (list.records()[i]), want[i])) << i;
        }
    }
}
} // namespace
