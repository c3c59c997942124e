// The node tables a projected graph keeps between builds: free notes added
// or removed, clip instances renamed after a clip edit, and the comparisons
// that check them.
#include "model/ProjectedHarmonicGraph.h"

#include "model/IdRunEnd.h"
#include "model/ProjectedGraphNodes.h"
#include "model/ProjectedGraphTables.h"
#include "model/UninitialisedAllocator.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <span>
#include <utility>

namespace Sonvale
{
using namespace projectedgraph;

// Nodes on `base` whose free notes are those of `free` less those removed,
// plus those added.
std::shared_ptr<const ProjectedGraphNodes> ProjectedGraphNodes::withFreeNotesPatched (std::shared_ptr<const ProjectedGraphNodes> base,
                                                                                      std::shared_ptr<FreeNotes> free,
                                                                                      const std::vector<int32_t>& added,
                                                                                      const std::vector<int32_t>& removed,
                                                                                      int64_t largestNoteId, int32_t firstGraphId)
{
    auto patched = std::shared_ptr<ProjectedGraphNodes> (new ProjectedGraphNodes());
    patched->base = std::move (base);
    for (const auto id : removed)
        free->ids.erase (id);
    for (const auto id : added)
        free->ids.try_emplace (id);
    free->largestNoteId = largestNoteId;
    free->firstGraphId = firstGraphId;
    patched->freeNotes = std::move (free);
    return patched;
}

bool ProjectedGraphNodes::fits (const std::vector<HarmonicLink>& links) const noexcept
{
    const auto largest = freeNotes != nullptr ? freeNotes->largestNoteId : tables->largestNoteId;
    const auto first = freeNotes != nullptr ? freeNotes->firstGraphId : tables->firstGraphId;
    return std::max (saturatingNext (largestLinkedNoteId (largest, links)), 1) == first;
}

std::shared_ptr<const ProjectedGraphNodes> ProjectedGraphNodes::withFreeNotes (const std::shared_ptr<const ProjectedGraphNodes>& nodes,
                                                                               const std::vector<int32_t>& added,
                                                                               const std::vector<int32_t>& removed,
                                                                               int64_t largestNoteId, int32_t firstGraphId)
{
    auto free = std::make_shared<FreeNotes>();
    free->ids = nodes->freeNotes != nullptr ? nodes->freeNotes->ids : nodes->tables->freeNotes;
    return withFreeNotesPatched (nodes->base != nullptr ? nodes->base : nodes, std::move (free), added, removed, largestNoteId,
                                 firstGraphId);
}

std::shared_ptr<const ProjectedGraphNodes> ProjectedGraphNodes::withFreeNotesTakenFrom (std::shared_ptr<const ProjectedGraphNodes>&& handed,
                                                                                        const std::vector<int32_t>& added,
                                                                                        const std::vector<int32_t>& removed,
                                                                                        int64_t largestNoteId, int32_t firstGraphId)
{
    auto nodes = std::move (handed);
    // Patched nodes held nowhere else: their set is this builder's alone
    // (they were made non-const, so it may be moved from).
    if (nodes == nullptr || nodes.use_count() != 1 || nodes->base == nullptr || nodes->freeNotes == nullptr
        || nodes->freeNotes.use_count() != 1)
        return withFreeNotes (nodes, added, removed, largestNoteId, firstGraphId);
    auto base = nodes->base;
    auto free = std::make_shared<FreeNotes>();
    free->ids = std::move (const_cast<FreeNotes&> (*nodes->freeNotes).ids);
    nodes.reset();
    return withFreeNotesPatched (std::move (base), std::move (free), added, removed, largestNoteId, firstGraphId);
}

std::shared_ptr<const ProjectedGraphNodes> ProjectedGraphNodes::withClipInstances (const std::shared_ptr<const ProjectedGraphNodes>& nodes,
                                                                                   const std::vector<ClipInstance>& instances,
                                                                                   int64_t largestNoteId, int32_t firstGraphId)
{
    auto made = std::shared_ptr<ProjectedGraphNodes> (new ProjectedGraphNodes());
    auto& t = *made->tables;
    t.largestNoteId = largestNoteId;
    t.firstGraphId = firstGraphId;
    t.freeNotes = nodes->freeNotes != nullptr ? nodes->freeNotes->ids : nodes->tables->freeNotes;
    t.instances.reserve (instances.size());
    t.timelineIds.reserve (instances.size());
    for (const auto& each : instances)
    {
        t.instances.push_back ({ each.trackId, each.clipId, each.passIndex, each.sourceId, each.graphId });
        t.timelineIds.push_back (each.timelineId);
    }
    t.groupBySource();
    return made;
}

namespace
{
using Tables = ProjectedGraphNodes::Tables;
using ClipInstance = ProjectedGraphNodes::ClipInstance;
using RankStretch = ProjectedGraphNodes::RankStretch;
using RankIdEnds = ProjectedGraphNodes::RankIdEnds;

// A rename's arrivals in graph id order, the store its new pieces read.
struct ArrivalStore
{
    std::vector<Instance> instances;
    std::vector<int32_t, UninitialisedAllocator<int32_t>> timelineIds; // written whole once sized
};

constexpr uint32_t arrived = UINT32_MAX; // the origin of a new piece over an arrival store

// The arrivals in graph id order, in one store; the k-th has handle handleBase + k.
std::shared_ptr<ArrivalStore> arrivalsById (const std::vector<ClipInstance>& arrivals)
{
    std::vector<uint32_t> byId (arrivals.size());
    for (uint32_t i = 0; i < byId.size(); ++i)
        byId[i] = i;
    std::sort (byId.begin(), byId.end(), [&arrivals] (uint32_t x, uint32_t y) { return arrivals[x].graphId < arrivals[y].graphId; });
    auto store = std::make_shared<ArrivalStore>();
    store->instances.reserve (arrivals.size());
    store->timelineIds.reserve (arrivals.size());
    for (const auto i : byId)
    {
        const auto& each = arrivals[i];
        store->instances.push_back ({ each.trackId, each.clipId, each.passIndex, each.sourceId, each.graphId });
        store->timelineIds.push_back (each.timelineId);
    }
    return store;
}

// The new timeline order as it is laid: its pieces (in `t`), each one's old
// piece or `arrived`, the sources of the instances that leave, and the new
// pieces from the first change to the last.
struct TimelineLayout
{
    Tables& t;
    std::span<const Piece> oldPieces;
    const std::shared_ptr<ArrivalStore>& store;
    uint32_t handleBase;
    int32_t firstGraphId;
    std::vector<uint32_t> originOf;
    std::vector<int32_t> leaving;
    uint32_t placed = 0;
    size_t touchFrom = SIZE_MAX, touchTo = 0;
    size_t cursor = 0; // the old piece of the place last asked, moving on only

