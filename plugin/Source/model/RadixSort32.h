#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale
{
// Stable sort of items by a 32-bit unsigned key: three passes of 11 bits,
// whose counts stay in the first cache level, all three counted in one
// read; a digit every item shares is skipped. The items end sorted in
// `items`; `scratch` and `counts` are buffers a caller may keep between sorts.
template <typename Item, typename KeyOf>
void radixSortBy32BitKey (std::vector<Item>& items, std::vector<Item>& scratch, std::vector<uint32_t>& counts, KeyOf keyOf)
{
    constexpr int digitBits = 11;
    constexpr int digits = 3;
    constexpr size_t buckets = size_t { 1 } << digitBits;
    counts.assign (digits * buckets, 0);
    for (const auto& item : items)
    {
        const uint32_t key = keyOf (item);
        for (int d = 0; d < digits; ++d)
            ++counts[d * buckets + ((key >> (d * digitBits)) & (buckets - 1))];
    }
    scratch.resize (items.size());
    for (int d = 0; d < digits; ++d)
    {
        auto* count = counts.data() + d * buckets;
        if (std::find (count, count + buckets, static_cast<uint32_t> (items.size())) != count + buckets)
            continue; // every item has the same digit here
        uint32_t sum = 0;
        for (size_t b = 0; b < buckets; ++b)
            sum += std::exchange (count[b], sum);
        for (const auto& item : items)
            scratch[count[(static_cast<uint32_t> (keyOf (item)) >> (d * digitBits)) & (buckets - 1)]++] = item;
        items.swap (scratch);
    }
}
} // namespace Sonvale
