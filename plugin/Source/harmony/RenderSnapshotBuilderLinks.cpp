#include "harmony/RenderSnapshotBuilderKept.h"
#include "harmony/PatchedFreeNoteLinks.h"
#include "harmony/KeptTreeSolve.h"

#include "harmony/HarmonicGraphSolver.h"
#include "harmony/LinkRowsAtPositions.h"
#include "harmony/ReachAlongLinks.h"
#include "harmony/RenderSnapshotBuilderShared.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <optional>
#include <utility>

// The builder's links: comparing the links taken with the kept ones, the
// graph's links after a link edit or an edit in place, and the notes the
// changed links reach.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
bool sameLink (const HarmonicLink& x, const HarmonicLink& y) noexcept
{
    return x.id == y.id && x.slaveNoteId == y.slaveNoteId && x.masterNoteId == y.masterNoteId && x.slaveHarmonic == y.slaveHarmonic
           && x.masterHarmonic == y.masterHarmonic && x.octaveTranspose == y.octaveTranspose;
}
} // namespace

bool snapshotbuilder::sameLinks (LinkListView a, LinkListView b) noexcept
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), sameLink);
}

bool snapshotbuilder::sameLinksWithin (LinkListView a, LinkListView b, bool known,
                                       size_t front, size_t back) noexcept
{
    if (! known || a.size() != b.size() || front + back > a.size())
        return sameLinks (a, b);
    const auto first = static_cast<std::ptrdiff_t> (front), last = static_cast<std::ptrdiff_t> (a.size() - back);
    return std::equal (a.begin() + first, a.begin() + last, b.begin() + first, sameLink);
}

namespace
{
// The graph links for `links` when they differ from the stored links the
// graph links were carried from only in harmonics and octaves (the same ids
// and ends in the same order): carrying does not read those, so every graph
// link stays where it is with its ids and ends, and takes the fields of the
// stored link it was carried from. The first copy of a stored link keeps its
// id, later copies take ids above every stored one, so each stored link's
// copies are the run from its id up to the next stored id, the runs in the
// stored links' order (a stored link carried nowhere has none). Else a carry.
// Taken so, stretch hears where the result differs from graphLinks for the
// solve (as runDifferingForSolve finds it) and stretchKnown is set.
template <typename Carry>
std::vector<HarmonicLink> carriedLinks (const std::vector<HarmonicLink>& graphLinks, const std::vector<HarmonicLink>& stored,
                                        const std::vector<HarmonicLink>& links, Carry carry, GraphLinkStretch& stretch,
                                        bool& stretchKnown)
{
    stretchKnown = false;
    if (links.size() != stored.size())
        return carry (links);
    int64_t largest = 0;
    bool ascending = true; // stored ids, strictly: the usual order, as the store hands out ids
    std::vector<uint32_t> changed;
    for (size_t i = 0; i < links.size(); ++i)
    {
        const auto& a = links[i];
        const auto& b = stored[i];
        if (a.id != b.id || a.slaveNoteId != b.slaveNoteId || a.masterNoteId != b.masterNoteId)
            return carry (links);
        if (a.slaveHarmonic != b.slaveHarmonic || a.masterHarmonic != b.masterHarmonic
            || a.octaveTranspose != b.octaveTranspose)
            changed.push_back (static_cast<uint32_t> (i));
        ascending = ascending && (i == 0 || links[i - 1].id < a.id);
        largest = std::max<int64_t> (largest, a.id);
    }
    // Fresh ids count up from above every stored id; they must not wrap.
    if (largest + static_cast<int64_t> (graphLinks.size()) >= INT32_MAX)
        return carry (links);
    auto result = graphLinks;
    size_t first = result.size(), last = 0; // the graph links whose fields change
    const auto takeFields = [&] (HarmonicLink& link, const HarmonicLink& from) {
        if (link.slaveHarmonic == from.slaveHarmonic && link.masterHarmonic == from.masterHarmonic
            && link.octaveTranspose == from.octaveTranspose)
            return;
        link.slaveHarmonic = from.slaveHarmonic;
        link.masterHarmonic = from.masterHarmonic;
        link.octaveTranspose = from.octaveTranspose;
        const auto at = static_cast<size_t> (&link - result.data());
        first = std::min (first, at);
        last = std::max (last, at);
    };
    const auto taken = [&] {
        // None changed: the whole list is the front both share.
        stretch = first == result.size() ? GraphLinkStretch { result.size(), 0 } : GraphLinkStretch { first, result.size() - 1 - last };
        stretchKnown = true;
    };
    if (ascending)
    {
        // Each run's stored link is found by walking the stored links on
        // from the last run's: no table of every id.
        size_t next = 0, nextChanged = 0;
        const HarmonicLink* from = nullptr; // the stored link of the run, when changed
        for (auto& link : result)
        {
            if (link.id <= largest)
            {
                while (next < links.size() && links[next].id < link.id)
                    ++next;
                if (next == links.size() || links[next].id != link.id)
                    return carry (links);
                while (nextChanged < changed.size() && changed[nextChanged] < next)
                    ++nextChanged;
                from = nextChanged < changed.size() && changed[nextChanged] == next ? &links[next] : nullptr;
                ++next;
            }
            if (from != nullptr)
                takeFields (link, *from);
        }
        taken();
        return result;
    }
    IdHashMap<int32_t, uint32_t> storedAt; // stored id -> index (ids distinct)
    storedAt.reserve (links.size());
    for (uint32_t i = 0; i < links.size(); ++i)
        if (! storedAt.try_emplace (links[i].id, i).second)
            return carry (links);
    std::vector<uint8_t> isChanged (links.size(), 0);
    for (const auto i : changed)
        isChanged[i] = 1;
    const HarmonicLink* from = nullptr; // the stored link of the run
    for (auto& link : result)
    {
        if (link.id <= largest)
        {
            const auto it = storedAt.find (link.id);
            if (it == storedAt.end())
                return carry (links);
            from = isChanged[it->second] != 0 ? &links[it->second] : nullptr;
        }
        if (from != nullptr)
            takeFields (link, *from);
    }
    taken();
    return result;
}

// carriedLinks where the store's hint says only links [front, size - back)
// may differ and the graph's links are the stored links that pass, each as
// it is (nodes with no clip notes), with ids strictly ascending: only those
// links are compared, and each changed one is found among the graph's by its
// id. None when the lists differ in more than harmonics and octaves there.
// stretch hears where the result differs from graphLinks for the solve (as
// runDifferingForSolve finds it), so the graph links need no compare.
std::optional<std::vector<HarmonicLink>> fieldsTakenInWindow (const std::vector<HarmonicLink>& graphLinks, LinkListView stored,
                                                              LinkListView links, size_t front, size_t back,
                                                              GraphLinkStretch& stretch)
{
    if (links.size() != stored.size() || front + back > links.size())
        return std::nullopt;
    std::vector<size_t> changed;
    for (auto i = front; i + back < links.size(); ++i)
    {
        const auto& a = links[i];
        const auto& b = stored[i];
        if (a.id != b.id || a.slaveNoteId != b.slaveNoteId || a.masterNoteId != b.masterNoteId)
            return std::nullopt;
        if (a.slaveHarmonic != b.slaveHarmonic || a.masterHarmonic != b.masterHarmonic || a.octaveTranspose != b.octaveTranspose)
            changed.push_back (i);
    }
    auto result = graphLinks;
    size_t first = result.size(), last = 0; // the graph links whose fields change
    for (const auto i : changed)
    {
        const auto& from = links[i];
        const auto it = std::lower_bound (result.begin(), result.end(), from.id,
                                          [] (const HarmonicLink& link, int32_t id) { return link.id < id; });
        if (it == result.end() || it->id != from.id)
            continue; // not carried (an end is no free note, or an earlier link joins its pair)
        if (it->slaveNoteId != from.slaveNoteId || it->masterNoteId != from.masterNoteId)
            return std::nullopt;
        if (it->slaveHarmonic == from.slaveHarmonic && it->masterHarmonic == from.masterHarmonic
            && it->octaveTranspose == from.octaveTranspose)
            continue;
        it->slaveHarmonic = from.slaveHarmonic;
        it->masterHarmonic = from.masterHarmonic;
        it->octaveTranspose = from.octaveTranspose;
        const auto at = static_cast<size_t> (it - result.begin());
        first = std::min (first, at);
        last = std::max (last, at);
    }
    // None changed: the whole list is the front both share.
    stretch = first == result.size() ? GraphLinkStretch { result.size(), 0 } : GraphLinkStretch { first, result.size() - 1 - last };
    return result;
}

// fieldsTakenInWindow where the graph's links are the stored list itself:
// the graph's list after the edit is then the links taken, position for
// position, so they are checked in the window and become it without a copy.
bool storedFieldsTakenInWindow (LinkListView stored, LinkListView links, size_t front,
                                size_t back, GraphLinkStretch& stretch)
{
    if (links.size() != stored.size() || front + back > links.size())
        return false;
    size_t first = links.size(), last = 0;
    for (auto i = front; i + back < links.size(); ++i)
    {
        const auto& a = links[i];
        const auto& b = stored[i];
        if (a.id != b.id || a.slaveNoteId != b.slaveNoteId || a.masterNoteId != b.masterNoteId)
            return false;
        if (a.slaveHarmonic != b.slaveHarmonic || a.masterHarmonic != b.masterHarmonic || a.octaveTranspose != b.octaveTranspose)
        {
            first = std::min (first, i);
            last = std::max (last, i);
        }
    }
    stretch = first == links.size() ? GraphLinkStretch { links.size(), 0 } : GraphLinkStretch { first, links.size() - 1 - last };
    return true;
}
} // namespace

