// Renames of a map by rank and the key-run moves that stand for them, each
// against the plain renaming of the same entries.

#include "model/DenseIdMap.h"

#include <gtest/gtest.h>

#include "support/NarrowWords.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <random>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
using Sonvale::DenseIdMap;

// A random map of up to `chunks` chunks of keys (a window most of the time,
// holes, keys beside it on either side) and the plain map of its entries.
struct RandomMap
{
    using Map = DenseIdMap<int32_t, float>;
    int32_t base = 0;
    size_t span = 0;
    Map map;
    std::map<int32_t, float> plain;
};

template <typename Pick>
RandomMap makeRandomMap (Pick& pick, int chunks)
{
    RandomMap r;
    r.base = pick (3) == 0 ? -500 : 1000 + pick (50);
    r.span = static_cast<size_t> (1 + pick (chunks * static_cast<int> (RandomMap::Map::chunkSlots)));
    if (pick (6) != 0)
        r.map.useDenseRange (r.base, r.span);
    const auto fill = static_cast<int> (r.span) * (1 + pick (3)) / 4;
    for (int i = 0; i < fill; ++i)
    {
        // Mostly inside the window, some beside it on either side.
        const auto key = pick (10) == 0   ? r.base - 1 - pick (100)
                         : pick (10) == 0 ? r.base + static_cast<int32_t> (r.span) + pick (100)
                                          : r.base + pick (static_cast<int> (r.span));
        const auto hz = static_cast<float> (pick (100000)) * 0.01f;
        r.map.insert_or_assign (key, hz);
        r.plain[key] = hz;
    }
    return r;
}

// Renames by rank: random maps (window and outliers, holes, keys beside the
// window) renamed from a random id on by runs of random shifts with some
// keys dropped, each checked against the plain renaming of its entries, the
// map it came from left as it was, and the chunks wholly below the first
// renamed id still shared; renames chained on one another as the builder
// chains them.
TEST (DenseIdMap, RenamedFromFollowsAPlainRenameAndSharesTheChunksBelow)
{
    using Map = DenseIdMap<int32_t, float>;
    constexpr int32_t dropped = INT32_MIN;
    std::mt19937 rng (29);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<unsigned> (n)); };
    for (int round = 0; round < 60; ++round)
    {
        SCOPED_TRACE (round);
        auto made = makeRandomMap (pick, 4);
        const auto base = made.base;
        const auto span = made.span;
        auto& map = made.map;
        auto& plain = made.plain;
        for (int chain = 0; chain < 4; ++chain)
        {
            SCOPED_TRACE (chain);
            // Ids from `from` up: runs moving by a shift that only grows (so
            // no two ids meet), some ids dropped.
            const int32_t from = base + pick (static_cast<int> (span) + 200) - 100;
            std::vector<std::pair<int32_t, int32_t>> runs; // (first id, shift from there on)
            int32_t shift = pick (3) - 1;
            for (int32_t at = from; at < base + static_cast<int32_t> (span) + 200; at += 1 + pick (900))
            {
                runs.emplace_back (at, shift);
                shift += pick (40);
            }
            const auto rename = [&runs, from] (int32_t id) {
                if (id < from)
                    return id;
                if (id % 37 == 0)
                    return dropped;
                auto it = std::upper_bound (runs.begin(), runs.end(), std::make_pair (id, INT32_MAX));
                return it == runs.begin() ? id : id + std::prev (it)->second;
            };
            // Keys falling on a kept key below `from` would meet it: those runs go down no further.
            bool meets = false;
            for (const auto& [key, hz] : plain)
                if (key >= from && rename (key) != dropped && rename (key) < from)
                    meets = true;
            if (meets)
                continue;
            const auto before = plain;
            std::map<int32_t, float> want;
            for (const auto& [key, hz] : plain)
                if (const auto now = rename (key); now != dropped)
                    want[now] = hz;
            const auto through = base + static_cast<int32_t> (span) + pick (3000);
            const Map next = map.renamedFrom (from, rename, dropped, through, 4 * map.size() + 4096);
            std::map<int32_t, float> got;
            for (const auto& [key, hz] : next)
                ASSERT_TRUE (got.emplace (key, hz).second) << key;
            ASSERT_EQ (got, want);
            ASSERT_EQ (next.size(), want.size());
            for (const auto& [key, hz] : want)
                ASSERT_EQ (next.count (key), 1u) << key;
            std::map<int32_t, float> still;
            for (const auto& [key, hz] : std::as_const (map))
                still[key] = hz;
            ASSERT_EQ (still, before);
            // Chunks wholly below `from` are shared; the window keeps its
            // slots and reaches `through` when that is within `most`.
            const auto oldSpan = map.chunkBytes() / sizeof (Map::value_type);
            const auto below = from <= base ? size_t { 0 } : std::min (static_cast<size_t> (from - base), oldSpan) / Map::chunkSlots;
            bool down = false; // a key renamed below `from` (into a chunk that was shared)
            for (const auto& [key, hz] : before)
                down = down || (key >= from && rename (key) != dropped && rename (key) < from);
            EXPECT_GE (next.chunksSharedWith (map) + (down ? 1 : 0), below);
            const auto newSpan = next.chunkBytes() / sizeof (Map::value_type);
            EXPECT_GE (newSpan, oldSpan);
            if (const auto reach = static_cast<size_t> (through - base) + 1; oldSpan > 0 && reach <= 4 * map.size() + 4096)
            {
                EXPECT_GE (newSpan, reach);
            }
            map = next;
            plain = want;
        }
    }

    // Ids renamed down past the first renamed one, into a chunk the copy
    // shares: that chunk is copied, the original keeps its entries.
    Map map;
    map.useDenseRange (0, 3 * Map::chunkSlots);
    for (int32_t key = 0; key < static_cast<int32_t> (3 * Map::chunkSlots); key += 2)
        map.insert_or_assign (key, static_cast<float> (key));
    const auto from = static_cast<int32_t> (Map::chunkSlots);
    const auto next = map.renamedFrom (from, [] (int32_t id) { return id - 3; }, dropped, 0, 0);
    EXPECT_EQ (next.chunksSharedWith (map), 0u);
    EXPECT_EQ (next.size(), map.size());
    EXPECT_EQ (next.at (from - 3), static_cast<float> (from));
    EXPECT_EQ (next.at (from - 2), static_cast<float> (from - 2));
    EXPECT_EQ (map.count (from - 3), 0u);
    EXPECT_EQ (map.at (from), static_cast<float> (from));
    EXPECT_EQ (next.count (from), 0u);
    EXPECT_EQ (next.at (static_cast<int32_t> (3 * Map::chunkSlots) - 5), static_cast<float> (3 * Map::chunkSlots - 2));
}

