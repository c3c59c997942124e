// The note groups after long random chains of edits (renames with ids
// dropped and groups joined, renames told the span they move, id ranges
// shifted with groups dropped and added, lists written in place), each
// against plain lists edited the obvious way: the same groups in the same
// order, each found by key and at its place, and every earlier copy left as
// it was, though pages and their slots are shared between copies.

#include "model/IdGroups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

using Sonvale::IdGroups;

namespace
{
constexpr int32_t dropped = INT32_MIN;

// Live groups in order, as plain lists.
struct Plain
{
    std::vector<std::pair<int32_t, std::vector<int32_t>>> groups;

    std::vector<int32_t>* find (int32_t key)
    {
        for (auto& [k, ids] : groups)
            if (k == key)
                return &ids;
        return nullptr;
    }
    int32_t largestId() const
    {
        int32_t most = 999;
        for (const auto& [key, ids] : groups)
            for (const auto id : ids)
                most = std::max (most, id);
        return most;
    }
    template <typename Rename>
    void rename (Rename rename, const std::vector<std::pair<int32_t, int32_t>>& added)
    {
        std::vector<std::pair<int32_t, std::vector<int32_t>>> fresh;
        std::vector<std::vector<int32_t>> extra (groups.size());
        for (const auto& [key, id] : added)
        {
            auto at = std::find_if (groups.begin(), groups.end(), [key] (const auto& g) { return g.first == key; });
            if (at != groups.end())
                extra[static_cast<size_t> (at - groups.begin())].push_back (id);
            else
            {
                auto f = std::find_if (fresh.begin(), fresh.end(), [key] (const auto& g) { return g.first == key; });
                if (f == fresh.end())
                    fresh.push_back ({ key, { id } });
                else
                    f->second.push_back (id);
            }
        }
        std::vector<std::pair<int32_t, std::vector<int32_t>>> out;
        for (size_t g = 0; g < groups.size(); ++g)
        {
            std::vector<int32_t> ids;
            bool anyDropped = false;
            for (const auto id : groups[g].second)
                if (const auto now = rename (id); now == dropped)
                    anyDropped = true;
                else
                    ids.push_back (now);
            std::vector<int32_t> merged;
            std::merge (ids.begin(), ids.end(), extra[g].begin(), extra[g].end(), std::back_inserter (merged));
            if (! (anyDropped && merged.empty()))
                out.push_back ({ groups[g].first, std::move (merged) });
        }
        out.insert (out.end(), fresh.begin(), fresh.end());
        groups = std::move (out);
    }
    void shift (const std::vector<int32_t>& removed, int32_t lo, int32_t hi, int32_t by,
                const std::vector<std::pair<int32_t, std::vector<int32_t>>>& added)
    {
        for (const auto key : removed)
            std::erase_if (groups, [key] (const auto& g) { return g.first == key; });
        for (auto& [key, ids] : groups)
            for (auto& id : ids)
                id = id >= lo && id < hi ? id + by : id;
        for (const auto& [key, ids] : added)
            if (find (key) == nullptr)
                groups.push_back ({ key, ids });
    }
};

void expectSame (const IdGroups& got, const Plain& want, int32_t keySpan)
{
    ASSERT_EQ (got.size(), want.groups.size());
    size_t i = 0;
    for (const auto& [key, ids] : got)
    {
        ASSERT_LT (i, want.groups.size());
        ASSERT_EQ (key, want.groups[i].first) << "at " << i;
        ASSERT_TRUE (std::equal (ids.begin(), ids.end(), want.groups[i].second.begin(), want.groups[i].second.end())) << "key " << key;
        ++i;
    }
    ASSERT_EQ (i, want.groups.size());
    // The same groups visited page by page, over two spans of pages.
    size_t visited = 0;
    bool same = true;
    const auto visit = [&] (int32_t key, IdGroups::Ids ids) {
        same = same && visited < want.groups.size() && key == want.groups[visited].first
               && std::equal (ids.begin(), ids.end(), want.groups[visited].second.begin(), want.groups[visited].second.end());
        ++visited;
    };
    const auto middle = got.pageCount() / 2;
    got.forEachOnPages (0, middle, visit);
    got.forEachOnPages (middle, got.pageCount() + 1, visit);
    ASSERT_TRUE (same);
    ASSERT_EQ (visited, want.groups.size());
    for (const auto& [key, ids] : want.groups)
    {
        const auto found = got.at (key);
        ASSERT_TRUE (std::equal (found.begin(), found.end(), ids.begin(), ids.end())) << "key " << key;
        const auto* place = got.keyIndex().find (key);
        ASSERT_NE (place, nullptr);
        ASSERT_TRUE (got.holdsAtPlace (*place, key));
        const auto there = got.idsAtPlace (*place);
        ASSERT_TRUE (std::equal (there.begin(), there.end(), ids.begin(), ids.end())) << "key " << key;
    }
    // Keys gone or never there are not found.
    size_t absent = 0;
    for (int32_t key = -2; key <= keySpan; ++key)
        absent += got.count (key) == 0 ? 1 : 0;
    ASSERT_EQ (absent + want.groups.size(), static_cast<size_t> (keySpan + 3));
}
} // namespace

