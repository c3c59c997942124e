#pragma once

// Ordering "by start, starts within a tolerance of each other by a second
// key". Within-tolerance is not transitive, so a comparator built on it is
// not a strict weak ordering (std::sort on it is undefined). Instead items
// are put in exact (start, key) order and every run of items whose starts lie
// within the tolerance of the run's first start is ordered by key. Starts
// further apart than the tolerance always keep start order. Stable.
//
// Sorting works on small (start, key, index) records and moves each item
// once at the end: timeline notes are large, and moving them through a sort
// would dominate a rebuild.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Sonvale
{
struct ToleranceSortKey
{
    float start;
    int64_t key;
    uint32_t index; // position before sorting
};

// Sorts the keys into the order above.
inline void sortKeysByStartWithinTolerance (std::vector<ToleranceSortKey>& keys, float tolerance)
{
    std::sort (keys.begin(), keys.end(), [] (const ToleranceSortKey& a, const ToleranceSortKey& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.key != b.key)
            return a.key < b.key;
        return a.index < b.index;
    });

    auto runStart = keys.begin();
    while (runStart != keys.end())
    {
        const float anchor = runStart->start;
        auto runEnd = runStart + 1;
        while (runEnd != keys.end() && std::abs (runEnd->start - anchor) <= tolerance)
            ++runEnd;
        if (runEnd - runStart > 1)
            std::sort (runStart, runEnd, [] (const ToleranceSortKey& a, const ToleranceSortKey& b) {
                return a.key != b.key ? a.key < b.key : a.index < b.index;
            });
        runStart = runEnd;
    }
}

template <typename Item, typename StartOf, typename KeyOf>
void sortByStartWithinTolerance (std::vector<Item>& items, StartOf startOf, KeyOf keyOf, float tolerance)
{
    std::vector<ToleranceSortKey> keys;
    keys.reserve (items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        keys.push_back ({ static_cast<float> (startOf (items[i])), static_cast<int64_t> (keyOf (items[i])),
                          static_cast<uint32_t> (i) });
    sortKeysByStartWithinTolerance (keys, tolerance);

    bool alreadyInOrder = true;
    for (std::size_t i = 0; i < keys.size() && alreadyInOrder; ++i)
        alreadyInOrder = keys[i].index == i;
    if (alreadyInOrder)
        return;

    // Apply the permutation in place, one cycle at a time (no second copy of
    // the items).
    std::vector<uint32_t> target (keys.size());
    for (std::size_t position = 0; position < keys.size(); ++position)
        target[keys[position].index] = static_cast<uint32_t> (position);
    for (std::size_t i = 0; i < target.size(); ++i)
    {
        while (target[i] != i)
        {
            const auto j = target[i];
            std::swap (items[i], items[j]);
            std::swap (target[i], target[j]);
        }
    }
}
} // namespace Sonvale