// Stretches of keys moved each by a step of its own (or dropped) give, entry
// for entry and in the same iteration order (outliers too), what renamedFrom
// gives for the same rename, over chains of copies of random maps with and
// without a window; the maps copied from keep their entries, and the chunks
// no stretch leaves or reaches stay shared.
static void keyRunsMovedGiveWhatTheSameRenameGives()
{
    using Map = DenseIdMap<int32_t, float>;
    constexpr int32_t dropped = INT32_MIN;
    std::mt19937 rng (31);
    const auto pick = [&rng] (int n) { return static_cast<int> (rng() % static_cast<unsigned> (n)); };
    const auto entriesOf = [] (const Map& map) {
        std::vector<std::pair<int32_t, float>> entries;
        for (const auto& entry : map)
            entries.push_back (entry);
        return entries;
    };
    int compared = 0;
    for (int round = 0; round < 80; ++round)
    {
        SCOPED_TRACE (round);
        auto made = makeRandomMap (pick, 5);
        const auto base = made.base;
        const auto span = made.span;
        auto& map = made.map;
        auto& plain = made.plain;
        for (int chain = 0; chain < 4; ++chain)
        {
            SCOPED_TRACE (chain);
            // Stretches from `from` on, long and short, with gaps of kept
            // keys between some; steps that never fall, so the moved
            // stretches land in order; some stretches dropped, some still.
            const int32_t from = base + pick (static_cast<int> (span) + 200) - 100;
            std::vector<Map::KeyRun> runs;
            int64_t step = pick (3) - 1;
            for (int64_t at = from; at < base + static_cast<int64_t> (span) + 200;)
            {
                const auto length = pick (3) == 0 ? 1 + pick (4) : 1 + pick (1500);
                if (pick (5) == 0)
                {
                    at += length; // kept as they are
                    continue;
                }
                const bool drop = pick (6) == 0;
                const auto runStep = pick (5) == 0 ? 0 : step;
                runs.push_back ({ static_cast<int32_t> (at), static_cast<int32_t> (at + length), drop ? pick (9) - 4 : runStep, drop });
                at += length;
                if (runStep != 0)
                    step += pick (3) == 0 ? pick (40) : 0;
            }
            const auto rename = [&runs] (int32_t id) {
                for (const auto& run : runs)
                    if (id >= run.begin && id < run.end)
                        return run.dropped ? dropped : static_cast<int32_t> (id + run.shift);
                return id;
            };
            // A moved key must not meet another: such chains are skipped.
            std::map<int32_t, float> want;
            bool meets = false;
            for (const auto& [key, hz] : plain)
                if (const auto now = rename (key); now != dropped)
                    meets = ! want.emplace (now, hz).second || meets;
            if (meets)
                continue;
            const auto before = entriesOf (map);
            const auto through = static_cast<int32_t> (base + static_cast<int32_t> (span) + pick (3000));
            const auto most = pick (4) == 0 ? size_t { 0 } : 4 * map.size() + 4096;
            const auto [windowBase, windowSlots] = map.grownWindow (through, most);
            const Map next = map.withKeyRunsMoved (runs, windowBase, windowSlots);
            const Map renamed = map.renamedFrom (from, rename, dropped, through, most);
            ASSERT_EQ (entriesOf (next), entriesOf (renamed));
            ASSERT_EQ (next.size(), want.size());
            ASSERT_EQ (next.chunkBytes(), renamed.chunkBytes());
            for (const auto& [key, hz] : want)
            {
                ASSERT_EQ (next.count (key), 1u) << key;
                ASSERT_EQ (next.at (key), hz) << key;
            }
            for (const auto& [key, hz] : plain)
                if (want.count (key) == 0)
                {
                    ASSERT_EQ (next.count (key), 0u) << key;
                }
            ASSERT_EQ (entriesOf (map), before);
            // The chunks whose keys no stretch leaves or reaches (and no
            // outlier moves into) are shared.
            if (map.chunkCount() > 0 && next.chunkBytes() == map.chunkBytes())
            {
                const auto slots = map.chunkBytes() / sizeof (Map::value_type);
                size_t untouched = 0;
                for (size_t c = 0; c < map.chunkCount(); ++c)
                {
                    const int64_t key0 = map.grownWindow (0, 0).first + static_cast<int64_t> (c * Map::chunkSlots);
                    const int64_t key1 = key0 + static_cast<int64_t> (std::min (Map::chunkSlots, slots - c * Map::chunkSlots));
                    bool reached = false;
                    for (const auto& [key, hz] : plain)
                        if (const auto now = rename (key); now != dropped && now >= key0 && now < key1
                                                           && (key < windowBase || key >= windowBase + static_cast<int64_t> (slots)))
                            reached = true;
                    for (const auto& run : runs)
                    {
                        if (! run.dropped && run.shift == 0)
                            continue;
                        reached = reached || (key0 < run.end && key1 > run.begin)
                                  || (! run.dropped && key0 < run.end + run.shift && key1 > run.begin + run.shift);
                    }
                    untouched += reached ? 0 : 1;
                }
                EXPECT_EQ (next.chunksSharedWith (map), untouched);
            }
            // Writes to the copy leave the map it came from.
            Map written = next;
            for (const auto& [key, hz] : want)
                written.insert_or_assign (key, hz + 1.0f);
            ASSERT_EQ (entriesOf (map), before);
            ASSERT_EQ (entriesOf (next), entriesOf (renamed));
            // A window put anywhere (over the moved keys, beside them, none)
            // holds the same entries.
            const int32_t movedBase = pick (4) == 0 ? windowBase : base + pick (8000) - 2000;
            const auto movedSlots = static_cast<size_t> (pick (5) == 0 ? 0 : 1 + pick (5 * static_cast<int> (Map::chunkSlots)));
            const Map moved = map.withKeyRunsMoved (runs, movedBase, movedSlots);
            ASSERT_EQ (moved.size(), want.size());
            ASSERT_EQ (moved.chunkBytes(), movedSlots * sizeof (Map::value_type));
            std::map<int32_t, float> got;
            for (const auto& [key, hz] : moved)
                ASSERT_TRUE (got.emplace (key, hz).second) << key;
            ASSERT_EQ (got, want);
            for (const auto& [key, hz] : plain)
                if (want.count (key) == 0)
                {
                    ASSERT_EQ (moved.count (key), 0u) << key;
                }
            ASSERT_EQ (entriesOf (map), before);
            ++compared;
            if (pick (3) == 0)
                map = moved;
            else
                map = next;
            plain = want;
        }
    }
    EXPECT_GT (compared, 150);
}

