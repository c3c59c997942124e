#include "harmony/RenderSnapshotBuilderFreeNoteEdit.h"

#include "harmony/HarmonicGraphSolver.h"
#include "harmony/KeptTreeSolve.h"
#include "harmony/LinkStore.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/ParallelChunks.h"
#include "model/TimelineProjection.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <utility>

// Free notes added or deleted: the graph's links, their ends, and the notes to solve again.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
// Distinct positions below `count`, in ascending order: many (a retune below
// a moved slave lists tens of thousands) by one pass over a bitmap of them.
void sortDistinctPositions (std::vector<uint32_t>& positions, size_t count)
{
    constexpr size_t manyPositions = 4096;
    if (positions.size() < manyPositions)
    {
        std::sort (positions.begin(), positions.end());
        return;
    }
    std::vector<uint64_t> bits ((count + 63) / 64, 0);
    for (const auto at : positions)
    {
        if (at >= count || ((bits[at >> 6] >> (at & 63)) & 1) != 0)
        {
            std::sort (positions.begin(), positions.end()); // not as said
            return;
        }
        bits[at >> 6] |= uint64_t { 1 } << (at & 63);
    }
    size_t n = 0;
    for (size_t w = 0; w < bits.size(); ++w)
        for (auto word = bits[w]; word != 0; word &= word - 1)
            positions[n++] = static_cast<uint32_t> (w * 64 + static_cast<size_t> (std::countr_zero (word)));
}

// Whether the links now are those before but the ones naming an erased
// note, in their order, within the stretch where they differ.
bool onlyLinksOfErasedGone (LinkListView before, LinkListView after, const GraphLinkStretch& stretch,
                            const std::vector<int32_t>& removedIds)
{
    if (stretch.prefix + stretch.suffix > before.size() || stretch.prefix + stretch.suffix > after.size())
        return false;
    const auto names = [&removedIds] (int32_t id) { return std::find (removedIds.begin(), removedIds.end(), id) != removedIds.end(); };
    // The links the patch took out, told: each must name an erased note
    // (the store's indexes gave the patch every link naming one, so none
    // stays).
    if (stretch.onlyErasedKnown)
    {
        if (after.size() + stretch.onlyErased.size() != before.size())
            return false;
        for (const auto at : stretch.onlyErased)
            if (at >= before.size() || ! (names (before[at].slaveNoteId) || names (before[at].masterNoteId)))
                return false;
        return true;
    }
    auto j = stretch.prefix;
    const auto afterEnd = after.size() - stretch.suffix;
    for (auto i = stretch.prefix; i + stretch.suffix < before.size(); ++i)
    {
        const auto& was = before[i];
        if (names (was.slaveNoteId) || names (was.masterNoteId))
            continue;
        if (j == afterEnd)
            return false;
        const auto& now = after[j++];
        if (was.id != now.id || was.slaveNoteId != now.slaveNoteId || was.masterNoteId != now.masterNoteId
            || was.slaveHarmonic != now.slaveHarmonic || was.masterHarmonic != now.masterHarmonic
            || was.octaveTranspose != now.octaveTranspose)
            return false;
    }
    return j == afterEnd;
}

