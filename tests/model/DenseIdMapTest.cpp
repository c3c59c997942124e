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

// Random inserts, overwrites, erases and lookups on keys inside, at the edges
// of and outside the window (extreme keys included), checked against
// std::unordered_map after every step; the window is moved once midway with
// entries held.
TEST (DenseIdMap, FollowsUnorderedMapInsideAndOutsideTheWindow)
{
    for (const int keyRange : { 16, 3000 })
    {
        std::mt19937 rng (static_cast<unsigned> (keyRange));
        DenseIdMap<int32_t, int> dense;
        dense.useDenseRange (-keyRange / 4, static_cast<size_t> (keyRange) / 2);
        std::unordered_map<int32_t, int> reference;
        const auto randomKey = [&] {
            switch (rng() % 8)
            {
                case 0: return INT32_MIN + static_cast<int32_t> (rng() % 3);
                case 1: return INT32_MAX - static_cast<int32_t> (rng() % 3);
                default: return static_cast<int32_t> (rng() % static_cast<unsigned> (keyRange)) - keyRange / 2;
            }
        };
        for (int step = 0; step < 20000; ++step)
        {
            if (step == 10000)
                dense.useDenseRange (0, static_cast<size_t> (keyRange));
            const auto key = randomKey();
            switch (rng() % 5)
            {
                case 0: ASSERT_EQ (dense.emplace (key, step).second, reference.emplace (key, step).second); break;
                case 1:
                    dense[key] = step;
                    reference[key] = step;
                    break;
                case 2:
                    dense.insert_or_assign (key, -step);
                    reference.insert_or_assign (key, -step);
                    break;
                default: ASSERT_EQ (dense.erase (key), reference.erase (key)); break;
            }
            ASSERT_EQ (dense.size(), reference.size());
            const auto probe = randomKey();
            const auto it = std::as_const (dense).find (probe);
            const auto ref = reference.find (probe);
            ASSERT_EQ (it == dense.end(), ref == reference.end()) << probe;
            ASSERT_EQ (dense.count (probe), reference.count (probe));
            const auto* value = dense.valueOf (probe);
            ASSERT_EQ (value == nullptr, ref == reference.end()) << probe;
            if (ref != reference.end())
            {
                ASSERT_EQ (it->second, ref->second);
                ASSERT_EQ (*value, ref->second);
            }
        }
        size_t visited = 0;
        for (auto& [key, value] : dense)
        {
            ASSERT_EQ (reference.at (key), value);
            value += 1; // writes through the iterator
            ++visited;
        }
        EXPECT_EQ (visited, reference.size());
        for (const auto& [key, value] : reference)
            ASSERT_EQ (dense.at (key), value + 1);
        EXPECT_THROW ((void) dense.at (keyRange * 10), std::out_of_range);

        auto copy = dense;
        EXPECT_TRUE (copy == dense);
        if (! reference.empty())
        {
            copy[reference.begin()->first] += 1;
            EXPECT_FALSE (copy == dense);
        }
        dense.clear();
        EXPECT_TRUE (dense.empty());
        EXPECT_TRUE (dense.begin() == dense.end());
    }
}

// The window is walked in ascending key order before the outliers; a map
// without a window behaves as the hash map it wraps.
TEST (DenseIdMap, IteratesTheWindowInKeyOrderThenOutliers)
{
    DenseIdMap<int32_t, float> map;
    map.useDenseRange (10, 5);
    for (const auto key : { 14, 99, 12, 10, -7 })
        map.emplace (key, static_cast<float> (key));
    std::vector<int32_t> keys;
    for (const auto& [key, value] : map)
        keys.push_back (key);
    ASSERT_EQ (keys.size(), 5u);
    EXPECT_EQ ((std::vector<int32_t> (keys.begin(), keys.begin() + 3)), (std::vector<int32_t> { 10, 12, 14 }));

    DenseIdMap<int32_t, float> plain { { 3, 1.0f }, { -3, 2.0f } };
    EXPECT_EQ (plain.size(), 2u);
    EXPECT_EQ (plain.at (-3), 2.0f);
    EXPECT_EQ (plain.find (4), plain.end());
}

// What a map holds, in its iteration order.
template <typename Map>
std::vector<std::pair<int32_t, int>> entriesOf (const Map& map)
{
    std::vector<std::pair<int32_t, int>> entries;
    for (const auto& [key, value] : map)
        entries.emplace_back (key, value);
    return entries;
}

