#include "harmony/RenderSnapshotBuilderClipPlan.h"
#include "harmony/RenderSnapshotBuilderShared.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

// A clip change's records, note groups and frequencies under the new ids.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
// The renames of kept clip-note ids lo + i -> idOf[i] as stretches of old
// ids each moved by one step or dropped (those that keep their ids left
// out), found as the note groups find them: the stretches in step by their
// first ranks alone. inOrder is cleared when the moved stretches do not
// land ascending.
std::vector<FrequencyMap::KeyRun> keyRunsOfRenames (const std::vector<int32_t>& idOf, int32_t lo, int32_t hi,
                                                     const std::vector<ProjectedGraphNodes::RankStretch>& inStep, bool& inOrder)
{
    const auto stretches = IdGroups::stretchesOfRenames (idOf.data(), idOf.size(), lo, droppedId, inStep);
    std::vector<FrequencyMap::KeyRun> keyRuns;
    keyRuns.reserve (stretches.size());
    int64_t landed = INT64_MIN; // the end of the last stretch's new ids
    int64_t kept = lo;          // the ids from here up to the next stretch keep theirs
    for (const auto& s : stretches)
    {
        if (s.begin > kept)
        {
            inOrder = inOrder && kept >= landed;
            landed = s.begin;
        }
        if (! s.dropped)
        {
            inOrder = inOrder && s.begin + s.shift >= landed;
            landed = s.end + s.shift;
        }
        keyRuns.push_back ({ s.begin, s.end, s.shift, s.dropped });
        kept = s.end;
    }
    if (hi > kept)
        inOrder = inOrder && kept >= landed;
    return keyRuns;
}
} // namespace

void RenderSnapshotBuilder::ClipTasks::recordsAndIndexes (const ClipPlan& plan, const Kept& k, const Taken& t,
                                                          ProjectedNotes& projected, NoteIndexes& indexes)
{
    const auto& before = k.projected->notes.records();
    const auto count = plan.count;
    projected.notes = k.projected->notes.withSplicedAndShifted (plan.splices, plan.runs);
    // The indexes, from the records in the new order, beside the other tasks.
    const auto& notes = projected.notes.records();
    // Patched from the windows where the kept form allows, else built.
    if (! patchIndexesInWindows (indexes, *k.projected->indexes, before, notes, t.windows, t.firstGraphId, plan.clipNotes))
    {
        std::vector<uint32_t> placedAll (count);
        for (uint32_t at = 0; at < count; ++at)
            placedAll[at] = plan.placedNow (at);
        indexes.noteIndex = NoteIndexMap::of (notes, t.firstGraphId, plan.clipNotes);
        indexes.notesByStart = NoteStartOrder::ofPositions (
            indexes.noteIndex.places(), mergedStartOrder (notes, k.projected->indexes->notesByStart, placedAll, plan.arrivedAt),
            notes);
    }
}

IdGroups RenderSnapshotBuilder::ClipTasks::noteGroups (const ClipPlan& plan, const Kept& k, const Taken& t)
{
    // Each arrival joins its source's group and, with an id of its
    // own, its own; in timeline order, so each list stays ascending.
    std::vector<std::pair<int32_t, int32_t>> joining;
    joining.reserve (t.arrivals.size() * 2);
    for (const auto a : plan.arrivalOf)
    {
        const auto& arrival = t.arrivals[a];
        joining.emplace_back (arrival.sourceKey, arrival.note.id);
        if (arrival.timelineId != arrival.sourceKey)
            joining.emplace_back (arrival.timelineId, arrival.note.id);
    }
    // A page holding no id in [movedFrom, hi) stays shared after a
    // compare per id; one whose ids all move by one step takes the
    // step into its shift, its ids shared.
    // The ranks between the splices run on in step: only the splices' are read.
    const auto& idOf = plan.idOf;
    const auto stretches = IdGroups::stretchesOfRenames (idOf.data(), idOf.size(), plan.lo, droppedId, plan.inStep);
    return k.projected->indexes->noteGroups.renamedByStretches (plan.movedFrom, plan.hi, stretches, plan.renamed, droppedId,
                                                                joining);
}

FrequencyMap RenderSnapshotBuilder::ClipTasks::frequencies (const ClipPlan& plan, const Kept& k)
{
    const auto first = plan.first;
    const auto clipNotes = plan.clipNotes;
    // The renames as stretches of old ids, each moved by one step
    // (or gone): the chunks no stretch leaves or reaches stay
    // shared, the rest are copied a stretch at a time. The kept
    // clip notes keep their order, so the stretches land in order;
    // should they not, every id from the first moved one is
    // renamed on its own.
    bool inOrder = true;
    const auto keyRuns = keyRunsOfRenames (plan.idOf, plan.lo, plan.hi, plan.inStep, inOrder);
    const auto through = static_cast<int32_t> (static_cast<int64_t> (first) + static_cast<int64_t> (clipNotes) - 1);
    const auto most = 4 * k.frequencies.size() + 4096;
    if (inOrder)
    {
        // The window moves when the clip notes' ids leave its reach
        // (the first graph id jumped): held as outliers they would
        // each cost a hashed insert here and a hashed lookup after.
        bool windowMoved = false;
        const auto [windowBase, windowSlots] = k.frequencies.windowForBlock (first, through, clipNotes, most, windowMoved);
        return k.frequencies.withKeyRunsMoved (keyRuns, windowBase, windowSlots);
    }
    // Ids below movedFrom keep their slots (and chunks); the
    // rest are written once in a pass.
    return k.frequencies.renamedFrom (plan.movedFrom, plan.renamed, droppedId, through, most);
}
} // namespace Sonvale::harmony
