#include "harmony/RenderSnapshotBuilderClipPlan.h"
#include "harmony/RenderSnapshotBuilderShared.h"

#include "model/TimelineProjection.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// Where a clip change puts every note: the new ids and positions the build's
// tasks read.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

// The plan's making: the kept notes and ranks walked stretch by stretch and
// splice by splice, the new ids and positions written as they are given.
struct RenderSnapshotBuilder::ClipPlan::Making
{
    // The kept ids over a splice read for a free note.
    static constexpr int32_t freeId = INT32_MIN;

    const Kept& k;
    Taken& t;
    const uint32_t count;
    const int32_t lo;
    const int32_t first;
    std::vector<int32_t>& idOf;
    std::vector<uint32_t>& placedAt;
    const uint32_t placedFrom, placedEnd;
    std::vector<uint32_t> arrivedAt, arrivalOf; // new positions of the arrivals, and which each is
    std::vector<uint32_t> reordered;            // kept notes that changed place among the others
    std::vector<RenderNoteList::IdShiftRun> runs;
    // The stretches of ranks between the splices: their ids follow on by one.
    std::vector<ProjectedGraphNodes::RankStretch> inStep;
    // The lowest rank whose id changes (or is dropped), found stretch by
    // stretch as the ranks are given: ids below it (and from hi on) stay.
    int64_t firstMovedRank = -1;
    // The ranks below headEnd and from tailFrom on: the first and last stretches.
    int64_t headEnd = 0, tailFrom = 0;
    int64_t moved = 0;   // arrivals less departures so far (positions)
    int64_t ranked = 0;  // clip notes come less gone so far (ranks)
    int64_t rankEnd = 0; // the kept ranks given so far
    uint32_t keptFrom = 0;
    uint32_t highest = 0;
    bool any = false;
    // The kept ids over a splice, and which are clip notes (free notes'
    // ids are freeId), read a piece of the tables at a time rather than
    // through a chunk lookup per note.
    std::vector<int32_t> idsHere;

    bool isClipNote (uint32_t at) const { return k.origins[at].clip != TimelineOrigin::freeOrigin; }

    // The clip notes at kept positions below `at`: the rank of the nearest
    // clip note (its id less lo), looked for on both sides.
    int64_t clipRankAt (uint32_t at) const
    {
        for (uint32_t step = 0;; ++step)
        {
            const bool inAbove = at + step < count, inBelow = step < at;
            if (! inAbove && ! inBelow)
                return 0;
            if (inAbove && isClipNote (at + step))
                return static_cast<int64_t> (k.keys[at + step].id) - lo;
            if (inBelow && isClipNote (at - step - 1))
                return static_cast<int64_t> (k.keys[at - step - 1].id) - lo + 1;
        }
    }

    void addRun (uint32_t at, int64_t shift)
    {
        if (! runs.empty() && runs.back().shift == shift)
            return;
        if (! runs.empty() && runs.back().begin == at)
            runs.pop_back();
        if (! runs.empty() && runs.back().shift == shift)
            return;
        runs.push_back ({ at, static_cast<int32_t> (shift) });
    }

    void seeMoved (int64_t from, int64_t end)
    {
        for (auto r = from; firstMovedRank < 0 && r < end; ++r)
            if (idOf[static_cast<size_t> (r)] != static_cast<int32_t> (lo + r))
                firstMovedRank = r;
    }

