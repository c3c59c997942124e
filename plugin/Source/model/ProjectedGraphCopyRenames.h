#pragma once

// Renaming a carry's kept copies in place: their ends through a rename of
// graph ids, their copy ids numbered on. Shared by the carry's files; not
// for other components.

#include "model/HarmonicLink.h"
#include "model/ProjectedGraphNodes.h"
#include "model/WideWords.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace Sonvale
{
namespace projectedgraph
{
// The end renamed: those below `kept` places from firstKept through graphIdOf.
struct EndRename
{
    const int32_t* graphIdOf;
    int32_t firstKept;
    size_t kept;
    ProjectedGraphNodes::RankIdEnds idEnds {};
    int32_t operator() (int32_t end) const noexcept
    {
        const auto place = static_cast<uint64_t> (static_cast<int64_t> (end) - firstKept);
        return place < kept ? idEnds.at (graphIdOf, place) : end;
    }
};

// The copies of `links` kept from their last output, written into `out`
// (link l's copies from pairStart[l] - pairStart[0] on, as many as up to the
// next link's), their ends renamed and their copy ids numbered on from
// nextLinkId as a carry gives them. The last output is either read from
// `pairs` ((slave, master) pairs, for each copy the link's fields) or, where
// that is null, is already in `out` (the last copies themselves, renamed in
// place). False when an end is renamed to `lost`; seeLost false: no rename
// gives it, and none is looked for. Out of line, so the loop keeps its
// values in registers.
template <bool seeLost>
[[gnu::noinline]] bool renameCopies (const HarmonicLink* links, const uint32_t* pairStart, size_t linkCount, const int64_t* pairs,
                                     EndRename rename, int32_t lost, int32_t& nextLinkId, HarmonicLink* out)
{
    int64_t next = nextLinkId;
    uint32_t gone = 0;
    for (size_t l = 0; l < linkCount; ++l)
    {
        const auto count = static_cast<size_t> (pairStart[l + 1] - pairStart[l]);
        if (count == 0)
            continue;
        // The first copy keeps the link's id; the others number on from
        // next (saturating: then written again below).
        if (pairs != nullptr)
        {
            auto copy = links[l];
            for (size_t n = 0; n < count; ++n)
            {
                const auto pair = static_cast<uint64_t> (pairs[n]);
                const auto slave = rename (static_cast<int32_t> (static_cast<uint32_t> (pair >> 32)));
                const auto master = rename (static_cast<int32_t> (static_cast<uint32_t> (pair)));
                if constexpr (seeLost)
                    gone |= static_cast<uint32_t> (slave == lost) | static_cast<uint32_t> (master == lost);
                copy.slaveNoteId = slave;
                copy.masterNoteId = master;
                out[n] = copy;
                copy.id = static_cast<int32_t> (static_cast<uint32_t> (next + static_cast<int64_t> (n)));
            }
            pairs += count;
        }
        else
        {
            // Every copy numbered on from next - 1, then the first given the
            // link's id: no choice per copy.
            const auto ownId = links[l].id;
            auto id = static_cast<uint32_t> (next) - 1u;
            for (size_t n = 0; n < count; ++n, ++id)
            {
                auto& copy = out[n];
                const auto slave = rename (copy.slaveNoteId);
                const auto master = rename (copy.masterNoteId);
                if constexpr (seeLost)
                    gone |= static_cast<uint32_t> (slave == lost) | static_cast<uint32_t> (master == lost);
                copy.slaveNoteId = slave;
                copy.masterNoteId = master;
                copy.id = static_cast<int32_t> (id);
            }
            out[0].id = ownId;
        }
        if (next + static_cast<int64_t> (count) - 1 > INT32_MAX)
            for (size_t n = 1; n < count; ++n)
                out[n].id = static_cast<int32_t> (std::min<int64_t> (next + static_cast<int64_t> (n) - 1, INT32_MAX));
        next = std::min<int64_t> (next + static_cast<int64_t> (count) - 1, INT32_MAX);
        out += count;
    }
    nextLinkId = static_cast<int32_t> (next);
    return gone == 0;
}

// What tells most kept copies' ends apart a block at a time: ends at places
// below identityEnd (or at none of the kept places) keep their ids, those
// at places from tailFrom on move by tailShift (tailFrom == kept: no such
// stretch). Copy ids above largestLinkId are no link's own.
struct RunSteps
{
    uint32_t identityEnd = 0;
    uint32_t tailFrom = 0;
    uint32_t tailShift = 0;
    int32_t largestLinkId = 0;
};

#if defined(__x86_64__)
// What renameRun learns of a block of copies, read a step at a time.
struct BlockEnds
{
    bool seen, allBelow, allFromEnd, allTail;
};

// renameRun's pass over a block of m copies (m a multiple of four), four
// copies a step: their three words' eight ends blended into one, told
// apart against the same bounds, the copy ids past largest moved by
// idStep in the same pass (stepIds).
template <bool seeLost, bool stepIds>
[[gnu::target ("avx2")]] BlockEnds blockEndsWide (HarmonicLink* e, size_t m, int32_t keepBelowLess1, int32_t keptEnd, int32_t tailAt,
                                                 uint32_t tailSpan, int32_t aboveLost, int32_t largest, uint32_t idStep) noexcept
{
    const __m256i belowKeep = _mm256_set1_epi32 (keepBelowLess1), keptEndV = _mm256_set1_epi32 (keptEnd);
    const __m256i sign = _mm256_set1_epi32 (INT32_MIN), tailAtV = _mm256_set1_epi32 (tailAt);
    const __m256i tailSpanTurned = _mm256_set1_epi32 (static_cast<int32_t> (tailSpan ^ 0x80000000u));
    const __m256i aboveLostV = _mm256_set1_epi32 (aboveLost), largestV = _mm256_set1_epi32 (largest);
    // Four copies are three words: the ids in lanes 0 and 6, 4, and 2.
    const auto s = static_cast<int32_t> (idStep);
    const __m256i step0 = _mm256_setr_epi32 (s, 0, 0, 0, 0, 0, s, 0), step1 = _mm256_setr_epi32 (0, 0, 0, 0, s, 0, 0, 0),
                  step2 = _mm256_setr_epi32 (0, 0, s, 0, 0, 0, 0, 0);
    __m256i atOrPastKeep = _mm256_setzero_si256(), beforeEnd = _mm256_setzero_si256(), withinTail = _mm256_set1_epi32 (-1),
            atOrBelowLost = _mm256_setzero_si256();
    auto* words = reinterpret_cast<__m256i*> (e);
    for (size_t i = 0; i < m; i += 4, words += 3)
    {
        const __m256i w0 = _mm256_loadu_si256 (words), w1 = _mm256_loadu_si256 (words + 1), w2 = _mm256_loadu_si256 (words + 2);
        // The ends: w0's lanes 1, 2, 7, w1's 0, 5, 6 and w2's 3, 4.
        const __m256i ends = _mm256_blend_epi32 (_mm256_blend_epi32 (w0, w1, 0x61), w2, 0x18);
        atOrPastKeep = _mm256_or_si256 (atOrPastKeep, _mm256_cmpgt_epi32 (ends, belowKeep));
        beforeEnd = _mm256_or_si256 (beforeEnd, _mm256_cmpgt_epi32 (keptEndV, ends));
        withinTail = _mm256_and_si256 (withinTail, _mm256_cmpgt_epi32 (tailSpanTurned, _mm256_xor_si256 (_mm256_sub_epi32 (ends, tailAtV), sign)));
        if constexpr (seeLost)
            atOrBelowLost = _mm256_or_si256 (atOrBelowLost, _mm256_cmpgt_epi32 (aboveLostV, ends));
        if constexpr (stepIds)
        {
            _mm256_storeu_si256 (words, _mm256_add_epi32 (w0, _mm256_and_si256 (_mm256_cmpgt_epi32 (w0, largestV), step0)));
            _mm256_storeu_si256 (words + 1, _mm256_add_epi32 (w1, _mm256_and_si256 (_mm256_cmpgt_epi32 (w1, largestV), step1)));
            _mm256_storeu_si256 (words + 2, _mm256_add_epi32 (w2, _mm256_and_si256 (_mm256_cmpgt_epi32 (w2, largestV), step2)));
        }
    }
    return { _mm256_movemask_epi8 (atOrBelowLost) == 0, _mm256_movemask_epi8 (atOrPastKeep) == 0, _mm256_movemask_epi8 (beforeEnd) == 0,
             static_cast<uint32_t> (_mm256_movemask_epi8 (withinTail)) == 0xffffffffu };
}
#endif

// renameCopies on last copies already in `out` (total of them, the run of
// links [l, l + linkCount) from pairStart), where the copy ids number on
// from oldNext in the last output and from nextLinkId now, neither reaching
// INT32_MAX: every copy that is not its link's own moves by the same step,
// so the copies are renamed as one run, not link by link, and blocks of
// them whose ends all keep their ids or all lie in the tail are renamed
// without a look per end. The same copies, ids and answer.
template <bool seeLost>
[[gnu::noinline]] bool renameRun (HarmonicLink* out, size_t total, uint32_t idStep, EndRename rename, RunSteps steps, int32_t lost)
{
    // In graph ids: the ends below keepBelow or from keptEnd on keep theirs,
    // those from tailAt up to keptEnd move by the tail's step.
    const int64_t keepBelow = static_cast<int64_t> (rename.firstKept) + steps.identityEnd;
    const int64_t keptEnd = static_cast<int64_t> (rename.firstKept) + static_cast<int64_t> (rename.kept);
    const int64_t tailAt = static_cast<int64_t> (rename.firstKept) + steps.tailFrom;
    const auto largest = steps.largestLinkId;
    uint32_t gone = 0;
    constexpr size_t block = 64;
#if defined(__SSE2__)
    // The bounds as 32-bit compares (each end against them as the 64-bit
    // compares below would): when they fit, blocks are told apart two
    // copies a step, their four ends gathered into one word.
    const bool boundsFit = keepBelow > INT32_MIN && keepBelow <= INT32_MAX && keptEnd > INT32_MIN && keptEnd <= INT32_MAX
                           && tailAt >= INT32_MIN && tailAt <= keptEnd && lost < INT32_MAX;
    const __m128i belowKeep = _mm_set1_epi32 (static_cast<int32_t> (boundsFit ? keepBelow - 1 : 0));
    const __m128i keptEndV = _mm_set1_epi32 (static_cast<int32_t> (boundsFit ? keptEnd : 0));
    const __m128i sign = _mm_set1_epi32 (INT32_MIN);
    const __m128i tailAtV = _mm_set1_epi32 (static_cast<int32_t> (boundsFit ? tailAt : 0));
    const __m128i tailSpanTurned = _mm_set1_epi32 (static_cast<int32_t> (static_cast<uint32_t> (boundsFit ? keptEnd - tailAt : 0) ^ 0x80000000u));
    const __m128i aboveLost = _mm_set1_epi32 (static_cast<int32_t> (static_cast<int64_t> (lost) + 1));
    const __m128i largestV = _mm_set1_epi32 (largest);
    const auto stepBy = static_cast<int32_t> (idStep);
    const __m128i stepFirst = _mm_setr_epi32 (stepBy, 0, 0, 0), stepSecond = _mm_setr_epi32 (0, 0, stepBy, 0);
#endif
    for (size_t b = 0; b < total; b += block)
    {
        auto* const e = out + b;
        const auto m = std::min (block, total - b);
        bool seen = true, allBelow = true, allFromEnd = true, allTail = true;
        bool idsStepped = false;
#if defined(__x86_64__)
        if (boundsFit && m % 4 == 0 && hasWideWords())
        {
            const auto pass = idStep != 0 ? blockEndsWide<seeLost, true> : blockEndsWide<seeLost, false>;
            const auto told = pass (e, m, static_cast<int32_t> (keepBelow - 1), static_cast<int32_t> (keptEnd), static_cast<int32_t> (tailAt),
                                    static_cast<uint32_t> (keptEnd - tailAt), static_cast<int32_t> (static_cast<int64_t> (lost) + 1), largest,
                                    idStep);
            idsStepped = true;
            seen = told.seen;
            allBelow = told.allBelow;
            allFromEnd = told.allFromEnd;
            allTail = told.allTail;
        }
        else
#endif
#if defined(__SSE2__)
        if (boundsFit && m % 2 == 0)
        {
            static_assert (sizeof (HarmonicLink) == 24 && offsetof (HarmonicLink, id) == 0 && offsetof (HarmonicLink, slaveNoteId) == 4
                           && offsetof (HarmonicLink, masterNoteId) == 8);
            // Each lane's: an end at or past keepBelow, one below keptEnd,
            // every one within [tailAt, keptEnd), one at or below lost.
            __m128i atOrPastKeep = _mm_setzero_si128(), beforeEnd = _mm_setzero_si128(), withinTail = _mm_set1_epi32 (-1),
                    atOrBelowLost = _mm_setzero_si128();
            // The same pass moves the copy ids past largest by idStep (the
            // first copy's in lane 0 of v0, the second's in lane 2 of v1):
            // the ends it reads are not among them.
            const auto pass = [&] (auto stepIds) {
                auto* words = reinterpret_cast<__m128i*> (e);
                for (size_t i = 0; i < m; i += 2, words += 3)
                {
                    const __m128i w0 = _mm_loadu_si128 (words), w1 = _mm_loadu_si128 (words + 1);
                    const __m128 v0 = _mm_castsi128_ps (w0), v1 = _mm_castsi128_ps (w1);
                    const __m128 v2 = _mm_castsi128_ps (_mm_loadu_si128 (words + 2));
                    // (slave, master) of the first copy in lanes 1, 2 of v0; of the second in lane 3 of v1 and lane 0 of v2.
                    const __m128 second = _mm_shuffle_ps (v1, v2, _MM_SHUFFLE (0, 0, 3, 3));
                    const __m128i ends = _mm_castps_si128 (_mm_shuffle_ps (v0, second, _MM_SHUFFLE (2, 0, 2, 1)));
                    atOrPastKeep = _mm_or_si128 (atOrPastKeep, _mm_cmpgt_epi32 (ends, belowKeep));
                    beforeEnd = _mm_or_si128 (beforeEnd, _mm_cmpgt_epi32 (keptEndV, ends));
                    // Within: end - tailAt below the span, unsigned (signed with the sign bits turned).
                    withinTail = _mm_and_si128 (withinTail, _mm_cmpgt_epi32 (tailSpanTurned, _mm_xor_si128 (_mm_sub_epi32 (ends, tailAtV), sign)));
                    if constexpr (seeLost)
                        atOrBelowLost = _mm_or_si128 (atOrBelowLost, _mm_cmpgt_epi32 (aboveLost, ends));
                    if constexpr (decltype (stepIds)::value)
                    {
                        _mm_storeu_si128 (words, _mm_add_epi32 (w0, _mm_and_si128 (_mm_cmpgt_epi32 (w0, largestV), stepFirst)));
                        _mm_storeu_si128 (words + 1, _mm_add_epi32 (w1, _mm_and_si128 (_mm_cmpgt_epi32 (w1, largestV), stepSecond)));
                    }
                }
            };
            if (idStep != 0)
                pass (std::true_type {});
            else
                pass (std::false_type {});
            idsStepped = true;
            seen = _mm_movemask_epi8 (atOrBelowLost) == 0;
            allBelow = _mm_movemask_epi8 (atOrPastKeep) == 0;
            allFromEnd = _mm_movemask_epi8 (beforeEnd) == 0;
            allTail = _mm_movemask_epi8 (withinTail) == 0xffff;
        }
        else
#endif
        {
            // A block is told apart by its lowest and highest end.
            int32_t lowest = INT32_MAX, highest = INT32_MIN;
            for (size_t i = 0; i < m; ++i)
            {
                const auto slave = e[i].slaveNoteId, master = e[i].masterNoteId;
                const auto low = slave < master ? slave : master, high = slave < master ? master : slave;
                lowest = low < lowest ? low : lowest;
                highest = high > highest ? high : highest;
            }
            seen = ! seeLost || lowest > lost;
            allBelow = highest < keepBelow;
            allFromEnd = lowest >= keptEnd;
            allTail = lowest >= tailAt && highest < keptEnd;
        }
        if (seen && (allBelow || allFromEnd))
        {
            // every end as it was
        }
        else if (seen && allTail)
            for (size_t i = 0; i < m; ++i)
            {
                e[i].slaveNoteId = static_cast<int32_t> (static_cast<uint32_t> (e[i].slaveNoteId) + steps.tailShift);
                e[i].masterNoteId = static_cast<int32_t> (static_cast<uint32_t> (e[i].masterNoteId) + steps.tailShift);
            }
        else
            for (size_t i = 0; i < m; ++i)
            {
                const auto slave = rename (e[i].slaveNoteId), master = rename (e[i].masterNoteId);
                if constexpr (seeLost)
                    gone |= static_cast<uint32_t> (slave == lost) | static_cast<uint32_t> (master == lost);
                e[i].slaveNoteId = slave;
                e[i].masterNoteId = master;
            }
        if (idStep != 0 && ! idsStepped)
            for (size_t i = 0; i < m; ++i)
                if (e[i].id > largest)
                    e[i].id = static_cast<int32_t> (static_cast<uint32_t> (e[i].id) + idStep);
    }
    return gone == 0;
}
} // namespace projectedgraph
} // namespace Sonvale
