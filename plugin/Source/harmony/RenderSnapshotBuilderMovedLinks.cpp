#include "harmony/RenderSnapshotBuilderKept.h"

#include "harmony/FullSnapshotBuild.h"
#include "harmony/HarmonicGraphSolver.h"
#include "harmony/RenamedGroupCarry.h"
#include "harmony/RenderSnapshotBuilderShared.h"
#include "model/ParallelChunks.h"
#include "model/TimelineProjection.h"
#include "model/ToleranceSort.h"
#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>
#include <optional>
#include <utility>
#include "harmony/LinkRowsAtPositions.h"

// The links of a move: the kept links under the moved notes' new ids, the
// kept link ends, rows and neighbours moved with their notes, and the carry
// of stored links onto the kept graph nodes.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
// The rows of [from, from + span) after the notes there moved within it
// (placedWithin[was - from] is where the note at `was` went): each row goes
// with its note, its links the same. False (nothing changed) when
// placedWithin is not a permutation of the range.
bool linkRowsAfterMoves (std::vector<uint32_t>& rowStart, std::vector<uint32_t>& rows, uint32_t from,
                         const std::vector<uint32_t>& placedWithin)
{
    const auto span = static_cast<uint32_t> (placedWithin.size());
    if (span == 0)
        return true;
    if (rowStart.size() < static_cast<size_t> (from) + span + 1)
        return false;
    std::vector<uint32_t> wasWithin (span, UINT32_MAX);
    for (uint32_t i = 0; i < span; ++i)
    {
        const auto now = placedWithin[i] - from;
        if (now >= span || wasWithin[now] != UINT32_MAX)
            return false;
        wasWithin[now] = from + i;
    }
    // Only the blocks the move permutes among themselves are written: a
    // note that keeps its place, with every note before it placed within
    // the blocks before, keeps its row where it lies. A block runs on from
    // a moved note to the furthest place one of its notes went.
    std::vector<uint32_t> oldStart, oldRows;
    for (uint32_t begin = 0; begin < span;)
    {
        if (placedWithin[begin] - from == begin)
        {
            ++begin;
            continue;
        }
        auto end = begin;
        for (auto reach = begin; end <= reach; ++end)
            reach = std::max (reach, placedWithin[end] - from);
        const auto first = rowStart[from + begin];
        oldStart.assign (rowStart.begin() + from + begin, rowStart.begin() + from + end + 1);
        oldRows.assign (rows.begin() + first, rows.begin() + rowStart[from + end]);
        auto out = first;
        for (auto i = begin; i < end; ++i)
        {
            const auto was = wasWithin[i] - from - begin;
            rowStart[from + i] = out;
            for (auto e = oldStart[was]; e < oldStart[was + 1]; ++e)
                rows[out++] = oldRows[e - first];
        }
        begin = end;
    }
    return true;
}

// Neighbours by position (from rowStart[at] up to rowStart[at + 1], in
// link order) after the notes of [from, from + span) moved within it:
// placedWithin[was - from] is where the note at `was` went. The rows there
// are the moved notes' rows, and every neighbour naming a note there is
// renamed: the same rows, entry for entry, a fresh build from the moved link
// ends gives. Only the range's rows and their neighbours' are touched: a
// neighbour in the range stands in the row of a note it is linked to, and
// every such note is in the range's rows (each link has an entry in both
// its ends' rows). False (nothing changed) when placedWithin is not a
// permutation of the range.
bool neighboursAfterMoves (std::vector<uint32_t>& rowStart, std::vector<uint32_t>& neighbours, uint32_t from,
                           const std::vector<uint32_t>& placedWithin)
{
    if (! linkRowsAfterMoves (rowStart, neighbours, from, placedWithin))
        return false;
    const auto span = static_cast<uint32_t> (placedWithin.size());
    if (span == 0)
        return true;
    // Rows outside the range that name a note in it, each once (the range's
    // rows hold the same entries before and after the move).
    std::vector<uint32_t> outside;
    for (auto e = rowStart[from]; e < rowStart[from + span]; ++e)
        if (const auto n = neighbours[e]; n - from >= span)
            outside.push_back (n);
    std::sort (outside.begin(), outside.end());
    outside.erase (std::unique (outside.begin(), outside.end()), outside.end());
    const auto rename = [&] (uint32_t row) {
        for (auto e = rowStart[row]; e < rowStart[row + 1]; ++e)
            if (auto& n = neighbours[e]; n - from < span)
                n = placedWithin[n - from];
    };
    for (uint32_t row = from; row < from + span; ++row)
        rename (row);
    for (const auto row : outside)
        if (row + 1 < rowStart.size())
            rename (row);
    return true;
}
} // namespace