namespace
{
// A run of the graph links where the links after an edit join other notes
// than those before: before[before, before + removed) became
// after[after, after + put).
struct LinkRunOfEnds
{
    size_t before = 0, after = 0, removed = 0, put = 0;
};

// The runs between `prefix` and the ends of the two stretches (oldEnd in
// before, newEnd in after) where links differ in id or ends, ascending, and
// into `retuned` the positions in after of the links between them whose
// harmonics or octave changed. Links are matched by id where the ids of both
// stretches ascend (as the graph's links on free notes alone do); else the
// whole stretch is one run (retuned empty).
std::vector<LinkRunOfEnds> runsOfOtherEnds (LinkListView before, LinkListView after, size_t prefix, size_t oldEnd,
                                            size_t newEnd, std::vector<size_t>& retuned)
{
    std::vector<LinkRunOfEnds> runs;
    retuned.clear();
    // Walked on, not looked up by position (the links may be in chunks),
    // the ids checked to ascend on the way.
    auto b = before.begin() + static_cast<std::ptrdiff_t> (prefix);
    auto a = after.begin() + static_cast<std::ptrdiff_t> (prefix);
    size_t i = prefix, j = prefix;
    int64_t lastBefore = prefix > 0 && prefix <= before.size() ? before[prefix - 1].id : INT64_MIN;
    int64_t lastAfter = prefix > 0 && prefix <= after.size() ? after[prefix - 1].id : INT64_MIN;
    bool ascending = true;
    const auto nextBefore = [&] {
        ascending = ascending && b->id > lastBefore;
        lastBefore = b->id;
        ++b, ++i;
    };
    const auto nextAfter = [&] {
        ascending = ascending && a->id > lastAfter;
        lastAfter = a->id;
        ++a, ++j;
    };
    const auto same = [&] { return b->id == a->id && b->slaveNoteId == a->slaveNoteId && b->masterNoteId == a->masterNoteId; };
    while (ascending && (i < oldEnd || j < newEnd))
    {
        if (i < oldEnd && j < newEnd && same())
        {
            if (b->slaveHarmonic != a->slaveHarmonic || b->masterHarmonic != a->masterHarmonic || b->octaveTranspose != a->octaveTranspose)
                retuned.push_back (j);
            nextBefore();
            nextAfter();
            continue;
        }
        const auto i0 = i, j0 = j;
        while (ascending && (i < oldEnd || j < newEnd))
        {
            if (i < oldEnd && j < newEnd && b->id == a->id)
            {
                if (same())
                    break;
                nextBefore();
                nextAfter();
            }
            else if (j == newEnd || (i < oldEnd && b->id < a->id))
                nextBefore();
            else
                nextAfter();
        }
        runs.push_back ({ i0, j0, i - i0, j - j0 });
    }
    if (! ascending)
    {
        retuned.clear();
        runs.assign (1, { prefix, prefix, oldEnd - prefix, newEnd - prefix });
    }
    return runs;
}

// The runs of links erased at these positions (ascending, apart) of a list
// of a list, none put in, as runsOfOtherEnds finds them when the ids ascend.
std::vector<LinkRunOfEnds> runsOfErased (const std::vector<size_t>& erased)
{
    std::vector<LinkRunOfEnds> runs;
    for (size_t i = 0; i < erased.size();)
    {
        auto j = i + 1;
        while (j < erased.size() && erased[j] == erased[j - 1] + 1)
            ++j;
        runs.push_back ({ erased[i], erased[i] - i, j - i, 0 });
        i = j;
    }
    return runs;
}

// The stretch less the links at its two ends that both lists hold alike.
GraphLinkStretch narrowedStretch (LinkListView before, LinkListView after,
                                  GraphLinkStretch stretch) noexcept
{
    const auto shorter = std::min (before.size(), after.size());
    while (stretch.prefix + stretch.suffix < shorter && sameLink (before[stretch.prefix], after[stretch.prefix]))
        ++stretch.prefix;
    while (stretch.prefix + stretch.suffix < shorter
           && sameLink (before[before.size() - 1 - stretch.suffix], after[after.size() - 1 - stretch.suffix]))
        ++stretch.suffix;
    return stretch;
}

// Where two lists of graph links differ for the solve, as a stretch.
GraphLinkStretch differingStretch (LinkListView before, LinkListView after) noexcept
{
    const auto run = runDifferingForSolve (before, after);
    return { run.prefix, run.suffix };
}
} // namespace

