#include "harmony/RenderSnapshotBuilderKept.h"

#include "harmony/FullSnapshotBuild.h"
#include "harmony/HarmonicGraphSolver.h"
#include "harmony/ReachAlongLinks.h"
#include "harmony/RenderSnapshotBuilderClipPlan.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/ParallelChunks.h"

#include <chrono>
#include <memory>
#include <utility>
#include <vector>

// The builder's path for projected clips added, removed or changed: clip
// notes drawn or erased, loop counts that add or drop passes. The plan of
// new ids and positions, its tasks beside one another, then the solve.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
// The most arrivals whose storage is kept from one clip change to the next.
constexpr size_t spareArrivalsHeld = 2048;
// A change of this many notes runs its tasks beside one another.
constexpr size_t tasksAtOnceFrom = 16384;
// How long the pool's workers are kept up for the tasks while the plan is
// made, and how long the caller polls for the tasks' end before it sleeps.
constexpr auto planWithin = std::chrono::microseconds (400);
constexpr auto tasksWithin = std::chrono::microseconds (3000);
} // namespace

struct RenderSnapshotBuilder::ClipTasks::Around
{
    // What the tasks beside one another make: the records in the new order
    // under the new ids and their indexes, the groups, the frequencies under
    // the new ids without the notes gone, the new nodes (with today's ids,
    // so nothing is renamed through them any more) with the links carried
    // onto them.
    struct Made
    {
        std::shared_ptr<ProjectedNotes> projected = std::make_shared<ProjectedNotes>();
        std::shared_ptr<NoteIndexes> indexes = std::make_shared<NoteIndexes>();
        IdGroups noteGroups;
        FrequencyMap frequencies;
        std::shared_ptr<const ProjectedGraphNodes> nodes;
        ProjectedGraphNodes::SharedLinks links;
    };

    // The old tables and nodes, let go so the kept ones hold their chunks
    // alone; what only they held is freed on the releasing thread once the
    // build is done.
    struct Replaced
    {
        ChunkedTable<Kept::NoteKeys> keys;
        ChunkedTable<TimelineOrigin> origins;
        ChunkedTable<float> starts;
        std::shared_ptr<const ProjectedGraphNodes> nodes;
    };

    // The tasks, each writing only its own, with the kept per-note tables
    // and the kept links and instances made in the new order beside them;
    // meetGroups runs in the caller's chunk once the new keys are made there.
    template <typename MeetGroups>
    static void runTasks (const ClipPlan& plan, Kept& k, Taken& t, Spare& spare, Made& made, MeetGroups&& meetGroups)
    {
        const auto keptLinkCount = k.links.size();
        const bool atOnce = plan.total >= tasksAtOnceFrom;
        // Which task each chunk runs. Workers take the chunks from 1 on in turn,
        // so the longest tasks go first (nodes and carry, records and indexes,
        // groups). The caller's chunk 0 is the short key table: on a loaded
        // machine the wakes it makes can hold it back the longest.
        // The caller, done with its chunk, polls for the others rather than
        // sleeps: the walk and solve after them wait on it.
        static constexpr size_t taskOf[6] = { 4, 3, 0, 1, 5, 2 };
        runChunksPolling (atOnce ? 6 : 1, tasksWithin, [&] (size_t chunk) {
            const size_t task = atOnce ? taskOf[chunk] : 0;
            if (task == 0)
                ClipTasks::recordsAndIndexes (plan, k, t, *made.projected, *made.indexes);
            if (task == 1 || ! atOnce)
                made.noteGroups = ClipTasks::noteGroups (plan, k, t);
            if (task == 2 || ! atOnce)
                made.frequencies = ClipTasks::frequencies (plan, k);
            if (task == 3 || ! atOnce)
                ClipTasks::nodesAndLinks (plan, k, t, keptLinkCount, made.nodes, made.links);
            if (! atOnce)
                ClipTasks::keepTablesInNewOrder<true, true> (plan, k, t, spare);
            else if (task == 4)
                ClipTasks::keepTablesInNewOrder<true, false> (plan, k, t, spare);
            if (task == 5 || ! atOnce)
            {
                // The kept origins and starts beside the keys (no more tasks: a
                // loaded machine makes every extra one a chance to wait).
                if (atOnce)
                    ClipTasks::keepTablesInNewOrder<false, true> (plan, k, t, spare);
                ClipTasks::keepLinkEnds (plan, k, keptLinkCount);
                ClipTasks::keepFreePositions (plan, k);
                ClipTasks::keepInstancesInNewOrder (plan, k, t);
            }
            if (chunk == 0)
                meetGroups (spare.keys);
        });
    }

