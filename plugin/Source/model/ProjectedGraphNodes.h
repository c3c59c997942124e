#pragma once

// The node half of the projected harmonic graph: the graph ids given to the
// projected notes and the tables that find a stored link's instances. A link
// edit leaves the notes alone, so the same nodes take the new links without
// a new projection; carrying links onto them gives the links a whole
// buildProjectedHarmonicGraph would.
//
// Immutable once assigned; any thread may carry links onto it.

#include "model/HarmonicLink.h"
#include "model/ProjectedHarmonicGraph.h"

#include <functional>
#include <memory>
#include <vector>

namespace Sonvale
{
class ProjectedGraphNodes
{
public:
    // Gives every clip note of graph.notes its graph id in place and fills
    // the graph's two id maps; the links count only for the first graph id.
    static std::shared_ptr<const ProjectedGraphNodes> assign (ProjectedHarmonicGraph& graph,
                                                              const std::vector<HarmonicLink>& links);
    // The same on render records (the graph's records and their whole notes).
    static std::shared_ptr<const ProjectedGraphNodes> assign (ProjectedRenderGraph& graph,
                                                              const std::vector<HarmonicLink>& links);
    // The same with the links carried into graph.links, and then `alongside`
    // run on one thread while the groups are built on another: it may read
    // graph.notes and graph.links, never graph.graphIdsByNoteId (being built).
    // Message thread or a worker (it starts threads).
    static std::shared_ptr<const ProjectedGraphNodes> assign (ProjectedRenderGraph& graph,
                                                              const std::vector<HarmonicLink>& links,
                                                              const std::function<void (const ProjectedRenderGraph& graph)>& alongside);
    // The same with `besideIds` also run once the notes carry their graph
    // ids, on a third thread beside the carry and the groups: it may read
    // graph.notes only (graph.links and the groups are being made).
    static std::shared_ptr<const ProjectedGraphNodes> assign (ProjectedRenderGraph& graph,
                                                              const std::vector<HarmonicLink>& links,
                                                              const std::function<void (const ProjectedRenderGraph& graph)>& alongside,
                                                              const std::function<void (const ProjectedRenderGraph& graph)>& besideIds);
    // The same with `besideCarry` run on one more thread beside the carry,
    // before `alongside`: it may read graph.notes only.
    static std::shared_ptr<const ProjectedGraphNodes> assign (ProjectedRenderGraph& graph,
                                                              const std::vector<HarmonicLink>& links,
                                                              const std::function<void (const ProjectedRenderGraph& graph)>& alongside,
                                                              const std::function<void (const ProjectedRenderGraph& graph)>& besideIds,
                                                              const std::function<void (const ProjectedRenderGraph& graph)>& besideCarry);
    // True when these links would give the same graph ids: ids start above
    // the largest id any note or link names.
    bool fits (const std::vector<HarmonicLink>& links) const noexcept;
    // The graph's links for these stored links; expected: how many there
    // are likely to be (the last carry's count), to size the tables once.
    std::vector<HarmonicLink> carry (const std::vector<HarmonicLink>& links, size_t expected = 0) const;
    // Whether a carry takes this id for a free note's (an end it keeps as it is).
    bool carriesAsFreeNote (int32_t id) const noexcept;

    // Nodes for the same clip notes (each keeps the graph id these nodes gave
    // it) with free notes added and removed, on a timeline whose largest note
    // id is now largestNoteId and whose clip notes now start at firstGraphId:
    // carries treat the free notes as they are now, fits() answers for today.
    // The instance tables are shared, not copied.
    static std::shared_ptr<const ProjectedGraphNodes> withFreeNotes (const std::shared_ptr<const ProjectedGraphNodes>& nodes,
                                                              const std::vector<int32_t>& added,
                                                              const std::vector<int32_t>& removed,
                                                              int64_t largestNoteId, int32_t firstGraphId);

    // Nodes for a timeline whose clip notes are `instances` (in timeline
    // order, each with the graph id a whole assignment gives it) and whose
    // free notes are the ones `nodes` has, with its largest note id and first
    // graph id: the tables a whole assignment of that timeline makes.
    struct ClipInstance
    {
        int32_t trackId = 0;
        int32_t clipId = -1;
        int32_t passIndex = 0;
        int32_t sourceId = 0;
        int32_t graphId = 0;
        int32_t timelineId = 0;
    };
    static std::shared_ptr<const ProjectedGraphNodes> withClipInstances (const std::shared_ptr<const ProjectedGraphNodes>& nodes,
                                                                  const std::vector<ClipInstance>& instances,
                                                                  int64_t largestNoteId, int32_t firstGraphId);