// On nodes with no clip-note instances a carry keeps each link that joins
// two free notes as it is, in order, and drops the rest (and repeats): as
// many graph links as stored ones are the stored ones.
void RenderSnapshotBuilder::Kept::keepStoredLinks (SharedLinkList&& taken)
{
    if (nodes != nullptr && nodes->instanceRuns() == 0 && links.size() == taken.size())
        storedLinks = links;
    else
        storedLinks = std::move (taken);
}

// Which notes to solve again. The old and new graph links differ only in a
// middle run (the same prefix and suffix). A linked group that no link of
// that run touches has the same members, the same links in the same order
// and the same note fields as before, so its solve is unchanged; the notes to
// solve again are the groups, in the new links, of every note the run names.
// They keep their timeline order, so each group is walked from the same first
// note as in the whole solve.
std::vector<uint32_t> RenderSnapshotBuilder::notesToSolve (const FrequencySnapshot& s,
                                                          std::vector<std::pair<uint32_t, uint32_t>>& ends,
                                                          const std::vector<uint32_t>& seeds,
                                                          Kept::Adjacency& adjacency,
                                                          const GraphLinkStretch* stretch, bool* endsKept) const
{
    const auto& k = *kept;
    const auto& notes = s.notes;
    const auto before = k.links.view();
    const auto after = s.links.view();
    std::vector<uint32_t> reached;

    ends.clear();
    endsAsKeptLast = false;
    linkRunLast = {};
    if (endsKept != nullptr)
        *endsKept = false;
    if (s.noteIndex.size() != notes.size() || k.linkEnds.size() != before.size())
    {
        // Repeated free-note ids: every note any old or new link names.
        IdHashSet<int32_t> named;
        named.reserve ((before.size() + after.size()) * 2);
        for (const auto* links : { &before, &after })
            for (const auto& link : *links)
            {
                named.try_emplace (link.slaveNoteId);
                named.try_emplace (link.masterNoteId);
            }
        for (size_t i = 0; i < notes.size(); ++i)
            if (named.count (k.keys[i].id) != 0)
                reached.push_back (static_cast<uint32_t> (i));
        return reached;
    }

    // The ends of the unchanged links are where they were.
    const ChangedLinkRun known { stretch != nullptr ? stretch->prefix : 0, stretch != nullptr ? stretch->suffix : 0 };
    // The run known, as many links as before, each joining the notes it
    // joined (a ratio or octave edit): the kept ends are the new ones, and
    // are not copied when the caller keeps them.
    bool asKept = endsKept != nullptr && stretch != nullptr && before.size() == after.size()
                  && known.prefix + known.suffix <= after.size();
    for (auto i = known.prefix; asKept && i + known.suffix < after.size(); ++i)
        asKept = endsOf (s, after[i]) == k.linkEnds[i];
    const auto [prefix, suffix] = asKept ? known : changedLinkRun (s, before, k.linkEnds, ends, stretch != nullptr ? &known : nullptr);
    if (endsKept != nullptr)
        *endsKept = asKept;
    const auto& endsNow = asKept ? k.linkEnds : ends;
    linkRunLast = { true, prefix, suffix, before.size(), after.size() };
    // Every link joins the notes it joined (a ratio or octave edit): the
    // kept link rows stand for the new links.
    endsAsKeptLast = asKept
                     || (before.size() == after.size()
                         && std::equal (ends.begin() + static_cast<std::ptrdiff_t> (prefix),
                                        ends.end() - static_cast<std::ptrdiff_t> (suffix),
                                        k.linkEnds.begin() + static_cast<std::ptrdiff_t> (prefix)));

    // Marks by position, all zero between builds: set for the reached notes
    // and cleared for them alone once done (dropped on a throw).
    auto& isReached = reachMarks;
    if (isReached.size() != notes.size())
        isReached.resize (notes.size(), 0);
    const DropMarksOnThrow dropOnThrow { isReached };
    const auto reach = [&] (uint32_t at) {
        if (at != none && isReached[at] == 0)
        {
            reached.push_back (at);
            isReached[at] = 1;
        }
    };
    for (size_t i = prefix; i + suffix < before.size(); ++i)
    {
        reach (k.linkEnds[i].first);
        reach (k.linkEnds[i].second);
    }
    for (size_t i = prefix; i + suffix < after.size(); ++i)
    {
        reach (endsNow[i].first);
        reach (endsNow[i].second);
    }
    for (const auto at : seeds)
        reach (at);
    if (reached.empty())
        return reached;

    // The groups of those notes in the new links (the links the solve uses).
    // The kept neighbours hold while every link joins the same ends and is
    // as usable as before (a ratio edit): they are made from nothing else.
    bool linksAsKept = before.size() == after.size();
    for (size_t i = prefix; linksAsKept && i + suffix < after.size(); ++i)
        linksAsKept = endsNow[i] == k.linkEnds[i] && linkSolves (before[i]) == linkSolves (after[i]);
    const bool keptHolds = linksAsKept && k.adjacency.rowStart.size() == notes.size() + 1;
    if (! keptHolds)
    {
        auto& rowStart = adjacency.rowStart;
        rowStart.assign (notes.size() + 1, 0);
        std::vector<std::pair<uint32_t, uint32_t>> edges;
        edges.reserve (after.size());
        for (size_t i = 0; i < after.size(); ++i)
        {
            if (! linkSolves (after[i]))
                continue;
            const auto [slave, master] = endsNow[i];
            if (slave == none || master == none)
                continue;
            edges.emplace_back (slave, master);
            ++rowStart[slave + 1];
            ++rowStart[master + 1];
        }
        for (size_t i = 0; i < notes.size(); ++i)
            rowStart[i + 1] += rowStart[i];
        adjacency.neighbours.resize (edges.size() * 2);
        std::vector<uint32_t> cursor (rowStart.begin(), rowStart.end() - 1);
        for (const auto& [a, b] : edges)
        {
            adjacency.neighbours[cursor[a]++] = b;
            adjacency.neighbours[cursor[b]++] = a;
        }
    }
    const auto& rowStart = keptHolds ? k.adjacency.rowStart : adjacency.rowStart;
    const auto& neighbours = keptHolds ? k.adjacency.neighbours : adjacency.neighbours;
    for (size_t next = 0; next < reached.size(); ++next)
    {
        const auto at = reached[next];
        for (auto e = rowStart[at]; e < rowStart[at + 1]; ++e)
            reach (neighbours[e]);
    }
    for (const auto at : reached)
        isReached[at] = 0;
    std::sort (reached.begin(), reached.end());
    return reached;
}

