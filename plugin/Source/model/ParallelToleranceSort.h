#pragma once

// sortKeysByStartWithinTolerance on a few threads, for long key lists: the
// same order, element for element.
//
// The order the radix pass gives is (start bits, position): every key is
// distinct in it, so any way to reach it gives the same list. Each chunk of
// positions is radix-sorted alone, then the chunks are merged in parts split
// at sampled keys (each part writes only its own output range). A tolerance
// run always begins where a start lies more than the tolerance above the one
// before (the run's anchor is no higher), so the runs are ordered in pieces
// that begin there.
//
// Message thread or a worker, never the audio thread (it starts threads).

#include "model/ParallelChunks.h"
#include "model/ToleranceSort.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Sonvale
{
namespace tolerancesort
{
// The start's bits turned so unsigned order is numeric order (-0 as +0).
inline uint32_t orderedBits (float start) noexcept
{
    const float s = start == 0.0f ? 0.0f : start;
    uint32_t bits = 0;
    std::memcpy (&bits, &s, sizeof bits);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

inline uint64_t orderOf (const ToleranceSortScratch::Item& item) noexcept
{
    return (static_cast<uint64_t> (item.startBits) << 32) | item.at;
}

// Orders by key every run of [first, last) whose starts lie within the
// tolerance of the run's first start, as sortKeysByStartWithinTolerance does.
inline void orderRuns (ToleranceSortKey* first, ToleranceSortKey* last, float tolerance)
{
    auto* runStart = first;
    while (runStart != last)
    {
        const float anchor = runStart->start;
        auto* runEnd = runStart + 1;
        while (runEnd != last && std::abs (runEnd->start - anchor) <= tolerance)
            ++runEnd;
        if (runEnd - runStart > 1)
            std::sort (runStart, runEnd, [] (const ToleranceSortKey& a, const ToleranceSortKey& b) {
                return a.key != b.key ? a.key < b.key : a.index < b.index;
            });
        runStart = runEnd;
    }
}
} // namespace tolerancesort

// What sortKeysByStartWithinTolerance (keys, tolerance, buffers) gives, in
// `chunks` chunks at once (one: that function itself).
inline void sortKeysByStartWithinToleranceInChunks (std::vector<ToleranceSortKey>& keys, float tolerance,
                                                    ToleranceSortScratch& buffers, size_t chunks)
{
    using Item = ToleranceSortScratch::Item;
    const size_t n = keys.size();
    chunks = std::min (chunks, n / 256);
    if (chunks <= 1 || ! (tolerance >= 0.0f))
    {
        sortKeysByStartWithinTolerance (keys, tolerance, buffers);
        return;
    }
    constexpr int digitBits = 11;
    constexpr int digits = 3;
    constexpr size_t buckets = size_t { 1 } << digitBits;
    auto& items = buffers.items;
    auto& spare = buffers.spare;
    items.resize (n);
    spare.resize (n);
    buffers.counts.resize (chunks * digits * buckets);
    std::vector<uint8_t> radixable (chunks, 1);
    std::vector<const Item*> sortedChunk (chunks, nullptr);
    runChunks (chunks, [&] (size_t c) {
        const auto [first, last] = chunkRange (n, chunks, c);
        for (size_t i = first; i < last; ++i)
        {
            const auto& k = keys[i];
            if (std::isnan (k.start) || (i > 0 && k.index <= keys[i - 1].index))
            {
                radixable[c] = 0;
                return;
            }
            items[i] = { tolerancesort::orderedBits (k.start), static_cast<uint32_t> (i) };
        }
        auto* counts = buffers.counts.data() + c * digits * buckets;
        std::fill (counts, counts + digits * buckets, 0u);
        for (size_t i = first; i < last; ++i)
            for (int d = 0; d < digits; ++d)
                ++counts[d * buckets + ((items[i].startBits >> (d * digitBits)) & (buckets - 1))];
        Item* from = items.data() + first;
        Item* to = spare.data() + first;
        const size_t m = last - first;
        for (int d = 0; d < digits; ++d)
        {
            auto* count = counts + d * buckets;
            if (std::any_of (count, count + buckets, [m] (uint32_t x) { return x == m; }))
                continue; // every item has the same digit here
            uint32_t sum = 0;
            for (size_t b = 0; b < buckets; ++b)
                sum += std::exchange (count[b], sum);
            for (size_t i = 0; i < m; ++i)
                to[count[(from[i].startBits >> (d * digitBits)) & (buckets - 1)]++] = from[i];
            std::swap (from, to);
        }
        sortedChunk[c] = from;
    });
    if (std::find (radixable.begin(), radixable.end(), 0) != radixable.end())
    {
        sortKeysByStartWithinTolerance (keys, tolerance, buffers); // finds the same and compares
        return;
    }

    // Parts split at keys sampled evenly from every sorted chunk.
    constexpr size_t samplesPerChunk = 32;
    std::vector<uint64_t> samples;
    samples.reserve (chunks * samplesPerChunk);
    for (size_t c = 0; c < chunks; ++c)
    {
        const auto [first, last] = chunkRange (n, chunks, c);
        const size_t m = last - first;
        for (size_t s = 0; s < samplesPerChunk; ++s)
            samples.push_back (tolerancesort::orderOf (sortedChunk[c][m * s / samplesPerChunk]));
    }
    std::sort (samples.begin(), samples.end());
    // bounds[p * chunks + c]: where part p begins in chunk c.
    std::vector<size_t> bounds ((chunks + 1) * chunks, 0);
    for (size_t c = 0; c < chunks; ++c)
    {
        const auto [first, last] = chunkRange (n, chunks, c);
        const auto* run = sortedChunk[c];
        const size_t m = last - first;
        for (size_t p = 1; p < chunks; ++p)
        {
            const auto split = samples[samples.size() * p / chunks];
            bounds[p * chunks + c] = static_cast<size_t> (
                std::partition_point (run, run + m, [split] (const Item& item) { return tolerancesort::orderOf (item) < split; })
                - run);
        }
        bounds[chunks * chunks + c] = m;
    }
    auto& sorted = buffers.sorted;
    sorted.resize (n);
    // Each part's place in each chunk, and that chunk's next key there (none
    // left: above every key, whose start is never NaN). Made here: the
    // threads allocate nothing.
    constexpr uint64_t exhausted = UINT64_MAX;
    std::vector<size_t> heads (bounds.begin(), bounds.end() - static_cast<std::ptrdiff_t> (chunks));
    std::vector<uint64_t> nexts (chunks * chunks);
    runChunks (chunks, [&] (size_t p) {
        size_t out = 0;
        for (size_t c = 0; c < chunks; ++c)
            out += bounds[p * chunks + c];
        auto* head = heads.data() + p * chunks;
        auto* next = nexts.data() + p * chunks;
        const auto* end = bounds.data() + (p + 1) * chunks;
        for (size_t c = 0; c < chunks; ++c)
            next[c] = head[c] < end[c] ? tolerancesort::orderOf (sortedChunk[c][head[c]]) : exhausted;
        for (;;)
        {
            size_t best = 0;
            for (size_t c = 1; c < chunks; ++c)
                if (next[c] < next[best])
                    best = c;
            if (next[best] == exhausted)
                break;
            sorted[out++] = keys[static_cast<uint32_t> (next[best])];
            ++head[best];
            next[best] = head[best] < end[best] ? tolerancesort::orderOf (sortedChunk[best][head[best]]) : exhausted;
        }
    });
    keys.swap (sorted);

    // The runs, in pieces that each begin where a run must.
    std::vector<size_t> pieceStart (chunks + 1, n);
    pieceStart[0] = 0;
    for (size_t p = 1; p < chunks; ++p)
    {
        size_t at = std::max (chunkRange (n, chunks, p).first, pieceStart[p - 1]);
        while (at < n && at > 0 && ! (keys[at].start - keys[at - 1].start > tolerance))
            ++at;
        pieceStart[p] = at;
    }
    runChunks (chunks, [&] (size_t p) {
        tolerancesort::orderRuns (keys.data() + pieceStart[p], keys.data() + pieceStart[p + 1], tolerance);
    });
}
} // namespace Sonvale
