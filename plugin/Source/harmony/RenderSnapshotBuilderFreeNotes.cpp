#include "harmony/RenderSnapshotBuilderFreeNoteEdit.h"
#include "harmony/KeptTreeSolve.h"

#include "harmony/HarmonicGraphSolver.h"
#include "harmony/KeptTreeSolve.h"
#include "harmony/LinkStore.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/ParallelChunks.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

// The builder's path for free notes added or deleted, every clip as it was.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

// Free notes added or deleted, every clip as it was: the kept order takes the
// new notes in and the deleted ones out, as the projection sorts them. The
// first graph id follows the largest note id, so every clip note's graph id
// moves by one step, as long as the clip notes keep their order (checked);
// the kept nodes still carry the links, with their free notes patched.
namespace
{
// Stages of takeFreeNoteChanges. Kept and Taken are the builder's own types,
// taken as they come.

// Collect: the kept free notes that went (their positions, into departed,
// and ascending into gone) and the new ones (into arrivals). False when a
// full build must be made: a departure that is no kept free note, or an
// arrival that repeats an id, names a clip or a kept note's group.
template <typename Kept, typename Taken>
bool collectFreeNoteChanges (const Kept& k, Taken& taken, NoteListView freeNotes, const TimelineInputs::FreeNoteChanges& changes,
                             std::vector<uint32_t>& gone)
{
    const auto& records = k.projected->notes.records();
    const auto count = static_cast<uint32_t> (records.size());
    IdHashSet<int32_t> removedIds;
    for (auto i = changes.begin; i < changes.removedEnd; ++i)
    {
        const auto at = k.inputs.freePosition (i);
        if (at >= count || k.origins[at].clip != TimelineOrigin::freeOrigin || records[at].fromClipId >= 0)
            return false;
        taken.departed.push_back (at);
        removedIds.try_emplace (records[at].id);
    }
    gone = taken.departed;
    std::sort (gone.begin(), gone.end());
    if (std::adjacent_find (gone.begin(), gone.end()) != gone.end())
        return false;
    // A new note keeps every timeline id distinct and names no clip note's
    // group, so it stands alone in its own.
    IdHashSet<int32_t> addedIds;
    const auto& groups = k.projected->indexes->noteGroups;
    for (auto i = changes.begin; i < changes.addedEnd; ++i)
    {
        const auto& note = freeNotes[i];
        if (note.fromClipId >= 0 || ! std::isfinite (note.startBeat) || ! addedIds.try_emplace (note.id).second
            || (groups.count (note.id) != 0 && removedIds.count (note.id) == 0))
            return false;
        taken.arrivals.push_back ({ note, note.id, note.id, { TimelineOrigin::freeOrigin, i, 0 } });
    }
    return true;
}

// Diff: whether a link names a note that came or went, from the store's
// index (the notes' links, not a pass over every link), and whether the
// notes solved again, which lie in the windows (the new ones, and the kept
// ones that changed place), are named by none: then no group reaches past
// them. A free note's graph id is its own id.
template <typename Kept, typename Taken, typename Windows>
void findLinksNamingFreeNoteChanges (const Kept& k, Taken& taken, const LinkStore& store, const Windows& windows)
{
    const auto& records = k.projected->notes.records();
    const auto count = static_cast<uint32_t> (records.size());
    const auto linked = [&store] (int32_t id) { return ! store.linksWithSlave (id).empty() || ! store.linksWithMaster (id).empty(); };
    for (const auto at : taken.departed)
        taken.linksNameChanged = taken.linksNameChanged || linked (records[at].id);
    for (const auto& arrival : taken.arrivals)
        taken.linksNameChanged = taken.linksNameChanged || linked (arrival.note.id);
    taken.windowsUnlinked = ! taken.linksNameChanged;
    for (const auto& window : windows)
        for (const auto at : window.entries)
            if (at < count && (k.origins[at].clip != TimelineOrigin::freeOrigin || records[at].fromClipId >= 0 || linked (records[at].id)))
                taken.windowsUnlinked = false;
}
// The answers of every member of the groups of these roots from the sums,
// written where they differ, by slot; their note groups are each one note,
// answered by the note's own frequency.
void takeAnswersBelowRoots (FrequencySnapshot& s, const KeptTreeSolve& sums, const std::vector<uint32_t>& roots)
{
    std::vector<uint8_t> isRoot (sums.slotCount(), 0);
    for (const auto r : roots)
        isRoot[r] = 1;
    FrequencyMap::Writer answers (s.frequencies);
    const auto sameHz = [] (float a, float b) { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b); };
    for (uint32_t slot = 0; slot < sums.slotCount(); ++slot)
        if (const auto r = sums.rootAt (slot); r < isRoot.size() && isRoot[r] != 0)
            answers.assignUnlessSame (sums.idAt (slot), sums.frequencyAt (slot), sameHz);
}
} // namespace