void RenderSnapshotBuilder::takeLinksAffectedByLinkEdit()
{
    const auto& k = *kept;
    auto& t = taken;
    // Only for links made or gone: a ratio or octave edit keeps the count and
    // is read from the window alone (fieldsTakenInWindow), without the indexes.
    if (hintedStoreOfTake == nullptr || ! t.linksWindowKnown || t.linksAsKept || t.links.size() == k.storedLinks.size()
        || k.nodes->instanceRuns() != 0 || k.clipInstances != 0 || ! k.currentOfOriginal.empty())
        return;
    constexpr size_t mostLooked = 4096;
    if (auto affected = linksAffectedByFreeNotes (*hintedStoreOfTake, t.linksFront, t.linksBack, k.storedLinks, {}, mostLooked))
    {
        t.linksPatched = true;
        t.affectedLinks = std::move (*affected);
    }
}

bool RenderSnapshotBuilder::relinkOnKeptRows (const FrequencySnapshot& s, const GraphLinkStretch& stretch,
                                              const std::vector<uint32_t>& seeds, std::vector<uint32_t>& reached,
                                              std::vector<HarmonicLink>& among)
{
    auto& k = *kept;
    auto& rows = k.linkRows;
    const auto count = static_cast<uint32_t> (s.notes.size());
    if (! k.linkEndMoves.identity() || k.linkEnds.size() != k.links.size() || s.noteIndex.size() != count)
        return false;
    const auto makeRows = [&] {
        makeLinkRows (k.linkEnds, count, rows.rowStart, rows.links);
        rows.changes = {};
        rows.linkCount = static_cast<uint32_t> (k.linkEnds.size());
    };
    const bool stood = rows.rowStart.size() == static_cast<size_t> (count) + 1 && rows.linkCount == k.linkEnds.size();
    if (! stood)
        makeRows();
    // With no moves held the rows are read at today's positions, as after an
    // undo of held erasures (count keys).
    if (relinkOnHeldRows (s, stretch, false, count, seeds, reached, among, true))
        return true;
    if (! stood || rows.changes.identity())
        return false;
    // The link edits held grew too many: rows made for today's ends take this one.
    makeRows();
    return relinkOnHeldRows (s, stretch, false, count, seeds, reached, among, true);
}

namespace
{
// Templated on the builder's private state types (given where it calls
// them), so its steps stay in this file and out of its header.
template <typename Kept, typename Taken>
struct LinkEditSteps
{
    // Notes changed in place: new records at the same positions; a change of
    // what the solve reads seeds the groups to solve again. lengthsAsIn gets
    // the kept notes when no length changed.
    // solveRead: the changes that reach what a solve reads, found as the
    // records are written (a retune writes every note of a tree: one pass
    // over them); their positions seed the groups solved again.
    // The take may have written them already (writtenAhead).
    static std::shared_ptr<const ProjectedNotes> editedNotes (const Kept& k, Taken& t,
                                                              std::vector<RenderNoteList::SolveReadChange>& solveRead,
                                                              const ProjectedNotes*& lengthsAsIn)
    {
        if (t.changedNotes.empty() && ! t.writtenAhead)
            return k.projected;
        bool lengthsKept = true;
        auto edited = std::make_shared<ProjectedNotes>();
        if (t.writtenAhead)
        {
            edited->notes = std::move (*t.writtenAhead);
            t.writtenAhead.reset();
            solveRead = std::move (t.solveReadAhead);
            lengthsKept = t.lengthsKeptAhead;
        }
        else
            edited->notes = k.projected->notes.withChanges (t.changedNotes, solveRead, lengthsKept);
        edited->indexes = k.projected->indexes; // same places, same ids
        indexSampleNotes (*edited);
        if (lengthsKept)
            lengthsAsIn = k.projected.get();
        return edited;
    }

    // The graph's links for the links taken, and how they were found.
    struct GraphLinks
    {
        bool linksAsStored = false;
        // With the graph's list the stored one, the links taken become the graph's.
        bool takenAsGraph = false;
        bool patched = false;
        std::optional<std::vector<HarmonicLink>> windowed;
        GraphLinkStretch stretch; // where they differ from the kept ones for the solve, when known
        bool stretchKnown = false;
    };

    // Whether the kept nodes let the store's window stand for the edit: no
    // clip notes, nothing renamed, the stored ids ascending.
    static bool windowReadable (const Kept& k)
    {
        return k.nodes->instanceRuns() == 0 && k.clipInstances == 0 && k.currentOfOriginal.empty() && k.storedIdsAscending();
    }

    // A ratio or octave edit read through the store's hint on nodes with no
    // clip notes: the graph's links found by id, the rest not compared.
    static void fieldsInWindow (const Kept& k, const Taken& t, GraphLinks& g)
    {
        if (k.links.shared() != nullptr && k.links.shared() == k.storedLinks.shared())
            g.takenAsGraph = storedFieldsTakenInWindow (k.storedLinks, t.links, t.linksFront, t.linksBack, g.stretch);
        else
            g.windowed = fieldsTakenInWindow (k.links.vector(), k.storedLinks, t.links, t.linksFront, t.linksBack, g.stretch);
    }

    // Links made, erased or rejoined there: the kept graph links with those
    // the store's indexes name worked out again, as after free notes came or went.
    static void patchedInWindow (const Kept& k, const Taken& t, GraphLinks& g)
    {
        const auto isFree = [&nodes = *k.nodes] (int32_t id) { return nodes.carriesAsFreeNote (id); };
        std::optional<GraphLinkStretch> allPass;
        if (k.links.shared() != nullptr && k.links.shared() == k.storedLinks.shared())
            allPass = stretchWhenAllPass (k.links, t.links, t.linksFront, t.linksBack, t.affectedLinks, isFree);
        if (allPass)
        {
            g.stretch = *allPass;
            g.takenAsGraph = true;
        }
        else
            g.windowed = patchedFreeNoteLinks (k.links.vector(), k.storedLinks, t.links, t.linksFront, t.linksBack, t.affectedLinks,
                                               isFree, &g.stretch);
        // The store's window may be wider than the edit (links handed out for
        // writing count as changed for a while): narrowed to the links that differ.
        g.stretch = narrowedStretch (k.links, allPass ? t.links.view() : LinkListView (*g.windowed), g.stretch);
        g.patched = true;
    }

