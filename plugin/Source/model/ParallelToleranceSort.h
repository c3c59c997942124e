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

// The radix pass's digits: a leading one of 11 bits, and below it at most
// two more of the same width.
constexpr int digitBits = 11;
constexpr size_t buckets = size_t { 1 } << digitBits;
constexpr int lowDigits = 2; // below the leading digit: at most 21 bits

// The leading digit: the 11 bits from the highest one in which two starts
// differ (the bits above are every start's), so the keys spread over its
// buckets however narrow the span of starts.
inline int leadFor (uint32_t lowest, uint32_t highest) noexcept
{
    const auto differ = lowest ^ highest;
    const int top = differ == 0 ? 0 : 31 - std::countl_zero (differ);
    return std::max (0, top - (digitBits - 1)); // at most 21
}

inline size_t leadOf (uint32_t bits, int lead) noexcept
{
    return (bits >> lead) & (buckets - 1);
}

// The leading digit chosen from every 64th start and the last.
inline int sampledLead (const std::vector<ToleranceSortKey>& keys) noexcept
{
    const size_t n = keys.size();
    uint32_t sampledLow = UINT32_MAX, sampledHigh = 0;
    for (size_t i = 0; i < n; i = i + 64 < n || i + 1 == n ? i + 64 : n - 1)
    {
        const auto bits = orderedBitsWithoutBranches (keys[i].start);
        sampledLow = std::min (sampledLow, bits);
        sampledHigh = std::max (sampledHigh, bits);
    }
    return leadFor (sampledLow, sampledHigh);
}

// Each chunk's items (start bits, position) and its count of them by the
// leading digit; the lowest and highest bits of all in `lowest`, `highest`.
// False when a start is NaN or the keys' indexes do not ascend: then the
// radix pass does not give the order.
inline bool countByLead (const std::vector<ToleranceSortKey>& keys, ToleranceSortScratch& buffers, size_t chunks, int lead,
                         uint32_t& lowest, uint32_t& highest)
{
    const size_t n = keys.size();
    auto& items = buffers.items;
    auto& counts = buffers.counts;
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
            const auto bits = orderedBits (k.start);
            items[i] = { bits, static_cast<uint32_t> (i) };
            ++count[leadOf (bits, lead)];
            low = std::min (low, bits);
            high = std::max (high, bits);
        }
        spanOf[c] = { low, high };
    });
    if (std::find (radixable.begin(), radixable.end(), 0) != radixable.end())
        return false;
    for (const auto& [low, high] : spanOf)
    {
        lowest = std::min (lowest, low);
        highest = std::max (highest, high);
    }
    return true;
}

// The chunks' counts by another leading digit.
inline void recountByLead (ToleranceSortScratch& buffers, size_t n, size_t chunks, int lead)
{
    runChunks (chunks, [&] (size_t c) {
        const auto [first, last] = chunkRange (n, chunks, c);
        auto* count = buffers.counts.data() + c * buckets;
        std::fill (count, count + buckets, 0u);
        for (size_t i = first; i < last; ++i)
            ++count[leadOf (buffers.items[i].startBits, lead)];
    });
}

// Parts of whole buckets, about as many items each: part p's buckets from
// partBucket[p] up to partBucket[p + 1].
inline std::vector<size_t> partsOfBuckets (const std::vector<uint32_t>& bucketStart, size_t n, size_t chunks)
{
    std::vector<size_t> partBucket (chunks + 1, buckets);
    partBucket[0] = 0;
    for (size_t p = 1, b = 0; p < chunks; ++p)
    {
        const auto wanted = n * p / chunks;
        while (b < buckets && bucketStart[b] < wanted)
            ++b;
        partBucket[p] = b;
    }
    return partBucket;
}

// A part's m items (from `from`, with `to` as room) sorted by the digits
// below the leading one (each stable, skipped where every item has the same
// digit), counted in `count`. Returns where they lie sorted.
inline ToleranceSortScratch::Item* sortByLowDigits (ToleranceSortScratch::Item* from, ToleranceSortScratch::Item* to, size_t m,
                                                    uint32_t* count, uint32_t lowMask)
{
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
    return from;
}

