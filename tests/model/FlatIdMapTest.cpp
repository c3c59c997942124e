#include "model/FlatIdMap.h"
#include "model/IdGroups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <unordered_map>

namespace
{
using Sonvale::IdGroups;
using Sonvale::IdHashMap;

// Random inserts, overwrites and erases on a key range small enough that
// probe runs wrap and collide, checked against std::unordered_map after
// every step.
TEST (FlatIdMap, HashMapFollowsUnorderedMap)
{
    for (const int keyRange : { 8, 100, 5000 })
    {
        std::mt19937 rng (static_cast<unsigned> (keyRange));
        IdHashMap<int32_t, int> flat;
        std::unordered_map<int32_t, int> reference;
        for (int step = 0; step < 20000; ++step)
        {
            const auto key = static_cast<int32_t> (rng() % static_cast<unsigned> (keyRange)) - keyRange / 2;
            switch (rng() % 4)
            {
                case 0:
                    ASSERT_EQ (flat.emplace (key, step).second, reference.emplace (key, step).second);
                    break;
                case 1:
                    flat[key] = step;
                    reference[key] = step;
                    break;
                default:
                    ASSERT_EQ (flat.erase (key), reference.erase (key));
                    break;
            }
            ASSERT_EQ (flat.size(), reference.size());
            const auto probe = static_cast<int32_t> (rng() % static_cast<unsigned> (keyRange)) - keyRange / 2;
            const auto it = flat.find (probe);
            const auto ref = reference.find (probe);
            ASSERT_EQ (it == flat.end(), ref == reference.end()) << probe;
            if (ref != reference.end())
            {
                ASSERT_EQ (it->second, ref->second);
            }
        }
        size_t visited = 0;
        for (const auto& [key, value] : flat)
        {
            ASSERT_EQ (reference.at (key), value);
            ++visited;
        }
        EXPECT_EQ (visited, reference.size());
        EXPECT_THROW ((void) flat.at (keyRange * 10), std::out_of_range);
    }
}

TEST (FlatIdMap, ExtremeKeysAndEquality)
{
    IdHashMap<int64_t, float> a { { INT64_MIN, 1.0f }, { -1, 2.0f }, { 0, 3.0f }, { INT64_MAX, 4.0f } };
    IdHashMap<int64_t, float> b;
    for (const auto& [k, v] : a)
        b.emplace (k, v);
    EXPECT_EQ (a.size(), 4u);
    EXPECT_EQ (a.at (INT64_MIN), 1.0f);
    EXPECT_EQ (a.at (INT64_MAX), 4.0f);
    EXPECT_TRUE (a == b);
    b[0] = 5.0f;
    EXPECT_FALSE (a == b);
    a.clear();
    EXPECT_TRUE (a.empty());
    EXPECT_EQ (a.find (-1), a.end());
}

// reserve (n) makes room for n members: filling the table to n (ids from a
// counter or scattered ones, sizes at and past the growth points) never
// moves an entry, so references taken after the reserve stay valid.
TEST (FlatIdMap, ReserveHoldsThatManyWithoutMoving)
{
    for (const size_t n : { 1u, 12u, 13u, 100u, 6553u, 104857u, 104858u })
        for (const bool scattered : { false, true })
        {
            std::mt19937 rng (static_cast<unsigned> (n));
            const auto keyOf = [&] (size_t i) { return scattered ? static_cast<int32_t> (rng()) : static_cast<int32_t> (i + 1); };
            IdHashMap<int32_t, uint64_t> map;
            map.reserve (n);
            std::vector<int32_t> keys;
            keys.push_back (keyOf (0));
            const uint64_t* first = &(map[keys[0]] = 7);
            while (map.size() < n)
            {
                const auto key = keyOf (keys.size());
                if (map.try_emplace (key, keys.size()).second)
                    keys.push_back (key);
            }
            ASSERT_EQ (&map.at (keys[0]), first) << n << " " << scattered;
            for (size_t i = 1; i < keys.size(); ++i)
                ASSERT_EQ (map.at (keys[i]), i);
        }
}

// Groups keep each key's ids in the order added; a reset drops what the key
// held so far (as assigning a fresh list to a map entry would).
// Pairs added at random, or key by key in runs (the way the note groups
// come, with a few keys met again late or reset after their run), checked
// against a map of lists, and the keys against their first-appearance order.
TEST (FlatIdMap, GroupsFollowAMapOfLists)
{
    enum class Shape { random, runs, runsThenKeyAgain, runsThenReset };
    for (const auto shape : { Shape::random, Shape::runs, Shape::runsThenKeyAgain, Shape::runsThenReset })
    {
        SCOPED_TRACE (static_cast<int> (shape));
        std::mt19937 rng (5 + static_cast<unsigned> (shape));
        IdGroups::Builder builder;
        std::map<int32_t, std::vector<int32_t>> reference;
        std::vector<int32_t> order; // keys in first-appearance order
        const auto add = [&] (int32_t key, int32_t id) {
            if (std::find (order.begin(), order.end(), key) == order.end())
                order.push_back (key);
            builder.add (key, id);
            reference[key].push_back (id);
        };
        const auto reset = [&] (int32_t key) {
            builder.reset (key);
            reference[key] = {};
        };
        if (shape == Shape::random)
            for (int step = 0; step < 5000; ++step)
            {
                const auto key = static_cast<int32_t> (rng() % 300) - 150;
                if (rng() % 5 == 0)
                    reset (key);
                add (key, static_cast<int32_t> (rng()));
            }
        else
        {
            for (int32_t key = -1500; key < 1500; ++key)
            {
                if (rng() % 7 == 0)
                    reset (key);
                for (auto n = rng() % 9; n > 0; --n)
                    add (key, static_cast<int32_t> (rng()));
            }
            if (shape == Shape::runsThenKeyAgain)
                add (-1400, 77);
            if (shape == Shape::runsThenReset)
            {
                reset (1400);
                add (1400, 78);
            }
        }
        builder.reset (9999); // a reset with nothing after it leaves an empty list
        reference[9999] = {};

        const auto groups = builder.build();
        ASSERT_EQ (groups.size(), reference.size());
        for (const auto& [key, ids] : reference)
        {
            const auto found = groups.find (key);
            ASSERT_NE (found, groups.end()) << key;
            ASSERT_EQ (std::vector<int32_t> (found->second.begin(), found->second.end()), ids) << key;
        }
        std::vector<int32_t> keys;
        for (const auto& [key, ids] : groups)
            keys.push_back (key);
        keys.resize (order.size());
        EXPECT_EQ (keys, order);
        EXPECT_EQ (groups.find (12345), groups.end());
        EXPECT_THROW ((void) groups.at (12345), std::out_of_range);
    }
}
} // namespace