    static GraphLinks graphLinksOf (const Kept& k, const Taken& t)
    {
        GraphLinks g;
        g.linksAsStored = sameLinksWithin (t.links, k.storedLinks, t.linksWindowKnown, t.linksFront, t.linksBack);
        if (! g.linksAsStored && t.linksWindowKnown && windowReadable (k))
            fieldsInWindow (k, t, g);
        if (! g.linksAsStored && ! g.takenAsGraph && ! g.windowed && t.linksPatched && windowReadable (k)
            && idsAscending (t.links, t.linksFront, std::min (t.links.size() - std::min (t.linksBack, t.links.size()) + 1, t.links.size())))
            patchedInWindow (k, t, g);
        return g;
    }

    // What the solve reads: the notes reached from the seeds and the
    // changed links, the links among them (when found so) and, when
    // notesToSolve found them, the links' ends and neighbours.
    struct Reach
    {
        std::vector<uint32_t> reachedAt;
        std::vector<HarmonicLink> linksOfReached;
        bool linksOfReachedKnown = false;
        std::vector<std::pair<uint32_t, uint32_t>> linkEnds;
        typename Kept::Adjacency adjacency;
        bool endsKept = false; // the kept ends stand for linkEnds
    };

    // The kept state brought along in place: the projection, inputs, links,
    // their ends and neighbours, and the answers that changed.
    // linksHeld: the links were taken into the kept ends and rows.
    static void keepLinkEdit (Kept& kept, bool linksHeld, Taken& t, const FrequencySnapshot& s, const GraphLinks& g, Reach& r,
                              const std::shared_ptr<const ProjectedNotes>& projected,
                              const std::vector<std::pair<int32_t, float>>& changed, const GroupsToResolve& groups)
    {
        kept.projected = projected;
        kept.inputs.takeEdits (t.edits, t.editedClipNotes);
        // The kept stored links stand for equal ones taken; taken is cleared after the build.
        kept.links = s.links;
        if (g.takenAsGraph)
        {
            kept.storedLinks = kept.links;
            kept.knowStoredIdsAscending (true); // the same ids as before
        }
        else if (! g.linksAsStored)
        {
            kept.keepStoredLinks (std::move (t.links));
            if (g.windowed)
                kept.knowStoredIdsAscending (true); // the same ids as before
        }
        if (! linksHeld && ! r.endsKept)
            kept.linkEnds = std::move (r.linkEnds);
        // The adjacency follows the link ends: new ones, or none while ids repeat.
        if (! r.adjacency.rowStart.empty() || kept.linkEnds.empty() || linksHeld)
            kept.adjacency = std::move (r.adjacency);
        for (const auto& [id, hz] : changed)
            kept.frequencies.insert_or_assign (id, hz);
        keepGroupAnswers (kept.groupFrequencies, s, groups.keys);
    }
};
} // namespace

