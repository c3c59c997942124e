#include "harmony/RenderSnapshotBuilderFreeNoteEdit.h"

#include "harmony/HarmonicGraphSolver.h"
#include "harmony/LinkStore.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/ParallelChunks.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Free notes added or deleted: the kept records in the new order, and their indexes patched.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

void RenderSnapshotBuilder::placeFreeNoteRecords (Taken& t, FreeNoteEdit& e)
{
    auto& k = *kept;
    const auto count = e.count;
    const auto shift = e.shift;
    const auto lo = e.lo;
    const auto hi = e.hi;
    auto& placedAt = e.placedAt;
    auto& arrivedAt = e.arrivedAt;
    auto& projected = e.projected;
    auto& splices = e.splices;
    auto& reordered = e.reordered;
    auto& firstMoved = e.firstMoved;
    auto& lastEnd = e.lastEnd;
    {
        // The kept records with the changed stretches spliced, so only the
        // chunks those reach are copied; when the clip notes' ids move, every
        // chunk holding one is first copied with its ids moved.
        splices = splicesOf (t.windows, count, t.arrivals);
        firstMoved = splices.empty() ? count : splices.front().begin;
        lastEnd = splices.empty() ? count : splices.back().end;
        // Only positions within the splices move other than by a step.
        placedAt.resize (count);
        std::fill (placedAt.begin() + firstMoved, placedAt.begin() + lastEnd, none);
        int64_t delta = 0;
        uint32_t highest = 0;
        bool any = false;
        uint32_t kept = firstMoved; // the kept positions between two splices move by the change so far
        for (const auto& splice : splices)
        {
            for (; kept < splice.begin; ++kept)
                placedAt[kept] = static_cast<uint32_t> (kept + delta);
            kept = splice.end;
            if (splice.begin > 0)
            {
                highest = std::max (highest, splice.begin - 1);
                any = true;
            }
            const auto newBegin = static_cast<uint32_t> (splice.begin + delta);
            for (uint32_t i = 0; i < splice.records.size(); ++i)
            {
                const auto from = splice.records[i].from;
                const auto at = newBegin + i;
                if (from >= count)
                {
                    arrivedAt.push_back (at);
                    continue;
                }
                placedAt[from] = at;
                if (any && from < highest)
                    reordered.push_back (at);
                highest = std::max (highest, from);
                any = true;
            }
            delta += static_cast<int64_t> (splice.records.size()) - (splice.end - splice.begin);
        }
        if (shift == 0)
            projected->notes = k.projected->notes.withSpliced (splices);
        else
        {
            // Every kept id in [lo, hi) is a clip note's (the free notes'
            // lie below), so the move is made before the new notes come in.
            projected->notes = k.projected->notes.withIdRangeShifted (lo, hi, shift).withSpliced (splices);
        }
    }
}