    ~ProjectedGraphNodes();
    ProjectedGraphNodes (const ProjectedGraphNodes&) = delete;
    ProjectedGraphNodes& operator= (const ProjectedGraphNodes&) = delete;

    struct Tables;

private:
    ProjectedGraphNodes();
    std::unique_ptr<Tables> tables;

    // Patched nodes: the tables of the nodes they came from, with free notes
    // and first graph id of their own.
    struct FreeNotes;
    std::shared_ptr<const ProjectedGraphNodes> base;
    std::shared_ptr<const FreeNotes> freeNotes;

public:
    // What withClipInstances gives for the same timeline, found from these
    // nodes when only some clip notes came or went: every kept instance
    // (the k-th in timeline order, whose graph id is firstKept + k) gets the
    // graph id graphIdOf[k], or leaves when that is `dropped`; `arrivals`
    // (any order) come with their own. The kept instances keep their order,
    // and the new graph ids are firstGraphId up to firstGraphId + clipNotes
    // in timeline order. Null when the kept instances' ids are not those:
    // then withClipInstances.
    static std::shared_ptr<const ProjectedGraphNodes> withClipInstancesRenamed (
        const std::shared_ptr<const ProjectedGraphNodes>& nodes, int32_t firstKept, const std::vector<int32_t>& graphIdOf,
        int32_t dropped, const std::vector<ClipInstance>& arrivals, uint32_t clipNotes, int64_t largestNoteId,
        int32_t firstGraphId);

    // Whether these nodes and `other` hold the same clip instances (timeline
    // order, graph ids, timeline ids, sources, passes), give every source
    // the same instances in the same order and have the same free notes,
    // largest note id and first graph id: all a carry reads, whatever the
    // tables' layout.
    bool sameNodesAs (const ProjectedGraphNodes& other) const;

    // withFreeNotes on nodes handed over: when nothing else holds them (nor
    // their free notes), their free-note set is taken over rather than copied.
    static std::shared_ptr<const ProjectedGraphNodes> withFreeNotesTakenFrom (std::shared_ptr<const ProjectedGraphNodes>&& nodes,
                                                                       const std::vector<int32_t>& added,
                                                                       const std::vector<int32_t>& removed,
                                                                       int64_t largestNoteId, int32_t firstGraphId);

    // A carry's output, shared by the snapshot it goes to and the record.
    using SharedLinks = std::shared_ptr<const std::vector<HarmonicLink>>;
    // What a carry leaves for the next one: the nodes and stored links it
    // carried, and each stored link's output (link i's from pairStart[i] up
    // to pairStart[i + 1]): in `output`, the list the carry gave (shared, as
    // the snapshot holding it does), or where that is null as (slave,
    // master) pairs.
    struct CarriedLinks
    {
        std::weak_ptr<const ProjectedGraphNodes> nodes;
        std::vector<HarmonicLink> stored;
        SharedLinks output;
        std::vector<int64_t> pairs;
        std::vector<uint32_t> pairStart;
        size_t linksReused = 0; // stored links whose output the last carry renamed, not made again
        std::vector<uint32_t> sparePairStart; // kept so the next carry allocates none
        // Given anew (unique in the process) each time `stored` is written, so
        // what is made from the stored links can tell they are the same.
        uint64_t storedStamp = 0;
        // The ends of each run of 64 stored links: the lowest and the
        // highest, so a carry that renames passes over the runs no changed
        // source lies among. Of the stored links stamped endSpansStamp.
        struct EndSpan
        {
            int32_t lowest = 0, highest = 0;
        };
        std::vector<EndSpan> endSpans;
        uint64_t endSpansStamp = 0;
        // Where a carryRenamed kept every other link's last output renamed
        // (`renamedFrom`: that output, null after any other carry): the
        // output runs of the links it carried again, in the last output
        // [oldBegin, oldEnd) and in this one [newBegin, newEnd), ascending.
        // Outside them each copy is its last one, renamed: the same notes,
        // the same harmonics.
        struct CarriedAgain
        {
            uint32_t oldBegin = 0, oldEnd = 0, newBegin = 0, newEnd = 0;
        };
        std::vector<CarriedAgain> carriedAgain;
        std::weak_ptr<const std::vector<HarmonicLink>> renamedFrom; // not held: only told apart
    };
    // The record of the carry assign made onto `nodes` (their builtCarry),
    // `output` being the list that carry gave as the snapshot holds it: so
    // the first clip edit after a whole build renames that list as every
    // later one renames the last. Leaves `record` as it is when the nodes
    // kept no carry or `output` is not its size.
    static void recordBuiltCarry (const std::shared_ptr<const ProjectedGraphNodes>& nodes, const SharedLinks& output,
                                  CarriedLinks& record);
    // carry(), keeping in `record` what carryRenamed needs.
    static SharedLinks carryKeeping (const std::shared_ptr<const ProjectedGraphNodes>& nodes,
                                     const std::vector<HarmonicLink>& links, size_t expected,
                                     CarriedLinks& record);
    // What made->carry (links) gives, where `made` (not null) is what
    // withClipInstancesRenamed (from, firstKept, graphIdOf, dropped,
    // arrivals, ...) gave: when `record` holds a carry of the same links onto
    // `from`, the output of every link no arrival or departure touches is
    // its last output renamed, and only the others are carried again; else
    // a whole carry. Keeps the new carry in `record`.
    static SharedLinks carryRenamed (const std::shared_ptr<const ProjectedGraphNodes>& made,
                                     const std::shared_ptr<const ProjectedGraphNodes>& from,
                                     const std::vector<HarmonicLink>& links, int32_t firstKept,
                                     const std::vector<int32_t>& graphIdOf, int32_t dropped,
                                     const std::vector<ClipInstance>& arrivals, size_t expected,
                                     CarriedLinks& record);