TEST (DenseIdMap, KeyRunsMovedGiveWhatTheSameRenameGives)
{
    keyRunsMovedGiveWhatTheSameRenameGives();
}

// The same runs through the narrower slot copy.
TEST (DenseIdMap, KeyRunsMovedGiveWhatTheSameRenameGivesWithNarrowWords)
{
    const zibrotest::NarrowWords narrow;
    keyRunsMovedGiveWhatTheSameRenameGives();
}

// The copy moves a stretch two slots at a time: stretches that end or begin
// at a chunk's edge, straddle one, move across several, are one key long, or
// none at all, over windows with keys absent here and there and below zero,
// with float and integer values; each against the same rename key by key.
template <typename Value>
void expectKeyRunsMovedAtChunkEdges()
{
    using Map = DenseIdMap<int32_t, Value>;
    using Run = typename Map::KeyRun;
    constexpr int32_t dropped = INT32_MIN;
    constexpr auto slots = static_cast<int32_t> (Map::chunkSlots);
    struct Case
    {
        const char* what;
        int32_t base;
        std::vector<Run> runs; // relative to base
    };
    const std::vector<Case> cases = {
        { "no runs", 0, {} },
        { "a stretch ending at a chunk's edge", 0, { { 3, slots, 1, false } } },
        { "a stretch beginning at a chunk's edge", -1500, { { slots, 2 * slots, -1, false } } },
        { "two keys straddling an edge", 40, { { slots - 1, slots + 1, 3, false } } },
        { "a long stretch moved across chunks", -700, { { 10, 2 * slots + 10, slots + 3, false } } },
        { "one key moved a chunk down", 0, { { 2 * slots - 1, 2 * slots, -slots, false } } },
        { "a dropped stretch at an edge, the next moved into it", 7,
          { { slots - 4, slots + 4, 0, true }, { slots + 4, 3 * slots, -8, false } } },
        { "short stretches of odd lengths and steps", -3,
          { { 1, 4, 1, false }, { 4, 7, 2, false }, { 7, 8, 0, true }, { 9, slots + 2, 3, false } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<Run> runs;
        for (const auto& r : c.runs)
            runs.push_back ({ c.base + r.begin, c.base + r.end, r.shift, r.dropped });
        const auto rename = [&runs] (int32_t id) {
            for (const auto& run : runs)
                if (id >= run.begin && id < run.end)
                    return run.dropped ? dropped : static_cast<int32_t> (id + run.shift);
            return id;
        };
        // Every key but every fifth and a stretch at each chunk's start, less
        // the kept ones a moved key lands on.
        const auto span = static_cast<size_t> (3 * slots + 5);
        std::map<int32_t, Value> plain;
        for (int32_t i = 0; i < static_cast<int32_t> (span); ++i)
            if (i % 5 != 2 && i % slots >= 6)
                plain[c.base + i] = static_cast<Value> (i + 1);
        std::set<int32_t> landed;
        for (const auto& [key, value] : plain)
            if (rename (key) != key && rename (key) != dropped)
                landed.insert (rename (key));
        for (const auto key : landed)
            if (plain.count (key) != 0 && rename (key) == key)
                plain.erase (key);
        Map map;
        map.useDenseRange (c.base, span);
        for (const auto& [key, value] : plain)
            map.insert_or_assign (key, value);
        std::map<int32_t, Value> want;
        for (const auto& [key, value] : plain)
            if (const auto now = rename (key); now != dropped)
                want[now] = value;
        const auto through = want.empty() ? c.base : want.rbegin()->first;
        const auto most = 4 * map.size() + 4096;
        const auto [windowBase, windowSlots] = map.grownWindow (through, most);
        const Map moved = map.withKeyRunsMoved (runs, windowBase, windowSlots);
        const Map renamed = map.renamedFrom (c.base, rename, dropped, through, most);
        std::map<int32_t, Value> got;
        for (const auto& [key, value] : moved)
            got[key] = value;
        EXPECT_EQ (got, want);
        EXPECT_EQ (moved.size(), want.size());
        std::vector<std::pair<int32_t, Value>> inOrder (moved.begin(), moved.end()), renamedOrder (renamed.begin(), renamed.end());
        EXPECT_EQ (inOrder, renamedOrder);
        // Keys in the window that hold nothing: absent, as in the rename.
        for (int64_t key = windowBase; key < windowBase + static_cast<int64_t> (windowSlots); ++key)
        {
            ASSERT_EQ (moved.count (static_cast<int32_t> (key)), want.count (static_cast<int32_t> (key))) << key;
        }
        if (runs.empty())
        {
            EXPECT_EQ (moved.chunksSharedWith (map), map.chunkCount());
        }
    }
}

TEST (DenseIdMap, KeyRunsMovedAtChunkEdges)
{
    expectKeyRunsMovedAtChunkEdges<float>();
    expectKeyRunsMovedAtChunkEdges<uint32_t>();
}
} // namespace