std::vector<HarmonicLink> RenderSnapshotBuilder::carry (const std::vector<HarmonicLink>& links) const
{
    auto result = kept->nodes->carry (links, kept->links.size());
    const auto& current = kept->currentOfOriginal;
    if (! current.empty())
    {
        const auto base = static_cast<int64_t> (kept->graphBase) - kept->graphShift; // the kept nodes' first
        // An end the nodes left as stored names a free note or no note: a
        // free note drawn since with an id among the kept nodes' clip-note
        // ids is not one of them. The graph's links come in the stored
        // links' order, the first of each under the stored link's id and any
        // further copies under ids above every stored one.
        int64_t largestStored = INT64_MIN;
        for (const auto& link : links)
            largestStored = std::max<int64_t> (largestStored, link.id);
        const auto rename = [&] (int32_t& id, int32_t stored) {
            const auto offset = static_cast<int64_t> (id) - base;
            if (offset >= 0 && offset < static_cast<int64_t> (current.size()) && id != stored)
                id = current[static_cast<size_t> (offset)];
        };
        size_t next = 0; // the stored link after the one of the run
        const HarmonicLink* stored = nullptr;
        for (auto& link : result)
        {
            if (link.id <= largestStored)
            {
                while (next < links.size() && links[next].id != link.id)
                    ++next;
                stored = next < links.size() ? &links[next++] : nullptr;
            }
            rename (link.slaveNoteId, stored != nullptr ? stored->slaveNoteId : INT32_MIN);
            rename (link.masterNoteId, stored != nullptr ? stored->masterNoteId : INT32_MIN);
        }
    }
    return result;
}