TEST (GroupEditsAgainstPlainLists, EveryEditGivesWhatThePlainListsGive)
{
    std::mt19937 rng (2027);
    const auto below = [&rng] (uint32_t n) { return static_cast<int32_t> (rng() % std::max<uint32_t> (n, 1)); };
    for (const int keys : { 30, 600, 3000 })
    {
        SCOPED_TRACE (keys);
        // Free-note-like groups of one id below 1000 (key = id), clip-note-like
        // groups of a few ascending ids from 1000 up.
        IdGroups::Builder builder;
        Plain plain;
        int32_t nextId = 1000;
        for (int32_t key = 1; key <= keys; ++key)
        {
            builder.reset (key);
            std::vector<int32_t> ids;
            if (below (4) == 0 && key < 1000)
                ids.push_back (key);
            else
                for (auto n = 1 + below (4); n > 0; --n)
                    ids.push_back (nextId++);
            for (const auto id : ids)
                builder.add (key, id);
            plain.groups.push_back ({ key, ids });
        }
        std::vector<std::pair<IdGroups, Plain>> history;
        history.emplace_back (builder.build(), plain);
        int32_t nextKey = keys + 1;
        const int steps = keys > 1000 ? 150 : 400;
        for (int step = 0; step < steps; ++step)
        {
            SCOPED_TRACE (step);
            const auto& [current, was] = history.back();
            auto want = was;
            IdGroups next;
            const auto hi = want.largestId() + 1;
            const auto kind = below (6);
            if (kind <= 2)
            {
                // Ids from `from` on move by runs of shifts, in order, a few
                // dropped (some runs whole, so groups go); some keys join.
                const int32_t from = 1000 + below (static_cast<uint32_t> (hi - 1000 + 1));
                std::vector<int32_t> newId (static_cast<size_t> (hi - 1000));
                for (int32_t id = 1000; id < hi; ++id)
                    newId[static_cast<size_t> (id - 1000)] = id;
                const bool drops = below (3) == 0;
                int32_t last = from, shift = 0;
                bool dropRun = false;
                for (int32_t id = from; id < hi; ++id)
                {
                    if (id == from || below (16) == 0)
                    {
                        shift = below (2) == 0 ? below (5) - 2 : below (2000) - 1000;
                        dropRun = drops && below (8) == 0;
                    }
                    if (dropRun || (drops && below (100) == 0))
                    {
                        newId[static_cast<size_t> (id - 1000)] = dropped;
                        continue;
                    }
                    last = std::max ({ last, id + shift, 1000 });
                    newId[static_cast<size_t> (id - 1000)] = last++;
                }
                const auto rename = [&newId, hi] (int32_t id) { return id >= 1000 && id < hi ? newId[static_cast<size_t> (id - 1000)] : id; };
                std::vector<std::pair<int32_t, int32_t>> joining;
                for (auto n = below (6); n > 0; --n)
                {
                    const auto key = below (3) == 0 ? nextKey++ : 1 + below (static_cast<uint32_t> (nextKey));
                    joining.emplace_back (key, last + 10 + static_cast<int32_t> (joining.size()));
                }
                // Told the span it moves (every id from the first that changes), or not.
                auto movedFrom = hi;
                for (int32_t id = 1000; id < hi; ++id)
                    if (rename (id) != id)
                    {
                        movedFrom = id;
                        break;
                    }
                next = kind == 0 ? current.renamed (rename, dropped, joining) : current.renamedWithin (movedFrom, hi, rename, dropped, joining);
                want.rename (rename, joining);
            }
            else if (kind <= 4)
            {
                // Every id from lo moves by a step (down only where no id is
                // below it by that much); some groups dropped, some added.
                const int32_t lo = 1000 + below (static_cast<uint32_t> (hi - 1000 + 1));
                int32_t by = below (4) - 1;
                if (by <= 0)
                {
                    bool room = true;
                    for (const auto& [key, ids] : want.groups)
                        for (const auto id : ids)
                            room = room && ! (id >= lo + by && id < lo);
                    by = room ? by : 1;
                }
                std::vector<int32_t> removed;
                for (auto n = below (4); n > 0; --n)
                    removed.push_back (1 + below (static_cast<uint32_t> (nextKey)));
                std::vector<std::pair<int32_t, std::vector<int32_t>>> added;
                for (auto n = below (3); n > 0; --n)
                {
                    const auto key = below (2) == 0 ? nextKey++ : 1 + below (static_cast<uint32_t> (nextKey));
                    added.push_back ({ key, { hi + 5 + static_cast<int32_t> (added.size()) } });
                }
                next = kind == 3 ? current.withIdRangeShifted (removed, lo, hi, by, added) : current.patched (removed, lo, hi, by, added);
                want.shift (removed, lo, hi, by, added);
            }
            else
            {
                // A few lists written where they lie, same lengths, their ids
                // moved up a little or above every other.
                next = current;
                int32_t top = hi + 50;
                for (auto n = 1 + below (3); n > 0 && ! want.groups.empty(); --n)
                {
                    auto& [key, ids] = want.groups[static_cast<size_t> (below (static_cast<uint32_t> (want.groups.size())))];
                    const auto storage = next.writableIdsAtPlace (*next.keyIndex().find (key));
                    ASSERT_EQ (storage.size(), ids.size());
                    const bool far = below (2) == 0;
                    for (size_t i = 0; i < ids.size(); ++i)
                        storage[i] = ids[i] = far ? top++ : ids[i] + 3 + static_cast<int32_t> (i);
                }
            }
            ASSERT_NO_FATAL_FAILURE (expectSame (next, want, nextKey));
            history.emplace_back (std::move (next), std::move (want));
            if (history.size() > 6)
                history.erase (history.begin());
            if (step % 8 == 7)
            {
                for (const auto& [copy, plainCopy] : history)
                    ASSERT_NO_FATAL_FAILURE (expectSame (copy, plainCopy, nextKey));
            }
        }
    }
}

