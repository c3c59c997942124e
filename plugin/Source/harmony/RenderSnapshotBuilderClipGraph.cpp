#include "harmony/RenderSnapshotBuilderClipPlan.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// A clip change's graph: the nodes with the clip instances of now, the
// links carried onto them, and the kept links under the new ids.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
using LinkEnds = std::pair<uint32_t, uint32_t>;

#if defined(__x86_64__)
// allEndsBefore's words for entries [0, n - n % 4); their answer.
[[gnu::target ("avx2")]] bool allEndsBeforeWide (const LinkEnds* ends, size_t n, uint32_t from) noexcept
{
    const __m256i sign = _mm256_set1_epi32 (static_cast<int32_t> (0x80000000u));
    const __m256i fromTurned = _mm256_set1_epi32 (static_cast<int32_t> (from ^ 0x80000000u));
    __m256i below = _mm256_set1_epi32 (-1);
    for (size_t i = 0; i + 4 <= n; i += 4)
    {
        const __m256i v = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (ends + i));
        below = _mm256_and_si256 (below, _mm256_cmpgt_epi32 (fromTurned, _mm256_xor_si256 (v, sign)));
    }
    return static_cast<uint32_t> (_mm256_movemask_epi8 (below)) == 0xffffffffu;
}

// stepEnds's words for entries [0, n - n % 4); their answer.
[[gnu::target ("avx2")]] bool stepEndsWide (LinkEnds* ends, size_t n, uint32_t step, uint32_t end, uint32_t range) noexcept
{
    const __m256i sign = _mm256_set1_epi32 (static_cast<int32_t> (0x80000000u));
    const __m256i rangeTurned = _mm256_set1_epi32 (static_cast<int32_t> (range ^ 0x80000000u));
    const __m256i endV = _mm256_set1_epi32 (static_cast<int32_t> (end));
    const __m256i stepV = _mm256_set1_epi32 (static_cast<int32_t> (step));
    __m256i past = _mm256_set1_epi32 (-1);
    for (size_t i = 0; i + 4 <= n; i += 4)
    {
        auto* word = reinterpret_cast<__m256i*> (ends + i);
        const __m256i v = _mm256_loadu_si256 (word);
        past = _mm256_and_si256 (past, _mm256_cmpgt_epi32 (rangeTurned, _mm256_xor_si256 (_mm256_sub_epi32 (v, endV), sign)));
        _mm256_storeu_si256 (word, _mm256_add_epi32 (v, stepV));
    }
    return static_cast<uint32_t> (_mm256_movemask_epi8 (past)) == 0xffffffffu;
}
#endif

// Whether both ends of every entry of [0, n) lie below `from` (none does
// not): unsigned compares as signed ones with the sign bits turned.
bool allEndsBefore (const LinkEnds* ends, size_t n, uint32_t from) noexcept
{
    size_t i = 0;
    bool all = true;
#if defined(__x86_64__)
    if (n >= 4 && hasWideWords())
    {
        i = n - n % 4;
        all = allEndsBeforeWide (ends, i, from);
    }
#endif
#if defined(__SSE2__)
    {
        const __m128i sign = _mm_set1_epi32 (static_cast<int32_t> (0x80000000u));
        const __m128i fromTurned = _mm_set1_epi32 (static_cast<int32_t> (from ^ 0x80000000u));
        __m128i below = _mm_set1_epi32 (-1);
        for (; i + 2 <= n; i += 2)
        {
            const __m128i v = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (ends + i));
            below = _mm_and_si128 (below, _mm_cmpgt_epi32 (fromTurned, _mm_xor_si128 (v, sign)));
        }
        all = all && _mm_movemask_epi8 (below) == 0xffff;
    }
#endif
    for (; i < n; ++i)
        all = all && ends[i].first < from && ends[i].second < from;
    return all;
}

