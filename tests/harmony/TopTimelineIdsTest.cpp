#include "harmony/TopTimelineIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace
{
using Sonvale::harmony::snapshotbuilder::TopTimelineIds;

struct Key
{
    int32_t timelineId;
};

// The largest id left, as a scan of every note finds it (0 for none or below).
int64_t plainLargest (const std::set<int32_t>& ids)
{
    return ids.empty() ? 0 : std::max<int64_t> (0, *ids.rbegin());
}

// Many rounds of ids leaving and coming, each round's largest told by the
// list (made again in one pass when it cannot tell) and held against a scan.
TEST (TopTimelineIds, TellsTheLargestThroughDeparturesAndArrivals)
{
    for (const uint32_t seed : { 1u, 2u, 3u })
    {
        std::mt19937 rng (seed);
        std::set<int32_t> ids;
        // Some below zero, as the hashed ids of loop passes are.
        while (ids.size() < 300)
            ids.insert (static_cast<int32_t> (rng() % 4000) - 1000);
        const auto keysOf = [&ids] {
            std::vector<Key> keys;
            for (const auto id : ids)
                keys.push_back ({ id });
            std::shuffle (keys.begin(), keys.end(), std::mt19937 (static_cast<uint32_t> (keys.size())));
            return keys;
        };
        auto top = TopTimelineIds::ofKeys (keysOf(), {});
        int rescans = 0;
        for (int round = 0; round < 2000; ++round)
        {
            SCOPED_TRACE (testing::Message() << "seed " << seed << " round " << round);
            // Mostly the largest ids leave (the case the list is for), sometimes any.
            std::vector<int32_t> gone;
            const auto leaving = rng() % 6;
            for (uint32_t i = 0; i < leaving && ! ids.empty(); ++i)
            {
                auto it = ids.end();
                const auto back = rng() % 3 == 0 ? rng() % ids.size() : rng() % std::min<size_t> (4, ids.size());
                std::advance (it, -1 - static_cast<std::ptrdiff_t> (back));
                gone.push_back (*it);
                ids.erase (it);
            }
            std::vector<int32_t> come;
            const auto coming = rng() % 6;
            for (uint32_t i = 0; i < coming; ++i)
            {
                const auto id = static_cast<int32_t> (rng() % 6000) - 1000;
                if (ids.insert (id).second)
                    come.push_back (id);
            }
            auto left = top.without (gone);
            if (! left.tellsLargest())
            {
                // As the builder does: one pass over the notes left.
                ++rescans;
                std::set<int32_t> before (ids);
                for (const auto id : come)
                    before.erase (id);
                std::vector<Key> keys;
                for (const auto id : before)
                    keys.push_back ({ id });
                left = TopTimelineIds::ofKeys (keys, {});
            }
            int64_t largest = left.largestOrZero();
            for (const auto id : come)
                largest = std::max<int64_t> (largest, id);
            ASSERT_EQ (largest, plainLargest (ids));
            left.add (come);
            top = left;
            ASSERT_TRUE (top.tellsLargest() || ! ids.empty());
        }
        // The list stands for most rounds on its own.
        EXPECT_LT (rescans, 400);
    }
}

// The one pass leaves the departed positions out and tells the largest of
// the rest, with none or only ids below zero left.
TEST (TopTimelineIds, OnePassLeavesTheDepartedOut)
{
    struct Case
    {
        std::vector<int32_t> ids;
        std::vector<uint32_t> departed;
        int64_t largest;
    };
    const std::vector<Case> cases {
        { {}, {}, 0 },
        { { 5 }, { 0 }, 0 },
        { { -7, -3 }, {}, 0 },
        { { 9, 4, 12, 7 }, { 2 }, 9 },
        { { 9, 4, 12, 7 }, { 0, 2 }, 7 },
    };
    for (const auto& c : cases)
    {
        std::vector<Key> keys;
        for (const auto id : c.ids)
            keys.push_back ({ id });
        const auto top = TopTimelineIds::ofKeys (keys, c.departed);
        ASSERT_TRUE (top.tellsLargest());
        EXPECT_EQ (top.largestOrZero(), c.largest);
        // Made from the ids left, sorted (as a full build has them), it tells the same.
        std::vector<int32_t> left;
        for (size_t at = 0; at < c.ids.size(); ++at)
            if (std::find (c.departed.begin(), c.departed.end(), at) == c.departed.end())
                left.push_back (c.ids[at]);
        std::sort (left.begin(), left.end());
        const auto sorted = TopTimelineIds::ofAscending (left);
        ASSERT_TRUE (sorted.tellsLargest());
        EXPECT_EQ (sorted.largestOrZero(), c.largest);
    }
}
// The largest of `ascending` less its last, listed in `top`: each leaves
// in turn and the list still tells the largest left, down to its floor.
void expectEachListedToldInTurn (TopTimelineIds top, const std::vector<int32_t>& ascending)
{
    auto left = ascending;
    left.pop_back();
    while (top.tellsLargest() && ! left.empty())
    {
        ASSERT_EQ (top.largestOrZero(), std::max<int64_t> (0, left.back()));
        top = top.without (std::vector<int32_t> { left.back() });
        left.pop_back();
    }
    // Every listed id told; the ones below the list's floor are not.
    EXPECT_EQ (left.size(), ascending.size() - 1 - TopTimelineIds::kept);
}

// The pass lists the largest ids whatever order the notes hold them in
// (ascending, as a clip's first pass does, descending, mixed): each of
// them can leave in turn and the list still tells the largest left.
TEST (TopTimelineIds, OnePassListsTheLargestInAnyOrder)
{
    std::vector<int32_t> ascending (1000);
    for (int32_t i = 0; i < 1000; ++i)
        ascending[static_cast<size_t> (i)] = 3 * i - 500;
    auto descending = ascending;
    std::reverse (descending.begin(), descending.end());
    auto mixed = ascending;
    std::shuffle (mixed.begin(), mixed.end(), std::mt19937 (7));
    for (const auto* order : { &ascending, &descending, &mixed })
    {
        std::vector<Key> keys;
        for (const auto id : *order)
            keys.push_back ({ id });
        // The largest id's note departed, so the list starts at the next one.
        const auto departed = static_cast<uint32_t> (std::max_element (order->begin(), order->end()) - order->begin());
        expectEachListedToldInTurn (TopTimelineIds::ofKeys (keys, { departed }), ascending);
    }
    // The same list made from the ids left, sorted.
    expectEachListedToldInTurn (TopTimelineIds::ofAscending (std::vector<int32_t> (ascending.begin(), ascending.end() - 1)), ascending);
}
} // namespace
