#include "harmony/RenderSnapshotBuilder.h"

#include "harmony/HarmonicGraphSolver.h"
#include "harmony/LinkStore.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/ParallelChunks.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <cmath>
#include <utility>

// The builder's path for free notes added or deleted, every clip as it was.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
// The keys (positions when the held moves began) of the notes an erasure
// takes from `departed` (kept positions), read back through the moves held
// (keys: how many there are), with their ids. False when a key cannot be told.
bool keysOfErased (std::vector<std::pair<uint32_t, int32_t>>& keys, const PositionMoves& held, uint32_t count,
                   const std::vector<uint32_t>& departed, const RenderNoteRecords& records)
{
    if (held.identity())
    {
        for (const auto at : departed)
            keys.push_back ({ at, records[at].id });
        return true;
    }
    const PositionMoves::Backwards back (held, count);
    if (! back.usable())
        return false;
    for (const auto at : departed)
    {
        const auto key = back (at);
        if (key == none)
            return false;
        keys.push_back ({ key, records[at].id });
    }
    return true;
}

// The first of the held erasures whose notes, from it to the last, are the
// ones drawn at `arrivedAt` (ascending positions now), each where the moves
// before that erasure put its key and under its id; none when there is no such.
template <typename HeldErasure>
size_t erasuresDrawnBack (const std::vector<HeldErasure>& held, const std::vector<uint32_t>& arrivedAt, const RenderNoteRecords& notes)
{
    size_t erased = 0, first = held.size();
    while (first > 0 && erased < arrivedAt.size())
        erased += held[--first].keys.size();
    if (erased != arrivedAt.size() || arrivedAt.empty())
        return SIZE_MAX;
    std::vector<std::pair<uint32_t, int32_t>> at; // (position, id)
    for (auto i = first; i < held.size(); ++i)
        for (const auto& [key, id] : held[i].keys)
            at.push_back ({ held[first].movesBefore (key), id });
    std::sort (at.begin(), at.end());
    for (size_t i = 0; i < at.size(); ++i)
        if (at[i].first != arrivedAt[i] || notes[arrivedAt[i]].id != at[i].second)
            return SIZE_MAX;
    return first;
}
} // namespace