// Both ends of every entry of [0, n) moved by step (modulo 2^32); whether
// each lay from `end` on before, and was not none.
bool stepEnds (LinkEnds* ends, size_t n, uint32_t step, uint32_t end) noexcept
{
    const uint32_t range = none - end; // ends in [end, none): at - end below it
    size_t i = 0;
    bool all = true;
#if defined(__x86_64__)
    if (n >= 4 && hasWideWords())
    {
        i = n - n % 4;
        all = stepEndsWide (ends, i, step, end, range);
    }
#endif
#if defined(__SSE2__)
    {
        const __m128i sign = _mm_set1_epi32 (static_cast<int32_t> (0x80000000u));
        const __m128i rangeTurned = _mm_set1_epi32 (static_cast<int32_t> (range ^ 0x80000000u));
        const __m128i endV = _mm_set1_epi32 (static_cast<int32_t> (end));
        const __m128i stepV = _mm_set1_epi32 (static_cast<int32_t> (step));
        __m128i past = _mm_set1_epi32 (-1);
        for (; i + 2 <= n; i += 2)
        {
            auto* word = reinterpret_cast<__m128i*> (ends + i);
            const __m128i v = _mm_loadu_si128 (word);
            past = _mm_and_si128 (past, _mm_cmpgt_epi32 (rangeTurned, _mm_xor_si128 (_mm_sub_epi32 (v, endV), sign)));
            _mm_storeu_si128 (word, _mm_add_epi32 (v, stepV));
        }
        all = all && _mm_movemask_epi8 (past) == 0xffff;
    }
#endif
    for (; i < n; ++i)
    {
        all = all && ends[i].first - end < range && ends[i].second - end < range;
        ends[i].first += step;
        ends[i].second += step;
    }
    return all;
}
} // namespace

void RenderSnapshotBuilder::ClipTasks::nodesAndLinks (const ClipPlan& plan, Kept& k, const Taken& t, size_t keptLinkCount,
                                                      std::shared_ptr<const ProjectedGraphNodes>& nodes,
                                                      ProjectedGraphNodes::SharedLinks& links)
{
    const auto& before = k.projected->notes.records();
    const auto count = plan.count;
    const auto total = plan.total;
    const auto lo = plan.lo;
    const auto first = plan.first;
    const auto clipNotes = plan.clipNotes;
    const auto& idOf = plan.idOf;
    std::vector<ProjectedGraphNodes::ClipInstance> instances;
    instances.reserve (t.arrivals.size());
    for (const auto a : plan.arrivalOf)
    {
        const auto& arrival = t.arrivals[a];
        const auto& note = arrival.note;
        instances.push_back ({ note.trackId, note.fromClipId, std::max (note.fromClipRepeatIndex, 0), arrival.sourceKey,
                               note.id, arrival.timelineId });
    }
    // The kept nodes' first clip-note id, when their clip notes are
    // today's in the same order: free notes drawn or erased with the
    // next id since only moved every id by graphShift.
    int64_t nodesFirst = INT64_MIN;
    if (k.currentOfOriginal.empty() && k.graphShift == 0)
        nodesFirst = lo;
    else if (k.currentOfOriginal.size() == k.clipInstances)
    {
        bool inStep = true;
        for (uint32_t i = 0; i < k.clipInstances && inStep; ++i)
            inStep = k.currentOfOriginal[i] == static_cast<int64_t> (lo) + i;
        if (inStep)
            nodesFirst = static_cast<int64_t> (lo) - k.graphShift;
    }
    // The renames below read the first and last stretches' ids from their
    // first ranks, as the plan left them, rather than have them written.
    const ProjectedGraphNodes::RankIdEnds idEnds { static_cast<uint32_t> (static_cast<int64_t> (plan.renamed.headEnd) - lo),
                                                   static_cast<uint32_t> (static_cast<int64_t> (plan.renamed.tailFrom) - lo) };
    if (nodesFirst >= INT32_MIN && nodesFirst <= INT32_MAX)
        nodes = ProjectedGraphNodes::withClipInstancesRenamed (k.nodes, static_cast<int32_t> (nodesFirst), idOf, droppedId,
                                                               instances, clipNotes, t.largestNoteId, first, plan.inStep, idEnds);
    const bool nodesRenamed = nodes != nullptr;
    if (nodes == nullptr)
    {
        // Nodes patched since their build: every clip note's instance anew.
        const auto order = orderOfWindows (t.windows, count);
        instances.clear();
        instances.reserve (clipNotes);
        for (uint32_t at = 0; at < total; ++at)
        {
            const auto from = order[at];
            if (from >= count)
            {
                const auto& arrival = t.arrivals[from - count];
                const auto& note = arrival.note;
                instances.push_back ({ note.trackId, note.fromClipId, std::max (note.fromClipRepeatIndex, 0),
                                       arrival.sourceKey, note.id, arrival.timelineId });
            }
            else if (plan.isClipNote (from))
            {
                const auto& record = before[from];
                const auto& key = k.keys[from];
                instances.push_back ({ record.trackId, record.fromClipId, std::max (record.fromClipRepeatIndex, 0),
                                       key.sourceKey, plan.renamed (key.id), key.timelineId });
            }
        }
        nodes = ProjectedGraphNodes::withClipInstances (k.nodes, instances, t.largestNoteId, first);
    }
    // The links no arrival or departure touches keep their last
    // output, renamed; the rest are carried again.
    links = nodesRenamed ? ProjectedGraphNodes::carryRenamed (nodes, k.nodes, t.links, static_cast<int32_t> (nodesFirst), idOf,
                                                              droppedId, instances, keptLinkCount, k.carriedLinks, plan.inStep, idEnds)
                         : ProjectedGraphNodes::carryKeeping (nodes, t.links, keptLinkCount, k.carriedLinks);
}