// The order a map must iterate in: the window's keys ascending (a std::map),
// then the outliers as an IdHashMap given the same operations iterates them.
struct ReferenceMap
{
    int32_t lowest = 0;
    int32_t span = 0;
    std::map<int32_t, int> window;
    Sonvale::IdHashMap<int32_t, int> outliers;

    bool inWindow (int32_t key) const { return key >= lowest && key - static_cast<int64_t> (lowest) < span; }
    void set (int32_t key, int value, bool overwrite)
    {
        if (inWindow (key))
            overwrite ? (void) window.insert_or_assign (key, value) : (void) window.try_emplace (key, value);
        else
            overwrite ? (void) outliers.insert_or_assign (key, value) : (void) outliers.try_emplace (key, value);
    }
    size_t erase (int32_t key) { return inWindow (key) ? window.erase (key) : outliers.erase (key); }
    std::vector<std::pair<int32_t, int>> entries() const
    {
        std::vector<std::pair<int32_t, int>> all (window.begin(), window.end());
        for (const auto& e : outliers)
            all.push_back (e);
        return all;
    }
};

// Copies taken at random points while the original and every copy go on
// being written at random (inside the window across several chunks, at its
// edges, far outside): each map keeps exactly its own entries, in the order
// of a fresh map given the same operations, whatever the others write.
TEST (DenseIdMap, CopiesStayApartUnderRandomWrites)
{
    constexpr int32_t lowest = -700;
    constexpr int32_t span = static_cast<int32_t> (3 * DenseIdMap<int32_t, int>::chunkSlots + 77);
    std::mt19937 rng (23);
    std::vector<DenseIdMap<int32_t, int>> maps (1);
    std::vector<ReferenceMap> references (1);
    maps[0].useDenseRange (lowest, span);
    references[0].lowest = lowest;
    references[0].span = span;
    const auto randomKey = [&] {
        switch (rng() % 10)
        {
            case 0: return INT32_MIN + static_cast<int32_t> (rng() % 3);
            case 1: return lowest - 1 - static_cast<int32_t> (rng() % 50);
            case 2: return lowest + span + static_cast<int32_t> (rng() % 50);
            case 3: return lowest + static_cast<int32_t> (rng() % 4) * static_cast<int32_t> (DenseIdMap<int32_t, int>::chunkSlots) - 1;
            default: return lowest + static_cast<int32_t> (rng() % static_cast<unsigned> (span));
        }
    };
    for (int step = 0; step < 40000; ++step)
    {
        if (step % 2000 == 1999 && maps.size() < 8)
        {
            const auto from = rng() % maps.size();
            // push_back may move the maps; copy the source first.
            auto copy = maps[from];
            maps.push_back (std::move (copy));
            references.push_back (references[from]);
        }
        const auto which = rng() % maps.size();
        auto& map = maps[which];
        auto& reference = references[which];
        const auto key = randomKey();
        switch (rng() % 6)
        {
            case 0:
                map.try_emplace (key, step);
                reference.set (key, step, false);
                break;
            case 1:
                map[key] = step;
                reference.set (key, step, true);
                break;
            case 2:
                map.insert_or_assign (key, -step);
                reference.set (key, -step, true);
                break;
            case 3:
                if (const auto it = map.find (key); it != map.end())
                {
                    it->second = step + 1; // written through a mutable lookup
                    reference.set (key, step + 1, true);
                }
                break;
            default: ASSERT_EQ (map.erase (key), reference.erase (key)); break;
        }
        if (step % 500 == 0)
            for (size_t m = 0; m < maps.size(); ++m)
            {
                ASSERT_EQ (maps[m].size(), references[m].window.size() + references[m].outliers.size());
                ASSERT_EQ (entriesOf (maps[m]), references[m].entries()) << "map " << m << " at step " << step;
            }
    }
    EXPECT_GE (maps.size(), 8u);
    for (size_t m = 0; m < maps.size(); ++m)
        ASSERT_EQ (entriesOf (maps[m]), references[m].entries()) << "map " << m;
}