namespace
{
// The stages of linksAfterMoves. Kept and Taken are the builder's own types,
// taken as they come.

// Collect: the placed notes whose id changed, (old id, new id). They are
// distinct notes with distinct ids: each renamed once.
template <typename Taken>
std::vector<std::pair<int32_t, int32_t>> renamesOfPlaced (const Taken& t)
{
    std::vector<std::pair<int32_t, int32_t>> renames;
    for (const auto& p : t.places)
        if (p.oldId != p.newId)
            renames.emplace_back (p.oldId, p.newId);
    return renames;
}

// The kept links are the last snapshot's: a link an end of which takes
// another id is written into a copy of them, made once, at the first.
struct LinksOnRename
{
    const SharedLinkList& kept;
    std::vector<HarmonicLink> links;
    bool renamed = false; // a link's end took another id: links holds the renamed list
    std::vector<HarmonicLink>& operator()()
    {
        if (! renamed)
            links = kept.vector();
        renamed = true;
        return links;
    }
};

// Collect: the kept link ends and rows made ready for the move. Moves held
// since the rows were made (free notes drawn or erased): the ends and rows
// stay where they stand and this move is held with them, read through them
// (true); build() lets them through only with the rows kept and the moves
// not grown. Else the held moves are applied and the rows made for today's
// ends where they do not stand for them. With the ends kept, heldRows reads
// the rows either way.
template <typename Kept>
bool linkRowsForMove (Kept& k, bool endsKept, uint32_t count, std::optional<RowsAtPositions>& heldRows)
{
    auto& linkRows = k.linkRows;
    bool held = endsKept && ! k.linkEndMoves.identity() && ! linkRows.rowStart.empty() && linkRows.linkCount == k.linkEnds.size();
    if (held)
    {
        heldRows.emplace (k.linkEnds, linkRows.rowStart, linkRows.links, linkRows.changes, k.linkEndMoves);
        held = heldRows->back.usable();
    }
    if (! held && ! k.linkEndMoves.identity())
    {
        k.linkEndMoves.applyTo (k.linkEnds);
        linkRows = {};
    }
    if (endsKept && (linkRows.rowStart.size() != count + 1 || linkRows.linkCount != k.linkEnds.size()) && ! held)
    {
        makeLinkRows (k.linkEnds, count, linkRows.rowStart, linkRows.links);
        linkRows.changes = {};
        linkRows.linkCount = static_cast<uint32_t> (k.linkEnds.size());
    }
    if (endsKept && ! held)
        heldRows.emplace (k.linkEnds, linkRows.rowStart, linkRows.links, linkRows.changes, k.linkEndMoves); // none held
    return held;
}

// Carry, by position: an end in the placed range is the note now at its new
// place, under that note's id; every other end stays. The links with such an
// end that moves or is renamed are those of the rows where the placed notes
// stood (the kept ones placed, and those that left to come back), each once:
// every other note in the range keeps its place and its id. Held: the ends
// stay, the move is held beside them.
template <typename Kept, typename Taken>
void moveEndsOfPlaced (Kept& k, const Taken& t, const RenderNoteRecords& notes, uint32_t count, const RowsAtPositions& rowsAt,
                       bool held, LinksOnRename& renamedLinks)
{
    const auto from = t.placedFrom;
    const auto span = static_cast<uint32_t> (t.placedWithin.size());
    std::vector<uint32_t> reached;
    const auto reach = [&reached] (uint32_t i) { reached.push_back (i); };
    for (const auto& p : t.places)
        if (p.from < count)
            rowsAt.forEachAt (p.from, reach);
    for (const auto at : t.departed)
        rowsAt.forEachAt (at, reach);
    std::sort (reached.begin(), reached.end());
    reached.erase (std::unique (reached.begin(), reached.end()), reached.end());
    for (const auto i : reached)
    {
        auto [slave, master] = rowsAt.endsOf (i);
        const auto& link = k.links[i];
        if (slave != none && slave - from < span)
        {
            slave = t.placedWithin[slave - from];
            if (link.slaveNoteId != notes.idAt (slave))
                renamedLinks()[i].slaveNoteId = notes.idAt (slave);
        }
        if (master != none && master - from < span)
        {
            master = t.placedWithin[master - from];
            if (link.masterNoteId != notes.idAt (master))
                renamedLinks()[i].masterNoteId = notes.idAt (master);
        }
        if (! held)
            k.linkEnds[i] = { slave, master };
    }
    if (held)
    {
        k.linkEndMoves.thenWithin (from, span, t.placedWithin.data());
        k.erasedKeysKnown = false; // a move among them: no undo of erasures alone
    }
}

// Carry, without the ends: every link's ends renamed by id.
void renameEndsById (const std::vector<std::pair<int32_t, int32_t>>& renames, std::vector<HarmonicLink>& links)
{
    IdHashMap<int32_t, int32_t> renamed;
    renamed.reserve (renames.size());
    for (const auto& [oldId, newId] : renames)
        renamed.try_emplace (oldId, newId);
    for (auto& link : links)
    {
        if (const auto it = renamed.find (link.slaveNoteId); it != renamed.end())
            link.slaveNoteId = it->second;
        if (const auto it = renamed.find (link.masterNoteId); it != renamed.end())
            link.masterNoteId = it->second;
    }
}

// Carry: the kept nodes learn the renames, from the ids of the full build
// (currentOfOriginal, made on the first) to today's and back.
template <typename Kept>
void keepRenames (Kept& k, const std::vector<std::pair<int32_t, int32_t>>& renames)
{
    if (k.currentOfOriginal.empty())
    {
        k.currentOfOriginal.resize (k.clipInstances);
        for (uint32_t i = 0; i < k.clipInstances; ++i)
            k.currentOfOriginal[i] = k.graphBase + static_cast<int32_t> (i);
        k.originalOfCurrent = k.currentOfOriginal;
    }
    std::vector<std::pair<int32_t, int32_t>> originals; // (original, new current)
    originals.reserve (renames.size());
    for (const auto& [oldId, newId] : renames)
        originals.emplace_back (k.originalOfCurrent[static_cast<size_t> (oldId - k.graphBase)], newId);
    const auto originalBase = static_cast<int64_t> (k.graphBase) - k.graphShift;
    for (const auto& [original, now] : originals)
    {
        k.currentOfOriginal[static_cast<size_t> (original - originalBase)] = now;
        k.originalOfCurrent[static_cast<size_t> (now - k.graphBase)] = original;
    }
}
} // namespace