// A note erased whose slaves the deletion linked to its master instead: the
// links now are those before but the ones naming it, in their order, and
// then one link for each of its slaves (each the slave's only one before),
// from the slave to the note's master, put in last. Each slave's new link,
// as (slave id, link); false when the links differ otherwise.
bool slavesRelinkedToMaster (LinkListView before, LinkListView after, const GraphLinkStretch& stretch, int32_t erased,
                             std::vector<std::pair<int32_t, HarmonicLink>>& relinked)
{
    relinked.clear();
    if (stretch.suffix != 0 || stretch.prefix > before.size() || stretch.prefix > after.size())
        return false;
    int32_t master = 0;
    bool hasMaster = false;
    std::vector<int32_t> slaves;
    auto j = stretch.prefix;
    for (auto i = stretch.prefix; i < before.size(); ++i)
    {
        const auto& was = before[i];
        if (was.slaveNoteId == erased || was.masterNoteId == erased)
        {
            if (was.slaveNoteId == was.masterNoteId || (was.slaveNoteId == erased && hasMaster))
                return false;
            if (was.slaveNoteId == erased)
            {
                master = was.masterNoteId;
                hasMaster = true;
            }
            else
                slaves.push_back (was.slaveNoteId);
            continue;
        }
        if (j == after.size())
            return false;
        const auto& now = after[j++];
        if (was.id != now.id || was.slaveNoteId != now.slaveNoteId || was.masterNoteId != now.masterNoteId
            || was.slaveHarmonic != now.slaveHarmonic || was.masterHarmonic != now.masterHarmonic
            || was.octaveTranspose != now.octaveTranspose)
            return false;
    }
    if (! hasMaster || slaves.empty() || after.size() - j != slaves.size())
        return false;
    std::sort (slaves.begin(), slaves.end());
    if (std::adjacent_find (slaves.begin(), slaves.end()) != slaves.end())
        return false;
    for (; j < after.size(); ++j)
    {
        const auto& now = after[j];
        if (now.masterNoteId != master || now.slaveHarmonic <= 0 || now.masterHarmonic <= 0
            || ! std::binary_search (slaves.begin(), slaves.end(), now.slaveNoteId))
            return false;
        relinked.emplace_back (now.slaveNoteId, now);
    }
    std::sort (relinked.begin(), relinked.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < relinked.size(); ++i)
        if (relinked[i].first != slaves[i])
            return false;
    return true;
}
// The slaves of the one note erased (an id may be listed more than once)
// when it is the root of its group in the sums.
std::vector<uint32_t> slavesOfErasedRoot (const KeptTreeSolve& sums, const std::vector<int32_t>& removedIds)
{
    std::vector<uint32_t> slaves;
    if (removedIds.empty() || std::any_of (removedIds.begin(), removedIds.end(), [&] (int32_t id) { return id != removedIds.front(); }))
        return slaves;
    const auto slot = sums.slotOf (removedIds.front());
    if (slot != KeptTreeSolve::none && ! sums.hasMaster (slot))
        sums.forEachSlaveOf (slot, [&] (uint32_t slave) { slaves.push_back (slave); });
    return slaves;
}
} // namespace

void RenderSnapshotBuilder::renameKeptFreeNoteLinks (FreeNoteEdit& e)
{
    auto& k = *kept;
    const auto shift = e.shift;
    // The kept links and their ends, renamed and moved, stand for the last
    // build's: the links to solve again are those that differ from them.
    // (A new list: the last snapshot holds the kept one.)
    if (shift != 0)
    {
        // No branch per end: the step is added or not.
        auto renamedLinks = k.links.view().toVector();
        const auto lo = static_cast<uint32_t> (e.lo), width = static_cast<uint32_t> (e.hi) - lo;
        const auto step = static_cast<uint32_t> (shift);
        const auto renamed = [lo, width, step] (int32_t id) {
            const auto at = static_cast<uint32_t> (id);
            return static_cast<int32_t> (at + (at - lo < width ? step : 0u));
        };
        for (auto& link : renamedLinks)
        {
            link.slaveNoteId = renamed (link.slaveNoteId);
            link.masterNoteId = renamed (link.masterNoteId);
        }
        k.links = std::move (renamedLinks);
    }
}