// The same over a window of more chunks than one group of the chunk table
// holds: copies (and copies assigned over other maps) share groups of chunk
// pointers as well as chunks, and a write to any of them, a clear or a
// mutable walk, leaves every other map exactly as its own operations made it.
TEST (DenseIdMap, CopiesOfAWideWindowStayApart)
{
    using Map = DenseIdMap<int32_t, int>;
    constexpr int32_t lowest = 1000;
    constexpr auto span = static_cast<int32_t> (70 * Map::chunkSlots + 300);
    std::mt19937 rng (71);
    std::vector<Map> maps (1);
    std::vector<ReferenceMap> references (1);
    maps[0].useDenseRange (lowest, span);
    references[0].lowest = lowest;
    references[0].span = span;
    const auto randomKey = [&] {
        // Mostly a few spots, so copies keep writing the same groups.
        if (rng() % 4 != 0)
            return lowest + static_cast<int32_t> ((rng() % 5) * 16 * Map::chunkSlots + rng() % 40);
        return lowest - 5 + static_cast<int32_t> (rng() % static_cast<unsigned> (span + 10));
    };
    const auto check = [&] (size_t m) {
        ASSERT_EQ (maps[m].size(), references[m].window.size() + references[m].outliers.size()) << "map " << m;
        ASSERT_EQ (entriesOf (maps[m]), references[m].entries()) << "map " << m;
    };
    for (int step = 0; step < 30000; ++step)
    {
        if (step % 600 == 599)
        {
            const auto from = rng() % maps.size();
            if (maps.size() < 10)
            {
                auto copy = maps[from];
                maps.push_back (std::move (copy));
                references.push_back (references[from]);
            }
            else
            {
                const auto to = rng() % maps.size();
                maps[to] = maps[from];
                references[to] = references[from];
            }
        }
        const auto which = rng() % maps.size();
        auto& map = maps[which];
        auto& reference = references[which];
        const auto key = randomKey();
        switch (rng() % 8)
        {
            case 0: map.try_emplace (key, step), reference.set (key, step, false); break;
            case 1:
            case 2: map[key] = step, reference.set (key, step, true); break;
            case 3:
                if (const auto it = map.find (key); it != map.end())
                {
                    it->second = -step;
                    reference.set (key, -step, true);
                }
                break;
            case 4:
                if (step % 50 == 0)
                {
                    // A mutable walk writing every entry it meets.
                    for (auto& e : map)
                        e.second += 1;
                    for (auto& e : reference.window)
                        e.second += 1;
                    for (auto& e : reference.outliers)
                        e.second += 1;
                }
                break;
            case 5:
                if (step % 997 == 0)
                {
                    map.clear();
                    reference.window.clear();
                    reference.outliers.clear();
                }
                break;
            default: ASSERT_EQ (map.erase (key), reference.erase (key)); break;
        }
        if (step % 1500 == 0)
            for (size_t m = 0; m < maps.size(); ++m)
                check (m);
    }
    EXPECT_EQ (maps.size(), 10u);
    for (size_t m = 0; m < maps.size(); ++m)
        check (m);
}

// Every way of writing a copy leaves the original as it was (and writing the
// original leaves the copy), and a copy written in one place still shares
// every chunk but that one.
TEST (DenseIdMap, WritingACopyLeavesTheOriginal)
{
    using Map = DenseIdMap<int32_t, int>;
    constexpr auto chunk = static_cast<int32_t> (Map::chunkSlots);
    const auto filled = [] {
        Map map;
        map.useDenseRange (100, 4 * Map::chunkSlots + 5);
        for (int32_t key = 100; key < 100 + 4 * chunk + 5; key += 3)
            map.try_emplace (key, key * 2);
        map.try_emplace (-5, 7); // an outlier
        return map;
    };
    const int32_t held = 100 + 2 * chunk + 1;         // a held key, in chunk 2
    const int32_t free = held + 1;                     // a key not held, same chunk
    ASSERT_EQ ((held - 100) % 3, 0);
    struct Write
    {
        const char* name;
        std::function<void (Map&)> write;
        size_t sharedAfter; // chunks of 5 still shared with the original
    };
    const std::vector<Write> writes {
        { "try_emplace new", [&] (Map& m) { m.try_emplace (free, 1); }, 4 },
        { "insert_or_assign", [&] (Map& m) { m.insert_or_assign (held, 1); }, 4 },
        { "operator[]", [&] (Map& m) { m[held] += 1; }, 4 },
        { "erase", [&] (Map& m) { m.erase (held); }, 4 },
        { "mutable find", [&] (Map& m) { m.find (held)->second = 1; }, 4 },
        { "at", [&] (Map& m) { m.at (held) = 1; }, 4 },
        { "outlier", [&] (Map& m) { m.insert_or_assign (-5, 1); }, 5 },
        { "erase absent", [&] (Map& m) { m.erase (free); }, 5 },
        { "mutable iteration", [&] (Map& m) { for (auto& e : m) e.second += 1; }, 0 },
        { "clear", [&] (Map& m) { m.clear(); }, 0 },
        { "useDenseRange", [&] (Map& m) { m.useDenseRange (0, 10); }, 0 },
    };
    for (const auto& w : writes)
        for (const bool writeTheCopy : { true, false })
        {
            SCOPED_TRACE (std::string (w.name) + (writeTheCopy ? " (copy written)" : " (original written)"));
            Map original = filled();
            Map copy = original;
            ASSERT_EQ (copy.chunksSharedWith (original), 5u);
            const auto before = entriesOf (original);
            w.write (writeTheCopy ? copy : original);
            EXPECT_EQ (entriesOf (writeTheCopy ? original : copy), before);
            EXPECT_EQ (copy.chunksSharedWith (original), w.sharedAfter);
        }

    // A copy of a copy, a copy assigned over another, and a moved map.
    Map a = filled();
    Map b;
    b = a;
    Map c = b;
    c.insert_or_assign (held, -1);
    b.erase (held);
    EXPECT_EQ (a.at (held), held * 2);
    EXPECT_EQ (b.count (held), 0u);
    EXPECT_EQ (c.at (held), -1);
    Map d = std::move (c);
    d.insert_or_assign (free, 3);
    EXPECT_EQ (a.count (free), 0u);
    EXPECT_EQ (d.at (held), -1);
    EXPECT_EQ (d.at (free), 3);
}

