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
#include <cstring>
#include <utility>
#include <vector>

#include "model/RadixSort32.h"

namespace Sonvale
{
// Made as (start, key, index); laid out key first, so the record packs in
// 16 bytes where the fields in that order took 24: a full build keeps two
// lists of them for every note between builds.
struct ToleranceSortKey
{
    int64_t key;
    float start;
    uint32_t index; // position before sorting

    ToleranceSortKey() = default;
    constexpr ToleranceSortKey (float s, int64_t k, uint32_t i) noexcept : key (k), start (s), index (i) {}
};
static_assert (sizeof (ToleranceSortKey) == 16);

// Exact (start, key, index) order by std::sort: the reference order, and
// the way for keys a radix pass cannot order (a NaN start).
inline void sortKeysByExactStartWithComparisons (std::vector<ToleranceSortKey>& keys)
{
    std::sort (keys.begin(), keys.end(), [] (const ToleranceSortKey& a, const ToleranceSortKey& b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.key != b.key)
            return a.key < b.key;
        return a.index < b.index;
    });
}

// Buffers the radix order keeps between sorts (a caller that sorts often
// keeps one, so its buffers are not allocated each time).
struct ToleranceSortScratch
{
    struct Item
    {
        uint32_t startBits;
        uint32_t at;
    };
    std::vector<Item> items, spare;
    std::vector<uint32_t> counts;
    std::vector<ToleranceSortKey> sorted;
};

// Start order, ties in index order, by a stable radix sort on the start's
// bits turned so unsigned order is numeric order (-0 counted as +0, as float
// comparison does). Only the tolerance runs below order by key, and their
// bounds depend on the starts alone, so the key need not be sorted here.
// A stable sort keeps ties in input order, which is index order when the
// indexes ascend. False (keys untouched) when a start is NaN or the indexes
// do not ascend.
inline bool sortKeysByStartWithRadix (std::vector<ToleranceSortKey>& keys, ToleranceSortScratch& buffers)
{
    auto& items = buffers.items;
    items.resize (keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const auto& k = keys[i];
        if (std::isnan (k.start) || (i > 0 && k.index <= keys[i - 1].index))
            return false;
        const float start = k.start == 0.0f ? 0.0f : k.start;
        uint32_t bits = 0;
        std::memcpy (&bits, &start, sizeof bits);
        items[i] = { (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u, static_cast<uint32_t> (i) };
    }
    radixSortBy32BitKey (items, buffers.spare, buffers.counts, [] (const ToleranceSortScratch::Item& item) { return item.startBits; });
    auto& sorted = buffers.sorted;
    sorted.resize (keys.size());
    for (size_t i = 0; i < items.size(); ++i)
        sorted[i] = keys[items[i].at];
    keys.swap (sorted);
    return true;
}

inline bool sortKeysByStartWithRadix (std::vector<ToleranceSortKey>& keys)
{
    ToleranceSortScratch buffers;
    return sortKeysByStartWithRadix (keys, buffers);
}

// Sorts the keys into the order above.
inline void sortKeysByStartWithinTolerance (std::vector<ToleranceSortKey>& keys, float tolerance, ToleranceSortScratch& buffers)
{
    if (keys.size() < 256 || ! (tolerance >= 0.0f) || ! sortKeysByStartWithRadix (keys, buffers))
        sortKeysByExactStartWithComparisons (keys);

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

inline void sortKeysByStartWithinTolerance (std::vector<ToleranceSortKey>& keys, float tolerance)
{
    ToleranceSortScratch buffers;
    sortKeysByStartWithinTolerance (keys, tolerance, buffers);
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
