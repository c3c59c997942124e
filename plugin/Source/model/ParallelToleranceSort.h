#pragma once

// sortKeysByStartWithinTolerance on a few threads, for long key lists: the
// same order, element for element.
//
// The order the radix pass gives is (start bits, position): every key is
// distinct in it, so any way to reach it gives the same list. Each chunk of
// positions is radix-sorted alone, then the chunks are merged in parts split
// at sampled keys. A tolerance run always begins where a start lies more than
// the tolerance above the one before (the run's anchor is no higher), so each
// part writes and orders the runs of a piece of the output that begins there.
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
// A chunk of a key list radix-ordered on its own, for mergeOrderedChunks.
struct OrderedChunk
{
    const ToleranceSortKey* keys = nullptr; // its keys, in list order
    size_t size = 0;
    uint32_t first = 0;     // its first key's position in the whole list
    uint32_t indexBase = 0; // added to each of its keys' index as they are placed
    const ToleranceSortScratch::Item* ordered = nullptr; // by (start bits, position in the chunk)
};

// Radix-orders keys[0, m) by (start bits, position), with `at` counting from
// 0 in the chunk, in the buffers given (m items each, digits * buckets
// counts). Null when a start is NaN or the indexes do not ascend (from
// `before`, the key before the chunk's first when there is one).
inline const ToleranceSortScratch::Item* radixOrderChunk (const ToleranceSortKey* keys, size_t m, const ToleranceSortKey* before,
                                                          ToleranceSortScratch::Item* items, ToleranceSortScratch::Item* spare,
                                                          uint32_t* counts)
{
    using Item = ToleranceSortScratch::Item;
    constexpr int digitBits = 11;
    constexpr int digits = 3;
    constexpr size_t buckets = size_t { 1 } << digitBits;
    for (size_t i = 0; i < m; ++i)
    {
        const auto& k = keys[i];
        const auto* previous = i > 0 ? &keys[i - 1] : before;
        if (std::isnan (k.start) || (previous != nullptr && k.index <= previous->index))
            return nullptr;
        items[i] = { orderedBits (k.start), static_cast<uint32_t> (i) };
    }
    std::fill (counts, counts + digits * buckets, 0u);
    for (size_t i = 0; i < m; ++i)
        for (int d = 0; d < digits; ++d)
            ++counts[d * buckets + ((items[i].startBits >> (d * digitBits)) & (buckets - 1))];
    Item* from = items;
    Item* to = spare;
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
    return from;
}

inline constexpr size_t radixCountsPerChunk = size_t { 3 } << 11;