bool RenderSnapshotBuilder::takeFreeNoteChanges (NoteListView freeNotes, const std::vector<Track>& tracks,
                                                 const TimelineInputs::FreeNoteChanges* given)
{
    const auto& k = *kept;
    const auto& records = k.projected->notes.records();
    const auto& indexes = *k.projected->indexes;
    const auto count = static_cast<uint32_t> (records.size());
    if (! k.movable || indexes.noteIndex.size() != count || k.keys.size() != count)
        return false;
    const auto changes = given != nullptr ? std::optional (*given) : k.inputs.changedFreeNotes (freeNotes, tracks, records, hintOfTake);
    // Many at once (a paste, an undo of a large delete): a full build.
    constexpr uint32_t most = 256;
    if (! changes || (changes->removedEnd - changes->begin) + (changes->addedEnd - changes->begin) > most)
        return false;
    const auto& departed = taken.departed;
    std::vector<uint32_t> gone; // ascending
    if (! collectFreeNoteChanges (k, taken, freeNotes, *changes, gone))
        return false;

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
    const auto [largest, first] = firstGraphIdAbove (largestNow, largestNamedKnown ? largestLinkOnly : taken.links.vector());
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
    if (taken.linksAsKept && linkStoreOfTake != nullptr)
        findLinksNamingFreeNoteChanges (k, taken, *linkStoreOfTake, windows);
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
        if (auto affected = linksAffectedByFreeNotes (*hintedStoreOfTake, taken.linksFront, taken.linksBack, k.storedLinks,
                                                      changedIds, mostLooked))
        {
            taken.linksPatched = true;
            taken.affectedLinks = std::move (*affected);
        }
        // A middle note's deletion: its links erased there, its slaves' new ones appended.
        else if (taken.linksAroundKnown)
            if (auto around = linksAffectedByFreeNotes (*hintedStoreOfTake, taken.linksAroundFront, taken.linksAroundBack,
                                                        k.storedLinks, changedIds, mostLooked, taken.linksAppended))
            {
                taken.linksPatched = true;
                taken.linksPatchedAround = true;
                taken.affectedLinks = std::move (*around);
            }
        // Its links erased far apart: each splice the store told.
        if (! taken.linksPatched && taken.linksSplicesKnown)
            if (auto spliced = linksAffectedByFreeNotes (*hintedStoreOfTake, taken.linkSplices, k.storedLinks, changedIds, mostLooked))
            {
                taken.linksPatched = true;
                taken.linksPatchedSpliced = true;
                taken.affectedLinks = std::move (*spliced);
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
    FreeNoteEdit e (before, count, total, shift, lo, hi, spare.placedAt);

    // Records in the new order, clip notes renamed.
    e.arrivedAt.reserve (t.arrivals.size());
    e.projected = std::make_shared<ProjectedNotes>();
    auto& projected = e.projected;
    placeFreeNoteRecords (t, e);
    // Indexes: positions anew, the start order merged, the groups patched.
    for (const auto at : t.departed)
        e.removedIds.push_back (before[at].id);
    // A few notes taken out or put in: the longest length left follows from theirs.
    constexpr size_t lengthsListed = 64;
    const auto& now = projected->notes.records();
    if ((! t.departed.empty() || ! e.arrivedAt.empty()) && t.departed.size() <= lengthsListed && e.arrivedAt.size() <= lengthsListed
        && e.arrivedAt.size() == t.arrivals.size()
        && std::all_of (e.arrivedAt.begin(), e.arrivedAt.end(), [&now] (uint32_t at) { return at < now.size(); }))
    {
        lengthsRemovedLast.clear();
        for (const auto at : t.departed)
            lengthsRemovedLast.push_back (at < before.size() ? before[at].lengthBeats : std::numeric_limits<float>::infinity());
        lengthsAddedLast.clear();
        for (const auto at : e.arrivedAt)
            lengthsAddedLast.push_back (now[at].lengthBeats);
        lengthsLessRemovedOfLast = k.projected.get();
    }
    for (const auto& arrival : t.arrivals)
        e.addedIds.push_back (arrival.note.id);
    indexFreeNoteRecords (t, e);
    indexSampleNotes (*projected);

    renameKeptFreeNoteLinks (e);
    holdFreeNoteMoves (t, e);
    moveKeptClipNotes (t, e);

    // The graph's links: the kept ones renamed, unless the stored links
    // changed or name a note that came or went.
    auto s = std::make_unique<FrequencySnapshot> (projected);
    freeNoteGraphLinks (t, e, s);
    solveFreeNoteChanges (t, e, s);

    keepFreeNoteTables (t, e);
    moveFreeNoteFrequencies (t, e);
    auto& removedIds = e.removedIds;
    auto& storedNowAscending = e.storedNowAscending;
    auto& seeds = e.seeds;
    auto& linkEnds = e.linkEnds;
    auto& adjacency = e.adjacency;
    auto& reachedAt = e.reachedAt;
    auto& endsKept = e.endsKept;
    s->frequencies = k.frequencies;
    GroupsToResolve groups;
    for (const auto id : removedIds)
        groups.add (id);
    for (const auto at : seeds)
    {
        groups.addNote (k.keys[at]);
    }
    takeChangedAnswers (*s, s->frequencies, e.solved, FreeNoteEdit::KeysNow { k }, reachedAt, groups, [] (int32_t, float) {});
    if (! e.answeredBelowRoots.empty())
        takeAnswersBelowRoots (*s, treeSums, e.answeredBelowRoots);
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
    if (e.takenAsGraph)
    {
        k.storedLinks = k.links; // the links taken became the graph's
        if (storedNowAscending)
            k.knowStoredIdsAscending (true);
    }
    else if (! t.linksAsKept)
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
    // The kept answers were the snapshot's before its writes above, and
    // keepReachedAnswers would make the same writes to them: so they are the
    // snapshot's, shared (a retune below a moved slave writes tens of thousands).
    k.frequencies = s->frequencies;
    keepGroupAnswers (k.groupFrequencies, *s, groups.keys);
    reusedLast = true;
    treeSumsStand = e.onTreeSums;
    return s;
}
} // namespace Sonvale::harmony