    // The kept per-note tables in the new order, made beside the renames,
    // swapped in; the old ones given back.
    static std::unique_ptr<Replaced> swapInNewTables (Kept& k, Spare& spare)
    {
        std::swap (k.keys, spare.keys);
        std::swap (k.origins, spare.origins);
        std::swap (k.starts, spare.starts);
        auto old = std::make_unique<Replaced>();
        old->keys.swap (spare.keys);
        old->origins.swap (spare.origins);
        old->starts.swap (spare.starts);
        return old;
    }

    // The notes to solve from the seeds: every position moved, so the kept
    // neighbour table is gone: walked along the links instead, and only the
    // links between the notes reached go to the solve (joining; the others
    // name a note it does not see). After a carry that renamed the kept
    // output, only the links it carried again differ; else the kept links
    // renamed are compared with the new. A walk makes the kept links and
    // their ends the new ones where they differ. Else notesToSolve, with its
    // link ends and adjacency.
    struct Reach
    {
        std::vector<uint32_t> reachedAt;
        std::vector<HarmonicLink> joining;
        std::vector<std::pair<uint32_t, uint32_t>> linkEnds;
        Kept::Adjacency adjacency;
        bool walked = false;
        bool keptLinksWalked = false;
    };
    static Reach reachFromSeeds (const RenderSnapshotBuilder& b, const ClipPlan& plan, Kept& k, Spare& spare, const FrequencySnapshot& s,
                                 const std::vector<uint32_t>& seeds, bool spareMirrorsKept)
    {
        Reach r;
        auto& keptLinksRenamed = spare.renamedLinks;
        const auto byNote = linksByNoteOf (spare.walk, k.carriedLinks, s.links, k.keys);
        r.walked = byNote && carriedAgainFrom (k.carriedLinks, k.links)
                   && reachAfterRenamedCarry (s, k.carriedLinks.carriedAgain, k.linkEnds, seeds, r.reachedAt, r.joining, spare.walk, *byNote);
        if (! r.walked)
        {
            ClipTasks::renameKeptLinks (plan, k, keptLinksRenamed, spareMirrorsKept);
            r.walked = r.keptLinksWalked = reachAlongKeptLinks (s, keptLinksRenamed, k.linkEnds, seeds, r.reachedAt, r.joining,
                                                                spare.walk, 6, byNote ? &*byNote : nullptr);
        }
        if (! r.walked)
        {
            k.links = keptLinksRenamed; // what notesToSolve reads as the links before
            r.reachedAt = b.notesToSolve (s, r.linkEnds, seeds, r.adjacency);
        }
        return r;
    }

    // The largest timeline ids kept: those left after the departures with
    // the arrivals', when known.
    static void keepTopTimelineIds (Kept& k, Taken& t, const std::shared_ptr<ProjectedNotes>& projected)
    {
        if (! t.topTimelineIdsLeftKnown)
        {
            k.topTimelineIdsOf.reset();
            return;
        }
        std::vector<int32_t> come;
        come.reserve (t.arrivals.size());
        for (const auto& arrival : t.arrivals)
            come.push_back (arrival.timelineId);
        k.topTimelineIds = std::move (t.topTimelineIdsLeft);
        k.topTimelineIds.add (come);
        k.topTimelineIdsOf = projected;
    }
};