std::unique_ptr<FrequencySnapshot> RenderSnapshotBuilder::buildOnKept (Taken& t, uint64_t generation)
{
    using Steps = LinkEditSteps<Kept, Taken>;
    const auto& k = *kept;
    std::vector<RenderNoteList::SolveReadChange> solveRead;
    const auto projected = Steps::editedNotes (k, t, solveRead, lengthsAsInLast);
    auto s = std::make_unique<FrequencySnapshot> (projected);
    auto g = Steps::graphLinksOf (k, t);
    linksTakenAsGraphLast = g.takenAsGraph;
    linksReadByRowsLast = false;
    bool carriedStretchKnown = false;
    if (g.linksAsStored)
        s->links = k.links;
    else if (g.takenAsGraph)
        s->links = std::move (t.links);
    else if (g.windowed)
        s->links = std::move (*g.windowed);
    else
        s->links = carriedLinks (
            k.links.vector(), k.storedLinks.vector(), t.links, [this] (const auto& links) { return carry (links); }, g.stretch,
            carriedStretchKnown);
    g.stretchKnown = g.linksAsStored || g.windowed.has_value() || g.takenAsGraph || carriedStretchKnown;
    // The links as the last build's and no edit a solve reads (a velocity, a length).
    sameSolveLast = g.linksAsStored && solveRead.empty();
    const GraphLinkStretch knownStretch = g.linksAsStored ? GraphLinkStretch { k.links.size(), 0 } : g.stretch;

    // Ratios and keys alone changed on trees summed before: those sums are
    // redone, and only the notes below the changed links answer again.
    std::vector<uint32_t> retuned;
    // One link more (a new leaf's, when the sums take it): where the links differ, found by one pass when not known.
    const bool oneMore = s->links.size() == k.links.size() + 1;
    const bool oneLess = s->links.size() + 1 == k.links.size();
    const bool sumsMayFollow = treeSumsOfBuild && (! g.patched || oneMore || oneLess) && (g.stretchKnown || oneMore || oneLess);
    const GraphLinkStretch sumsStretch = ! sumsMayFollow || g.stretchKnown ? knownStretch : differingStretch (k.links, s->links);
    if (sumsMayFollow && retuneOnTreeSums (solveRead, *s, sumsStretch, retuned))
    {
        s->frequencies = k.frequencies;
        GroupsToResolve groups;
        // Free notes alone: every group is one note, answered by its own
        // frequency, so a retune of a whole tree looks no group up.
        const bool groupsOfOne = k.clipInstances == 0 && ! k.freeNotesNameClips;
        if (! groupsOfOne)
        {
            for (const auto& change : t.changedNotes)
                groups.addNote (k.keys[change.first]);
            for (const auto at : t.changedAhead)
                groups.addNote (k.keys[at]);
        }
        // The snapshot's answers are the kept ones until written: a retune
        // near a root writes every note of its tree, in turn.
        FrequencyMap::Writer answers (s->frequencies);
        const auto sameHz = [] (float a, float b) { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b); };
        for (const auto slot : retuned)
        {
            const auto id = treeSums.idAt (slot);
            if (! answers.assignUnlessSame (id, treeSums.frequencyAt (slot), sameHz))
                continue;
            if (groupsOfOne)
                continue;
            if (const auto at = positionOf (*s, id); at != none)
                groups.addNote (k.keys[at]);
        }
        s->groupFrequencies = k.groupFrequencies;
        resolveGroupFrequencies (*s, &groups.keys);
        s->generation = generation;
        // Every link joins the notes it joined: the kept ends, neighbours and rows stand.
        // A link put in or taken out: the kept ends and rows take it in (through the
        // moves held, or as a link edit held in the rows), else the ends are brought
        // to today and the rows made again when read; the neighbours are made again.
        const bool joined = s->links.size() != k.links.size();
        Steps::Reach r;
        r.endsKept = true;
        endsAsKeptLast = true;
        linkRunLast = { true, sumsStretch.prefix, sumsStretch.suffix, k.links.size(), s->links.size() };
        linksHeldLast = false;
        try
        {
            // Read against the kept links, before they become the new ones.
            if (joined && ! kept->linkEndMoves.identity())
            {
                std::vector<uint32_t> noneReached;
                std::vector<HarmonicLink> noneAmong;
                linksHeldLast = true; // until known: a throw below drops the kept state
                linksHeldLast = relinkOnHeldRows (*s, GraphLinkStretch { sumsStretch.prefix, sumsStretch.suffix }, false,
                                                  static_cast<uint32_t> (s->notes.size()), {}, noneReached, noneAmong, false, false);
            }
            // The kept answers become the snapshot's, sharing its chunks,
            // rather than taking each retuned note's answer again.
            Steps::keepLinkEdit (*kept, false, t, *s, g, r, projected, {}, groups);
            kept->frequencies = s->frequencies;
            if (joined && ! linksHeldLast)
            {
                auto& rows = kept->linkRows;
                const auto before = kept->linkEnds.size();
                const bool rowsStand = kept->linkEndMoves.identity() && rows.rowStart.size() == s->notes.size() + 1
                                       && rows.linkCount == before;
                applyMovesToEnds (kept->linkEndMoves, kept->linkEnds);
                if (oneMore)
                    kept->linkEnds.push_back (endsOf (*s, s->links.view()[s->links.size() - 1]));
                else
                    kept->linkEnds.erase (kept->linkEnds.begin() + static_cast<std::ptrdiff_t> (sumsStretch.prefix));
                // As after a link edit off the sums: the rows read the link's ends.
                constexpr size_t linksReadByEnds = 32;
                if (rowsStand && rows.changes.then (sumsStretch.prefix, sumsStretch.suffix, before, kept->linkEnds.size(), linksReadByEnds))
                    rows.linkCount = static_cast<uint32_t> (kept->linkEnds.size());
                else
                    rows = {};
            }
            if (joined)
                kept->adjacency = {};
            treeSumsStand = true;
        }
        catch (...)
        {
            kept.reset();
        }
        onTreeSumsLast = true;
        reusedLast = true;
        return s;
    }

    std::vector<uint32_t> seeds;
    seeds.reserve (solveRead.size());
    for (const auto& change : solveRead)
        seeds.push_back (change.at);
    // Only the links between the notes reached, by their ends: the solve
    // then looks no link up that it would drop.
    // Moves held beside the kept ends and rows (free notes erased since):
    // the links that differ are taken into them and the notes to solve
    // walked to through them; else the ends are brought to today first.
    Steps::Reach r;
    std::vector<uint32_t> heldReached;
    linksHeldLast = ! k.linkEndMoves.identity(); // until known: a throw below drops the kept state
    linksHeldLast = linksHeldLast
                    && relinkOnHeldRows (*s, g.stretchKnown ? knownStretch : differingStretch (k.links, s->links), false,
                                         static_cast<uint32_t> (s->notes.size()), seeds, heldReached, r.linksOfReached);
    const bool heldMoves = ! k.linkEndMoves.identity();
    if (! linksHeldLast && heldMoves)
    {
        applyMovesToEnds (kept->linkEndMoves, kept->linkEnds);
        kept->linkRows = {};
        // The held rows could not take the links in (too many link edits
        // held): rows made for today's ends take them in, rather than a walk
        // over every link.
        if (g.patched)
            linksHeldLast = relinkOnKeptRows (*s, knownStretch, seeds, heldReached, r.linksOfReached);
    }
    // Links made or erased, the graph's links patched: the kept ends and rows
    // take them in, rather than a pass over every link's ends; on a project
    // as large as the tree sums are kept for, also when the moves held could
    // not (a link to a note come since), so the rows made for today's ends
    // stand for the next edit (on a small one making them costs more than the pass).
    if (! linksHeldLast && g.patched && (! heldMoves || s->notes.size() >= treeSumsFrom))
    {
        linksHeldLast = true; // until known: a throw below drops the kept state
        linksHeldLast = relinkOnKeptRows (*s, knownStretch, seeds, heldReached, r.linksOfReached);
    }
    if (linksHeldLast)
    {
        r.reachedAt = std::move (heldReached);
        r.linksOfReachedKnown = true;
    }
    else if (g.stretchKnown && reachOnKeptRows (*s, knownStretch, seeds, r.reachedAt, r.linksOfReached))
        r.linksOfReachedKnown = r.endsKept = true;
    else
        r.reachedAt = notesToSolve (*s, r.linkEnds, seeds, r.adjacency, g.stretchKnown ? &knownStretch : nullptr, &r.endsKept);
    const auto& notes = s->notes;
    const auto& endsNow = r.endsKept ? kept->linkEnds : r.linkEnds;
    const auto& linksOfSolve = r.linksOfReachedKnown ? r.linksOfReached
                               : linksAmongOnKeptRows (*s, r.reachedAt, endsNow, r.linksOfReached)
                                   ? r.linksOfReached
                                   : linksAmong (r.reachedAt, endsNow, s->links, r.linksOfReached);
    bool sumsKept = false;
    const auto solved = k.clipInstances == 0 && k.nodes->instanceRuns() == 0 && k.currentOfOriginal.empty()
                                && s->noteIndex.size() == notes.size()
                            ? solveReached (notes, r.reachedAt, linksOfSolve, sumsKept)
                            : solveProjectedNotes (recordsAt (notes, r.reachedAt), linksOfSolve);
    s->frequencies = k.frequencies;
    // A group's answer changes only when one of its members' frequencies
    // does (bit for bit): those groups are the ones worked out again.
    GroupsToResolve groups;
    std::vector<std::pair<int32_t, float>> changed;
    // A changed note's groups may answer with its own pitch (when their
    // instances disagree), whatever it solves to.
    for (const auto& change : t.changedNotes)
        groups.addNote (k.keys[change.first]);
    for (const auto at : t.changedAhead)
        groups.addNote (k.keys[at]);
    takeChangedAnswers (*s, k.frequencies, solved, k.keys, r.reachedAt, groups,
                        [&changed] (int32_t id, float hz) { changed.emplace_back (id, hz); });
    s->groupFrequencies = k.groupFrequencies;
    resolveGroupFrequencies (*s, &groups.keys);
    s->generation = generation;

    // Bring the kept answers along in place; should that fail, the next
    // build starts over, and this snapshot is right either way.
    try
    {
        Steps::keepLinkEdit (*kept, linksHeldLast, t, *s, g, r, projected, changed, groups);
        treeSumsStand = sumsKept;
    }
    catch (...)
    {
        kept.reset();
    }
    reusedLast = true;
    return s;
}