// Free notes added or deleted, every clip as it was: the kept order takes the
// new notes in and the deleted ones out, as the projection sorts them. The
// first graph id follows the largest note id, so every clip note's graph id
// moves by one step, as long as the clip notes keep their order (checked);
// the kept nodes still carry the links, with their free notes patched.
bool RenderSnapshotBuilder::takeFreeNoteChanges (const std::vector<Note>& freeNotes, const std::vector<Track>& tracks)
{
    const auto& k = *kept;
    const auto& records = k.projected->notes.records();
    const auto& indexes = *k.projected->indexes;
    const auto count = static_cast<uint32_t> (records.size());
    if (! k.movable || indexes.noteIndex.size() != count || k.keys.size() != count)
        return false;
    const auto changes = k.inputs.changedFreeNotes (freeNotes, tracks, records, hintOfTake);
    // Many at once (a paste, an undo of a large delete): a full build.
    constexpr uint32_t most = 256;
    if (! changes || (changes->removedEnd - changes->begin) + (changes->addedEnd - changes->begin) > most)
        return false;
    auto& departed = taken.departed;
    IdHashSet<int32_t> removedIds;
    for (auto i = changes->begin; i < changes->removedEnd; ++i)
    {
        const auto at = k.inputs.freePosition (i);
        if (at >= count || k.origins[at].clip != TimelineOrigin::freeOrigin || records[at].fromClipId >= 0)
            return false;
        departed.push_back (at);
        removedIds.try_emplace (records[at].id);
    }
    auto gone = departed; // ascending
    std::sort (gone.begin(), gone.end());
    if (std::adjacent_find (gone.begin(), gone.end()) != gone.end())
        return false;
    // A new note keeps every timeline id distinct and names no clip note's
    // group, so it stands alone in its own.
    IdHashSet<int32_t> addedIds;
    for (auto i = changes->begin; i < changes->addedEnd; ++i)
    {
        const auto& note = freeNotes[i];
        if (note.fromClipId >= 0 || ! std::isfinite (note.startBeat) || ! addedIds.try_emplace (note.id).second
            || (indexes.noteGroups.count (note.id) != 0 && removedIds.count (note.id) == 0))
            return false;
        taken.arrivals.push_back ({ note, note.id, note.id, { TimelineOrigin::freeOrigin, i, 0 } });
    }

    const bool largestKnown = k.largestOf.lock() == k.projected;
    const auto largestNow = largestTimelineIdAfter (k.keys, gone, taken.arrivals, largestKnown ? &k.largestTimelineId : nullptr,
                                                    k.topTimelineIdsOf.lock() == k.projected ? &k.topTimelineIds : nullptr,
                                                    taken.topTimelineIdsAcross);
    // The kept links standing for the taken ones: the largest id they name
    // is known, and one link naming it answers as they all do.
    // So too when the store's hint gave the largest id the links taken name.
    std::vector<HarmonicLink> largestLinkOnly;
    const bool largestNamedKnown = taken.linksAsKept || taken.largestLinkedNowKnown;
    const auto largestNamed = taken.linksAsKept ? k.largestLinked : taken.largestLinkedNow;
    if (largestNamedKnown && largestNamed != INT64_MIN)
    {
        HarmonicLink named;
        named.slaveNoteId = named.masterNoteId = static_cast<int32_t> (largestNamed);
        largestLinkOnly.push_back (named);
    }
    const auto [largest, first] = firstGraphIdAbove (largestNow, largestNamedKnown ? largestLinkOnly : taken.links);
    if (static_cast<int64_t> (first) + k.clipInstances >= INT32_MAX)
        return false;
    const int64_t shift = k.clipInstances > 0 ? static_cast<int64_t> (first) - k.graphBase : 0;
    if (shift + k.graphShift > INT32_MAX || shift + k.graphShift < INT32_MIN)
        return false;

    auto windows = mergedOrderWindows (k.starts, k.keys, gone, taken.arrivals, timelineStartTolerance);
    if (sizeOfWindows (windows, count) != count - gone.size() + taken.arrivals.size())
        return false;
    if (! clipNotesKeepTheirOrder (windows, count, k.origins))
        return false;
    // Whether a link names a note that came or went, from the store's
    // index: the notes' links, not a pass over every link.
    if (taken.linksAsKept && linkStoreOfTake != nullptr)
    {
        const auto linked = [store = linkStoreOfTake] (int32_t id) {
            return ! store->linksWithSlave (id).empty() || ! store->linksWithMaster (id).empty();
        };
        for (const auto at : departed)
            taken.linksNameChanged = taken.linksNameChanged || linked (records[at].id);
        for (const auto& arrival : taken.arrivals)
            taken.linksNameChanged = taken.linksNameChanged || linked (arrival.note.id);
        // The notes solved again lie in the windows (the new ones, and the
        // kept ones that changed place): when no link names any, no group
        // reaches past them. A free note's graph id is its own id.
        taken.windowsUnlinked = ! taken.linksNameChanged;
        for (const auto& window : windows)
            for (const auto at : window.entries)
                if (at < count
                    && (k.origins[at].clip != TimelineOrigin::freeOrigin || records[at].fromClipId >= 0 || linked (records[at].id)))
                    taken.windowsUnlinked = false;
    }
    // Links to carry again (a link names a note that came or went, or the
    // links changed) on nodes with no clip notes: only those whose place
    // among the graph's links may change are looked at, found from the
    // store's indexes; the rest keep their place.
    if (hintedStoreOfTake != nullptr && taken.linksWindowKnown && (! taken.linksAsKept || taken.linksNameChanged)
        && k.nodes->instanceRuns() == 0 && k.clipInstances == 0 && k.currentOfOriginal.empty())
    {
        std::vector<int32_t> changedIds;
        for (const auto at : departed)
            changedIds.push_back (records[at].id);
        for (const auto& arrival : taken.arrivals)
            changedIds.push_back (arrival.note.id);
        constexpr size_t mostLooked = 4096;
        if (auto affected = linksAffectedByFreeNotes (*hintedStoreOfTake, taken.linksFront, taken.linksBack, k.storedLinks.vector(),
                                                      changedIds, mostLooked))
        {
            taken.linksPatched = true;
            taken.affectedLinks = std::move (*affected);
        }
    }
    taken.windows = std::move (windows);
    taken.freeChanges = *changes;
    taken.largestNoteId = largest;
    taken.firstGraphId = first;
    return true;
}