void RenderSnapshotBuilder::freeNoteGraphLinks (Taken& t, FreeNoteEdit& e, std::unique_ptr<FrequencySnapshot>& s)
{
    auto& k = *kept;
    auto& removedIds = e.removedIds;
    auto& addedIds = e.addedIds;
    auto& relink = e.relink;
    auto& storedNowAscending = e.storedNowAscending;
    auto& stretch = e.stretch;
    // The graph's links: the kept ones renamed, unless the stored links
    // changed or name a note that came or went.
    // The kept stored links stand for the taken ones when the store said so.
    const SharedLinkList& storedList = t.linksAsKept ? k.storedLinks : t.links;
    const LinkListView storedNow = storedList;
    relink = t.linksAsKept ? t.linksNameChanged : ! sameLinksWithin (t.links, k.storedLinks, t.linksWindowKnown, t.linksFront, t.linksBack);
    if (! relink && ! t.linksAsKept)
    {
        IdHashSet<int32_t> changedIds;
        for (const auto* ids : { &removedIds, &addedIds })
            for (const auto id : *ids)
                changedIds.try_emplace (id);
        // The same pass tells, as the store's index does in take, whether a
        // link names a kept note in the windows (those solved again): when
        // none does and each is a free note, no group reaches past them.
        IdHashSet<int32_t> windowIds;
        bool windowsFree = true;
        for (const auto& window : t.windows)
            for (const auto at : window.entries)
                if (windowsFree && at < e.count)
                {
                    if (k.origins[at].clip != TimelineOrigin::freeOrigin || e.before[at].fromClipId >= 0)
                        windowsFree = false;
                    else
                        windowIds.try_emplace (e.before[at].id);
                }
        bool windowsNamed = false;
        for (const auto& link : t.links)
        {
            if (changedIds.count (link.slaveNoteId) != 0 || changedIds.count (link.masterNoteId) != 0)
            {
                relink = true;
                break;
            }
            windowsNamed = windowsNamed || windowIds.count (link.slaveNoteId) != 0 || windowIds.count (link.masterNoteId) != 0;
        }
        if (! relink && windowsFree && ! windowsNamed)
            t.windowsUnlinked = true;
    }
    // Links that stay (no rename, no relink) are the last snapshot's: shared.
    // Carried again, or on nodes with no clip notes the kept graph links with
    // those the store's indexes name worked out again (ids ascending, so
    // each is found by its id).
    // The stored stretch the patch reads: the hint's window, or the one
    // told apart from the links appended since.
    const auto front = t.linksPatchedAround ? t.linksAroundFront : t.linksFront;
    const auto back = t.linksPatchedAround ? t.linksAroundBack : t.linksBack;
    const auto appended = t.linksPatchedAround ? t.linksAppended : size_t { 0 };
    // Or each splice the store told exactly.
    std::optional<StoredSplices> splices;
    if (relink && t.linksPatched)
        splices = t.linksPatchedSpliced ? std::optional<StoredSplices> (t.linkSplices)
                                        : splicesOfWindow (front, back, appended, k.storedLinks.size(), storedNow.size());
    if (relink && t.linksPatched && splices && k.storedIdsAscending())
    {
        // Each splice's links, the one before and the one after (not past the next splice's start).
        storedNowAscending = true;
        for (size_t i = 0; i < splices->size() && storedNowAscending; ++i)
        {
            const auto& sp = (*splices)[i];
            const auto limit = i + 1 < splices->size() ? (*splices)[i + 1].nowAt : storedNow.size();
            storedNowAscending = idsAscending (storedNow, sp.nowAt, std::min (sp.nowAt + sp.inserted + 1, std::max (limit, sp.nowAt + sp.inserted)));
        }
    }
    linksPatchedLast = relink && storedNowAscending;
    const auto isFree = [&nodes = *k.nodes] (int32_t id) { return nodes.carriesAsFreeNote (id); };
    // With the graph's list the stored one and every link looked at again
    // passing, the patch would give the links taken as they are: they become
    // the graph's without a copy.
    std::optional<GraphLinkStretch> allPass;
    if (linksPatchedLast && ! t.linksAsKept && k.links.shared() != nullptr && k.links.shared() == k.storedLinks.shared())
        allPass = stretchWhenAllPass (k.links, t.links, *splices, t.affectedLinks, isFree);
    e.takenAsGraph = allPass.has_value();
    linksTakenAsGraphLast = e.takenAsGraph;
    if (allPass)
    {
        stretch = *allPass;
        s->links = std::move (t.links);
    }
    else if (linksPatchedLast)
        s->links = patchedFreeNoteLinks (k.links.vector(), k.storedLinks, storedNow, *splices, t.affectedLinks, isFree, &stretch);
    else if (relink)
    {
        k.applyHeldCurrentShift(); // carry renames by today's ids
        s->links = carry (storedList);
    }
    else
        s->links = k.links;
    k.adjacency = {}; // positions moved
}

