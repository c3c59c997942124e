#pragma once

// The middle step of a counting sort made in chunks: each chunk has counted
// its items per bucket (cursors[c * buckets + b]); this turns the counts, in
// place, into the slot where chunk c's first item of bucket b goes (buckets
// in order, chunks in order within each), so each chunk can then place its
// items on its own and the result is the one a single pass gives. Returns
// where each bucket starts, with the total last (buckets + 1 entries).

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale
{
inline std::vector<uint32_t> bucketStartsFromChunkCounts (std::vector<uint32_t>& cursors, size_t chunks, size_t buckets)
{
    std::vector<uint32_t> starts (buckets + 1);
    uint32_t sum = 0;
    for (size_t b = 0; b < buckets; ++b)
    {
        starts[b] = sum;
        for (size_t c = 0; c < chunks; ++c)
            sum += std::exchange (cursors[c * buckets + b], sum);
    }
    starts[buckets] = sum;
    return starts;
}
} // namespace Sonvale