void RenderSnapshotBuilder::ClipTasks::renameKeptLinks (const ClipPlan& plan, const Kept& k, std::vector<HarmonicLink>& renamedLinks,
                                                        bool mirrorsKept)
{
    if (! mirrorsKept)
        renamedLinks.assign (k.links.begin(), k.links.end());
    for (auto& link : renamedLinks)
    {
        link.slaveNoteId = plan.renamed (link.slaveNoteId);
        link.masterNoteId = plan.renamed (link.masterNoteId);
    }
}

void RenderSnapshotBuilder::ClipTasks::keepLinkEnds (const ClipPlan& plan, Kept& k, size_t keptLinkCount)
{
    if (k.linkEnds.size() != keptLinkCount)
    {
        k.linkEnds.clear();
        return;
    }
    // Most ends lie outside the splices: before them they stay, after them
    // they move by one step. A block wholly before them is left, one wholly
    // after them (as its first end suggests, and the pass that moves it
    // checks) moved in one plain pass; another with no end within them is
    // moved in a loop that vectorises; the others end by end.
    const auto from = plan.placedFrom, span = plan.placedSpan, end = plan.placedEnd, move = plan.tailMove;
    const auto stepped = [end, move] (uint32_t at) { return at + (at >= end && at != none ? move : 0u); };
    auto* ends = k.linkEnds.data();
    const auto count = k.linkEnds.size();
    constexpr size_t block = 64;
    for (size_t first = 0; first < count; first += block)
    {
        const auto last = std::min (count, first + block);
        if (ends[first].first < from && allEndsBefore (ends + first, last - first, from))
            continue;
        if (ends[first].first - end < none - end)
        {
            if (stepEnds (ends + first, last - first, move, end))
                continue;
            stepEnds (ends + first, last - first, 0u - move, 0); // not all after: as they were
        }
        uint32_t within = 0;
        for (auto i = first; i < last; ++i)
            within |= static_cast<uint32_t> (ends[i].first - from < span) | static_cast<uint32_t> (ends[i].second - from < span);
        if (within == 0)
            for (auto i = first; i < last; ++i)
            {
                ends[i].first = stepped (ends[i].first);
                ends[i].second = stepped (ends[i].second);
            }
        else
            for (auto i = first; i < last; ++i)
            {
                auto& [slave, master] = ends[i];
                slave = slave != none ? plan.placedNow (slave) : none;
                master = master != none ? plan.placedNow (master) : none;
            }
    }
}
} // namespace Sonvale::harmony