bool RenderSnapshotBuilder::reachOnKeptRows (const FrequencySnapshot& s, const GraphLinkStretch& stretch,
                                             const std::vector<uint32_t>& seeds, std::vector<uint32_t>& reached,
                                             std::vector<HarmonicLink>& among)
{
    auto& k = *kept;
    const auto count = s.notes.size();
    const auto before = k.links.view();
    const auto after = s.links.view();
    if (k.adjacency.rowStart.size() == count + 1 || s.noteIndex.size() != count || k.linkEnds.size() != before.size()
        || before.size() != after.size() || ! k.linkEndMoves.identity() || stretch.prefix + stretch.suffix > after.size())
        return false;
    for (auto i = stretch.prefix; i + stretch.suffix < after.size(); ++i)
        if (endsOf (s, after[i]) != k.linkEnds[i])
            return false;
    auto& rows = k.linkRows;
    if (rows.rowStart.size() != count + 1 || rows.linkCount != before.size())
    {
        Kept::LinkRows made;
        makeLinkRows (k.linkEnds, static_cast<uint32_t> (count), made.rowStart, made.links);
        made.linkCount = static_cast<uint32_t> (before.size());
        rows = std::move (made);
    }
    const RowsAtPositions rowsAt (k.linkEnds, rows.rowStart, rows.links, rows.changes, k.linkEndMoves);
    // As notesToSolve walks: marks by position, cleared for the reached alone.
    auto& marks = reachMarks;
    if (marks.size() != count)
        marks.resize (count, 0);
    const DropMarksOnThrow dropOnThrow { marks };
    std::vector<uint32_t> walked;
    const auto reach = [&] (uint32_t at) {
        if (at != none && marks[at] == 0)
        {
            walked.push_back (at);
            marks[at] = 1;
        }
    };
    for (auto i = stretch.prefix; i + stretch.suffix < after.size(); ++i)
    {
        reach (k.linkEnds[i].first);
        reach (k.linkEnds[i].second);
    }
    for (const auto at : seeds)
        reach (at);
    // Across every usable link with both ends known, as the neighbours join them.
    for (size_t next = 0; next < walked.size(); ++next)
    {
        const auto at = walked[next];
        rowsAt.forEachAt (at, [&] (uint32_t i) {
            const auto& link = after[i];
            const auto [slave, master] = k.linkEnds[i];
            if (link.slaveHarmonic > 0 && link.masterHarmonic > 0 && slave != none && master != none)
                reach (slave == at ? master : slave);
        });
    }
    // The links with both ends reached, in link order.
    std::vector<uint32_t> found;
    for (const auto at : walked)
        rowsAt.forEachAt (at, [&] (uint32_t i) {
            const auto [slave, master] = k.linkEnds[i];
            if (slave != none && master != none && marks[slave] != 0 && marks[master] != 0)
                found.push_back (i);
        });
    for (const auto at : walked)
        marks[at] = 0;
    if (walked.empty())
        return false;
    std::sort (walked.begin(), walked.end());
    std::sort (found.begin(), found.end());
    found.erase (std::unique (found.begin(), found.end()), found.end());
    among.clear();
    among.reserve (found.size());
    for (const auto i : found)
        among.push_back (after[i]);
    reached = std::move (walked);
    endsAsKeptLast = true;
    linkRunLast = { true, stretch.prefix, stretch.suffix, before.size(), after.size() };
    linksReadByRowsLast = true;
    return true;
}

bool RenderSnapshotBuilder::linksAmongOnKeptRows (const FrequencySnapshot& s, const std::vector<uint32_t>& reachedAt,
                                                  const std::vector<std::pair<uint32_t, uint32_t>>& ends,
                                                  std::vector<HarmonicLink>& among)
{
    auto& k = *kept;
    const auto count = s.notes.size();
    if (! endsAsKeptLast || reachedAt.empty() || ends.size() != s.links.size() || ! k.linkEndMoves.identity()
        || s.noteIndex.size() != count)
        return false;
    auto& rows = k.linkRows;
    if (rows.rowStart.size() != count + 1 || rows.linkCount != ends.size())
    {
        // A pass over every link costs about a quarter of making the rows:
        // they are made once the passes have cost about as much.
        constexpr uint32_t passesBeforeRows = 4;
        if (++k.linkPassesWithoutRows < passesBeforeRows)
            return false;
        Kept::LinkRows made;
        makeLinkRows (ends, static_cast<uint32_t> (count), made.rowStart, made.links);
        made.linkCount = static_cast<uint32_t> (ends.size());
        rows = std::move (made);
    }
    k.linkPassesWithoutRows = 0;
    linksReadByRowsLast = true;
    linksAmongByRows (s.links, RowsAtPositions (ends, rows.rowStart, rows.links, rows.changes, k.linkEndMoves), reachedAt,
                      static_cast<uint32_t> (count), among);
    return true;
}