// A Writer over a copy, keys in ascending, random and repeated order inside
// and outside the window: the copy ends as insert_or_assign of each would
// leave it, the original unchanged, writes of the held value write nothing
// and leave their chunks shared.
TEST (DenseIdMap, WriterFollowsInsertOrAssignAndSkipsTheSameValue)
{
    using Map = DenseIdMap<int32_t, int>;
    constexpr auto chunk = static_cast<int32_t> (Map::chunkSlots);
    Map original;
    original.useDenseRange (0, 4 * Map::chunkSlots + 7);
    for (int32_t key = 0; key < 4 * chunk + 7; key += 2)
        original.try_emplace (key, key);
    original.try_emplace (-9, 1);
    std::mt19937 rng (5);
    for (const bool ascending : { true, false })
    {
        SCOPED_TRACE (ascending ? "ascending" : "random");
        std::vector<std::pair<int32_t, int>> writes;
        for (int i = 0; i < 3000; ++i)
        {
            auto key = ascending ? i - 20 : static_cast<int32_t> (rng() % (4 * chunk + 40)) - 20;
            // Chunk 1 written only where it holds a key, with the value it holds: it stays shared.
            const bool sameValue = key >= chunk && key < 2 * chunk;
            if (sameValue)
                key -= key % 2;
            writes.emplace_back (key, sameValue ? key : static_cast<int> (rng() % 3));
        }
        writes.emplace_back (writes.front()); // a key written twice
        Map copy = original, expected = original;
        Map::Writer writer (copy);
        std::set<int32_t> chunksWritten;
        for (const auto& [key, value] : writes)
        {
            const auto* held = std::as_const (expected).valueOf (key);
            const bool wrote = writer.assignUnlessSame (key, value, [] (int a, int b) { return a == b; });
            EXPECT_EQ (wrote, held == nullptr || *held != value) << key;
            if (wrote && key >= 0 && key < 4 * chunk + 7)
                chunksWritten.insert (key / chunk);
            expected.insert_or_assign (key, value);
        }
        EXPECT_EQ (entriesOf (copy), entriesOf (expected));
        EXPECT_EQ (copy.size(), expected.size());
        EXPECT_EQ (chunksWritten.count (1), 0u);
        EXPECT_EQ (copy.chunksSharedWith (original), 5u - chunksWritten.size());
        Map fresh;
        fresh.useDenseRange (0, 4 * Map::chunkSlots + 7);
        for (int32_t key = 0; key < 4 * chunk + 7; key += 2)
            fresh.try_emplace (key, key);
        fresh.try_emplace (-9, 1);
        EXPECT_EQ (entriesOf (original), entriesOf (fresh));
    }
}