std::unique_ptr<FrequencySnapshot> RenderSnapshotBuilder::buildFreeNoteChanges (Taken& t, uint64_t generation)
{
    auto& k = *kept;
    const auto& before = k.projected->notes.records();
    const auto count = static_cast<uint32_t> (before.size());
    const auto total = static_cast<uint32_t> (sizeOfWindows (t.windows, count));
    const auto shift = k.clipInstances > 0 ? t.firstGraphId - k.graphBase : 0;
    const auto lo = k.graphBase;
    const auto hi = static_cast<int32_t> (static_cast<int64_t> (k.graphBase) + k.clipInstances);
    // Clip notes' graph ids are lo up to hi; every other id is a note's own.
    const auto renamed = [lo, hi, shift] (int32_t id) { return id >= lo && id < hi ? id + shift : id; };

    // Records in the new order, clip notes renamed.
    auto& placedAt = spare.placedAt;
    std::vector<uint32_t> arrivedAt;
    arrivedAt.reserve (t.arrivals.size());
    auto projected = std::make_shared<ProjectedNotes>();
    std::vector<RenderNoteList::Splice> splices;
    std::vector<uint32_t> reordered; // kept notes that changed place among the others
    // Where a kept position went (none: gone): kept positions before the
    // first splice stay, those after the last move by the count's change.
    uint32_t firstMoved = 0, lastEnd = count;
    const auto movedTo = [&, delta = static_cast<int64_t> (total) - count] (size_t at) __attribute__ ((always_inline)) -> uint32_t {
        if (at < firstMoved)
            return static_cast<uint32_t> (at);
        if (at >= lastEnd)
            return static_cast<uint32_t> (static_cast<int64_t> (at) + delta);
        return placedAt[at];
    };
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
            // Every kept position's new one, for a whole index.
            for (uint32_t at = 0; at < firstMoved; ++at)
                placedAt[at] = at;
            const auto change = static_cast<int64_t> (total) - count;
            for (auto at = lastEnd; at < count; ++at)
                placedAt[at] = static_cast<uint32_t> (at + change);
        }
    }
    const auto& notes = projected->notes.records();

    // Indexes: positions anew, the start order merged, the groups patched.
    std::vector<int32_t> removedIds, addedIds;
    for (const auto at : t.departed)
        removedIds.push_back (before[at].id);
    for (const auto& arrival : t.arrivals)
        addedIds.push_back (arrival.note.id);
    {
        const auto& was = *k.projected->indexes;
        auto indexes = std::make_shared<NoteIndexes>();
        auto& noteIndex = indexes->noteIndex;
        auto& byStart = indexes->notesByStart;
        bool indexed = false;
        if (shift == 0 && was.noteIndex.size() == count && was.notesByStart.size() == count
            && was.notesByStart.places() == was.noteIndex.places() && ! was.noteIndex.fragmented()
            && ! was.notesByStart.fragmented())
        {
            // Same ids, each once: only the records the splices put in take
            // new references; the rest keep theirs under the moved places.
            std::vector<NotePlaces::Splice> cuts;
            cuts.reserve (splices.size());
            for (const auto& splice : splices)
                cuts.push_back ({ splice.begin, splice.end, static_cast<uint32_t> (splice.records.size()) });
            std::vector<NotePlaces::Ref> refs;
            const auto& oldPlaces = *was.noteIndex.places();
            auto places = oldPlaces.spliced (cuts, refs);
            noteIndex = was.noteIndex;
            noteIndex.setPlaces (places);
            std::vector<std::pair<NoteStartOrder::Key, NotePlaces::Ref>> out, in;
            out.reserve (refs.size() + t.departed.size());
            in.reserve (refs.size());
            for (const auto& splice : splices)
                for (auto at = splice.begin; at < splice.end; ++at)
                {
                    const auto& r = before[at];
                    noteIndex.erase (r.id);
                    out.push_back ({ { r.startBeat, r.id }, oldPlaces.refAt (at) });
                }
            size_t next = 0;
            int64_t moved = 0;
            for (const auto& splice : splices)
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
            indexed = noteIndex.size() == total;
            if (indexed)
            {
                byStart = was.notesByStart.patched (std::move (places), before, std::move (out), std::move (in));
                compactNoteIndexes (noteIndex, byStart, notes);
            }
        }
        if (! indexed && shift == 0)
        {
            // Same ids: the kept index with positions moved.
            auto positions = was.noteIndex.positions();
            for (const auto id : removedIds)
                positions.erase (id);
            for (auto& entry : positions)
                entry.second = movedTo (entry.second);
            for (const auto at : arrivedAt)
                positions.insert_or_assign (notes[at].id, static_cast<size_t> (at));
            noteIndex = NoteIndexMap::ofPositions (total, positions);
            std::vector<size_t> added (arrivedAt.begin(), arrivedAt.end());
            std::sort (added.begin(), added.end(), byStartThenId (notes));
            // The kept order is sorted as before: each new note goes in
            // before the first kept note it sorts before (read from the kept
            // starts and ids, which are the records').
            std::vector<size_t> order (total);
            size_t m = 0, o = 0;
            for (const auto old : was.notesByStart)
            {
                const auto now = movedTo (old);
                if (now == none)
                    continue;
                const auto start = k.starts[old];
                const auto id = k.keys[old].id;
                while (m < added.size()
                       && (notes[added[m]].startBeat != start ? notes[added[m]].startBeat < start : notes[added[m]].id < id))
                    order[o++] = added[m++];
                order[o++] = now;
            }
            while (m < added.size())
                order[o++] = added[m++];
            order.resize (o);
            byStart = NoteStartOrder::ofPositions (noteIndex.places(), order, notes);
        }
        else if (! indexed
                 && ! patchIndexesInWindows (*indexes, was, before, notes, t.windows, static_cast<int32_t> (lo + shift), k.clipInstances))
            indexOrderRanked (*indexes, was, before, notes, orderOfWindows (t.windows, count), placedAt, arrivedAt,
                              static_cast<int32_t> (lo + shift), k.clipInstances);
        std::vector<std::pair<int32_t, std::vector<int32_t>>> newGroups;
        newGroups.reserve (addedIds.size());
        for (const auto id : addedIds)
            newGroups.push_back ({ id, { id } });
        indexes->noteGroups = was.noteGroups.withIdRangeShifted (removedIds, lo, hi, shift, newGroups);
        projected->indexes = std::move (indexes);
    }
    indexSampleNotes (*projected);

    // The kept links and their ends, renamed and moved, stand for the last
    // build's: the links to solve again are those that differ from them.
    // (A new list: the last snapshot holds the kept one.)
    if (shift != 0)
    {
        auto renamedLinks = k.links.vector();
        for (auto& link : renamedLinks)
        {
            link.slaveNoteId = renamed (link.slaveNoteId);
            link.masterNoteId = renamed (link.masterNoteId);
        }
        k.links = std::move (renamedLinks);
    }
    // The kept link ends move as movedTo moves a position: an end before
    // the first splice stays, one after the last moves by the count's
    // change (none stays none). The move is held beside them and applied
    // when they are read, so an edit that reads none costs no pass over them.
    // With no earlier move held, the ends read below take this one in one
    // plain pass rather than a search among the held pieces per end.
    const bool onlyThisMoveHeld = k.linkEndMoves.identity();
    // Notes drawn back where the held erasures took them from, every other
    // note in its order (an undo of the last few): the moves held are those
    // before the first of them again, rather than this edit's added to them.
    const bool keepsOrder = reordered.empty() && shift == 0;
    bool undone = false;
    auto keys = count; // the link rows' keys, once known to be undone
    if (k.linkEnds.size() == k.links.size())
    {
        const auto first = keepsOrder && t.departed.empty() && ! onlyThisMoveHeld && k.erasedKeysKnown
                               ? erasuresDrawnBack (k.heldErasures, arrivedAt, notes)
                               : SIZE_MAX;
        undone = first != SIZE_MAX;
        if (undone)
        {
            k.linkEndMoves = std::move (k.heldErasures[first].movesBefore);
            k.heldErasures.resize (first);
            keys = total; // and the notes the erasures before them took
            for (const auto& erasure : k.heldErasures)
                keys += static_cast<uint32_t> (erasure.keys.size());
        }
        else
        {
            if (onlyThisMoveHeld)
                k.heldErasures.clear();
            k.erasedKeysKnown = keepsOrder && t.arrivals.empty() && (onlyThisMoveHeld || k.erasedKeysKnown);
            if (k.erasedKeysKnown)
            {
                uint32_t erasedBefore = 0;
                for (const auto& erasure : k.heldErasures)
                    erasedBefore += static_cast<uint32_t> (erasure.keys.size());
                Kept::HeldErasure erasure { k.linkEndMoves, {} };
                k.erasedKeysKnown = keysOfErased (erasure.keys, k.linkEndMoves, count + erasedBefore, t.departed, before);
                k.heldErasures.push_back (std::move (erasure));
            }
            if (! k.erasedKeysKnown)
                k.heldErasures.clear();
            k.linkEndMoves.then (firstMoved, lastEnd, placedAt.data(), static_cast<int64_t> (total) - count);
        }
    }
    else
    {
        k.linkEnds.clear();
        k.linkEndMoves.clear();
        k.erasedKeysKnown = false;
    }
    {
        // Most instances lie before the first splice or after the last (the
        // bounds copied, so the stores below cannot be taken to change them).
        const uint32_t first = firstMoved, end = lastEnd, span = end - first;
        const auto delta = static_cast<uint32_t> (static_cast<int64_t> (total) - count); // modulo 2^32
        const auto* within = placedAt.data();
        for (auto& instance : k.instances)
        {
            const auto at = instance.first;
            const auto moved = at + (at >= end ? delta : 0u);
            instance.first = at - first < span ? within[at] : moved;
        }
    }
    if (shift != 0)
    {
        if (k.currentOfOriginal.empty())
        {
            k.currentOfOriginal.resize (k.clipInstances);
            for (uint32_t i = 0; i < k.clipInstances; ++i)
                k.currentOfOriginal[i] = k.graphBase + static_cast<int32_t> (i);
            k.originalOfCurrent = k.currentOfOriginal;
        }
        for (auto& id : k.currentOfOriginal)
            id += shift;
        k.graphBase += shift;
        k.graphShift += shift;
    }
    k.nodes = ProjectedGraphNodes::withFreeNotesTakenFrom (std::move (k.nodes), addedIds, removedIds, t.largestNoteId, t.firstGraphId);

    // The graph's links: the kept ones renamed, unless the stored links
    // changed or name a note that came or went.
    auto s = std::make_unique<FrequencySnapshot> (projected);
    // The kept stored links stand for the taken ones when the store said so.
    const auto& storedNow = t.linksAsKept ? k.storedLinks.vector() : t.links;
    bool relink = t.linksAsKept ? t.linksNameChanged : ! sameLinksWithin (t.links, k.storedLinks, t.linksWindowKnown, t.linksFront, t.linksBack);
    if (! relink && ! t.linksAsKept)
    {
        IdHashSet<int32_t> changedIds;
        for (const auto* ids : { &removedIds, &addedIds })
            for (const auto id : *ids)
                changedIds.try_emplace (id);
        for (const auto& link : t.links)
            if (changedIds.count (link.slaveNoteId) != 0 || changedIds.count (link.masterNoteId) != 0)
            {
                relink = true;
                break;
            }
    }
    // Links that stay (no rename, no relink) are the last snapshot's: shared.
    // Carried again, or on nodes with no clip notes the kept graph links with
    // those the store's indexes name worked out again (ids ascending, so
    // each is found by its id).
    bool storedNowAscending = false;
    if (relink && t.linksPatched && k.storedIdsAscending())
    {
        const auto end = std::min (storedNow.size() - t.linksBack + 1, storedNow.size());
        storedNowAscending = idsAscending (storedNow, t.linksFront, end);
    }
    linksPatchedLast = relink && storedNowAscending;
    GraphLinkStretch stretch;
    if (linksPatchedLast)
        s->links = patchedFreeNoteLinks (k.links.vector(), k.storedLinks.vector(), storedNow, t.linksFront, t.linksBack,
                                         t.affectedLinks, [&nodes = *k.nodes] (int32_t id) { return nodes.carriesAsFreeNote (id); },
                                         &stretch);
    else if (relink)
        s->links = carry (storedNow);
    else
        s->links = k.links;
    k.adjacency = {}; // positions moved
    // Notes erased with their links, the graph's links patched: the kept
    // ends and rows stay where they stand, this edit held with them, and
    // the notes to solve are walked to through the rows.
    std::vector<uint32_t> seeds (arrivedAt.begin(), arrivedAt.end());
    seeds.insert (seeds.end(), reordered.begin(), reordered.end());
    std::vector<uint32_t> heldReached;
    std::vector<HarmonicLink> linksOfReached;
    const bool linksHeld = linksPatchedLast && (t.arrivals.empty() || undone)
                           && relinkOnHeldRows (*s, stretch, onlyThisMoveHeld, keys, seeds, heldReached, linksOfReached, undone);
    linksHeldLast = linksHeld;
    // The kept link ends are read below unless the links stay and no link
    // names a note solved again (then the seeds are solved alone).
    if (! linksHeld && (relink || ! t.windowsUnlinked || s->noteIndex.size() != s->notes.size() || k.linkEndMoves.grown()))
    {
        if (onlyThisMoveHeld && ! k.linkEndMoves.identity())
        {
            moveLinkEnds (k.linkEnds, firstMoved, lastEnd, placedAt.data(), static_cast<int64_t> (total) - count);
            k.linkEndMoves.clear();
        }
        else
            k.linkEndMoves.applyTo (k.linkEnds);
    }
    // A note erased and drawn again under its id in this edit keeps its
    // links as they were, so they count as unchanged; their ends, left with
    // no note above, are the new note's place.
    // Unless relinked, no link names a note that came or went, so none of
    // their ends is one of those.
    if (relink && k.linkEnds.size() == k.links.size() && ! removedIds.empty() && ! addedIds.empty())
    {
        IdHashSet<int32_t> added;
        for (const auto id : addedIds)
            added.try_emplace (id);
        IdHashSet<int32_t> back;
        for (const auto id : removedIds)
            if (added.count (id) != 0)
                back.try_emplace (id);
        if (! back.empty())
            for (size_t i = 0; i < k.links.size(); ++i)
            {
                const auto& link = k.links[i];
                auto& [slave, master] = k.linkEnds[i];
                if (back.count (link.slaveNoteId) != 0)
                    slave = positionOf (*s, link.slaveNoteId);
                if (back.count (link.masterNoteId) != 0)
                    master = positionOf (*s, link.masterNoteId);
            }
    }

    // Solve the new notes, those that changed place among the others, and
    // the linked groups of the links that changed.
    std::vector<std::pair<uint32_t, uint32_t>> linkEnds;
    Kept::Adjacency adjacency;
    const auto reachedAt = linksHeld ? std::move (heldReached)
                           : relink  ? notesToSolve (*s, linkEnds, seeds, adjacency)
                                     : notesToSolveOnKeptLinks (*s, linkEnds, seeds, adjacency, t.windowsUnlinked);
    // Ends left empty on the kept links: the kept ones hold (not copied).
    const bool endsKept = linksHeld
                          || (! relink && linkEnds.empty() && s->noteIndex.size() == s->notes.size()
                              && k.linkEnds.size() == k.links.size());
    const auto& ends = endsKept ? k.linkEnds : linkEnds;
    // With no link naming a note solved again, none is read; held links
    // found those joining the notes reached.
    const bool unlinked = ! relink && t.windowsUnlinked && ends.size() == s->links.size();
    const auto solved = solveProjectedNotes (recordsAt (notes, reachedAt), unlinked || linksHeld
                                                                               ? linksOfReached
                                                                               : linksAmong (reachedAt, ends, s->links, linksOfReached));

    // Kept bookkeeping in the new order.
    {
        const auto& ch = t.freeChanges;
        {
            // The kept tables spliced in place (from the first splice's begin
            // to the last one's end, the part after moving by the count's
            // change), then the free notes' indexes and positions. The clip
            // notes' ids move first, while every kept id in [lo, hi) is one.
            if (shift != 0)
            {
                const auto width = static_cast<uint32_t> (hi) - static_cast<uint32_t> (lo);
                k.keys.writeRange (0, k.keys.size(), [&] (Kept::NoteKeys* keys, size_t n, size_t) {
                    for (size_t i = 0; i < n; ++i)
                        keys[i].id += static_cast<uint32_t> (keys[i].id) - static_cast<uint32_t> (lo) < width ? shift : 0;
                });
            }
            std::vector<Kept::NoteKeys> midKeys;
            std::vector<TimelineOrigin> midOrigins;
            std::vector<float> midStarts;
            uint32_t from = firstMoved;
            const auto keep = [&] (uint32_t end) {
                midKeys.insert (midKeys.end(), k.keys.begin() + from, k.keys.begin() + end);
                midOrigins.insert (midOrigins.end(), k.origins.begin() + from, k.origins.begin() + end);
                midStarts.insert (midStarts.end(), k.starts.begin() + from, k.starts.begin() + end);
            };
            for (const auto& splice : splices)
            {
                keep (splice.begin);
                for (const auto& piece : splice.records)
                {
                    if (piece.note == nullptr)
                    {
                        midKeys.push_back (k.keys[piece.from]);
                        midOrigins.push_back (k.origins[piece.from]);
                        midStarts.push_back (k.starts[piece.from]);
                        continue;
                    }
                    const auto& arrival = t.arrivals[piece.from - count];
                    midKeys.push_back ({ arrival.note.id, arrival.timelineId, arrival.sourceKey });
                    midOrigins.push_back (arrival.origin);
                    midStarts.push_back (arrival.note.startBeat);
                }
                from = splice.end;
            }
            keep (lastEnd);
            replaceRange (k.keys, firstMoved, lastEnd, midKeys);
            replaceRange (k.origins, firstMoved, lastEnd, midOrigins);
            replaceRange (k.starts, firstMoved, lastEnd, midStarts);
            // The kept positions moved in place. A free note before the
            // change keeps its index, which its origin (moved with it) holds
            // already; those after it take their new index.
            // Every kept free note's position is a kept position, moved as
            // the link ends are (held by the inputs, read through them).
            const auto keptFree = static_cast<uint32_t> (k.inputs.freeNoteCount());
            k.inputs.moveFreePositions (firstMoved, lastEnd, placedAt.data(), static_cast<int64_t> (total) - count);
            // The free notes after the change count on by the change of
            // their count: held as a move of the indexes their origins' keys
            // read as, not written into each; the new notes' origins take
            // keys that read as their indexes.
            const auto step = static_cast<int64_t> (ch.addedEnd) - static_cast<int64_t> (ch.removedEnd);
            if (step != 0 && ch.removedEnd < keptFree)
                k.freeOriginMoves.then (ch.removedEnd, ch.removedEnd, nullptr, step);
            k.inputs.replaceFreeNotes (ch.begin, ch.removedEnd, ch.addedEnd - ch.begin);
            for (const auto at : arrivedAt)
            {
                auto& origin = k.origins.writable (at);
                k.inputs.setFreePosition (origin.note, at);
                origin.note = k.freeOriginMoves.keyFor (origin.note);
            }
            if (k.freeOriginMoves.grown())
                k.applyFreeOriginMoves();
        }
    }

    // Frequencies under the new ids, without the notes gone: only free
    // notes go, and their ids lie below the clip notes', so the clip notes'
    // block of ids moves as one (every slot it leaves or reaches written
    // once, the chunks of the rest shared).
    {
        const auto most = 4 * k.frequencies.size() + 4096;
        for (const auto id : removedIds)
            k.frequencies.erase (id);
        if (shift != 0)
        {
            const auto through = static_cast<int32_t> (static_cast<int64_t> (t.firstGraphId) + k.clipInstances - 1);
            // When the block leaves the window's reach (an id far above the
            // others came or went), the window moves with it, as the clip
            // path's does, rather than hold every clip note as an outlier.
            bool windowMoved = false;
            const auto [windowBase, windowSlots] = k.frequencies.windowForBlock (t.firstGraphId, through, k.clipInstances, most, windowMoved);
            if (windowMoved)
            {
                auto moved = k.frequencies.withKeyRunsMoved ({ { lo, hi, shift, false } }, windowBase, windowSlots);
                k.frequencies = std::move (moved);
            }
            else
            {
                auto moved = k.frequencies.withKeyRangeShifted (lo, hi, shift, through, most);
                k.frequencies = std::move (moved);
            }
        }
    }
    s->frequencies = k.frequencies;
    GroupsToResolve groups;
    for (const auto id : removedIds)
        groups.add (id);
    for (const auto at : seeds)
    {
        groups.addNote (k.keys[at]);
    }
    takeChangedAnswers (*s, s->frequencies, solved, k.keys, reachedAt, groups, [] (int32_t, float) {});
    for (const auto id : removedIds)
        k.groupFrequencies.erase (id);
    s->groupFrequencies = k.groupFrequencies;
    resolveGroupFrequencies (*s, &groups.keys);
    s->generation = generation;

    k.projected = projected;
    k.largestTimelineId = t.largestNoteId;
    k.largestOf = projected;
    keepTopTimelineIds (k.topTimelineIds, k.topTimelineIdsOf, projected, t.topTimelineIdsAcross, t.arrivals);
    k.links = s->links;
    if (! t.linksAsKept)
    {
        k.keepStoredLinks (std::move (t.links));
        if (storedNowAscending)
            k.knowStoredIdsAscending (true);
    }
    if (! endsKept)
    {
        k.linkEnds = std::move (linkEnds);
        k.linkEndMoves.clear(); // made for today's positions
    }
    k.adjacency = std::move (adjacency);
    keepReachedAnswers (k.frequencies, k.keys, *s, reachedAt);
    keepGroupAnswers (k.groupFrequencies, *s, groups.keys);
    reusedLast = true;
    return s;
}