    // Kept positions [keptFrom, end) and ranks [rankEnd, endRank) move by
    // one step each. The first stretch (before every splice) and the last
    // (after them) only at their first ranks: their ids move by one shift each.
    void keepStretch (uint32_t end, int64_t endRank, bool firstOrLast)
    {
        const auto newFrom = static_cast<uint32_t> (keptFrom + moved);
        for (auto at = std::max (keptFrom, placedFrom), stop = std::min (end, placedEnd); at < stop; ++at)
            placedAt[at] = static_cast<uint32_t> (at + moved);
        for (auto r = rankEnd, stop = firstOrLast ? std::min (endRank, rankEnd + 1) : endRank; r < stop; ++r)
            idOf[static_cast<size_t> (r)] = static_cast<int32_t> (first + r + ranked);
        if (endRank > rankEnd)
            inStep.push_back ({ static_cast<uint32_t> (rankEnd), static_cast<uint32_t> (endRank) });
        // One step for the whole stretch: its first rank tells.
        seeMoved (rankEnd, std::min (endRank, rankEnd + 1));
        if (end > keptFrom)
        {
            addRun (newFrom, static_cast<int64_t> (first) - lo + ranked);
            highest = std::max (highest, end - 1);
            any = true;
        }
        rankEnd = endRank;
    }

    int32_t keptIdAt (const RenderNoteList::Splice& splice, uint32_t from) const
    {
        if (from - splice.begin < idsHere.size())
            return idsHere[from - splice.begin];
        return isClipNote (from) ? k.keys[from].id : freeId;
    }

    // Reads the kept ids over the splice into idsHere; gives how many of its
    // kept notes are clip notes.
    int64_t readKeptIds (const RenderNoteList::Splice& splice)
    {
        idsHere.resize (splice.end - splice.begin);
        k.keys.readRange (splice.begin, splice.end, [&] (const Kept::NoteKeys* keys, size_t n, size_t from) {
            for (size_t i = 0, j = from - splice.begin; i < n; ++i, ++j)
                idsHere[j] = keys[i].id;
        });
        int64_t clipHere = 0;
        k.origins.readRange (splice.begin, splice.end, [&] (const TimelineOrigin* origins, size_t n, size_t from) {
            for (size_t i = 0, j = from - splice.begin; i < n; ++i, ++j)
            {
                const bool clip = origins[i].clip != TimelineOrigin::freeOrigin;
                clipHere += clip ? 1 : 0;
                idsHere[j] = clip ? idsHere[j] : freeId;
            }
        });
        return clipHere;
    }

    // The stretch before the splice, then the splice's records: arrivals get
    // their ids, kept notes their new positions and (clip notes) ids.
    void takeSplice (const RenderNoteList::Splice& splice, bool firstSplice)
    {
        const auto beginRank = clipRankAt (splice.begin);
        if (firstSplice)
            headEnd = beginRank;
        keepStretch (splice.begin, beginRank, firstSplice);
        const auto newBegin = static_cast<uint32_t> (splice.begin + moved);
        auto nextRank = beginRank + ranked;
        uint32_t keptHere = 0;
        // The departures here are clip notes; their ids stay dropped.
        const int64_t clipHere = readKeptIds (splice);
        std::fill (idOf.begin() + beginRank, idOf.begin() + beginRank + clipHere, droppedId);
        for (uint32_t i = 0; i < splice.records.size(); ++i)
        {
            const auto from = splice.records[i].from;
            const auto at = newBegin + i;
            if (from >= count)
            {
                auto& arrival = t.arrivals[from - count];
                arrival.note.id = static_cast<int32_t> (first + nextRank++);
                arrivedAt.push_back (at);
                arrivalOf.push_back (from - count);
                addRun (at, 0);
                continue;
            }
            ++keptHere;
            placedAt[from] = at;
            if (any && from < highest)
                reordered.push_back (at);
            highest = std::max (highest, from);
            any = true;
            const auto id = keptIdAt (splice, from);
            if (id == freeId)
                continue; // free notes keep their ids
            const auto newId = static_cast<int32_t> (first + nextRank++);
            idOf[static_cast<size_t> (id - lo)] = newId;
            addRun (at, static_cast<int64_t> (newId) - id);
        }
        seeMoved (beginRank, beginRank + clipHere);
        const auto departedHere = static_cast<int64_t> (splice.end - splice.begin) - keptHere;
        const auto arrivedHere = static_cast<int64_t> (splice.records.size()) - keptHere;
        rankEnd = beginRank + clipHere;
        ranked += arrivedHere - departedHere;
        moved += static_cast<int64_t> (splice.records.size()) - (splice.end - splice.begin);
        keptFrom = splice.end;
    }
};