    const Piece& oldPieceAt (size_t place)
    {
        while (oldPieces[cursor].place + oldPieces[cursor].count <= place)
            ++cursor;
        return oldPieces[cursor];
    }

    // Arrival k placed next, when its graph id follows on.
    bool takeArrival (size_t k)
    {
        const auto& each = store->instances[k];
        if (each.graphId != static_cast<int64_t> (firstGraphId) + static_cast<int64_t> (placed))
            return false;
        const auto handle = handleBase + static_cast<uint32_t> (k);
        if (! t.pieces.empty() && originOf.back() == arrived && t.pieces.back().handle + t.pieces.back().count == handle)
            ++t.pieces.back().count;
        else
        {
            t.pieces.push_back ({ store->instances.data() + k, store->timelineIds.data() + k, store, placed, 1, handle, each.graphId });
            originOf.push_back (arrived);
        }
        touchFrom = std::min (touchFrom, t.pieces.size() - 1);
        touchTo = t.pieces.size();
        ++placed;
        return true;
    }

    void dropKept (size_t i)
    {
        const auto& piece = oldPieceAt (i);
        leaving.push_back (piece.instances[i - piece.place].sourceId);
        touchFrom = std::min (touchFrom, t.pieces.size());
        touchTo = std::max (touchTo, t.pieces.size());
    }