// The whole list's order from its chunks, each radix-ordered (chunks in list
// order, together the list's n keys), into buffers.sorted, with piece (p,
// first, last, ordered) called for each p below `count` as its positions'
// keys become final (see sortKeysByStartWithinToleranceInChunks).
//
// The chunks are merged in parts split at keys sampled evenly from every
// chunk. Each part merges from its place in each chunk; its runs begin at the
// first place from its own where a run must (so the runs of each piece are
// the runs of the whole list), and go on, past its own keys if need be, to
// where the next part's runs begin: each piece of the output is written by
// one part, and ordered by it.
template <typename Piece>
void mergeOrderedChunks (const OrderedChunk* chunks, size_t count, size_t n, float tolerance, ToleranceSortScratch& buffers,
                         Piece&& piece)
{
    using Item = ToleranceSortScratch::Item;
    const auto orderIn = [chunks] (size_t c, const Item& item) noexcept {
        return (static_cast<uint64_t> (item.startBits) << 32) | (item.at + chunks[c].first);
    };
    constexpr size_t samplesPerChunk = 32;
    std::vector<uint64_t> samples;
    samples.reserve (count * samplesPerChunk);
    for (size_t c = 0; c < count; ++c)
        if (const size_t m = chunks[c].size; m > 0)
            for (size_t s = 0; s < samplesPerChunk; ++s)
                samples.push_back (orderIn (c, chunks[c].ordered[m * s / samplesPerChunk]));
    std::sort (samples.begin(), samples.end());
    // bounds[p * count + c]: where part p begins in chunk c.
    std::vector<size_t> bounds ((count + 1) * count, 0);
    for (size_t c = 0; c < count; ++c)
    {
        const auto* run = chunks[c].ordered;
        const size_t m = chunks[c].size;
        for (size_t p = 1; p < count && ! samples.empty(); ++p)
        {
            const auto split = samples[samples.size() * p / count];
            bounds[p * count + c] = static_cast<size_t> (
                std::partition_point (run, run + m, [&] (const Item& item) { return orderIn (c, item) < split; }) - run);
        }
        if (samples.empty())
            for (size_t p = 1; p < count; ++p)
                bounds[p * count + c] = m;
        bounds[count * count + c] = m;
    }
    auto& sorted = buffers.sorted;
    sorted.resize (n);
    // Each part's place in each chunk and that chunk's next key there (none
    // left: above every key, whose start is never NaN), with a tournament
    // over them: winners[1] the chunk with the smallest, leaf c at
    // leaves + c. Made here: the threads allocate nothing.
    constexpr uint64_t exhausted = UINT64_MAX;
    size_t leaves = 1;
    while (leaves < count)
        leaves *= 2;
    std::vector<size_t> heads (bounds.begin(), bounds.end() - static_cast<std::ptrdiff_t> (count));
    std::vector<uint64_t> nexts (count * leaves);
    std::vector<uint32_t> winners (count * 2 * leaves);
    runChunks (count, [&] (size_t p) {
        size_t out = 0, partEnd = 0;
        for (size_t c = 0; c < count; ++c)
        {
            out += bounds[p * count + c];
            partEnd += bounds[(p + 1) * count + c];
        }
        auto* head = heads.data() + p * count;
        auto* next = nexts.data() + p * leaves;
        auto* winner = winners.data() + p * 2 * leaves;
        const auto play = [next, winner] (size_t node) noexcept {
            const auto a = winner[2 * node], b = winner[2 * node + 1];
            winner[node] = next[a] <= next[b] ? a : b;
        };
        const auto* end = bounds.data() + count * count; // every chunk's end
        const auto keyAt = [chunks] (size_t c, uint64_t order) -> const ToleranceSortKey& {
            return chunks[c].keys[static_cast<uint32_t> (order) - chunks[c].first];
        };
        // The start before this part's first key: the largest before it.
        float before = 0.0f;
        uint64_t largestBefore = 0;
        size_t chunkBefore = SIZE_MAX;
        for (size_t c = 0; c < count; ++c)
        {
            next[c] = head[c] < end[c] ? orderIn (c, chunks[c].ordered[head[c]]) : exhausted;
            if (head[c] > 0)
                if (const auto order = orderIn (c, chunks[c].ordered[head[c] - 1]); chunkBefore == SIZE_MAX || order > largestBefore)
                {
                    largestBefore = order;
                    chunkBefore = c;
                }
        }
        if (chunkBefore != SIZE_MAX)
            before = keyAt (chunkBefore, largestBefore).start;
        for (size_t c = count; c < leaves; ++c)
            next[c] = exhausted;
        for (size_t c = 0; c < leaves; ++c)
            winner[leaves + c] = static_cast<uint32_t> (c);
        for (size_t node = leaves - 1; node >= 1; --node)
            play (node);
        size_t at = out, first = SIZE_MAX;
        for (;;)
        {
            const size_t best = winner[1];
            if (next[best] == exhausted)
                break;
            const auto& key = keyAt (best, next[best]);
            const bool runMayBegin = at == 0 || key.start - before > tolerance;
            if (runMayBegin && at >= partEnd)
                break;
            if (runMayBegin && first == SIZE_MAX)
                first = at;
            if (first != SIZE_MAX)
            {
                sorted[at] = key;
                sorted[at].index += chunks[best].indexBase;
            }
            before = key.start;
            ++at;
            ++head[best];
            next[best] = head[best] < end[best] ? orderIn (best, chunks[best].ordered[head[best]]) : exhausted;
            for (size_t node = (leaves + best) / 2; node >= 1; node /= 2)
                play (node);
        }
        if (first == SIZE_MAX)
            first = at;
        orderRuns (sorted.data() + first, sorted.data() + at, tolerance);
        piece (p, first, at, static_cast<const ToleranceSortKey*> (sorted.data()));
    });
}
} // namespace tolerancesort