std::vector<uint32_t> RenderSnapshotBuilder::notesToSolveOnKeptLinks (const FrequencySnapshot& s,
                                                                     std::vector<std::pair<uint32_t, uint32_t>>& ends,
                                                                     const std::vector<uint32_t>& seeds,
                                                                     Kept::Adjacency& adjacency, bool seedsUnlinked) const
{
    // Where the kept link ends hold, ends is left empty rather than made a
    // copy of them; the caller reads the kept ones.
    const auto& k = *kept;
    const auto count = s.notes.size();
    if (s.noteIndex.size() != count || k.linkEnds.size() != k.links.size() || k.adjacency.rowStart.size() == count + 1)
        return notesToSolve (s, ends, seeds, adjacency);
    // Every link as it was: no link run changed, so the notes to solve are
    // the seeds' groups.
    std::vector<uint32_t> reached;
    if (seedsUnlinked)
    {
        // Each seed its own group, once, in timeline order.
        for (const auto at : seeds)
            if (at != none)
                reached.push_back (at);
        std::sort (reached.begin(), reached.end());
        reached.erase (std::unique (reached.begin(), reached.end()), reached.end());
        ends.clear(); // the kept ends hold: left for the caller to read there
        return reached;
    }
    std::vector<uint8_t> isReached (count, 0);
    for (const auto at : seeds)
        if (at != none && isReached[at] == 0)
        {
            isReached[at] = 1;
            reached.push_back (at);
        }
    for (size_t i = 0; i < k.links.size(); ++i)
    {
        const auto& link = k.links[i];
        const auto [slave, master] = k.linkEnds[i];
        if (link.slaveHarmonic > 0 && link.masterHarmonic > 0 && slave != none && master != none
            && (isReached[slave] != 0 || isReached[master] != 0))
            return notesToSolve (s, ends, seeds, adjacency); // a group to walk
    }
    ends.clear(); // as above
    std::sort (reached.begin(), reached.end());
    return reached;
}
} // namespace Sonvale::harmony