    // Kept ranks [i, j), graph ids from g on by one, as pieces over the old
    // stores (a few where the old pieces end).
    void placeKept (size_t i, size_t j, int64_t g)
    {
        for (size_t p = i; p < j;)
        {
            const auto& from = oldPieceAt (p);
            const auto end = std::min<size_t> (j, from.place + from.count);
            const auto offset = static_cast<uint32_t> (p - from.place);
            t.pieces.push_back ({ from.instances + offset, from.timelineIds + offset, from.store, placed,
                                  static_cast<uint32_t> (end - p), from.handle + offset,
                                  static_cast<int32_t> (g + static_cast<int64_t> (p - i)) });
            originOf.push_back (static_cast<uint32_t> (&from - oldPieces.data()));
            placed += static_cast<uint32_t> (end - p);
            p = end;
        }
    }
};

// The end of the stretch of kept ranks from i whose ids follow on by one
// from g and stay below jEnd's bound: ids[j] == g + (j - i) up to jEnd (no
// id there passes INT32_MAX, so the compare modulo 2^32 is exact).
size_t keptStretchEnd (const int32_t* ids, size_t i, int64_t g, size_t kept, int64_t stop, const std::vector<RankStretch>& inStep,
                       size_t& stepAt, RankIdEnds idEnds)
{
    const auto jEnd = static_cast<size_t> (std::max<int64_t> (
        static_cast<int64_t> (i) + 1, std::min<int64_t> ({ static_cast<int64_t> (kept), static_cast<int64_t> (i) + stop,
                                                           static_cast<int64_t> (i) + INT32_MAX - g + 1 })));
    const auto base = static_cast<uint32_t> (g) - static_cast<uint32_t> (i);
    // Within a stretch in step the ids follow on by one without a look.
    while (stepAt < inStep.size() && inStep[stepAt].end <= i)
        ++stepAt;
    size_t from = i + 1;
    if (stepAt < inStep.size() && inStep[stepAt].begin <= i)
        from = std::max (from, std::min<size_t> (jEnd, inStep[stepAt].end));
    // The first and last stretches run on by one unread: past the head,
    // and on through the tail when its first rank follows on.
    if (from < idEnds.headEnd)
        from = std::min<size_t> (jEnd, idEnds.headEnd);
    size_t j = jEnd;
    if (from <= idEnds.tailFrom)
    {
        const auto scanEnd = std::min<size_t> (jEnd, idEnds.tailFrom);
        j = endOfIdRun (ids, from, scanEnd, base);
        if (j == scanEnd && scanEnd < jEnd && static_cast<uint32_t> (ids[j]) == base + static_cast<uint32_t> (j))
            j = jEnd;
    }
    return j;
}

// Timeline order: the kept instances (in their order) and the arrivals
// merged by graph id, which must then run from firstGraphId up by one.
// Kept instances come in stretches between the dropped ones and the
// arrivals, each a piece (or a few, where the old pieces end) over the
// old stores, its ids checked in one loop. False when the ids do not run so.
bool layTimelineOrder (TimelineLayout& lay, size_t kept, const std::vector<int32_t>& graphIdOf, int32_t dropped,
                       uint32_t clipNotes, const std::vector<RankStretch>& inStep, RankIdEnds idEnds)
{
    const auto& arrivals = lay.store->instances;
    const int64_t idEnd = static_cast<int64_t> (lay.firstGraphId) + clipNotes;
    size_t a = 0;
    size_t stepAt = 0; // the first stretch in step not ending by i
    for (size_t i = 0; i < kept;)
    {
        const int64_t nextArrival = a < arrivals.size() ? arrivals[a].graphId : INT64_MAX;
        const auto g = idEnds.at (graphIdOf.data(), i);
        if (g == dropped)
        {
            lay.dropKept (i);
            ++i;
            continue;
        }
        if (g > nextArrival)
        {
            if (! lay.takeArrival (a++))
                return false;
            continue;
        }
        // The stretch from i: kept ids that follow on by one below the next arrival.
        const int64_t expected = static_cast<int64_t> (lay.firstGraphId) + static_cast<int64_t> (lay.placed);
        if (g != expected || g == nextArrival)
            return false;
        const int64_t stop = std::min (nextArrival, idEnd) - expected; // the stretch is shorter
        const auto j = keptStretchEnd (graphIdOf.data(), i, g, kept, stop, inStep, stepAt, idEnds);
        lay.placeKept (i, j, g);
        i = j;
    }
    for (; a < arrivals.size(); ++a)
        if (! lay.takeArrival (a))
            return false;
    return lay.placed == clipNotes;
}

// A gathered instance's handle before -> now: each piece gathered moves
// its handles by one step (found by its first handle before).
struct HandleMove
{
    uint32_t from = 0, count = 0, to = 0;
};

struct GatheredPieces
{
    uint32_t count = 0;
    std::vector<HandleMove> moves;
    std::span<const Instance> instances;
};

// An edit among interleaved tracks leaves a piece per arrival and per
// stretch between them: when there are many between its first change
// and its last and they hold few instances, they are gathered into one
// store of their own (new handles, so their sources' groups are gathered
// again), and pieces do not pile up edit after edit.
GatheredPieces gatherTouchedPieces (Tables& t, TimelineLayout& lay, size_t changes, uint32_t gatheredBase)
{
    GatheredPieces gatheredPieces;
    const auto touchFrom = lay.touchFrom, touchTo = lay.touchTo;
    if (touchFrom == SIZE_MAX || touchTo <= touchFrom + 8)
        return gatheredPieces;
    size_t instances = 0;
    for (auto p = touchFrom; p < touchTo; ++p)
        instances += t.pieces[p].count;
    if (instances > 8 * changes + 1024)
        return gatheredPieces;
    auto gathered = std::make_shared<ArrivalStore>();
    gathered->instances.resize (instances);
    gathered->timelineIds.resize (instances);
    auto& moves = gatheredPieces.moves;
    moves.reserve (touchTo - touchFrom);
    size_t at = 0;
    for (auto p = touchFrom; p < touchTo; ++p)
    {
        // A piece's instances written with their graph ids in one pass; its timeline ids copied as a run.
        const auto& piece = t.pieces[p];
        moves.push_back ({ piece.handle, piece.count, gatheredBase + static_cast<uint32_t> (at) });
        auto* placed = gathered->instances.data() + at;
        for (uint32_t n = 0; n < piece.count; ++n)
        {
            placed[n] = piece.instances[n];
            placed[n].graphId = static_cast<int32_t> (piece.firstId + static_cast<int64_t> (n));
        }
        std::copy (piece.timelineIds, piece.timelineIds + piece.count, gathered->timelineIds.begin() + static_cast<std::ptrdiff_t> (at));
        at += piece.count;
    }
    gatheredPieces.instances = gathered->instances;
    const Piece region { gathered->instances.data(), gathered->timelineIds.data(), gathered, t.pieces[touchFrom].place,
                         static_cast<uint32_t> (instances), gatheredBase, t.pieces[touchFrom].firstId };
    t.pieces.erase (t.pieces.begin() + static_cast<std::ptrdiff_t> (touchFrom + 1),
                    t.pieces.begin() + static_cast<std::ptrdiff_t> (touchTo));
    t.pieces[touchFrom] = region;
    lay.originOf.erase (lay.originOf.begin() + static_cast<std::ptrdiff_t> (touchFrom + 1),
                        lay.originOf.begin() + static_cast<std::ptrdiff_t> (touchTo));
    lay.originOf[touchFrom] = arrived; // its handles come after every other piece's
    gatheredPieces.count = static_cast<uint32_t> (instances);
    return gatheredPieces;
}

// Each handle's handle now, after the gathered pieces' moves.
class HandlesNow
{
public:
    HandlesNow (std::vector<HandleMove>&& movesMade, uint32_t gatheredCount) : moves (std::move (movesMade))
    {
        std::sort (moves.begin(), moves.end(), [] (const HandleMove& x, const HandleMove& y) { return x.from < y.from; });
        movedLow = moves.empty() ? 0 : moves.front().from;
        movedHigh = moves.empty() ? 0 : moves.back().from + moves.back().count;
        // Found by windows of handles (each to the first move ending past its
        // start), a window per handle when the moved handles lie close.
        moveShift = movedHigh - movedLow <= 16 * static_cast<uint64_t> (gatheredCount) + 4096 ? 0 : handleWindowShift;
        // Close: each moved handle's handle now in a table (those between the
        // moves stay as they are). Else the windows.
        if (! moves.empty() && moveShift == 0)
        {
            nowOf.resize (movedHigh - movedLow);
            std::iota (nowOf.begin(), nowOf.end(), movedLow);
            for (const auto& move : moves)
            {
                auto* to = nowOf.data() + (move.from - movedLow);
                for (uint32_t n = 0; n < move.count; ++n)
                    to[n] = move.to + n;
            }
        }
        else if (! moves.empty())
        {
            moveWindow.resize (((movedHigh - movedLow - 1) >> moveShift) + 1);
            size_t window = 0;
            for (uint32_t m = 0; m < moves.size(); ++m)
            {
                const size_t last = (moves[m].from + moves[m].count - 1 - movedLow) >> moveShift;
                for (; window <= last; ++window)
                    moveWindow[window] = m;
            }
        }
    }

