#include "model/DenseIdMap.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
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
            if (ref != reference.end())
            {
                ASSERT_EQ (it->second, ref->second);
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
} // namespace