RenderSnapshotBuilder::ClipPlan RenderSnapshotBuilder::ClipPlan::of (const Kept& k, Taken& t, Spare& spare)
{
    const auto& before = k.projected->notes.records();
    const auto count = static_cast<uint32_t> (before.size());
    const auto total = static_cast<uint32_t> (sizeOfWindows (t.windows, count));
    const auto& ch = t.clipChanges;
    const auto clipShift = static_cast<int64_t> (ch.addedEnd) - static_cast<int64_t> (ch.removedEnd);
    const auto lo = k.graphBase;
    const auto hi = static_cast<int32_t> (static_cast<int64_t> (k.graphBase) + k.clipInstances);
    const auto first = t.firstGraphId;
    auto splices = splicesOf (t.windows, count, t.arrivals);
    // Kept from build to build, so neither is allocated (and faulted in) again.
    // idOf is written from the first splice's ranks to the last one's end
    // and at the first rank of the stretches before and after (read through
    // renamed); placedAt from the first splice to the last one's end.
    auto& idOf = spare.idOf;
    idOf.resize (k.clipInstances);
    auto& placedAt = spare.placedAt;
    placedAt.resize (count);
    const uint32_t placedFrom = splices.empty() ? count : splices.front().begin;
    const uint32_t placedEnd = splices.empty() ? count : splices.back().end;
    const uint32_t placedSpan = placedEnd - placedFrom;
    const auto tailMove = static_cast<uint32_t> (total - count); // modulo 2^32: a step back wraps
    Making m { .k = k, .t = t, .count = count, .lo = lo, .first = first, .idOf = idOf, .placedAt = placedAt,
               .placedFrom = placedFrom, .placedEnd = placedEnd };
    m.arrivedAt.reserve (t.arrivals.size());
    m.arrivalOf.reserve (t.arrivals.size());
    m.inStep.reserve (splices.size() + 1);
    m.headEnd = k.clipInstances;
    for (const auto& splice : splices)
        m.takeSplice (splice, &splice == &splices.front());
    m.tailFrom = splices.empty() ? 0 : m.rankEnd;
    m.keepStretch (count, k.clipInstances, true);
    const auto clipNotes = static_cast<uint32_t> (static_cast<int64_t> (k.clipInstances) + m.ranked);
    // The departed positions, within the splices, have no place now.
    for (const auto at : t.departed)
        placedAt[at] = none;
    return ClipPlan { .kept = k,
                      .count = count,
                      .total = total,
                      .clipsFrom = ch.begin,
                      .clipShift = clipShift,
                      .lo = lo,
                      .hi = hi,
                      .first = first,
                      .splices = std::move (splices),
                      .idOf = idOf,
                      .placedAt = placedAt,
                      .placedFrom = placedFrom,
                      .placedEnd = placedEnd,
                      .placedSpan = placedSpan,
                      .tailMove = tailMove,
                      .arrivedAt = std::move (m.arrivedAt),
                      .arrivalOf = std::move (m.arrivalOf),
                      .reordered = std::move (m.reordered),
                      .runs = std::move (m.runs),
                      .clipNotes = clipNotes,
                      .inStep = std::move (m.inStep),
                      .movedFrom = m.firstMovedRank >= 0 ? static_cast<int32_t> (lo + m.firstMovedRank) : hi,
                      .renamed = { .lo = lo,
                                   .hi = hi,
                                   .headEnd = static_cast<int32_t> (lo + m.headEnd),
                                   .tailFrom = static_cast<int32_t> (lo + m.tailFrom),
                                   .headShift = static_cast<uint32_t> (static_cast<int64_t> (first) - lo),
                                   .tailShift = static_cast<uint32_t> (static_cast<int64_t> (first) - lo + clipNotes - k.clipInstances),
                                   .idOf = &idOf } };
}
} // namespace Sonvale::harmony