void RenderSnapshotBuilder::solveFreeNoteChanges (Taken& t, FreeNoteEdit& e, std::unique_ptr<FrequencySnapshot>& s)
{
    auto& k = *kept;
    const auto count = e.count;
    const auto total = e.total;
    auto& placedAt = e.placedAt;
    auto& arrivedAt = e.arrivedAt;
    auto& reordered = e.reordered;
    auto& firstMoved = e.firstMoved;
    auto& lastEnd = e.lastEnd;
    auto& removedIds = e.removedIds;
    auto& addedIds = e.addedIds;
    const auto& notes = e.projected->notes.records();
    auto& onlyThisMoveHeld = e.onlyThisMoveHeld;
    auto& undone = e.undone;
    auto& keys = e.keys;
    auto& relink = e.relink;
    auto& stretch = e.stretch;
    auto& seeds = e.seeds;
    auto& linksHeld = e.linksHeld;
    auto& linkEnds = e.linkEnds;
    auto& adjacency = e.adjacency;
    auto& reachedAt = e.reachedAt;
    auto& endsKept = e.endsKept;
    // Notes erased with their links, the graph's links patched: the kept
    // ends and rows stay where they stand, this edit held with them, and
    // the notes to solve are walked to through the rows.
    seeds.assign (arrivedAt.begin(), arrivedAt.end());
    seeds.insert (seeds.end(), reordered.begin(), reordered.end());
    // With the links as they were (none names a note that came or went),
    // kept notes of trees summed before that only changed place keep their
    // groups' answers unless they may decide where those sums start: only
    // the new notes and the others are solved, and the sums stand on.
    e.onTreeSums = false;
    bool seedsUnlinked = t.windowsUnlinked;
    if (! relink && treeSumsOfBuild && treeSums.answersAt (1) && k.clipInstances == 0 && k.nodes->instanceRuns() == 0
        && k.currentOfOriginal.empty() && s->noteIndex.size() == s->notes.size()
        && std::none_of (removedIds.begin(), removedIds.end(), [this] (int32_t id) { return treeSums.slotOf (id) != KeptTreeSolve::none; })
        && std::none_of (addedIds.begin(), addedIds.end(), [this] (int32_t id) { return treeSums.slotOf (id) != KeptTreeSolve::none; }))
    {
        const auto arrivals = arrivedAt.size();
        std::vector<uint32_t> left (seeds.begin(), seeds.begin() + static_cast<std::ptrdiff_t> (arrivals));
        bool summedSolved = false; // a summed group solved again: its sums may not be the answers
        for (auto i = arrivals; i < seeds.size(); ++i)
        {
            const auto at = seeds[i];
            const auto slot = at < notes.size() ? treeSums.slotOf (notes[at].id) : KeptTreeSolve::none;
            if (slot != KeptTreeSolve::none && treeSums.startMovable (slot, notes[at].startBeat))
                continue;
            summedSolved = summedSolved || slot != KeptTreeSolve::none;
            left.push_back (at);
        }
        if (! summedSolved)
        {
            // The new notes alone left: no link names them.
            seedsUnlinked = seedsUnlinked || left.size() == arrivals;
            seeds = std::move (left);
            e.onTreeSums = true;
        }
    }
    // Linked notes erased with their links, nothing else changed: the kept
    // sums let them go (their slaves each a group of its own), and answer
    // for the notes reached if they hold the links found among them.
    bool erasedOnSums = false;
    bool leavesOnly = false;
    // A note with notes below it erased, its slaves linked to its master in
    // its place: they move there in the sums, with the notes below them.
    std::vector<uint32_t> movedSlots, retunedSlots;
    // A group's root erased: each note linked to it becomes the root of a
    // group of its own.
    std::vector<uint32_t> splitRoots;
    bool manySplit = false;
    if (relink && treeSumsOfBuild && treeSums.answersAt (1) && k.clipInstances == 0 && k.nodes->instanceRuns() == 0
        && k.currentOfOriginal.empty() && s->noteIndex.size() == s->notes.size() && arrivedAt.empty() && reordered.empty())
    {
        moveSlavesOnTreeSums (k.links.view(), s->links.view(), stretch, removedIds, movedSlots, retunedSlots);
        splitRoots = slavesOfErasedRoot (treeSums, removedIds);
        // Told by a walk of a hundred notes at most (a walk jumps over the sums).
        manySplit = ! splitRoots.empty()
                    && treeSums.reachesMoreThan (treeSums.slotOf (removedIds.front()), std::min<size_t> (s->notes.size() / 64, 128));
        erasedOnSums = eraseFromTreeSums (removedIds, leavesOnly);
        if (! movedSlots.empty() && ! erasedOnSums)
            treeSums.clear(); // the slaves moved, but the note stayed
    }
    // Leaves gone with their links alone (or the slaves moved as their new
    // links ask): no other note answers anew (but those moved), so none is
    // walked to.
    const bool slavesMoved = ! movedSlots.empty() && erasedOnSums && leavesOnly;
    // A root gone with its links alone: only the notes of the groups split
    // off answer anew, from their sums.
    const bool rootSplit = ! splitRoots.empty() && erasedOnSums && movedSlots.empty();
    const bool leavesGone = erasedOnSums && (leavesOnly || rootSplit) && linksPatchedLast
                            && (slavesMoved || onlyLinksOfErasedGone (k.links.view(), s->links.view(), stretch, removedIds));
    std::vector<uint32_t> heldReached;
    std::vector<HarmonicLink> linksOfReached;
    linksHeld = linksPatchedLast && (t.arrivals.empty() || undone)
                && relinkOnHeldRows (*s, stretch, onlyThisMoveHeld, keys, seeds, heldReached, linksOfReached, undone, ! leavesGone);
    if (linksHeld && leavesGone)
    {
        linksHeldLast = true;
        endsKept = true;
        reachedAt.clear();
        e.solved = {};
        // A large tree split: its notes are many, and every note group one
        // note, so they are answered by slot (a pass in turn over the sums)
        // rather than found each by its position.
        if (rootSplit && manySplit && ! k.freeNotesNameClips)
        {
            e.answeredBelowRoots = std::move (splitRoots);
            splitRoots.clear();
        }
        // The notes moved answer from their new sums (a slave whose sum
        // stayed, and the notes below it, as before).
        std::vector<uint32_t> below;
        for (const auto* tops : { &retunedSlots, &splitRoots })
            for (const auto top : *tops)
                treeSums.forEachBelow (top, [&] (uint32_t slot) { below.push_back (slot); });
        reachedAt.reserve (below.size());
        // Many (a chain's notes below a moved slave): ids come from one
        // counter, so their answers are held by offset, filled in one pass.
        int64_t lowest = INT32_MAX, highest = INT32_MIN;
        for (const auto slot : below)
        {
            lowest = std::min<int64_t> (lowest, treeSums.idAt (slot));
            highest = std::max<int64_t> (highest, treeSums.idAt (slot));
        }
        constexpr size_t manyAnswers = 4096;
        if (below.size() >= manyAnswers && highest - lowest < 4 * static_cast<int64_t> (below.size()))
        {
            const auto span = static_cast<size_t> (highest - lowest + 1);
            std::vector<float> hz (span, 0.0f);
            std::vector<uint8_t> held (span, 0);
            for (const auto slot : below)
                if (const auto at = positionOf (*s, treeSums.idAt (slot)); at != none)
                {
                    reachedAt.push_back (at);
                    const auto offset = static_cast<size_t> (treeSums.idAt (slot) - lowest);
                    hz[offset] = treeSums.frequencyAt (slot);
                    held[offset] = 1;
                }
            e.solved = FrequencyMap::windowFilledInChunks (
                static_cast<int32_t> (lowest), span, 1, [] (size_t chunks, const auto& work) { runChunks (chunks, work); },
                [&] (size_t offset, float& value) {
                    value = hz[offset];
                    return held[offset] != 0;
                });
        }
        else
        {
            e.solved.reserve (below.size());
            for (const auto slot : below)
                if (const auto at = positionOf (*s, treeSums.idAt (slot)); at != none)
                {
                    reachedAt.push_back (at);
                    e.solved.insert_or_assign (treeSums.idAt (slot), treeSums.frequencyAt (slot));
                }
        }
        sortDistinctPositions (reachedAt, s->notes.size());
        e.onTreeSums = true;
        onTreeSumsLast = true;
        return;
    }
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
    // the linked groups of the links that changed. Without the link ends of
    // every link the notes are found by the ids their keys hold: the clip
    // notes' held shift goes in first.
    if (! linksHeld && (s->noteIndex.size() != s->notes.size() || k.linkEnds.size() != k.links.size()))
        k.applyHeldKeyShift();
    reachedAt = linksHeld ? std::move (heldReached)
                           : relink  ? notesToSolve (*s, linkEnds, seeds, adjacency)
                                     : notesToSolveOnKeptLinks (*s, linkEnds, seeds, adjacency, seedsUnlinked);
    // Ends left empty on the kept links: the kept ones hold (not copied).
    endsKept = linksHeld
                          || (! relink && linkEnds.empty() && s->noteIndex.size() == s->notes.size()
                              && k.linkEnds.size() == k.links.size());
    const auto& ends = endsKept ? k.linkEnds : linkEnds;
    // With no link naming a note solved again, none is read; held links
    // found those joining the notes reached.
    const bool unlinked = ! relink && seedsUnlinked && ends.size() == s->links.size();
    const auto& linksOfSolve = unlinked || linksHeld ? linksOfReached : linksAmong (reachedAt, ends, s->links, linksOfReached);
    if (erasedOnSums && answerOnTreeSums (notes, reachedAt, linksOfSolve, e.solved))
    {
        e.onTreeSums = true;
        onTreeSumsLast = true;
        return;
    }
    if (erasedOnSums)
        treeSums.clear(); // they follow the erasure but not these links
    e.solved = solveProjectedNotes (recordsAt (notes, reachedAt), linksOfSolve);
}

