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
    using Item = ToleranceSortScratch::Item;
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
    // The work beside on the calling thread (chunk 0), the chunks on others.
    runChunks (chunks + 1, [&] (size_t task) {
        if (task == 0)
        {
            beside();
            return;
        }
        const size_t c = task - 1;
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
        sortInOnePass (true); // finds the same and compares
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
    // Each part merges the chunks from its place in each (a chunk's next key
    // there, or none left: above every key, whose start is never NaN). Its
    // runs begin at the first place from its own where a run must (so the
    // runs of each piece are the runs of the whole list), and go on, past
    // its own keys if need be, to where the next part's runs begin: each
    // piece of the output is written by one part, and ordered by it. Made
    // here: the threads allocate nothing.
    constexpr uint64_t exhausted = UINT64_MAX;
    std::vector<size_t> heads (bounds.begin(), bounds.end() - static_cast<std::ptrdiff_t> (chunks));
    std::vector<uint64_t> nexts (chunks * chunks);
    runChunks (chunks, [&] (size_t p) {
        size_t out = 0, partEnd = 0;
        for (size_t c = 0; c < chunks; ++c)
        {
            out += bounds[p * chunks + c];
            partEnd += bounds[(p + 1) * chunks + c];
        }
        auto* head = heads.data() + p * chunks;
        auto* next = nexts.data() + p * chunks;
        const auto* end = bounds.data() + chunks * chunks; // every chunk's end
        // The start before this part's first key: the largest before it.
        float before = 0.0f;
        uint64_t largestBefore = 0;
        bool anyBefore = false;
        for (size_t c = 0; c < chunks; ++c)
        {
            next[c] = head[c] < end[c] ? tolerancesort::orderOf (sortedChunk[c][head[c]]) : exhausted;
            if (head[c] > 0)
            {
                const auto order = tolerancesort::orderOf (sortedChunk[c][head[c] - 1]);
                if (! anyBefore || order > largestBefore)
                    largestBefore = order;
                anyBefore = true;
            }
        }
        if (anyBefore)
            before = keys[static_cast<uint32_t> (largestBefore)].start;
        size_t at = out, first = SIZE_MAX;
        for (;;)
        {
            size_t best = 0;
            for (size_t c = 1; c < chunks; ++c)
                if (next[c] < next[best])
                    best = c;
            if (next[best] == exhausted)
                break;
            const auto& key = keys[static_cast<uint32_t> (next[best])];
            const bool runMayBegin = at == 0 || key.start - before > tolerance;
            if (runMayBegin && at >= partEnd)
                break;
            if (runMayBegin && first == SIZE_MAX)
                first = at;
            if (first != SIZE_MAX)
                sorted[at] = key;
            before = key.start;
            ++at;
            ++head[best];
            next[best] = head[best] < end[best] ? tolerancesort::orderOf (sortedChunk[best][head[best]]) : exhausted;
        }
        if (first == SIZE_MAX)
            first = at;
        tolerancesort::orderRuns (sorted.data() + first, sorted.data() + at, tolerance);
        piece (p, first, at, static_cast<const ToleranceSortKey*> (sorted.data()));
    });
    keys.swap (sorted);
}

inline void sortKeysByStartWithinToleranceInChunks (std::vector<ToleranceSortKey>& keys, float tolerance,
                                                    ToleranceSortScratch& buffers, size_t chunks)
{
    sortKeysByStartWithinToleranceInChunks (keys, tolerance, buffers, chunks, [] {}, [] (size_t, size_t, size_t, const ToleranceSortKey*) {});
}
} // namespace Sonvale