bool RenderSnapshotBuilder::relinkOnHeldRows (const FrequencySnapshot& s, const GraphLinkStretch& stretch, bool onlyThisMove,
                                              uint32_t count, const std::vector<uint32_t>& seeds, std::vector<uint32_t>& reached,
                                              std::vector<HarmonicLink>& among, bool undone, bool walk)
{
    auto& k = *kept;
    auto& rows = k.linkRows;
    auto& ends = k.linkEnds;
    const auto before = k.links.view();
    const auto after = s.links.view();
    const auto oldEnd = before.size() - std::min (stretch.suffix, before.size());
    const auto newEnd = after.size() - std::min (stretch.suffix, after.size());
    if (s.noteIndex.size() != s.notes.size() || ends.size() != before.size() || (k.linkEndMoves.identity() && ! undone)
        || k.linkEndMoves.grown() || stretch.prefix > oldEnd || stretch.prefix > newEnd)
        return false;
    // Rows made for the ends as they stand; with no earlier move held those
    // are the kept positions, and rows missing are made for them. Undone,
    // they are made for `count` keys.
    const auto keys = static_cast<size_t> (count);
    const bool rowsStand = ! rows.rowStart.empty() && rows.linkCount == before.size()
                           && (! (onlyThisMove || undone) || rows.rowStart.size() == keys + 1);
    if (! rowsStand && (! onlyThisMove || undone))
        return false;
    // Links joining the notes they joined (a ratio or octave edit) keep
    // their places in the rows and their ends. Else the links put in are
    // read by their ends while they stay few, as after a link edit.
    bool endsStay = before.size() == after.size();
    // Links erased alone, told where: read there, not over the stretch between.
    const bool onlyErased = stretch.onlyErasedKnown && after.size() + stretch.onlyErased.size() == before.size()
                            && (stretch.onlyErased.empty() || stretch.onlyErased.back() < before.size());
    for (auto i = stretch.prefix; endsStay && i < oldEnd; ++i)
        endsStay = before[i].slaveNoteId == after[i].slaveNoteId && before[i].masterNoteId == after[i].masterNoteId;
    // Only the runs of the stretch where links differ in their ends (a
    // ratio edit far from an erasure in one reading leaves two) are taken
    // in; each stays apart in the rows' changes while they are few.
    // Between the runs both lists hold the same links at the same ends, in
    // the same order; those whose ratio changed are listed apart.
    std::vector<size_t> retuned;
    const auto runs = endsStay                 ? std::vector<LinkRunOfEnds> {}
                      : onlyErased              ? runsOfErased (stretch.onlyErased)
                                                : runsOfOtherEnds (before, after, stretch.prefix, oldEnd, newEnd, retuned);
    constexpr size_t linksReadByEnds = 32;
    auto changes = rowsStand ? rows.changes : LinkRowChanges {};
    {
        auto length = before.size(); // of the list as the runs before this one left it
        for (const auto& run : runs)
        {
            const auto now = length - run.removed + run.put;
            if (! changes.then (run.after, before.size() - run.before - run.removed, length, now, linksReadByEnds))
                return false;
            length = now;
        }
        if (length != after.size())
            return false;
    }
    if (! rowsStand)
    {
        makeLinkRows (ends, count, rows.rowStart, rows.links);
        rows.changes = {};
        rows.linkCount = static_cast<uint32_t> (before.size());
    }
    std::optional<RowsAtPositions> rowsHeld;
    rowsHeld.emplace (ends, rows.rowStart, rows.links, rows.changes, k.linkEndMoves);
    const auto& rowsAt = *rowsHeld;
    if (! rowsAt.back.usable())
        return false;
    // The new stretch's ends where the rows stand: the key that moves to
    // each end's position now. A note come since has none: it takes a key
    // of its own (its place, moved by the later edits), past the rows, once
    // every end is known to be told.
    std::vector<std::pair<uint32_t, uint32_t>> stretchEnds;
    stretchEnds.reserve (newEnd - stretch.prefix);
    std::vector<std::pair<size_t, bool>> comeSince; // (end's link in the stretch, the master's), holding its position
    for (const auto& run : runs)
        for (auto i = run.after; i < run.after + run.put; ++i)
        {
            const auto slave = positionOf (s, after[i].slaveNoteId), master = positionOf (s, after[i].masterNoteId);
            const auto keyOf = [&] (uint32_t at) { return at == none || rowsAt.moves == nullptr ? at : rowsAt.back (at); };
            std::pair<uint32_t, uint32_t> e { keyOf (slave), keyOf (master) };
            if (e.first == none && slave != none)
                e.first = slave, comeSince.push_back ({ stretchEnds.size(), false });
            if (e.second == none && master != none)
                e.second = master, comeSince.push_back ({ stretchEnds.size(), true });
            stretchEnds.push_back (e);
        }
    if (! comeSince.empty())
    {
        std::vector<std::pair<uint32_t, uint32_t>> given; // (position, key): one key per note
        for (const auto& [link, isMaster] : comeSince)
        {
            auto& end = isMaster ? stretchEnds[link].second : stretchEnds[link].first;
            auto it = std::find_if (given.begin(), given.end(), [&] (const auto& g) { return g.first == end; });
            if (it == given.end())
                it = given.insert (given.end(), { end, k.linkEndMoves.keyFor (end) });
            end = it->second;
        }
        // Read again with those keys (each at a position no other key moves to).
        rowsHeld.emplace (ends, rows.rowStart, rows.links, rows.changes, k.linkEndMoves);
        if (! rowsAt.back.usable())
            return false;
    }

    // The walk starts from the seeds and the ends, where they are now
    // (none: erased), of the links that changed for the solve: with links
    // erased or put in, those of the runs and, between them, the links whose
    // harmonics or octave changed (a note's links relinked to the end of the
    // list leave a long stretch whose links kept their ends); else (every
    // end stays) the links of both stretches.
    std::vector<uint32_t> from;
    const auto fromEnds = [&] (size_t i) {
        const auto [slave, master] = rowsAt.endsOf (static_cast<uint32_t> (i));
        from.push_back (slave);
        from.push_back (master);
    };
    if (walk)
        from = seeds;
    if (walk && endsStay)
        for (auto i = stretch.prefix; i < oldEnd; ++i)
            fromEnds (i);
    if (walk && ! endsStay)
        for (const auto& run : runs)
            for (auto i = run.before; i < run.before + run.removed; ++i)
                fromEnds (i);
    if (! endsStay && onlyErased && runs.size() > 1)
    {
        // Erasures alone, far apart: the ends between moved down in one pass.
        auto out = ends.begin() + static_cast<std::ptrdiff_t> (runs.front().before);
        for (size_t r = 0; r < runs.size(); ++r)
        {
            const auto from = ends.begin() + static_cast<std::ptrdiff_t> (runs[r].before + runs[r].removed);
            const auto to = r + 1 < runs.size() ? ends.begin() + static_cast<std::ptrdiff_t> (runs[r + 1].before) : ends.end();
            out = std::copy (from, to, out);
        }
        ends.erase (out, ends.end());
        rows.changes = changes;
    }
    else if (! endsStay)
    {
        // Last run first, so each run's place in the ends is still its place before.
        auto put = stretchEnds.end();
        for (auto run = runs.rbegin(); run != runs.rend(); ++run)
        {
            const auto at = ends.begin() + static_cast<std::ptrdiff_t> (run->before);
            const auto fresh = put - static_cast<std::ptrdiff_t> (run->put);
            if (run->removed == run->put)
                std::copy (fresh, put, at);
            else
            {
                ends.erase (at, at + static_cast<std::ptrdiff_t> (run->removed));
                ends.insert (ends.begin() + static_cast<std::ptrdiff_t> (run->before), fresh, put);
            }
            put = fresh;
        }
        rows.changes = changes;
    }
    rows.linkCount = static_cast<uint32_t> (after.size());
    if (walk && endsStay)
        for (auto i = stretch.prefix; i < newEnd; ++i)
            fromEnds (i);
    if (walk && ! endsStay)
    {
        for (const auto& run : runs)
            for (auto p = run.after; p < run.after + run.put; ++p)
                fromEnds (p);
        for (const auto p : retuned)
            fromEnds (p);
    }

    reached.clear();
    among.clear();
    if (! walk)
        return true;
    ReachedByRows walked;
    reachByLinkRows (after, rowsAt, from, walked);
    reached = std::move (walked.reached);
    linksAmongByRows (after, rowsAt, reached, static_cast<uint32_t> (s.notes.size()), among);
    return true;
}
} // namespace Sonvale::harmony