void RenderSnapshotBuilder::moveSlavesOnTreeSums (LinkListView before, LinkListView after, const GraphLinkStretch& stretch,
                                                  const std::vector<int32_t>& removedIds, std::vector<uint32_t>& moved,
                                                  std::vector<uint32_t>& retuned)
{
    moved.clear();
    retuned.clear();
    // One note (an id may be listed more than once).
    if (removedIds.empty() || std::any_of (removedIds.begin(), removedIds.end(), [&] (int32_t id) { return id != removedIds.front(); }))
        return;
    // Off its group's start path, as eraseFromTreeSums asks: so are the notes below it.
    const auto slot = treeSums.slotOf (removedIds.front());
    if (slot == KeptTreeSolve::none || ! treeSums.retunesBelow (slot) || ! treeSums.hasNotesBelow (slot))
        return;
    std::vector<std::pair<int32_t, HarmonicLink>> relinked;
    if (! slavesRelinkedToMaster (before, after, stretch, removedIds.front(), relinked))
        return;
    const auto master = treeSums.masterAt (slot);
    for (const auto& [id, link] : relinked)
    {
        const auto at = treeSums.slotOf (id);
        if (at == KeptTreeSolve::none || treeSums.masterAt (at) != slot || treeSums.slotOf (link.masterNoteId) != master)
            return;
    }
    // The master lies above the note, so none of them is below a slave.
    for (const auto& [id, link] : relinked)
    {
        const auto at = treeSums.slotOf (id);
        if (treeSums.rehang (at, master, linkRatioLog (link)))
            retuned.push_back (at);
        moved.push_back (at);
    }
}

