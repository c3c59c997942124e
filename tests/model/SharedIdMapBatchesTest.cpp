#include "model/FlatIdMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{
using Map = Sonvale::SharedIdMap<uint32_t>;
using Plain = std::unordered_map<int32_t, uint32_t>;

// A looped clip instance's id: hashed, far from its neighbours.
int32_t hashedKey (uint32_t n)
{
    uint32_t h = 0x811C9DC5u;
    h = (h ^ n) * 16777619u;
    h = (h ^ (n >> 7)) * 16777619u;
    return static_cast<int32_t> (~(h & 0x3FFFFFFFu));
}

void expectKeys (const Map& m, const Plain& want, const std::vector<int32_t>& keys)
{
    ASSERT_EQ (m.size(), want.size());
    for (const auto key : keys)
    {
        const auto* got = m.find (key);
        const auto it = want.find (key);
        ASSERT_EQ (got != nullptr, it != want.end()) << key;
        if (got != nullptr)
        {
            ASSERT_EQ (*got, it->second) << key;
        }
    }
}

void expectWhole (const Map& m, const Plain& want)
{
    ASSERT_EQ (m.size(), want.size());
    for (const auto& [key, value] : want)
    {
        const auto* got = m.find (key);
        ASSERT_NE (got, nullptr) << key;
        ASSERT_EQ (*got, value) << key;
    }
    size_t seen = 0;
    m.forEach ([&] (int32_t key, uint32_t value) {
        ++seen;
        const auto it = want.find (key);
        ASSERT_TRUE (it != want.end() && it->second == value) << key;
    });
    ASSERT_EQ (seen, want.size());
}

// Batches of erases and inserts as a snapshot's key index takes them: each
// batch written to a copy of the last map while the last few maps are still
// held (their tables shared), mostly a clip's worth of hashed keys leaving
// or coming back under new values, now and then a few nearby keys, lookups
// of present and absent keys between. After each batch the new map answers
// every key it touched as a plain map does and the maps still held answer
// those keys as they did; now and then the newest is read back whole.
TEST (SharedIdMapBatches, BatchesIntoCopiesMatchAPlainMapAndLeaveTheHeldCopies)
{
    struct Case
    {
        const char* what;
        size_t reserved;   // 0: grown from empty
        uint32_t initial;  // keys put in before the copies begin
        int batches;
        size_t held;       // maps kept beside the newest
        uint32_t keySpace; // hashed keys drawn from this many
    };
    const Case cases[] = {
        { "large index, one map held", 100000, 100000, 1500, 1, 150000 },
        { "large index, three held", 100000, 60000, 800, 3, 90000 },
        { "small index grown past its tables", 0, 500, 1200, 2, 60000 },
        { "a few tables", 300, 300, 1500, 1, 900 },
    };
    // A map held beside the newest: what it held of the keys changed since.
    struct Held
    {
        Map map;
        size_t size = 0;
        std::unordered_map<int32_t, std::optional<uint32_t>> before;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::mt19937 rng (static_cast<unsigned> (c.initial + c.held));
        Map m;
        if (c.reserved != 0)
            m.reserve (c.reserved);
        Plain w;
        for (uint32_t n = 0; n < c.initial; ++n)
        {
            const auto key = n % 4 == 0 ? static_cast<int32_t> (1 + n) : hashedKey (n);
            m.try_emplace (key, n);
            w.try_emplace (key, n);
        }
        std::deque<Held> held;
        const auto now = [&w] (int32_t key) {
            const auto it = w.find (key);
            return it != w.end() ? std::optional<uint32_t> { it->second } : std::nullopt;
        };
        for (int batch = 0; batch < c.batches; ++batch)
        {
            held.push_back ({ m, m.size(), {} });
            if (held.size() > c.held)
                held.pop_front();
            std::vector<int32_t> touched;
            const auto first = static_cast<uint32_t> (rng() % c.keySpace);
            const auto count = 1 + rng() % (rng() % 4 == 0 ? 8u : 600u);
            const auto kind = rng() % 3;
            for (uint32_t i = 0; i < count; ++i)
            {
                const auto n = (first + i * 7) % c.keySpace;
                const auto key = rng() % 16 == 0 ? static_cast<int32_t> (1 + n) : hashedKey (n);
                const auto value = static_cast<uint32_t> (rng());
                touched.push_back (key);
                for (auto& h : held)
                    h.before.try_emplace (key, now (key));
                switch (kind == 2 ? rng() % 4 : kind)
                {
                    case 0: ASSERT_EQ (m.erase (key), w.erase (key)); break;
                    case 1:
                    {
                        const auto [at, added] = m.try_emplace (key, value);
                        const auto [wat, wantAdded] = w.try_emplace (key, value);
                        ASSERT_EQ (added, wantAdded);
                        ASSERT_EQ (*at, wat->second);
                        break;
                    }
                    case 2:
                        m.assign (key, value);
                        w[key] = value;
                        break;
                    default:
                    {
                        const auto* got = m.find (key);
                        ASSERT_EQ (got != nullptr, w.count (key) != 0);
                    }
                }
            }
            ASSERT_NO_FATAL_FAILURE (expectKeys (m, w, touched));
            for (const auto& h : held)
            {
                ASSERT_EQ (h.map.size(), h.size);
                for (const auto key : touched)
                {
                    const auto b = h.before.find (key);
                    const auto want = b != h.before.end() ? b->second : now (key);
                    const auto* got = h.map.find (key);
                    ASSERT_EQ (got != nullptr, want.has_value()) << key;
                    if (got != nullptr)
                    {
                        ASSERT_EQ (*got, *want) << key;
                    }
                }
            }
            if (batch % 250 == 0 || batch + 1 == c.batches)
            {
                ASSERT_NO_FATAL_FAILURE (expectWhole (m, w));
            }
        }
    }
}

// A clip's hashed keys written to a copy of the last map again and again
// (its loop turned off and on: the same keys leave and come back under new
// values; or other clips' keys each time) copy few of the tables those keys
// reach: they land in the small recent tables, which fill and are written
// into the tables they stand over only now and then.
TEST (SharedIdMapBatches, AClipsHashedKeysWrittenToACopyCopyFewTables)
{
    Map map;
    map.reserve (128000);
    for (uint32_t n = 0; n < 128000; ++n)
        map.try_emplace (hashedKey (n), n);
    const auto tables = map.tableCount();
    ASSERT_GE (tables, 1024u);
    for (const bool sameClip : { true, false })
    {
        SCOPED_TRACE (sameClip ? "the same clip" : "another clip each time");
        Map last = map;
        size_t copied = 0;
        const int turns = 40;
        for (int turn = 0; turn < turns; ++turn)
        {
            Map next = last;
            const auto first = sameClip ? 5000u : 5000u + 1500u * static_cast<uint32_t> (turn / 2);
            for (uint32_t i = 0; i < 448; ++i)
            {
                const auto key = hashedKey (first + i * 3);
                if (turn % 2 == 0)
                    ASSERT_EQ (next.erase (key), 1u);
                else
                    ASSERT_TRUE (next.try_emplace (key, i + static_cast<uint32_t> (turn)).second);
            }
            copied += tables - next.tablesStoredWith (last);
            last = std::move (next);
        }
        EXPECT_EQ (last.size(), map.size());
        if (sameClip)
        {
            EXPECT_EQ (last.tablesStoredWith (map), tables);
        }
        // Every turn would copy ~360 tables written in place.
        EXPECT_LE (copied, size_t { 100 } * turns);
        EXPECT_GE (copied, sameClip ? 0u : 1u);
    }
}
} // namespace