namespace
{
// The stages of indexFreeNoteRecords that make the note index and start
// order of the new records from the kept ones. Kept, Taken and the edit are
// the builder's own types, taken as they come.

// Carry, with the same ids each held once: only the records the splices put
// in take new references; the rest keep theirs under the moved places.
// False (indexes left to be made another way) when the index comes out short.
template <typename Taken, typename Edit>
bool indexOverSplicedPlaces (NoteIndexes& indexes, const NoteIndexes& was, const Taken& t, const Edit& e, const RenderNoteRecords& notes)
{
    const auto& before = e.before;
    auto& noteIndex = indexes.noteIndex;
    std::vector<NotePlaces::Splice> cuts;
    cuts.reserve (e.splices.size());
    for (const auto& splice : e.splices)
        cuts.push_back ({ splice.begin, splice.end, static_cast<uint32_t> (splice.records.size()) });
    std::vector<NotePlaces::Ref> refs;
    const auto& oldPlaces = *was.noteIndex.places();
    auto places = oldPlaces.spliced (cuts, refs);
    noteIndex = was.noteIndex;
    noteIndex.setPlaces (places);
    std::vector<std::pair<NoteStartOrder::Key, NotePlaces::Ref>> out, in;
    out.reserve (refs.size() + t.departed.size());
    in.reserve (refs.size());
    for (const auto& splice : e.splices)
        for (auto at = splice.begin; at < splice.end; ++at)
        {
            const auto& r = before[at];
            noteIndex.erase (r.id);
            out.push_back ({ { r.startBeat, r.id }, oldPlaces.refAt (at) });
        }
    size_t next = 0;
    int64_t moved = 0;
    for (const auto& splice : e.splices)
    {
        const auto newBegin = static_cast<uint32_t> (splice.begin + moved);
        for (uint32_t i = 0; i < splice.records.size(); ++i, ++next)
        {
            const auto& r = notes[newBegin + i];
            noteIndex.assign (r.id, refs[next]);
            in.push_back ({ { r.startBeat, r.id }, refs[next] });
        }
        moved += static_cast<int64_t> (splice.records.size()) - (splice.end - splice.begin);
    }
    if (noteIndex.size() != e.total)
        return false;
    indexes.notesByStart = was.notesByStart.patched (std::move (places), before, std::move (out), std::move (in));
    compactNoteIndexes (noteIndex, indexes.notesByStart, notes);
    return true;
}

// Carry, with the same ids: the kept index with positions moved, and the
// kept start order with each new note put in before the first kept note it
// sorts before (read from the kept starts and ids, which are the records').
template <typename Kept, typename Edit>
void indexOverMovedPositions (NoteIndexes& indexes, const NoteIndexes& was, const Kept& k, const Edit& e, const RenderNoteRecords& notes)
{
    auto positions = was.noteIndex.positions();
    for (const auto id : e.removedIds)
        positions.erase (id);
    for (auto& entry : positions)
        entry.second = e.movedTo (entry.second);
    for (const auto at : e.arrivedAt)
        positions.insert_or_assign (notes[at].id, static_cast<size_t> (at));
    indexes.noteIndex = NoteIndexMap::ofPositions (e.total, positions);
    std::vector<size_t> added (e.arrivedAt.begin(), e.arrivedAt.end());
    std::sort (added.begin(), added.end(), byStartThenId (notes));
    std::vector<size_t> order (e.total);
    size_t m = 0, o = 0;
    for (const auto old : was.notesByStart)
    {
        const auto now = e.movedTo (old);
        if (now == none)
            continue;
        const auto start = k.starts[old];
        const auto id = k.keyAt (old).id;
        while (m < added.size() && (notes[added[m]].startBeat != start ? notes[added[m]].startBeat < start : notes[added[m]].id < id))
            order[o++] = added[m++];
        order[o++] = now;
    }
    while (m < added.size())
        order[o++] = added[m++];
    order.resize (o);
    indexes.notesByStart = NoteStartOrder::ofPositions (indexes.noteIndex.places(), order, notes);
}
} // namespace

void RenderSnapshotBuilder::indexFreeNoteRecords (Taken& t, FreeNoteEdit& e)
{
    auto& k = *kept;
    const auto& before = e.before;
    const auto count = e.count;
    const auto shift = e.shift;
    const auto lo = e.lo;
    const auto hi = e.hi;
    auto& placedAt = e.placedAt;
    auto& arrivedAt = e.arrivedAt;
    auto& projected = e.projected;
    auto& removedIds = e.removedIds;
    auto& addedIds = e.addedIds;
    const auto& notes = e.projected->notes.records();
    // Collect: the ids that went and came.
    for (const auto at : t.departed)
        removedIds.push_back (before[at].id);
    for (const auto& arrival : t.arrivals)
        addedIds.push_back (arrival.note.id);
    // Indexes: positions anew, the start order merged, the groups patched.
    const auto& was = *k.projected->indexes;
    auto indexes = std::make_shared<NoteIndexes>();
    bool indexed = false;
    if (shift == 0 && was.noteIndex.size() == count && was.notesByStart.size() == count
        && was.notesByStart.places() == was.noteIndex.places() && ! was.noteIndex.fragmented() && ! was.notesByStart.fragmented())
        indexed = indexOverSplicedPlaces (*indexes, was, t, e, notes);
    if (! indexed && shift == 0)
        indexOverMovedPositions (*indexes, was, k, e, notes);
    else if (! indexed
             && ! patchIndexesInWindows (*indexes, was, before, notes, t.windows, static_cast<int32_t> (lo + shift), k.clipInstances))
    {
        // Every kept position's new one, for a whole index (the rest of
        // the edit reads only those within the splices).
        for (uint32_t at = 0; at < e.firstMoved; ++at)
            placedAt[at] = at;
        for (auto at = e.lastEnd; at < count; ++at)
            placedAt[at] = e.movedTo (at);
        indexOrderRanked (*indexes, was, before, notes, orderOfWindows (t.windows, count), placedAt, arrivedAt,
                          static_cast<int32_t> (lo + shift), k.clipInstances);
    }
    // Publish: the groups patched, the indexes the new projection's.
    std::vector<std::pair<int32_t, std::vector<int32_t>>> newGroups;
    newGroups.reserve (addedIds.size());
    for (const auto id : addedIds)
        newGroups.push_back ({ id, { id } });
    indexes->noteGroups = was.noteGroups.withIdRangeShifted (removedIds, lo, hi, shift, newGroups);
    projected->indexes = std::move (indexes);
    indexSampleNotes (*projected);
}
} // namespace Sonvale::harmony