std::unique_ptr<FrequencySnapshot> RenderSnapshotBuilder::buildClipChanges (Taken& t, uint64_t generation)
{
    using Steps = ClipTasks::Around;
    auto& k = *kept;
    // The workers sleep after a take: woken now, their wake-ups pass while
    // the plan is made (on a loaded machine a wake-up takes about as long).
    if (sizeOfWindows (t.windows, static_cast<uint32_t> (k.projected->notes.records().size())) >= tasksAtOnceFrom)
        expectChunks (6, planWithin);
    const auto plan = ClipPlan::of (k, t, spare);

    k.adjacency = {}; // positions moved
    // Solved again: the arrivals, the kept notes that changed place among
    // the others, and the linked groups of the links that changed.
    std::vector<uint32_t> seeds (plan.arrivedAt.begin(), plan.arrivedAt.end());
    seeds.insert (seeds.end(), plan.reordered.begin(), plan.reordered.end());
    // The groups the departures stood in answer again (or go), as do those
    // of the notes solved again: met in the caller's chunk once the new keys
    // are made there, beside the longer tasks.
    GroupsToResolve groups;
    const auto meetGroups = [&] (const ChunkedTable<Kept::NoteKeys>& keysNow) {
        groups.reserveForNotes (t.departed.size() + t.arrivals.size());
        for (const auto at : t.departed)
            groups.addNote (k.keys[at]);
        for (const auto at : seeds)
            groups.addNote (keysNow[at]);
    };

    // The kept graph links under the new ids, written beside the kept list
    // (the last snapshot holds that) into storage kept for the next edit:
    // renamed in place while it still equals the kept list (the last clip
    // edit left it so), else copied from it first.
    const auto& keptList = k.links.shared();
    const bool spareMirrorsKept = keptList != nullptr && spare.renamedLinks.size() == k.links.size()
                                  && ! spare.renamedLinksOf.owner_before (keptList) && ! keptList.owner_before (spare.renamedLinksOf);
    spare.renamedLinksOf.reset();
    Steps::Made made;
    Steps::runTasks (plan, k, t, spare, made, meetGroups);
    auto old = Steps::swapInNewTables (k, spare);
    auto& projected = made.projected;
    const auto& notes = projected->notes.records();

    made.indexes->noteGroups = std::move (made.noteGroups);
    projected->indexes = std::move (made.indexes);
    indexSampleNotes (*projected);
    old->nodes = std::exchange (k.nodes, std::move (made.nodes));
    k.currentOfOriginal.clear();
    k.originalOfCurrent.clear();
    k.graphBase = plan.first;
    k.graphShift = 0;
    k.clipInstances = plan.clipNotes;
    auto s = std::make_unique<FrequencySnapshot> (projected);
    s->links = SharedLinkList (std::move (made.links));

    auto reach = Steps::reachFromSeeds (*this, plan, k, spare, *s, seeds, spareMirrorsKept);
    const auto solved = solveProjectedNotes (recordsAt (notes, reach.reachedAt), reach.walked ? reach.joining : s->links.vector());

    k.frequencies = std::move (made.frequencies);
    s->frequencies = k.frequencies;
    takeChangedAnswers (*s, s->frequencies, solved, k.keys, reach.reachedAt, groups, [] (int32_t, float) {});
    s->groupFrequencies = k.groupFrequencies;
    resolveGroupFrequencies (*s, &groups.keys);
    s->generation = generation;

    k.projected = projected;
    k.largestTimelineId = t.largestNoteId;
    k.largestOf = projected;
    Steps::keepTopTimelineIds (k, t, projected);
    k.links = s->links;
    // A walk of the kept links left the renamed ones equal to the new ones.
    if (reach.keptLinksWalked)
        spare.renamedLinksOf = k.links.shared();
    k.keepStoredLinks (std::move (t.links));
    if (! reach.walked)
        k.linkEnds = std::move (reach.linkEnds);
    k.adjacency = std::move (reach.adjacency);
    // The kept answers were the snapshot's before the writes above, and
    // keepReachedAnswers and keepGroupAnswers would make the same writes to
    // them: so they are the snapshot's, shared.
    k.frequencies = s->frequencies;
    k.groupFrequencies = s->groupFrequencies;
    // The arrivals' storage stays for the next take, unless an edit of many
    // notes made it large (then it is let go as before, not held).
    if (t.arrivals.capacity() <= spareArrivalsHeld)
    {
        spare.arrivals = std::move (t.arrivals);
        spare.arrivals.clear();
    }
    reusedLast = true;
    releaseBeside (std::move (old));
    return s;
}
} // namespace Sonvale::harmony
