#include "model/FlatIdMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace
{
using Sonvale::SharedIdMap;
using Map = SharedIdMap<uint32_t>;
using Plain = std::map<int32_t, uint32_t>;

void expectSame (const Map& m, const Plain& want)
{
    ASSERT_EQ (m.size(), want.size());
    for (const auto& [key, value] : want)
    {
        const auto* got = m.find (key);
        ASSERT_NE (got, nullptr) << key;
        ASSERT_EQ (*got, value) << key;
    }
    Plain seen;
    m.forEach ([&seen] (int32_t key, uint32_t value) { seen.emplace (key, value); });
    ASSERT_EQ (seen, want);
}

size_t sharedTables (const Map& a, const Map& b)
{
    size_t shared = 0;
    for (size_t t = 0; t < a.tableCount(); ++t)
        shared += a.sharesTable (b, t) ? 1 : 0;
    return shared;
}

// A family of maps made from one another by copies, each written on its own
// (inserts, erases, assigns) against a plain map of its own: no write to one
// shows in any other, whichever of them wrote first after the copy, as the
// family grows from empty past several regrowths and is read back whole.
TEST (SharedIdMapSharing, CopiesWrittenInAnyOrderKeepTheirOwnMembers)
{
    for (const int keyRange : { 40, 3000, 300000 })
    {
        SCOPED_TRACE (keyRange);
        std::mt19937 rng (static_cast<unsigned> (keyRange) * 7 + 1);
        std::vector<std::pair<Map, Plain>> family (1);
        const int steps = keyRange == 300000 ? 200000 : 30000;
        for (int step = 0; step < steps; ++step)
        {
            auto& [map, want] = family[rng() % family.size()];
            // Nearby keys mostly (a clip instance's), now and then anywhere.
            const auto near = rng() % static_cast<uint32_t> (keyRange) - static_cast<uint32_t> (keyRange / 3);
            const auto key = static_cast<int32_t> (near + (rng() % 16 == 0 ? rng() : 0u));
            const auto value = static_cast<uint32_t> (rng());
            switch (rng() % 6)
            {
                case 0:
                case 1:
                {
                    const auto [at, added] = map.try_emplace (key, value);
                    const auto [w, wAdded] = want.try_emplace (key, value);
                    ASSERT_EQ (added, wAdded);
                    ASSERT_EQ (*at, w->second);
                    break;
                }
                case 2:
                    ASSERT_EQ (map.erase (key), want.erase (key));
                    break;
                case 3:
                {
                    const auto* got = map.find (key);
                    const auto it = want.find (key);
                    ASSERT_EQ (got != nullptr, it != want.end());
                    if (got != nullptr)
                    {
                        ASSERT_EQ (*got, it->second);
                    }
                    break;
                }
                default:
                    map.assign (key, value);
                    want[key] = value;
            }
            if (step % 97 == 0)
            {
                // A copy of a random member, or one taking another's place.
                const auto from = rng() % family.size();
                if (family.size() < 6)
                    family.push_back (family[from]);
                else
                    family[rng() % family.size()] = family[from];
            }
            if (step % (steps / 10) == 0)
            {
                for (const auto& [m, w] : family)
                    ASSERT_NO_FATAL_FAILURE (expectSame (m, w));
            }
        }
        for (const auto& [m, w] : family)
            ASSERT_NO_FATAL_FAILURE (expectSame (m, w));
    }
}

// The positions of keys put in by chunks into a reserved map that a copy
// still shares: the same map as the plain loop of try_emplace makes, and the
// copy stays empty.
TEST (SharedIdMapSharing, PositionsPutInByChunksMatchTheLoopBesideACopy)
{
    std::mt19937 rng (11);
    for (const size_t n : { size_t { 0 }, size_t { 5 }, size_t { 900 }, size_t { 70000 } })
    {
        SCOPED_TRACE (n);
        std::vector<int32_t> keys (n);
        for (size_t i = 0; i < n; ++i)
            keys[i] = static_cast<int32_t> (i % 3 == 0 ? rng() : 3 * i);
        std::sort (keys.begin(), keys.end());
        keys.erase (std::unique (keys.begin(), keys.end()), keys.end());
        std::shuffle (keys.begin(), keys.end(), rng);
        Map chunked;
        chunked.reserve (keys.size());
        const Map copy = chunked;
        const auto inTurn = [] (size_t chunks, auto&& work) {
            for (size_t c = 0; c < chunks; ++c)
                work (c);
        };
        ASSERT_TRUE (chunked.emplacePositionsInChunks (keys.data(), keys.size(), 4, inTurn));
        Map loop;
        loop.reserve (keys.size());
        Plain want;
        for (size_t i = 0; i < keys.size(); ++i)
        {
            loop.try_emplace (keys[i], static_cast<uint32_t> (i));
            want.emplace (keys[i], static_cast<uint32_t> (i));
        }
        ASSERT_NO_FATAL_FAILURE (expectSame (chunked, want));
        ASSERT_NO_FATAL_FAILURE (expectSame (loop, want));
        ASSERT_EQ (chunked.tableCount(), loop.tableCount());
        ASSERT_NO_FATAL_FAILURE (expectSame (copy, {}));
    }
}

// What a write to a copy of a large map costs in tables: one key written
// copies one table, and a run of nearby keys (a clip instance's notes, in
// and out) copies the few tables its runs of eight reach, not one per key.
TEST (SharedIdMapSharing, AWriteCopiesOnlyTheTablesItsKeysReach)
{
    Map map;
    map.reserve (100000);
    for (int32_t k = 0; k < 100000; ++k)
        map.try_emplace (1000 + 3 * k, static_cast<uint32_t> (k));
    ASSERT_GE (map.tableCount(), 512u);
    const auto tables = map.tableCount();

    struct Case
    {
        const char* what;
        int32_t first, count, step;
        bool erase;
        size_t mostCopied;
    };
    const Case cases[] = {
        { "one key assigned", 1000 + 3 * 500, 1, 1, false, 1 },
        { "one key erased", 1000 + 3 * 7001, 1, 1, true, 1 },
        { "448 nearby keys erased", 1000 + 3 * 20000, 448, 3, true, 448 * 3 / 8 + 2 },
        { "448 nearby keys added", 900000, 448, 1, false, 448 / 8 + 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Map copy = map;
        ASSERT_EQ (sharedTables (copy, map), tables);
        for (int32_t i = 0; i < c.count; ++i)
        {
            const auto key = c.first + i * c.step;
            if (c.erase)
                ASSERT_EQ (copy.erase (key), 1u);
            else
                copy.assign (key, 7);
        }
        const auto copied = tables - sharedTables (copy, map);
        EXPECT_GE (copied, 1u);
        EXPECT_LE (copied, c.mostCopied);
        EXPECT_EQ (map.size(), 100000u);
        EXPECT_EQ (copy.size(), c.erase ? 100000u - static_cast<size_t> (c.count) : map.size() + (c.first == 900000 ? 448u : 0u));
    }
}
} // namespace