bool RenderSnapshotBuilder::linksAfterMoves (const Taken& t, const RenderNoteRecords& notes, FrequencySnapshot& s)
{
    auto& k = *kept;
    const auto count = static_cast<uint32_t> (k.projected->notes.records().size());
    const auto renames = renamesOfPlaced (t);
    LinksOnRename renamedLinks { k.links, {} };
    const bool endsKept = k.linkEnds.size() == k.links.size();
    std::optional<RowsAtPositions> heldRows;
    const bool held = linkRowsForMove (k, endsKept, count, heldRows);
    if (endsKept)
        moveEndsOfPlaced (k, t, notes, count, *heldRows, held, renamedLinks);
    if (! renames.empty())
    {
        if (! endsKept)
            renameEndsById (renames, renamedLinks()); // not looked at link by link
        keepRenames (k, renames);
    }
    // Publish: links no rename reached are the last snapshot's, shared.
    if (renamedLinks.renamed)
        k.links = std::move (renamedLinks.links);
    s.links = k.links;
    // Positions moved within the placed range: the kept neighbours follow.
    if (! endsKept || k.adjacency.rowStart.size() != count + 1
        || ! neighboursAfterMoves (k.adjacency.rowStart, k.adjacency.neighbours, t.placedFrom, t.placedWithin))
        k.adjacency = {};
    if (! endsKept)
        k.linkEnds = linkEndsOf (s);
    // The link rows follow their notes (the links' ends moved as above);
    // held ones stay with the keys they are read by.
    if (! endsKept || (! held && ! linkRowsAfterMoves (k.linkRows.rowStart, k.linkRows.links, t.placedFrom, t.placedWithin)))
        k.linkRows = {};
    return endsKept;
}

bool RenderSnapshotBuilder::keptLinkRowsHold() const
{
    if (kept == nullptr)
        return true;
    const auto& k = *kept;
    const auto& rows = k.linkRows;
    const auto count = static_cast<uint32_t> (k.projected->notes.records().size());
    // Rows a move would not read (it makes them again) hold nothing.
    if (rows.rowStart.empty() || rows.linkCount != k.linkEnds.size() || k.linkEnds.size() != k.links.size()
        || (k.linkEndMoves.identity() && rows.rowStart.size() != static_cast<size_t> (count) + 1))
        return true;
    const RowsAtPositions byRows (k.linkEnds, rows.rowStart, rows.links, rows.changes, k.linkEndMoves);
    if (byRows.moves != nullptr && ! byRows.back.usable())
        return true;
    std::vector<std::pair<uint32_t, uint32_t>> today (k.linkEnds.size());
    for (uint32_t i = 0; i < today.size(); ++i)
        today[i] = byRows.endsOf (i);
    std::vector<uint32_t> rowStart, entries, row;
    makeLinkRows (today, count, rowStart, entries);
    for (uint32_t at = 0; at < count; ++at)
    {
        row.clear();
        byRows.forEachAt (at, [&row] (uint32_t i) { row.push_back (i); });
        if (! std::equal (row.begin(), row.end(), entries.begin() + rowStart[at], entries.begin() + rowStart[at + 1]))
            return false;
    }
    return true;
}
} // namespace Sonvale::harmony