bool RenderSnapshotBuilder::eraseFromTreeSums (const std::vector<int32_t>& removedIds, bool& leavesOnly)
{
    leavesOnly = true;
    std::vector<int32_t> erased; // an id may be listed more than once
    for (const auto id : removedIds)
    {
        const auto slot = treeSums.slotOf (id);
        if (slot == KeptTreeSolve::none)
        {
            // Else its links may have joined notes the sums do not hold.
            leavesOnly = leavesOnly && std::find (erased.begin(), erased.end(), id) != erased.end();
            continue;
        }
        // A note on its group's start path (not its root) decides where the
        // group is summed from: the sums cannot follow its going.
        if (treeSums.hasMaster (slot) && ! treeSums.retunesBelow (slot))
        {
            if (! erased.empty())
                treeSums.clear();
            return false;
        }
        leavesOnly = leavesOnly && ! treeSums.hasNotesBelow (slot);
        if (! treeSums.erase (slot)) // cleared
            return false;
        erased.push_back (id);
    }
    return ! erased.empty() && treeSums.answersAt (1);
}

bool RenderSnapshotBuilder::answerOnTreeSums (const RenderNoteRecords& notes, const std::vector<uint32_t>& reachedAt,
                                              const std::vector<HarmonicLink>& links, FrequencyMap& answers)
{
    // The solve would read the reached notes (each kept as summed) and the
    // links among them: these must be the sums' trees, whole, link for link.
    std::vector<uint32_t> slots;
    slots.reserve (reachedAt.size());
    size_t linked = 0;
    for (const auto at : reachedAt)
    {
        const auto slot = at < notes.size() ? treeSums.slotOf (notes[at].id) : KeptTreeSolve::none;
        if (slot == KeptTreeSolve::none)
            return false;
        slots.push_back (slot);
        linked += treeSums.hasMaster (slot) ? 1 : 0;
    }
    if (links.size() != linked)
        return false;
    std::vector<uint8_t> linkedSeen;
    for (const auto& link : links)
    {
        const auto slave = treeSums.slotOf (link.slaveNoteId);
        if (link.slaveHarmonic <= 0 || link.masterHarmonic <= 0 || slave == KeptTreeSolve::none || ! treeSums.hasMaster (slave)
            || treeSums.masterAt (slave) != treeSums.slotOf (link.masterNoteId)
            || std::bit_cast<uint64_t> (treeSums.ratioLogAt (slave)) != std::bit_cast<uint64_t> (linkRatioLog (link)))
            return false;
        if (slave >= linkedSeen.size())
            linkedSeen.resize (slave + 1, 0);
        if (linkedSeen[slave] != 0)
            return false;
        linkedSeen[slave] = 1;
    }
    // Every member of each group reached: a group's count of reached notes is its size.
    std::vector<std::pair<uint32_t, uint32_t>> roots; // (root, reached members)
    {
        std::vector<uint32_t> byRoot;
        byRoot.reserve (slots.size());
        for (const auto slot : slots)
            byRoot.push_back (treeSums.rootAt (slot));
        std::sort (byRoot.begin(), byRoot.end());
        for (size_t i = 0; i < byRoot.size();)
        {
            auto j = i;
            while (j < byRoot.size() && byRoot[j] == byRoot[i])
                ++j;
            roots.emplace_back (byRoot[i], static_cast<uint32_t> (j - i));
            i = j;
        }
    }
    for (const auto& [root, reached] : roots)
        if (root == KeptTreeSolve::none || treeSums.slotsBelow (root).size() != reached)
            return false;
    answers = {};
    answers.reserve (slots.size());
    for (const auto slot : slots)
        answers.insert_or_assign (treeSums.idAt (slot), treeSums.frequencyAt (slot));
    return true;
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
