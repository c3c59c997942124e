#pragma once

// sortKeysByStartWithinTolerance on a few threads, for long key lists: the
// same order, element for element.
//
// The order the radix pass gives is (start bits, position): every key is
// distinct in it, so any way to reach it gives the same list. The chunks of
// positions count and scatter their items by a leading digit of the bits;
// parts of whole buckets of it then sort their own items by the bits below
// and write their own range of the output. A tolerance
// run always begins where a start lies more than the tolerance above the one
// before (the run's anchor is no higher), so the runs are ordered in pieces
// that begin there.
//
// Message thread or a worker, never the audio thread (it starts threads).

#include "model/ChunkedCounts.h"
#include "model/ParallelChunks.h"
#include "model/ToleranceSort.h"

#include <algorithm>
#include <bit>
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

// The same, for a pass over every start (NaN: some value).
inline uint32_t orderedBitsWithoutBranches (float start) noexcept
{
    auto bits = std::bit_cast<uint32_t> (start);
    bits = bits == 0x80000000u ? 0u : bits;
    return bits ^ ((0u - (bits >> 31)) | 0x80000000u);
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
    constexpr size_t buckets = size_t { 1 } << digitBits;
    constexpr int lowDigits = 2; // below the leading digit: at most 21 bits
    // The leading digit: the 11 bits from the highest one in which two
    // starts differ (the bits above are every start's), so the keys spread
    // over its buckets however narrow the span of starts. Chosen from every
    // 64th start and the last; the chunks tell the lowest and highest of
    // all, and when a start beyond the sampled ones differs above the digit
    // they are counted again by the digit all of them give.
    const auto leadFor = [] (uint32_t lowest, uint32_t highest) {
        const auto differ = lowest ^ highest;
        const int top = differ == 0 ? 0 : 31 - std::countl_zero (differ);
        return std::max (0, top - (digitBits - 1)); // at most 21
    };
    uint32_t sampledLow = UINT32_MAX, sampledHigh = 0;
    for (size_t i = 0; i < n; i = i + 64 < n || i + 1 == n ? i + 64 : n - 1)
    {
        const auto bits = tolerancesort::orderedBitsWithoutBranches (keys[i].start);
        sampledLow = std::min (sampledLow, bits);
        sampledHigh = std::max (sampledHigh, bits);
    }
    int lead = leadFor (sampledLow, sampledHigh);
    const auto leadOf = [&lead] (uint32_t bits) noexcept { return (bits >> lead) & (buckets - 1); };

    auto& items = buffers.items;
    auto& spare = buffers.spare;
    auto& sorted = buffers.sorted;
    items.resize (n);
    spare.resize (n);
    sorted.resize (n);
    auto& counts = buffers.counts;
    counts.resize (chunks * lowDigits * buckets); // the chunks' leading counts, then each part's low ones
    std::vector<uint8_t> radixable (chunks, 1);
    std::vector<std::pair<uint32_t, uint32_t>> spanOf (chunks);
    runChunks (chunks, [&] (size_t c) {
        const auto [first, last] = chunkRange (n, chunks, c);
        auto* count = counts.data() + c * buckets;
        std::fill (count, count + buckets, 0u);
        uint32_t low = UINT32_MAX, high = 0;
        for (size_t i = first; i < last; ++i)
        {
            const auto& k = keys[i];
            if (std::isnan (k.start) || (i > 0 && k.index <= keys[i - 1].index))
            {
                radixable[c] = 0;
                return;
            }
            const auto bits = tolerancesort::orderedBits (k.start);
            items[i] = { bits, static_cast<uint32_t> (i) };
            ++count[leadOf (bits)];
            low = std::min (low, bits);
            high = std::max (high, bits);
        }
        spanOf[c] = { low, high };
    });
    if (std::find (radixable.begin(), radixable.end(), 0) != radixable.end())
    {
        sortKeysByStartWithinTolerance (keys, tolerance, buffers); // finds the same and compares
        return;
    }
    uint32_t lowest = UINT32_MAX, highest = 0;
    for (const auto& [low, high] : spanOf)
    {
        lowest = std::min (lowest, low);
        highest = std::max (highest, high);
    }
    if (const int exact = leadFor (lowest, highest); exact != lead)
    {
        lead = exact;
        runChunks (chunks, [&] (size_t c) {
            const auto [first, last] = chunkRange (n, chunks, c);
            auto* count = counts.data() + c * buckets;
            std::fill (count, count + buckets, 0u);
            for (size_t i = first; i < last; ++i)
                ++count[leadOf (items[i].startBits)];
        });
    }
    const uint32_t lowMask = (uint32_t { 1 } << lead) - 1;
    // Each chunk's place in each bucket, buckets in order and chunks in
    // order within them: the scatter keeps the items of a bucket in position order.
    const auto bucketStart = bucketStartsFromChunkCounts (counts, chunks, buckets);
    runChunks (chunks, [&] (size_t c) {
        const auto [first, last] = chunkRange (n, chunks, c);
        auto* cursor = counts.data() + c * buckets;
        for (size_t i = first; i < last; ++i)
            spare[cursor[leadOf (items[i].startBits)]++] = items[i];
    });
    // Parts of whole buckets, about as many items each; each part sorts its
    // own items by the bits below the leading digit, then by that digit
    // (both stable), and writes their keys into its own range.
    std::vector<size_t> partBucket (chunks + 1, buckets);
    partBucket[0] = 0;
    for (size_t p = 1, b = 0; p < chunks; ++p)
    {
        const auto wanted = n * p / chunks;
        while (b < buckets && bucketStart[b] < wanted)
            ++b;
        partBucket[p] = b;
    }
    std::vector<uint32_t> leadCursor (bucketStart.begin(), bucketStart.end() - 1); // each part writes only its buckets'
    runChunks (chunks, [&] (size_t p) {
        const size_t begin = bucketStart[partBucket[p]], end = bucketStart[partBucket[p + 1]];
        const size_t m = end - begin;
        if (m == 0)
            return;
        Item* from = spare.data() + begin;
        Item* to = items.data() + begin;
        auto* count = counts.data() + p * lowDigits * buckets;
        std::fill (count, count + lowDigits * buckets, 0u);
        for (size_t i = 0; i < m; ++i)
            for (int d = 0; d < lowDigits; ++d)
                ++count[d * buckets + (((from[i].startBits & lowMask) >> (d * digitBits)) & (buckets - 1))];
        for (int d = 0; d < lowDigits; ++d)
        {
            auto* cursor = count + d * buckets;
            if (std::any_of (cursor, cursor + buckets, [m] (uint32_t x) { return x == m; }))
                continue; // every item has the same digit here
            uint32_t sum = 0;
            for (size_t b = 0; b < buckets; ++b)
                sum += std::exchange (cursor[b], sum);
            for (size_t i = 0; i < m; ++i)
                to[cursor[((from[i].startBits & lowMask) >> (d * digitBits)) & (buckets - 1)]++] = from[i];
            std::swap (from, to);
        }
        for (size_t i = 0; i < m; ++i)
            sorted[leadCursor[leadOf (from[i].startBits)]++] = keys[from[i].at];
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