// Windows shorter than a chunk and ending inside one, with keys at both ends.
TEST (DenseIdMap, WindowsOfEveryLengthAroundAChunk)
{
    using Map = DenseIdMap<int32_t, float>;
    for (const size_t span : { size_t { 1 }, size_t { 2 }, Map::chunkSlots - 1, Map::chunkSlots, Map::chunkSlots + 1, 3 * Map::chunkSlots })
        for (const int32_t lowest : { INT32_MIN, -1, 0, INT32_MAX - static_cast<int32_t> (span) + 1 })
        {
            SCOPED_TRACE (std::to_string (span) + " from " + std::to_string (lowest));
            Map map;
            map.useDenseRange (lowest, span);
            const int32_t last = static_cast<int32_t> (static_cast<int64_t> (lowest) + static_cast<int64_t> (span) - 1);
            EXPECT_TRUE (map.empty());
            EXPECT_TRUE (map.begin() == map.end());
            map.try_emplace (last, 2.0f);
            map.try_emplace (lowest, 1.0f);
            EXPECT_EQ (map.chunkCount(), (span + Map::chunkSlots - 1) / Map::chunkSlots);
            std::vector<int32_t> keys;
            for (const auto& [key, hz] : map)
                keys.push_back (key);
            EXPECT_EQ (keys, (span == 1 ? std::vector<int32_t> { lowest } : std::vector<int32_t> { lowest, last }));
            EXPECT_EQ (map.size(), keys.size());
            if (span > 1)
            {
                // Keys beside the window are outliers, after the window.
                const auto beside = lowest != INT32_MIN ? lowest - 1 : last + 1;
                map.try_emplace (beside, 3.0f);
                EXPECT_EQ (map.size(), 3u);
                EXPECT_EQ (std::next (map.begin(), 2)->first, beside);
                EXPECT_EQ (map.chunksSharedWith (Map (map)), map.chunkCount());
            }
        }
}
// A window filled in chunks (each on a thread of its own) is the map the
// same keys put in one by one make: windows shorter than a chunk, on and
// off a chunk's edge, more threads than chunks, every slot held or none.
TEST (DenseIdMap, WindowFilledInChunksIsTheWindowFilledKeyByKey)
{
    using Map = DenseIdMap<int32_t, float>;
    const auto onThreads = [] (size_t chunks, const auto& work) {
        std::vector<std::thread> threads;
        for (size_t c = 1; c < chunks; ++c)
            threads.emplace_back ([&work, c] { work (c); });
        work (size_t { 0 });
        for (auto& t : threads)
            t.join();
    };
    for (const size_t span : { size_t { 1 }, Map::chunkSlots - 1, Map::chunkSlots, Map::chunkSlots + 1, 5 * Map::chunkSlots + 7 })
        for (const size_t chunks : { size_t { 1 }, size_t { 2 }, size_t { 4 }, size_t { 9 } })
            for (const int every : { 1, 3, 0 }) // a slot in `every` held; 0: none
            {
                SCOPED_TRACE (std::to_string (span) + " slots, " + std::to_string (chunks) + " chunks, every " + std::to_string (every));
                const int32_t lowest = -17;
                const auto isHeld = [every] (size_t at) { return every != 0 && at % static_cast<size_t> (every) == 0; };
                const auto valueOf = [] (size_t at) { return 0.5f + static_cast<float> (at); };
                Map want;
                want.useDenseRange (lowest, span);
                for (size_t at = 0; at < span; ++at)
                    if (isHeld (at))
                        want.try_emplace (lowest + static_cast<int32_t> (at), valueOf (at));
                const auto got = Map::windowFilledInChunks (lowest, span, chunks, onThreads, [&] (size_t at, float& hz) {
                    if (! isHeld (at))
                        return false;
                    hz = valueOf (at);
                    return true;
                });
                EXPECT_EQ (got.size(), want.size());
                EXPECT_EQ (got.chunkCount(), want.chunkCount());
                EXPECT_EQ (got.chunkBytes(), want.chunkBytes());
                EXPECT_TRUE (std::equal (got.begin(), got.end(), want.begin(), want.end()));
                // Keys beside the window are outliers, as in the map filled key by key.
                EXPECT_EQ (got.count (lowest - 1), 0u);
                EXPECT_EQ (got.count (lowest + static_cast<int32_t> (span)), 0u);
                auto grown = got;
                grown.try_emplace (lowest - 1, 1.0f);
                EXPECT_EQ (grown.size(), want.size() + 1);
                EXPECT_EQ (got.size(), want.size());
            }
}
} // namespace