    // How many runs the clip instances are held in: 1 when they are in one
    // table of their own (0 without clip notes), more for nodes a rename made
    // over the runs of the nodes it came from.
    size_t instanceRuns() const noexcept;

private:
    // The patched nodes both free-note patches give.
    static std::shared_ptr<const ProjectedGraphNodes> withFreeNotesPatched (std::shared_ptr<const ProjectedGraphNodes> base,
                                                                            std::shared_ptr<FreeNotes> free,
                                                                            const std::vector<int32_t>& added,
                                                                            const std::vector<int32_t>& removed,
                                                                            int64_t largestNoteId, int32_t firstGraphId);

public:
    // The carry assign (graph, links, alongside) made, kept when there are
    // clip notes: carryRenamed from these nodes reads it as a record. Set
    // before the nodes are handed out, never after.
    std::shared_ptr<const CarriedLinks> builtCarry;

    // Stretches of kept ranks [begin, end) over which graphIdOf's ids run on
    // by one with none dropped (ascending, none overlapping; any such
    // stretches, or none). The renames given them read graphIdOf whole only
    // outside them: the same results as without them.
    struct RankStretch
    {
        uint32_t begin = 0, end = 0;
    };
    // The first and last stretches of graphIdOf, written only at their first
    // ranks: ranks below headEnd run on by one from graphIdOf[0], those from
    // tailFrom on from graphIdOf[tailFrom] (both stretches in step). The
    // default: every rank written. A clip edit's plan leaves them so, and
    // the renames read them through at() rather than have them written.
    struct RankIdEnds
    {
        constexpr RankIdEnds() noexcept : headEnd (0), tailFrom (UINT32_MAX) {}
        constexpr RankIdEnds (uint32_t head, uint32_t tail) noexcept : headEnd (head), tailFrom (tail) {}
        uint32_t headEnd;
        uint32_t tailFrom;
        int32_t at (const int32_t* ids, size_t rank) const noexcept
        {
            if (rank < headEnd)
                return static_cast<int32_t> (static_cast<uint32_t> (ids[0]) + static_cast<uint32_t> (rank));
            if (rank >= tailFrom)
                return static_cast<int32_t> (static_cast<uint32_t> (ids[tailFrom]) + static_cast<uint32_t> (rank - tailFrom));
            return ids[rank];
        }
    };
    static std::shared_ptr<const ProjectedGraphNodes> withClipInstancesRenamed (
        const std::shared_ptr<const ProjectedGraphNodes>& nodes, int32_t firstKept, const std::vector<int32_t>& graphIdOf,
        int32_t dropped, const std::vector<ClipInstance>& arrivals, uint32_t clipNotes, int64_t largestNoteId,
        int32_t firstGraphId, const std::vector<RankStretch>& inStep, RankIdEnds idEnds = {});
    static SharedLinks carryRenamed (const std::shared_ptr<const ProjectedGraphNodes>& made,
                                     const std::shared_ptr<const ProjectedGraphNodes>& from,
                                     const std::vector<HarmonicLink>& links, int32_t firstKept,
                                     const std::vector<int32_t>& graphIdOf, int32_t dropped,
                                     const std::vector<ClipInstance>& arrivals, size_t expected,
                                     CarriedLinks& record, const std::vector<RankStretch>& inStep, RankIdEnds idEnds = {});
};
} // namespace Sonvale