    // The lookup by value (a copy per loop, so its fields stay in registers).
    struct Lookup
    {
        const HandleMove* moves;
        const uint32_t* moveWindow;
        const uint32_t* nowOf;
        uint32_t movedLow, movedHigh, moveShift;

        __attribute__ ((always_inline)) uint32_t operator() (uint32_t handle) const
        {
            if (handle < movedLow || handle >= movedHigh)
                return handle;
            if (moveShift == 0)
                return nowOf[handle - movedLow];
            auto m = moveWindow[(handle - movedLow) >> moveShift];
            while (moves[m].from + moves[m].count <= handle)
                ++m;
            const auto& move = moves[m];
            return handle >= move.from ? move.to + (handle - move.from) : handle;
        }
    };
    Lookup lookup() const noexcept { return { moves.data(), moveWindow.data(), nowOf.data(), movedLow, movedHigh, moveShift }; }

private:
    std::vector<HandleMove> moves;
    uint32_t movedLow = 0, movedHigh = 0, moveShift = 0;
    std::vector<uint32_t> moveWindow;
    std::vector<uint32_t, UninitialisedAllocator<uint32_t>> nowOf; // written whole once sized
};

// The pieces in handle order: those of each old piece (in its handle
// order) in their order, then the arrivals'. Then the windows.
void linkPiecesByHandle (Tables& t, const Tables& old, size_t oldPieceCount, const std::vector<uint32_t>& originOf, uint32_t handleEnd)
{
    std::vector<uint32_t> rankOf (oldPieceCount, 0);
    if (! old.flat)
    {
        uint32_t rank = 0;
        for (auto at = old.firstByHandle; at != noHandle; at = old.nextByHandle[at])
            rankOf[at] = rank++;
    }
    const auto keyOf = [&] (size_t piece) {
        return originOf[piece] == arrived ? oldPieceCount : static_cast<size_t> (rankOf[originOf[piece]]);
    };
    std::vector<uint32_t> start (oldPieceCount + 2, 0);
    for (size_t i = 0; i < t.pieces.size(); ++i)
        ++start[keyOf (i) + 1];
    for (size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    std::vector<uint32_t> order (t.pieces.size());
    for (size_t i = 0; i < t.pieces.size(); ++i)
        order[start[keyOf (i)]++] = static_cast<uint32_t> (i);
    t.nextByHandle.assign (t.pieces.size(), noHandle);
    for (size_t n = 0; n + 1 < order.size(); ++n)
        t.nextByHandle[order[n]] = order[n + 1];
    t.firstByHandle = order.empty() ? noHandle : order.front();
    t.handleEnd = handleEnd;
    t.handleWindow.assign ((t.handleEnd >> handleWindowShift) + 1, 0);
    size_t window = 0;
    for (const auto at : order)
    {
        const auto& piece = t.pieces[at];
        const size_t last = (piece.handle + piece.count - 1) >> handleWindowShift;
        for (; window <= last; ++window)
            t.handleWindow[window] = at;
    }
}

// The groups keep their numbers; a source new to them gets one after the others.
struct GroupNumbers
{
    Tables& t;
    size_t groups;

    int64_t groupOf (int32_t source, bool add)
    {
        if (const int64_t offset = static_cast<int64_t> (source) - t.lowestSource;
            t.sourcesCompact && offset >= 0 && offset < static_cast<int64_t> (t.windowSlots))
            return offset;
        if (add)
        {
            const auto [it, added] = t.sourceGroup.try_emplace (source, static_cast<uint32_t> (groups));
            groups += added ? 1 : 0;
            return it->second;
        }
        const auto it = t.sourceGroup.find (source);
        return it != t.sourceGroup.end() ? static_cast<int64_t> (it->second) : -1;
    }
};

struct Joining
{
    uint32_t group;
    int32_t graphId;
    uint32_t handle;
};

// The arrivals by the group they join, then graph id.
std::vector<Joining> joiningByGroup (GroupNumbers& numbers, const ArrivalStore& store, uint32_t handleBase)
{
    std::vector<Joining> joining;
    joining.reserve (store.instances.size());
    for (size_t k = 0; k < store.instances.size(); ++k)
        joining.push_back ({ static_cast<uint32_t> (numbers.groupOf (store.instances[k].sourceId, true)), store.instances[k].graphId,
                             handleBase + static_cast<uint32_t> (k) });
    std::sort (joining.begin(), joining.end(), [] (const Joining& x, const Joining& y) {
        return x.group != y.group ? x.group < y.group : x.graphId < y.graphId;
    });
    return joining;
}

struct ChangedGroups
{
    std::vector<uint32_t> all;            // ascending, each once
    std::vector<uint32_t> membersChanged; // those an instance joins or leaves, ascending, each once
};

// `changed` with the gathered sources' groups, ascending, each once. They
// repeat (a source per pass) and may be many: then a bit per group (every
// group lies below `groups`) beats a sort, set as each is found.
void addGatheredGroups (GroupNumbers& numbers, std::vector<uint32_t>& changed, std::span<const Instance> gatheredInstances)
{
    const auto& t = numbers.t;
    const bool byOffset = t.sourcesCompact, noneHashed = t.sourceGroup.empty();
    const auto lowest = t.lowestSource;
    const auto slots = static_cast<uint64_t> (t.windowSlots);
    // Each gathered source's group to `to` (mostly found by offset, the others looked up).
    const auto forGatheredGroups = [&] (auto&& to) {
        for (const auto& instance : gatheredInstances)
        {
            if (const auto offset = static_cast<uint64_t> (static_cast<int64_t> (instance.sourceId) - lowest); byOffset && offset < slots)
                to (static_cast<uint32_t> (offset));
            else if (noneHashed)
                continue;
            else if (const auto group = numbers.groupOf (instance.sourceId, false); group >= 0)
                to (static_cast<uint32_t> (group));
        }
    };
    const auto groups = numbers.groups;
    if (const auto most = changed.size() + gatheredInstances.size(); most >= 64 && groups / 256 <= most)
    {
        std::vector<uint64_t> seen ((groups + 63) / 64, 0);
        for (const auto g : changed)
            seen[g >> 6] |= uint64_t { 1 } << (g & 63);
        if (byOffset && noneHashed)
            // Every group found by offset: one tight loop.
            for (const auto& instance : gatheredInstances)
            {
                if (const auto offset = static_cast<uint64_t> (static_cast<int64_t> (instance.sourceId) - lowest); offset < slots)
                    seen[offset >> 6] |= uint64_t { 1 } << (offset & 63);
            }
        else
            forGatheredGroups ([&seen] (uint32_t g) { seen[g >> 6] |= uint64_t { 1 } << (g & 63); });
        changed.clear();
        for (size_t w = 0; w < seen.size(); ++w)
            for (auto bits = seen[w]; bits != 0; bits &= bits - 1)
                changed.push_back (static_cast<uint32_t> (w * 64 + static_cast<size_t> (std::countr_zero (bits))));
    }
    else
    {
        forGatheredGroups ([&changed] (uint32_t g) { changed.push_back (g); });
        std::sort (changed.begin(), changed.end());
        changed.erase (std::unique (changed.begin(), changed.end()), changed.end());
    }
}

// Groups an instance leaves or joins are gathered again, and those of the
// gathered instances (their handles moved).
ChangedGroups changedGroups (GroupNumbers& numbers, const std::vector<Joining>& joining, const std::vector<int32_t>& leaving,
                             std::span<const Instance> gatheredInstances)
{
    ChangedGroups changes;
    auto& changed = changes.all;
    changed.reserve (joining.size() + leaving.size() + gatheredInstances.size() + 1);
    for (const auto& each : joining)
        changed.push_back (each.group);
    for (const auto source : leaving)
        if (const auto group = numbers.groupOf (source, false); group >= 0)
            changed.push_back (static_cast<uint32_t> (group));
    // Groups an instance joins or leaves (ascending, each once); the other
    // changed ones only have handles gathered, their order kept.
    changes.membersChanged = changed;
    std::sort (changes.membersChanged.begin(), changes.membersChanged.end());
    changes.membersChanged.erase (std::unique (changes.membersChanged.begin(), changes.membersChanged.end()),
                                  changes.membersChanged.end());
    addGatheredGroups (numbers, changed, gatheredInstances);
    return changes;
}

// What the rewrite of the changed groups' pages reads.
struct PageRewrite
{
    Tables& t;
    const Tables& old;
    size_t oldGroups;
    const ChangedGroups& changes;
    const std::vector<Joining>& joining;
    HandlesNow::Lookup handleNow;
    const std::vector<int32_t>& graphIdOf;
    int32_t dropped;
    RankIdEnds idEnds;
    size_t c = 0, j = 0, mc = 0; // the next changed group, joining and group whose members changed
    int64_t total = 0;           // every instance in one group: less the changed groups' old, plus their new
    std::vector<std::pair<int32_t, uint32_t>> ids; // (new graph id, handle)

    // Group g's new handles at `handles` (g changed): returns how many.
    size_t writeChangedGroup (size_t g, std::span<const uint32_t> was, uint32_t* handles)
    {
        const auto now = handleNow;
        while (mc < changes.membersChanged.size() && changes.membersChanged[mc] < g)
            ++mc;
        if (mc == changes.membersChanged.size() || changes.membersChanged[mc] != g)
        {
            // The same instances in the same order (kept ones keep theirs).
            std::transform (was.begin(), was.end(), handles, now);
            return was.size();
        }
        ids.clear();
        for (const auto handle : was)
            if (const auto id = idEnds.at (graphIdOf.data(), old.placeOf (handle)); id != dropped)
                ids.emplace_back (id, now (handle));
        for (; j < joining.size() && joining[j].group == g; ++j)
            ids.emplace_back (joining[j].graphId, now (joining[j].handle));
        std::sort (ids.begin(), ids.end());
        total += static_cast<int64_t> (ids.size()) - static_cast<int64_t> (was.size());
        size_t used = 0;
        for (const auto& [id, handle] : ids)
            handles[used++] = handle;
        return used;
    }

    // The page of the next changed group, written anew.
    void rewriteNextPage()
    {
        const auto& changed = changes.all;
        const auto groups = t.groups;
        const size_t page = changed[c] / pageGroups;
        const size_t g0 = page * pageGroups, g1 = std::min (groups, g0 + pageGroups);
        // Every entry is written below before it is read.
        auto pageStore = std::make_shared<std::vector<uint32_t, UninitialisedAllocator<uint32_t>>>();
        auto& out = *pageStore;
        // Room for its starts, its groups' handles and those joining them (none drops below).
        size_t room = g1 - g0 + 1;
        for (size_t g = g0; g < std::min (g1, oldGroups); ++g)
            room += old.groupAt (g).size();
        for (auto n = j; n < joining.size() && joining[n].group < g1; ++n)
            ++room;
        // Written through a cursor into the room, cut to what it holds after.
        out.resize (room);
        auto* const handles = out.data() + (g1 - g0 + 1);
        size_t used = 0;
        for (size_t g = g0; g < g1; ++g)
        {
            out[g - g0] = static_cast<uint32_t> (used);
            const auto was = g < oldGroups ? old.groupAt (g) : std::span<const uint32_t> {};
            if (c == changed.size() || changed[c] != g)
            {
                std::copy (was.begin(), was.end(), handles + used);
                used += was.size();
                continue;
            }
            ++c;
            used += writeChangedGroup (g, was, handles + used);
        }
        out[g1 - g0] = static_cast<uint32_t> (used);
        out.resize (g1 - g0 + 1 + used);
        t.pages[page] = { out.data(), out.data() + (g1 - g0 + 1), std::move (pageStore) };
    }
};

// The group pages: the pages that hold no changed group are shared, as the
// handles in them stay; the others are written anew. Returns the instances
// the groups hold.
int64_t rewriteGroupPages (PageRewrite& rewrite, size_t kept)
{
    auto& t = rewrite.t;
    const auto& old = rewrite.old;
    t.pages.resize ((t.groups + pageGroups - 1) / pageGroups);
    const auto oldPages = (rewrite.oldGroups + pageGroups - 1) / pageGroups;
    for (size_t p = 0; p < oldPages; ++p)
        t.pages[p] = old.flat ? GroupPage { old.groupStart.data() + p * pageGroups, old.bySource.data(), nullptr } : old.pages[p];
    rewrite.total = static_cast<int64_t> (kept);
    while (rewrite.c < rewrite.changes.all.size())
        rewrite.rewriteNextPage();
    return rewrite.total;
}
} // namespace

std::shared_ptr<const ProjectedGraphNodes> ProjectedGraphNodes::withClipInstancesRenamed (
    const std::shared_ptr<const ProjectedGraphNodes>& nodes, int32_t firstKept, const std::vector<int32_t>& graphIdOf,
    int32_t dropped, const std::vector<ClipInstance>& arrivals, uint32_t clipNotes, int64_t largestNoteId, int32_t firstGraphId)
{
    return withClipInstancesRenamed (nodes, firstKept, graphIdOf, dropped, arrivals, clipNotes, largestNoteId, firstGraphId, {});
}

std::shared_ptr<const ProjectedGraphNodes> ProjectedGraphNodes::withClipInstancesRenamed (
    const std::shared_ptr<const ProjectedGraphNodes>& nodes, int32_t firstKept, const std::vector<int32_t>& graphIdOf,
    int32_t dropped, const std::vector<ClipInstance>& arrivals, uint32_t clipNotes, int64_t largestNoteId, int32_t firstGraphId,
    const std::vector<RankStretch>& inStep, RankIdEnds idEnds)
{
    // Patched nodes read their base's tables with free notes of their own.
    const auto& owner = nodes->base != nullptr ? nodes->base : nodes;
    const auto& old = *owner->tables;
    const auto kept = old.instanceCount();
    if (kept == 0 || kept != graphIdOf.size() || old.groupCount() == 0 || old.graphIdAtPlace (0) != firstKept
        || static_cast<int64_t> (old.graphIdAtPlace (kept - 1)) - firstKept != static_cast<int64_t> (kept) - 1)
        return nullptr;
    const uint32_t handleBase = old.flat ? static_cast<uint32_t> (kept) : old.handleEnd;
    if (static_cast<uint64_t> (handleBase) + arrivals.size() >= noHandle)
        return nullptr;

    auto made = std::shared_ptr<ProjectedGraphNodes> (new ProjectedGraphNodes());
    auto& t = *made->tables;
    t.largestNoteId = largestNoteId;
    t.firstGraphId = firstGraphId;
    t.freeNotes = nodes->freeNotes != nullptr ? nodes->freeNotes->ids : old.freeNotes;
    t.flat = false;
    t.flatOwner = old.flat ? owner : old.flatOwner;

    // The old instances as pieces (flat tables: one).
    Piece whole;
    std::span<const Piece> oldPieces (old.pieces);
    if (old.flat)
    {
        whole = { old.instances.data(), old.timelineIds.data(), nullptr, 0, static_cast<uint32_t> (kept), 0, firstKept };
        oldPieces = std::span<const Piece> (&whole, 1);
    }
    const auto store = arrivalsById (arrivals);
    TimelineLayout lay { t, oldPieces, store, handleBase, firstGraphId, {}, {} };
    if (! layTimelineOrder (lay, kept, graphIdOf, dropped, clipNotes, inStep, idEnds))
        return nullptr;
    t.count = clipNotes;

    const auto gatheredBase = handleBase + static_cast<uint32_t> (arrivals.size());
    auto gathered = gatherTouchedPieces (t, lay, arrivals.size() + lay.leaving.size(), gatheredBase);
    const HandlesNow handleNow (std::move (gathered.moves), gathered.count);
    linkPiecesByHandle (t, old, oldPieces.size(), lay.originOf, gatheredBase + gathered.count);

    // Groups an instance leaves or joins are gathered again; the pages that
    // hold none of them are shared, as the handles in them stay.
    t.sourcesCompact = old.sourcesCompact;
    t.lowestSource = old.lowestSource;
    t.sourceGroup = old.sourceGroup;
    t.windowSlots = old.windowSlots;
    const auto oldGroups = old.groupCount();
    GroupNumbers numbers { t, oldGroups };
    const auto joining = joiningByGroup (numbers, *store, handleBase);
    const auto changes = changedGroups (numbers, joining, lay.leaving, gathered.instances);
    t.groups = numbers.groups;
    PageRewrite rewrite { t, old, oldGroups, changes, joining, handleNow.lookup(), graphIdOf, dropped, idEnds };
    if (rewriteGroupPages (rewrite, kept) != static_cast<int64_t> (clipNotes))
        return nullptr;

    // Many edits leave many pieces (or handles no instance holds): then the
    // tables are gathered into flat ones, a cost spread over those edits.
    if (t.pieces.size() > 64 + clipNotes / 64 || t.handleEnd > 8 * static_cast<uint64_t> (clipNotes) + 65536)
        t.flatten();
    return made;
}

bool ProjectedGraphNodes::carriesAsFreeNote (int32_t id) const noexcept
{
    const auto& free = freeNotes != nullptr ? freeNotes->ids : (base != nullptr ? *base->tables : *tables).freeNotes;
    return free.count (id) != 0;
}

size_t ProjectedGraphNodes::instanceRuns() const noexcept
{
    const auto& t = base != nullptr ? *base->tables : *tables;
    return t.flat ? (t.instances.empty() ? 0 : 1) : t.pieces.size();
}

bool ProjectedGraphNodes::sameNodesAs (const ProjectedGraphNodes& other) const
{
    const auto& a = base != nullptr ? *base->tables : *tables;
    const auto& b = other.base != nullptr ? *other.base->tables : *other.tables;
    const auto& freeA = freeNotes != nullptr ? freeNotes->ids : a.freeNotes;
    const auto& freeB = other.freeNotes != nullptr ? other.freeNotes->ids : b.freeNotes;
    if ((freeNotes != nullptr ? freeNotes->largestNoteId : a.largestNoteId)
            != (other.freeNotes != nullptr ? other.freeNotes->largestNoteId : b.largestNoteId)
        || (freeNotes != nullptr ? freeNotes->firstGraphId : a.firstGraphId)
               != (other.freeNotes != nullptr ? other.freeNotes->firstGraphId : b.firstGraphId)
        || freeA.size() != freeB.size() || a.instanceCount() != b.instanceCount())
        return false;
    for (const auto& [id, unused] : freeA)
        if (freeB.count (id) == 0)
            return false;
    const auto same = [] (const Instance& x, int32_t xId, const Instance& y, int32_t yId) {
        return x.trackId == y.trackId && x.clipId == y.clipId && x.passIndex == y.passIndex && x.sourceId == y.sourceId
               && xId == yId;
    };
    std::vector<uint32_t> inOrder;
    inOrder.reserve (b.instanceCount());
    b.forEachInstance ([&] (uint32_t handle, const Instance&, int32_t, int32_t) { inOrder.push_back (handle); });
    size_t next = 0;
    bool alike = true;
    a.forEachInstance ([&] (uint32_t, const Instance& x, int32_t xId, int32_t timelineId) {
        const auto y = inOrder[next++];
        alike = alike && same (x, xId, b.instanceAt (y), b.graphIdAt (y)) && timelineId == b.timelineIdAt (y);
    });
    if (! alike)
        return false;
    a.forEachInstance ([&] (uint32_t, const Instance& instance, int32_t, int32_t) {
        if (! alike)
            return;
        const auto x = a.instancesOf (instance.sourceId), y = b.instancesOf (instance.sourceId);
        alike = x.size() == y.size();
        for (size_t i = 0; i < x.size() && alike; ++i)
            alike = same (a.instanceAt (x[i]), a.graphIdAt (x[i]), b.instanceAt (y[i]), b.graphIdAt (y[i]));
    });
    return alike;
}
} // namespace Sonvale