// The runs of the sorted keys ordered, in pieces that each begin where a run must.
inline void orderRunsInPieces (std::vector<ToleranceSortKey>& keys, float tolerance, size_t chunks)
{
    const size_t n = keys.size();
    std::vector<size_t> pieceStart (chunks + 1, n);
    pieceStart[0] = 0;
    for (size_t p = 1; p < chunks; ++p)
    {
        size_t at = std::max (chunkRange (n, chunks, p).first, pieceStart[p - 1]);
        while (at < n && at > 0 && ! (keys[at].start - keys[at - 1].start > tolerance))
            ++at;
        pieceStart[p] = at;
    }
    runChunks (chunks, [&] (size_t p) { orderRuns (keys.data() + pieceStart[p], keys.data() + pieceStart[p + 1], tolerance); });
}
} // namespace tolerancesort

// What sortKeysByStartWithinTolerance (keys, tolerance, buffers) gives, in
// `chunks` chunks at once (one: that function itself).
inline void sortKeysByStartWithinToleranceInChunks (std::vector<ToleranceSortKey>& keys, float tolerance,
                                                    ToleranceSortScratch& buffers, size_t chunks)
{
    using namespace tolerancesort;
    using Item = ToleranceSortScratch::Item;
    const size_t n = keys.size();
    chunks = std::min (chunks, n / 256);
    if (chunks <= 1 || ! (tolerance >= 0.0f))
    {
        sortKeysByStartWithinTolerance (keys, tolerance, buffers);
        return;
    }
    // The leading digit is chosen from a sample; the chunks tell the lowest
    // and highest start of all, and when a start beyond the sampled ones
    // differs above the digit they are counted again by the digit all of
    // them give.
    int lead = sampledLead (keys);
    auto& items = buffers.items;
    auto& spare = buffers.spare;
    auto& sorted = buffers.sorted;
    items.resize (n);
    spare.resize (n);
    sorted.resize (n);
    auto& counts = buffers.counts;
    counts.resize (chunks * lowDigits * buckets); // the chunks' leading counts, then each part's low ones
    uint32_t lowest = UINT32_MAX, highest = 0;
    if (! countByLead (keys, buffers, chunks, lead, lowest, highest))
    {
        sortKeysByStartWithinTolerance (keys, tolerance, buffers); // finds the same and compares
        return;
    }
    if (const int exact = leadFor (lowest, highest); exact != lead)
    {
        lead = exact;
        recountByLead (buffers, n, chunks, lead);
    }
    const uint32_t lowMask = (uint32_t { 1 } << lead) - 1;
    // Each chunk's place in each bucket, buckets in order and chunks in
    // order within them: the scatter keeps the items of a bucket in position order.
    const auto bucketStart = bucketStartsFromChunkCounts (counts, chunks, buckets);
    runChunks (chunks, [&] (size_t c) {
        const auto [first, last] = chunkRange (n, chunks, c);
        auto* cursor = counts.data() + c * buckets;
        for (size_t i = first; i < last; ++i)
            spare[cursor[leadOf (items[i].startBits, lead)]++] = items[i];
    });
    // Each part sorts its own items by the bits below the leading digit,
    // then by that digit (both stable), and writes their keys into its own range.
    const auto partBucket = partsOfBuckets (bucketStart, n, chunks);
    std::vector<uint32_t> leadCursor (bucketStart.begin(), bucketStart.end() - 1); // each part writes only its buckets'
    runChunks (chunks, [&] (size_t p) {
        const size_t begin = bucketStart[partBucket[p]], end = bucketStart[partBucket[p + 1]];
        const size_t m = end - begin;
        if (m == 0)
            return;
        const Item* from = sortByLowDigits (spare.data() + begin, items.data() + begin, m, counts.data() + p * lowDigits * buckets, lowMask);
        for (size_t i = 0; i < m; ++i)
            sorted[leadCursor[leadOf (from[i].startBits, lead)]++] = keys[from[i].at];
    });
    keys.swap (sorted);
    orderRunsInPieces (keys, tolerance, chunks);
}
} // namespace Sonvale