// What sortKeysByStartWithinTolerance (keys, tolerance, buffers) gives, in
// `chunks` chunks at once (one: that function itself), with work done in the
// same rounds of threads: beside() once, beside the first round, and
// piece (p, first, last, ordered) for each p below `chunks` (at least one):
// positions [first, last) in order (p's range follows p - 1's; together they
// cover every key), ordered[at] for those positions being their final keys.
// A piece is called once its keys are final, on the thread that ordered them
// (pieces at once: each must write only its own part); `keys` holds the
// order once the call returns.
template <typename Beside, typename Piece>
void sortKeysByStartWithinToleranceInChunks (std::vector<ToleranceSortKey>& keys, float tolerance,
                                             ToleranceSortScratch& buffers, size_t chunks, Beside&& beside, Piece&& piece)
{
    const size_t n = keys.size();
    const size_t pieces = std::max<size_t> (1, chunks);
    // Sorted on one thread: the pieces after, in even ranges.
    const auto sortInOnePass = [&] (bool besideDone) {
        runChunks (besideDone ? 1 : 2, [&] (size_t task) {
            if (task == 0)
                sortKeysByStartWithinTolerance (keys, tolerance, buffers);
            if (task == 1)
                beside();
        });
        runChunks (pieces, [&] (size_t p) {
            const auto [first, last] = chunkRange (n, pieces, p);
            piece (p, first, last, static_cast<const ToleranceSortKey*> (keys.data()));
        });
    };
    chunks = std::min (chunks, n / 256);
    if (chunks <= 1 || ! (tolerance >= 0.0f))
    {
        if (pieces == 1)
        {
            beside();
            sortKeysByStartWithinTolerance (keys, tolerance, buffers);
            piece (size_t { 0 }, size_t { 0 }, n, static_cast<const ToleranceSortKey*> (keys.data()));
        }
        else
            sortInOnePass (false);
        return;
    }
    buffers.items.resize (n);
    buffers.spare.resize (n);
    buffers.counts.resize (chunks * tolerancesort::radixCountsPerChunk);
    std::vector<tolerancesort::OrderedChunk> ordered (chunks);
    // The work beside on the calling thread (chunk 0), the chunks on others.
    runChunks (chunks + 1, [&] (size_t task) {
        if (task == 0)
        {
            beside();
            return;
        }
        const size_t c = task - 1;
        const auto [first, last] = chunkRange (n, chunks, c);
        auto& chunk = ordered[c];
        chunk.keys = keys.data() + first;
        chunk.size = last - first;
        chunk.first = static_cast<uint32_t> (first);
        chunk.ordered = tolerancesort::radixOrderChunk (chunk.keys, chunk.size, first > 0 ? &keys[first - 1] : nullptr,
                                                        buffers.items.data() + first, buffers.spare.data() + first,
                                                        buffers.counts.data() + c * tolerancesort::radixCountsPerChunk);
    });
    if (std::any_of (ordered.begin(), ordered.end(), [] (const auto& chunk) { return chunk.ordered == nullptr; }))
    {
        sortInOnePass (true); // finds the same and compares
        return;
    }
    tolerancesort::mergeOrderedChunks (ordered.data(), chunks, n, tolerance, buffers, piece);
    keys.swap (buffers.sorted);
}

inline void sortKeysByStartWithinToleranceInChunks (std::vector<ToleranceSortKey>& keys, float tolerance,
                                                    ToleranceSortScratch& buffers, size_t chunks)
{
    sortKeysByStartWithinToleranceInChunks (keys, tolerance, buffers, chunks, [] {}, [] (size_t, size_t, size_t, const ToleranceSortKey*) {});
}
} // namespace Sonvale