namespace
{
struct Stretch
{
    int32_t begin = 0, end = 0;
    int64_t shift = 0;
    bool dropped = false;
};

// The renames base + i -> newId[i] as stretches each moved by one step or
// dropped, in the plain way (those keeping their ids left out).
std::vector<Stretch> stretchesOf (const std::vector<int32_t>& newId, int32_t base, int32_t dropped = ::dropped)
{
    std::vector<Stretch> stretches;
    for (size_t i = 0; i < newId.size();)
    {
        const auto id = base + static_cast<int64_t> (i);
        const bool gone = newId[i] == dropped;
        const auto step = gone ? 0 : newId[i] - id;
        auto j = i + 1;
        while (j < newId.size()
               && (gone ? newId[j] == dropped : newId[j] != dropped && newId[j] - (base + static_cast<int64_t> (j)) == step))
            ++j;
        if (gone || step != 0)
            stretches.push_back ({ static_cast<int32_t> (id), static_cast<int32_t> (base + static_cast<int64_t> (j)), step, gone });
        i = j;
    }
    return stretches;
}

struct InStep
{
    uint32_t begin = 0, end = 0;
};

// Stretches of offsets over which newId runs on by one with none dropped,
// as a caller that knows them tells them: random parts of the longest such
// runs (some whole, some cut at either end or split in two), ascending.
std::vector<InStep> inStepOf (const std::vector<int32_t>& newId, std::mt19937& rng, int32_t dropped = ::dropped)
{
    std::vector<InStep> runs;
    for (size_t i = 0; i < newId.size();)
    {
        auto j = i + 1;
        if (newId[i] != dropped)
            while (j < newId.size() && newId[j] != dropped && int64_t { newId[j] } == int64_t { newId[j - 1] } + 1)
                ++j;
        const auto begin = static_cast<uint32_t> (i), end = static_cast<uint32_t> (j);
        i = j;
        if (newId[begin] == dropped || rng() % 4 == 0)
            continue;
        const auto length = end - begin;
        const auto from = begin + (rng() % 3 == 0 ? static_cast<uint32_t> (rng() % length) : 0);
        const auto to = end - (rng() % 3 == 0 ? static_cast<uint32_t> (rng() % (end - from)) : 0);
        if (const auto middle = from + (to - from) / 2; rng() % 4 == 0 && middle > from && middle < to)
        {
            runs.push_back ({ from, middle });
            runs.push_back ({ middle, to });
        }
        else
            runs.push_back ({ from, to });
    }
    return runs;
}

void expectSameStretches (const std::vector<IdGroups::Stretch>& got, const std::vector<Stretch>& want)
{
    ASSERT_EQ (got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_TRUE (got[i].begin == want[i].begin && got[i].end == want[i].end && got[i].shift == want[i].shift
                     && got[i].dropped == want[i].dropped)
            << i;
}
} // namespace

// Pages whose ids all move by one step take the step into a shift of their
// own, their ids shared: long chains of renames told their stretches (long
// ones, so whole pages move, a few ids dropped, some keys joined), in a
// row, with shifts of id ranges, patches and lists written in place between
// them, each against plain lists; earlier copies stay as they were.
TEST (GroupEditsAgainstPlainLists, PagesMovedByAShiftOfTheirOwnGiveWhatThePlainListsGive)
{
    std::mt19937 rng (3031);
    const auto below = [&rng] (uint32_t n) { return static_cast<int32_t> (rng() % std::max<uint32_t> (n, 1)); };
    size_t movedWhole = 0; // pages that kept their ids under a new shift, over all steps
    for (const int keys : { 40, 900, 6000 })
    {
        SCOPED_TRACE (keys);
        // Groups of a few ids ascending with their keys, one in eight with
        // an id far after the others (as a clip note's later passes).
        IdGroups::Builder builder;
        Plain plain;
        int32_t nextId = 1000;
        for (int32_t key = 1; key <= keys; ++key)
        {
            builder.reset (key);
            std::vector<int32_t> ids;
            for (auto n = 1 + below (3); n > 0; --n)
                ids.push_back (nextId++);
            if (below (8) == 0)
                ids.push_back (nextId + 400 + below (400));
            for (const auto id : ids)
                builder.add (key, id);
            plain.groups.push_back ({ key, ids });
            nextId += 1;
        }
        std::vector<std::pair<IdGroups, Plain>> history;
        history.emplace_back (builder.build(), plain);
        int32_t nextKey = keys + 1;
        for (int step = 0; step < 300; ++step)
        {
            SCOPED_TRACE (step);
            const auto& [current, was] = history.back();
            auto want = was;
            IdGroups next;
            const auto hi = want.largestId() + 1;
            const auto kind = below (8);
            if (kind <= 3)
            {
                // As clip notes renamed by rank: ids from `from` on move by
                // one step, which a few places change (ids made room for
                // there, or a run of ids dropped), so the ids stay dense
                // and long stretches move by one step; some keys join.
                const int32_t from = 1000 + below (static_cast<uint32_t> (hi - 1000 + 1));
                std::vector<int32_t> newId (static_cast<size_t> (hi - 1000));
                for (int32_t id = 1000; id < hi; ++id)
                    newId[static_cast<size_t> (id - 1000)] = id;
                const auto changeEvery = static_cast<uint32_t> (std::max (2, (hi - from) / (1 + below (6))));
                int32_t last = from, shift = below (4) - 1, dropLeft = 0;
                for (int32_t id = from; id < hi; ++id)
                {
                    if (below (changeEvery) == 0)
                    {
                        if (below (2) == 0)
                            shift += 1 + below (9);
                        else
                            dropLeft = 1 + below (9);
                    }
                    if (dropLeft > 0)
                    {
                        --dropLeft;
                        newId[static_cast<size_t> (id - 1000)] = dropped;
                        continue;
                    }
                    last = std::max ({ last, id + shift, 1000 });
                    newId[static_cast<size_t> (id - 1000)] = last++;
                }
                const auto rename = [&newId, hi] (int32_t id) { return id >= 1000 && id < hi ? newId[static_cast<size_t> (id - 1000)] : id; };
                std::vector<std::pair<int32_t, int32_t>> joining;
                for (auto n = below (4); n > 0; --n)
                {
                    const auto key = below (2) == 0 ? nextKey++ : 1 + below (static_cast<uint32_t> (nextKey));
                    joining.emplace_back (key, last + 10 + static_cast<int32_t> (joining.size()));
                }
                auto movedFrom = hi;
                for (int32_t id = 1000; id < hi; ++id)
                    if (rename (id) != id)
                    {
                        movedFrom = id;
                        break;
                    }
                // The stretches found eight ids at a time, or told the runs
                // in step, are the plain ones.
                const auto stretches = step % 2 == 0 ? IdGroups::stretchesOfRenames (newId.data(), newId.size(), 1000, dropped)
                                                     : IdGroups::stretchesOfRenames (newId.data(), newId.size(), 1000, dropped,
                                                                                     inStepOf (newId, rng));
                ASSERT_NO_FATAL_FAILURE (expectSameStretches (stretches, stretchesOf (newId, 1000)));
                next = current.renamedByStretches (movedFrom, hi, stretches, rename, dropped, joining);
                movedWhole += next.pagesStoredWith (current) - next.sharedPagesWith (current);
                want.rename (rename, joining);
            }
            else if (kind <= 5)
            {
                // Every id from lo (to a bound, or all) moves by a step (down
                // only where no id is below it by that much); some groups
                // dropped, some added.
                const int32_t lo = 1000 + below (static_cast<uint32_t> (hi - 1000 + 1));
                const int32_t top = below (2) == 0 ? hi : lo + below (static_cast<uint32_t> (hi - lo + 1));
                int32_t by = below (6) == 0 ? below (3000) : below (4) - 1;
                if (by <= 0)
                {
                    bool room = true;
                    for (const auto& [key, ids] : want.groups)
                        for (const auto id : ids)
                            room = room && ! (id >= lo + by && id < lo);
                    by = room ? by : 1;
                }
                // Shifted ids must not meet the ones above the range.
                if (top < hi && by > 0)
                    by = 0;
                std::vector<int32_t> removed;
                for (auto n = below (3); n > 0; --n)
                    removed.push_back (1 + below (static_cast<uint32_t> (nextKey)));
                std::vector<std::pair<int32_t, std::vector<int32_t>>> added;
                for (auto n = below (3); n > 0; --n)
                {
                    const auto key = below (2) == 0 ? nextKey++ : 1 + below (static_cast<uint32_t> (nextKey));
                    added.push_back ({ key, { hi + 5 + static_cast<int32_t> (added.size()) } });
                }
                next = kind == 4 ? current.withIdRangeShifted (removed, lo, top, by, added) : current.patched (removed, lo, top, by, added);
                if (kind == 4)
                    movedWhole += next.pagesStoredWith (current) - next.sharedPagesWith (current);
                want.shift (removed, lo, top, by, added);
            }
            else if (kind == 6)
            {
                // A few lists written where they lie, their ids moved up a little.
                next = current;
                for (auto n = 1 + below (3); n > 0 && ! want.groups.empty(); --n)
                {
                    auto& [key, ids] = want.groups[static_cast<size_t> (below (static_cast<uint32_t> (want.groups.size())))];
                    const auto storage = next.writableIdsAtPlace (*next.keyIndex().find (key));
                    ASSERT_EQ (storage.size(), ids.size());
                    for (size_t i = 0; i < ids.size(); ++i)
                        storage[i] = ids[i] = ids[i] + 1 + static_cast<int32_t> (i);
                }
            }
            else
            {
                // Renamed with no stretches told, joined by a few.
                std::vector<std::pair<int32_t, int32_t>> joining;
                for (auto n = 1 + below (3); n > 0; --n)
                    joining.emplace_back (1 + below (static_cast<uint32_t> (nextKey)), hi + static_cast<int32_t> (joining.size()));
                const auto rename = [] (int32_t id) { return id; };
                next = current.renamed (rename, dropped, joining);
                want.rename (rename, joining);
            }
            ASSERT_NO_FATAL_FAILURE (expectSame (next, want, nextKey));
            history.emplace_back (std::move (next), std::move (want));
            if (history.size() > 6)
                history.erase (history.begin());
            if (step % 8 == 7)
            {
                for (const auto& [copy, plainCopy] : history)
                    ASSERT_NO_FATAL_FAILURE (expectSame (copy, plainCopy, nextKey));
            }
        }
    }
    // The way this is about was taken, and often.
    EXPECT_GT (movedWhole, 200u) << movedWhole;
}

// Ids a shift would carry past either end of the ids wrap as the plain
// shift wraps them: such a page is moved id by id, not by a shift of its
// own, and reads the same after a further shift.
TEST (GroupEditsAgainstPlainLists, AShiftPastTheEndOfTheIdsWrapsAsThePlainShift)
{
    struct Case
    {
        int32_t first, shift;
    };
    for (const auto& c : { Case { INT32_MAX - 300, 200 }, Case { INT32_MIN + 5, -100 }, Case { INT32_MAX - 600, 600 }, Case { 7, 1000 } })
    {
        SCOPED_TRACE (c.first);
        IdGroups::Builder builder;
        for (int32_t k = 0; k < 600; ++k)
            builder.add (k, static_cast<int32_t> (static_cast<int64_t> (c.first) + k / 2));
        const auto groups = builder.build();
        const auto lo = c.first, hi = static_cast<int32_t> (static_cast<int64_t> (c.first) + 300);
        auto shifted = groups.withIdRangeShifted ({}, lo, hi, c.shift, {});
        auto plain = groups.patched ({}, lo, hi, c.shift, {});
        for (int32_t k = 0; k < 600; ++k)
        {
            const auto want = IdGroups::moved (static_cast<int32_t> (static_cast<int64_t> (c.first) + k / 2), c.shift);
            ASSERT_EQ (shifted.at (k).size(), 1u);
            ASSERT_EQ (shifted.at (k)[0], want) << k;
            ASSERT_EQ (plain.at (k)[0], want) << k;
        }
        // Moved back over every id but the last: the same as the plain shift.
        const auto back = shifted.withIdRangeShifted ({}, INT32_MIN, INT32_MAX, -c.shift, {});
        const auto plainBack = plain.patched ({}, INT32_MIN, INT32_MAX, -c.shift, {});
        for (int32_t k = 0; k < 600; ++k)
            ASSERT_EQ (back.at (k)[0], plainBack.at (k)[0]) << k;
    }
}

// The stretches found eight ids at a time, and those told the runs in
// step, against the plain ones, for tables whose ids run up to the top of
// the range and on past it (where 32-bit sums would wrap), all gone, empty,
// or moved in runs.
TEST (GroupEditsAgainstPlainLists, StretchesOfRenamesAreThePlainOnes)
{
    std::vector<std::pair<int32_t, std::vector<int32_t>>> tables;
    std::vector<int32_t> top;
    for (int32_t i = 0; i < 4; ++i)
        top.push_back (INT32_MAX - 3 + i);
    for (int32_t i = 0; i < 20; ++i)
        top.push_back (INT32_MIN + i);
    tables.push_back ({ 0, top });
    tables.push_back ({ INT32_MAX - 23, top });
    tables.push_back ({ -7, top });
    // Ids running through the other mark for gone ones (-1).
    std::vector<int32_t> throughMark;
    for (int32_t i = -5; i < 40; ++i)
        throughMark.push_back (i);
    tables.push_back ({ 0, throughMark });
    tables.push_back ({ 5, std::vector<int32_t> (19, dropped) });
    tables.push_back ({ 5, {} });
    std::mt19937 rng (77);
    for (int t = 0; t < 20; ++t)
    {
        std::vector<int32_t> ids;
        int32_t shift = static_cast<int32_t> (rng() % 5) - 2;
        for (int32_t i = 0; i < 700; ++i)
        {
            if (rng() % 40 == 0)
                shift += static_cast<int32_t> (rng() % 7) - 3;
            ids.push_back (rng() % 60 == 0 ? dropped : 1000 + i + shift);
        }
        tables.push_back ({ 1000, ids });
    }
    for (const auto& [base, newIds] : tables)
    {
        SCOPED_TRACE (base);
        // Gone ids marked with the lowest id, or with another (so the
        // lowest follows the highest as a moved id).
        for (const auto gone : { dropped, int32_t { -1 } })
        {
            SCOPED_TRACE (gone);
            const auto want = stretchesOf (newIds, base, gone);
            ASSERT_NO_FATAL_FAILURE (expectSameStretches (IdGroups::stretchesOfRenames (newIds.data(), newIds.size(), base, gone), want));
            // Told runs in step (parts of them, split, at either end): the same.
            for (int told = 0; told < 4; ++told)
                ASSERT_NO_FATAL_FAILURE (expectSameStretches (
                    IdGroups::stretchesOfRenames (newIds.data(), newIds.size(), base, gone, inStepOf (newIds, rng, gone)), want));
        }
    }
}

// Groups that come and go at the end (a clip's passes looped and unlooped
// again) leave no page of dropped slots behind: after each round the pages
// end with the last live group's, the groups read as plain lists, and the
// copies of every step before read as they did. Groups added and dropped by
// a rename (told the dropped stretch) or by a shift of ids with groups
// added and removed; all going, or the first of each round staying.
TEST (GroupEditsAgainstPlainLists, GroupsThatComeAndGoAtTheEndLeaveNoPagesBehind)
{
    struct Case
    {
        int32_t keys, coming;
        bool firstStays, byShift;
    };
    for (const auto& c : { Case { 100, 50, false, false }, Case { 100, 700, false, false }, Case { 256, 256, false, true },
                           Case { 300, 400, true, false }, Case { 40, 600, false, true }, Case { 10, 300, true, true } })
    {
        SCOPED_TRACE (testing::Message() << c.keys << " " << c.coming << " " << c.firstStays << " " << c.byShift);
        IdGroups::Builder builder;
        Plain plain;
        for (int32_t key = 1; key <= c.keys; ++key)
        {
            builder.add (key, 999 + key);
            plain.groups.push_back ({ key, { 999 + key } });
        }
        std::vector<std::pair<IdGroups, Plain>> history;
        history.emplace_back (builder.build(), plain);
        int32_t nextKey = c.keys + 1;
        const auto pagesEndWithTheLastLiveGroup = [] (const IdGroups& groups, const Plain& want) {
            uint32_t last = 0;
            for (const auto& [key, ids] : want.groups)
                last = std::max (last, *groups.keyIndex().find (key));
            EXPECT_EQ (groups.pageCount(), (last >> IdGroups::pageShift) + 1);
        };
        for (int round = 0; round < 5; ++round)
        {
            SCOPED_TRACE (round);
            const auto firstId = 100'000 + round * 10'000;
            const auto firstKey = nextKey;
            nextKey += c.coming;
            IdGroups came;
            auto cameWant = history.back().second;
            if (c.byShift)
            {
                std::vector<std::pair<int32_t, std::vector<int32_t>>> added;
                for (int32_t i = 0; i < c.coming; ++i)
                    added.push_back ({ firstKey + i, { firstId + i } });
                came = history.back().first.withIdRangeShifted ({}, 0, 0, 0, added);
                cameWant.shift ({}, 0, 0, 0, added);
            }
            else
            {
                std::vector<std::pair<int32_t, int32_t>> joining;
                for (int32_t i = 0; i < c.coming; ++i)
                    joining.emplace_back (firstKey + i, firstId + i);
                const auto same = [] (int32_t id) { return id; };
                came = history.back().first.renamed (same, dropped, joining);
                cameWant.rename (same, joining);
            }
            ASSERT_NO_FATAL_FAILURE (expectSame (came, cameWant, nextKey));
            history.emplace_back (std::move (came), std::move (cameWant));

            const auto from = firstId + (c.firstStays ? 1 : 0), to = firstId + c.coming;
            IdGroups gone;
            auto goneWant = history.back().second;
            if (c.byShift)
            {
                std::vector<int32_t> removed;
                for (auto key = firstKey + (c.firstStays ? 1 : 0); key < nextKey; ++key)
                    removed.push_back (key);
                gone = history.back().first.withIdRangeShifted (removed, 0, 0, 0, {});
                goneWant.shift (removed, 0, 0, 0, {});
            }
            else
            {
                const auto rename = [from, to] (int32_t id) { return id >= from && id < to ? dropped : id; };
                const std::vector<IdGroups::Stretch> stretches { { from, to, 0, true } };
                gone = history.back().first.renamedByStretches (from, to, stretches, rename, dropped, {});
                goneWant.rename (rename, {});
            }
            ASSERT_NO_FATAL_FAILURE (expectSame (gone, goneWant, nextKey));
            pagesEndWithTheLastLiveGroup (gone, goneWant);
            history.emplace_back (std::move (gone), std::move (goneWant));
            for (const auto& [copy, plainCopy] : history)
                ASSERT_NO_FATAL_FAILURE (expectSame (copy, plainCopy, nextKey));
        }
        if (! c.firstStays)
        {
            EXPECT_EQ (history.back().first.pageCount(), history.front().first.pageCount());
        }
    }
}
