#pragma once

// A clip change's build in parts: the plan of new ids and positions, made
// first, and the tasks that then run beside one another on it, each
// writing only its own (RenderSnapshotBuilderClips.cpp runs them).

#include "harmony/RenderSnapshotBuilderKept.h"
#include "harmony/RenderSnapshotBuilderNoEntry.h"
#include "model/IdGroups.h"
#include "model/ProjectedGraphNodes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Sonvale::harmony
{
namespace snapshotbuilder
{
// A kept clip note's graph id that has no note any more.
inline constexpr int32_t droppedId = INT32_MIN;
} // namespace snapshotbuilder

// Graph ids in the new order: clip notes by rank from the first graph id;
// a kept clip note's new id by its old one (lo up to hi). Only the splices
// reorder; between them the kept clip notes keep their ranks less those
// gone before and plus those come before, so their ids move by one shift
// per stretch. Positions: each kept one's new one (none: departed).
struct RenderSnapshotBuilder::ClipPlan
{
    // Made once the take is read; gives each arrival its graph id.
    static ClipPlan of (const Kept& k, Taken& t, Spare& spare);
    // Its making, step by step (defined beside `of`).
    struct Making;

    // Read for the kept notes' keys and origins, which no task writes.
    const Kept& kept;
    uint32_t count = 0; // kept notes
    uint32_t total = 0; // notes now
    uint32_t clipsFrom = 0;
    int64_t clipShift = 0; // clips added less removed, from clipsFrom on
    int32_t lo = 0, hi = 0; // the kept clip notes' ids
    int32_t first = 0;      // the first graph id now
    std::vector<RenderNoteList::Splice> splices;
    // By rank: the stretches between the splices with their new ids, each
    // splice's ranks dropped first and its kept ones then; the stretches
    // before the first splice and after the last one only at their first
    // ranks (read through renamed, or through ProjectedGraphNodes::RankIdEnds).
    std::vector<int32_t>& idOf;
    // Written only from the first splice to the last one's end (read
    // through placedNow): the positions before stay, those after move by one step.
    std::vector<uint32_t>& placedAt;
    uint32_t placedFrom = 0, placedEnd = 0, placedSpan = 0;
    uint32_t tailMove = 0; // modulo 2^32: a step back wraps
    // New positions of the arrivals, and which each is.
    std::vector<uint32_t> arrivedAt, arrivalOf;
    // Kept notes that changed place among the others.
    std::vector<uint32_t> reordered;
    std::vector<RenderNoteList::IdShiftRun> runs;
    uint32_t clipNotes = 0;
    // The stretches of ranks between the splices: their ids follow on by one.
    std::vector<ProjectedGraphNodes::RankStretch> inStep;
    // The first kept clip-note id that changes: ids below it (and from hi
    // on) keep theirs.
    int32_t movedFrom = 0;

    // A kept id's new one (droppedId: gone); a value, so a loop holds it
    // whole. Ids below headEnd and from tailFrom on (the stretches before
    // and after the splices) move by one shift each, without a look at idOf.
    struct Rename
    {
        int32_t lo, hi;
        int32_t headEnd, tailFrom;
        uint32_t headShift, tailShift; // modulo 2^32
        const std::vector<int32_t>* idOf;
        int32_t operator() (int32_t id) const
        {
            if (id < lo || id >= hi)
                return id;
            if (id < headEnd)
                return static_cast<int32_t> (static_cast<uint32_t> (id) + headShift);
            if (id >= tailFrom)
                return static_cast<int32_t> (static_cast<uint32_t> (id) + tailShift);
            return (*idOf)[static_cast<size_t> (id - lo)];
        }
    };
    Rename renamed;

    bool isClipNote (uint32_t at) const { return kept.origins[at].clip != TimelineOrigin::freeOrigin; }
    uint32_t clipNow (uint32_t c) const
    {
        return c < clipsFrom ? c : static_cast<uint32_t> (static_cast<int64_t> (c) + clipShift);
    }
    uint32_t placedNow (uint32_t at) const
    {
        if (at - placedFrom < placedSpan)
            return placedAt[at];
        return at < placedFrom ? at : at + tailMove;
    }
};

// The parts of a clip change's build that run beside one another.
struct RenderSnapshotBuilder::ClipTasks
{
    // The records in the new order under the new ids, and their indexes.
    static void recordsAndIndexes (const ClipPlan& plan, const Kept& k, const Taken& t, ProjectedNotes& projected,
                                   NoteIndexes& indexes);
    // The note groups under the new ids, the arrivals joined.
    static IdGroups noteGroups (const ClipPlan& plan, const Kept& k, const Taken& t);
    // The frequencies under the new ids without the notes gone.
    static FrequencyMap frequencies (const ClipPlan& plan, const Kept& k);
    // The new nodes (with today's ids, so nothing is renamed through them
    // any more) with the links carried onto them.
    static void nodesAndLinks (const ClipPlan& plan, Kept& k, const Taken& t, size_t keptLinkCount,
                               std::shared_ptr<const ProjectedGraphNodes>& nodes, ProjectedGraphNodes::SharedLinks& links);
    // The kept per-note tables in the new order, into the spare ones: the
    // keys (Keys) and the origins and starts (Rest), so two tasks can share the work.
    template <bool Keys, bool Rest>
    static void keepTablesInNewOrder (const ClipPlan& plan, const Kept& k, const Taken& t, Spare& spare);
    // The kept links under the new ids, into renamedLinks (copied from the
    // kept list first unless they mirror it).
    static void renameKeptLinks (const ClipPlan& plan, const Kept& k, std::vector<HarmonicLink>& renamedLinks, bool mirrorsKept);
    // The kept link ends at the notes' new positions.
    static void keepLinkEnds (const ClipPlan& plan, Kept& k, size_t keptLinkCount);
    // The free notes' positions, moved.
    static void keepFreePositions (const ClipPlan& plan, Kept& k);
    // Where each clip note's instances landed, with the per-clip tables.
    static void keepInstancesInNewOrder (const ClipPlan& plan, Kept& k, Taken& t);
    // The build's steps around them (defined beside buildClipChanges).
    struct Around;
};
} // namespace Sonvale::harmony
