#include "harmony/RenderSnapshotBuilder.h"

#include "harmony/FullSnapshotBuild.h"
#include "harmony/HarmonicGraphSolver.h"
#include "harmony/LinkRowsAtPositions.h"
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

// The builder's path for notes that moved (free notes, clip notes, clips),
// and the carry of stored links onto the kept graph nodes.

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
    const auto first = rowStart[from];
    const std::vector<uint32_t> oldStart (rowStart.begin() + from, rowStart.begin() + from + span + 1);
    const std::vector<uint32_t> oldRows (rows.begin() + first, rows.begin() + rowStart[from + span]);
    auto out = first;
    for (uint32_t i = 0; i < span; ++i)
    {
        const auto was = wasWithin[i] - from;
        rowStart[from + i] = out;
        for (auto e = oldStart[was]; e < oldStart[was + 1]; ++e)
            rows[out++] = oldRows[e - first];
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

// Moved notes: every timeline note stays (the same free notes and clip-note
// instances), so the new order is the kept one with the moved notes taken
// out and sorted back in; a clip note's graph id follows its rank among
// clip notes. A note group keeps its members, so it is the same while its
// members keep their order (checked); then the kept nodes still carry the
// links, under renamed ids.
bool RenderSnapshotBuilder::takeMoves (const std::vector<Note>& freeNotes, const std::vector<Track>& tracks,
                                       const TimelineInputs::Moves& moves)
{
    const auto& k = *kept;
    // With the store's hint calling every link the kept one, none is compared.
    if (! k.movable || (! taken.linksAsKept && ! sameLinks (taken.links, k.storedLinks)))
        return false;
    const auto& records = k.projected->notes.records();
    const auto& indexes = *k.projected->indexes;
    if (moves.empty() || indexes.noteIndex.size() != records.size())
        return false;
    auto& departed = taken.departed;
    auto& arrivals = taken.arrivals;
    for (const auto i : moves.freeNotes)
    {
        departed.push_back (k.inputs.freePosition (i));
        arrivals.push_back ({ freeNotes[i], freeNotes[i].id, freeNotes[i].id, { TimelineOrigin::freeOrigin, i, 0 } });
    }
    const auto clips = TimelineInputs::projectedClips (tracks);
    std::vector<uint32_t> passesBefore, passesNow;
    for (const auto c : moves.clips)
    {
        const auto& clip = *clips[c];
        const auto passes = getClipLoopPasses (clip);
        for (uint32_t n = 0; n < clip.notes.size(); ++n)
        {
            const auto flat = k.clipBase[c] + n;
            passesBefore.clear();
            passesNow.clear();
            for (auto i = k.instanceStart[flat]; i < k.instanceStart[flat + 1]; ++i)
            {
                departed.push_back (k.instances[i].first);
                passesBefore.push_back (k.instances[i].second);
            }
            for (uint32_t pass = 0; pass < passes.size(); ++pass)
            {
                ClipLoopPassNoteRange range;
                if (! clipNoteRangeInPass (clip, passes[pass], clip.notes[n].startBeat, clip.notes[n].lengthBeats, range))
                    continue;
                auto note = makeTimelineNoteFromClipLoopPassRange (clip, clip.notes[n], passes[pass], range);
                const auto id = note.id;
                const auto source = note.sourceNoteId < 0 ? id : note.sourceNoteId;
                passesNow.push_back (pass);
                arrivals.push_back ({ std::move (note), id, source, { c, n, pass } });
            }
            std::sort (passesBefore.begin(), passesBefore.end());
            if (passesBefore != passesNow) // a pass gained or lost the note
                return false;
        }
        taken.movedClips.emplace_back (c, clip);
    }

    // The new order, as the projection sorts it: the windows where it differs.
    const auto count = static_cast<uint32_t> (records.size());
    auto gone = departed; // ascending
    std::sort (gone.begin(), gone.end());
    if (std::adjacent_find (gone.begin(), gone.end()) != gone.end() || (! gone.empty() && gone.back() >= count))
        return false;
    IdHashMap<int32_t, uint32_t> departedAt;
    departedAt.reserve (departed.size());
    for (const auto at : departed)
        departedAt.try_emplace (k.keys[at].timelineId, at);
    if (arrivals.size() != departed.size())
        return false;
    for (const auto& arrival : arrivals)
        if (! std::isfinite (arrival.note.startBeat))
            return false;
    const auto windows = mergedOrderWindows (k.starts, k.keys, gone, arrivals, timelineStartTolerance);
    if (sizeOfWindows (windows, count) != count || windows.empty())
        return false;

    // Where each kept note went, and the graph ids in the new order. Before
    // the first window and after the last, every note keeps its place and
    // its rank among clip notes (the same notes come before it), so its id.
    const auto firstBegin = windows.front().begin;
    const auto lastEnd = windows.back().end;
    auto& placedWithin = taken.placedWithin; // kept positions from firstBegin on
    placedWithin.assign (lastEnd - firstBegin, none);
    taken.placedFrom = firstBegin;
    const auto placedAt = [&] (uint32_t before) {
        return before >= firstBegin && before < lastEnd ? placedWithin[before - firstBegin] : before;
    };
    auto& places = taken.places;
    int64_t rank = 0; // clip notes before firstBegin: the last one's rank and one
    // (with no clip notes there is none to look back for)
    for (auto at = k.clipInstances > 0 ? firstBegin : 0; at-- > 0;)
        if (k.origins[at].clip != TimelineOrigin::freeOrigin)
        {
            rank = static_cast<int64_t> (k.keys[at].id) - k.graphBase + 1;
            break;
        }
    uint32_t at = firstBegin;
    bool known = true;
    const auto place = [&] (uint32_t from) {
        uint32_t before = from;
        bool clipNote = false;
        if (from >= count)
        {
            const auto it = departedAt.find (arrivals[from - count].timelineId);
            if (it == departedAt.end())
            {
                known = false;
                return;
            }
            before = it->second;
            clipNote = arrivals[from - count].origin.clip != TimelineOrigin::freeOrigin;
        }
        else
            clipNote = k.origins[from].clip != TimelineOrigin::freeOrigin;
        placedWithin[before - firstBegin] = at;
        const auto oldId = k.keys[before].id;
        const auto newId = clipNote ? static_cast<int32_t> (k.graphBase + rank++) : oldId;
        if (from >= count || from != at || newId != oldId)
            places.push_back ({ at, from, oldId, newId });
        ++at;
    };
    uint32_t from = firstBegin;
    for (const auto& w : windows)
    {
        for (; from < w.begin; ++from)
            place (from);
        for (const auto entry : w.entries)
            place (entry);
        from = w.end;
    }
    if (! known)
        return false;
    for (auto& place : places)
        if (place.from >= count)
            arrivals[place.from - count].note.id = place.newId;

    // Every note group touched keeps its members' order. The ids now at the
    // positions from firstBegin on (every other position keeps its id).
    std::vector<int32_t> idWithin (lastEnd - firstBegin);
    for (auto at = firstBegin; at < lastEnd; ++at)
        idWithin[at - firstBegin] = records[at].id;
    for (const auto& place : places)
        idWithin[place.at - firstBegin] = place.newId;
    const auto& groups = indexes.noteGroups;
    auto& groupPlaces = taken.groupPlaces;
    auto& groupStart = taken.groupStart;
    auto& groupIds = taken.groupIds;
    groupStart.assign (1, 0);
    std::vector<uint32_t> befores (places.size()); // each place's kept position
    for (size_t i = 0; i < places.size(); ++i)
    {
        const auto& place = places[i];
        befores[i] = place.from < count ? place.from : departedAt.find (arrivals[place.from - count].timelineId)->second;
    }
    IdHashSet<int32_t> seen;
    seen.reserve (2 * places.size());
    // Groups were made in timeline order, so the next note's mostly lies
    // just after the last one found: tried there before the key index,
    // whose tables lie all over a large project's memory.
    uint32_t lastPlace = UINT32_MAX - 4;
    const auto placeOf = [&] (int32_t key) -> std::optional<uint32_t> {
        for (uint32_t step = 1; step <= 3; ++step)
            if (groups.holdsAtPlace (lastPlace + step, key))
                return lastPlace += step;
        const auto* at = groups.keyIndex().find (key);
        if (at == nullptr)
            return std::nullopt;
        return lastPlace = *at;
    };
    for (size_t i = 0; i < places.size(); ++i)
    {
        const auto& place = places[i];
        const auto before = befores[i];
        for (const auto key : { k.keys[before].sourceKey, k.keys[before].timelineId })
        {
            if (! seen.try_emplace (key).second)
                continue;
            const auto at = placeOf (key);
            if (! at)
                continue;
            const auto ids = groups.idsAtPlace (*at);
            if (ids.size() == 1 && ids[0] == place.oldId)
                groupIds.push_back (place.newId); // this note's own group
            else
            {
                uint32_t last = 0;
                for (size_t i = 0; i < ids.size(); ++i)
                {
                    const auto it = indexes.noteIndex.find (ids[i]);
                    if (it == indexes.noteIndex.end())
                        return false;
                    const auto now = placedAt (it->second);
                    if (now == none || (i > 0 && now <= last))
                        return false;
                    last = now;
                    groupIds.push_back (now >= firstBegin && now < lastEnd ? idWithin[now - firstBegin] : ids[i]);
                }
            }
            groupPlaces.push_back (*at);
            groupStart.push_back (static_cast<uint32_t> (groupIds.size()));
        }
    }
    return true;
}

// The timeline order after taking out the kept notes marked gone and putting
// the arrivals in, as the projection sorts it: kept positions (< count) and
// arrivals (count + index).
std::vector<uint32_t> RenderSnapshotBuilder::mergedOrder (const std::vector<uint8_t>& gone) const
{
    return mergedOrderWhole (kept->starts, kept->keys, gone, taken.arrivals, timelineStartTolerance);
}

void RenderSnapshotBuilder::solveAfterMoves (const Taken& t, const FrequencySnapshot& s, bool endsKept,
                                             std::vector<std::pair<int32_t, int32_t>>& carriedIds,
                                             std::vector<uint32_t>& solveAt,
                                             std::vector<std::pair<uint32_t, uint32_t>>& linkEnds,
                                             Kept::Adjacency& adjacency, bool& endsAsKept) const
{
    const auto& k = *kept;
    const auto& before = k.projected->notes.records();
    const auto& notes = s.notes;
    const auto count = static_cast<uint32_t> (before.size());
    carriedIds.clear();
    solveAt.clear();
    endsAsKept = false;
    // notesToSolve reads the kept link ends as they stand today: moves held
    // for them are applied first, and the rows made for the ends before
    // those moves go (the next move makes them again).
    const auto endsAsTheyStand = [this] {
        if (kept->linkEndMoves.identity())
            return;
        kept->linkEndMoves.applyTo (kept->linkEnds);
        kept->linkRows = {};
    };
    const auto solveEveryPlaced = [&] {
        endsAsTheyStand();
        endsAsKept = false;
        carriedIds.clear();
        std::vector<uint32_t> seeds;
        seeds.reserve (t.places.size());
        for (const auto& p : t.places)
            seeds.push_back (p.at);
        solveAt = notesToSolve (s, linkEnds, seeds, adjacency);
    };

    // Where each note of the placed range stood; every other note stays.
    const auto from = t.placedFrom;
    const auto span = static_cast<uint32_t> (t.placedWithin.size());
    std::vector<uint32_t> wasWithin (span, none);
    bool carrying = endsKept && notes.size() == count && k.linkEnds.size() == s.links.size();
    for (uint32_t i = 0; carrying && i < span; ++i)
    {
        const auto now = t.placedWithin[i];
        carrying = now != none && now - from < span && wasWithin[now - from] == none;
        if (carrying)
            wasWithin[now - from] = from + i;
    }
    // The placed ids are the ones there before, each once, so the answers
    // carried over fill the same ids as before.
    if (carrying)
        carrying = sameIdsOnceEach (t.places.size(), [&] (size_t i) { return before[t.places[i].at].id; },
                                    [&] (size_t i) { return t.places[i].newId; });
    if (! carrying)
    {
        solveEveryPlaced();
        return;
    }
    const auto wasAt = [&] (uint32_t at) { return at - from < span ? wasWithin[at - from] : at; };

    // Placed notes some usable link names (both ends known): their groups
    // are weighed below; any other keeps its answer while its pitch does.
    // The kept neighbours, when they follow the moved ends, tell it by row:
    // every such link has an entry in both its ends' rows.
    // The link rows, as moved with the notes, tell it too (the links are the
    // kept ones, renamed where they stand, so none changed for the solve):
    // then the linked groups are walked by the rows as well.
    std::vector<uint8_t> linkedWithin (span, 0);
    const auto& linkRows = k.linkRows;
    // With moves held, the rows stand for the ends where the notes stood when
    // they were made (any size); else for today's positions.
    const bool rowsHeld = ! k.linkEndMoves.identity() && ! linkRows.rowStart.empty();
    const bool byLinkRows = s.noteIndex.size() == notes.size() && (rowsHeld || linkRows.rowStart.size() == notes.size() + 1)
                            && linkRows.linkCount == k.linkEnds.size();
    if (! byLinkRows)
        endsAsTheyStand();
    const RowsAtPositions rowsAt (k.linkEnds, linkRows.rowStart, linkRows.links, linkRows.changes, k.linkEndMoves);
    if (byLinkRows && rowsAt.moves != nullptr && ! rowsAt.back.usable())
    {
        solveEveryPlaced();
        return;
    }
    const auto usableAt = [&] (uint32_t i) {
        const auto& link = s.links[i];
        const auto [slave, master] = rowsAt.endsOf (i);
        return link.slaveHarmonic > 0 && link.masterHarmonic > 0 && slave != none && master != none;
    };
    for (uint32_t i = 0; byLinkRows && i < span; ++i)
        rowsAt.forEachAt (from + i, [&] (uint32_t link) {
            if (usableAt (link))
                linkedWithin[i] = 1;
        });
    const bool byRows = ! byLinkRows && k.adjacency.rowStart.size() == notes.size() + 1;
    for (uint32_t i = 0; byRows && i < span; ++i)
        linkedWithin[i] = k.adjacency.rowStart[from + i + 1] != k.adjacency.rowStart[from + i] ? 1 : 0;
    for (size_t i = 0; ! byRows && ! byLinkRows && i < s.links.size(); ++i)
    {
        const auto& link = s.links[i];
        const auto [slave, master] = k.linkEnds[i];
        if (link.slaveHarmonic <= 0 || link.masterHarmonic <= 0 || slave == none || master == none)
            continue;
        if (slave - from < span)
            linkedWithin[slave - from] = 1;
        if (master - from < span)
            linkedWithin[master - from] = 1;
    }
    std::vector<uint32_t> seeds;
    for (const auto& p : t.places)
    {
        const auto& was = before[wasAt (p.at)];
        if (linkedWithin[p.at - from] != 0 || ! samePitch (was, notes[p.at]))
            seeds.push_back (p.at);
        else if (was.id != p.newId)
            carriedIds.emplace_back (was.id, p.newId);
    }
    if (byLinkRows)
    {
        // The groups by their notes' indexes among the reached ones.
        ReachedByRows walk;
        reachByLinkRows (s.links.vector(), rowsAt, seeds, walk);
        const auto& reached = walk.reached;
        std::vector<uint32_t> indexes (reached.size());
        std::iota (indexes.begin(), indexes.end(), uint32_t { 0 });
        std::vector<uint32_t> solve, keep;
        splitRenamedGroups (
            indexes, walk.start, walk.neighbours, [&] (uint32_t i) { return wasAt (reached[i]); },
            [&] (uint32_t i) { return sameSolveFields (before[wasAt (reached[i])], notes[reached[i]]); },
            [&] (uint32_t i) { return before[wasAt (reached[i])].id; }, [&] (uint32_t i) { return notes[reached[i]].id; },
            solve, keep);
        solveAt.reserve (solve.size());
        for (const auto i : solve)
            solveAt.push_back (reached[i]);
        for (const auto i : keep)
            if (const auto oldId = before[wasAt (reached[i])].id; oldId != notes[reached[i]].id)
                carriedIds.emplace_back (oldId, notes[reached[i]].id);
        endsAsKept = true;
    }
    else
    {
        const auto reached = notesToSolve (s, linkEnds, seeds, adjacency);
        // The neighbours notesToSolve walked: made anew, or the kept ones.
        const auto& rows = adjacency.rowStart.empty() ? k.adjacency : adjacency;
        if (linkEnds.size() != s.links.size() || (! reached.empty() && rows.rowStart.size() != notes.size() + 1))
        {
            solveEveryPlaced(); // no neighbours to weigh groups by
            return;
        }
        std::vector<uint32_t> keep;
        splitRenamedGroups (
            reached, rows.rowStart, rows.neighbours, wasAt,
            [&] (uint32_t at) { return sameSolveFields (before[wasAt (at)], notes[at]); },
            [&] (uint32_t at) { return before[wasAt (at)].id; }, [&] (uint32_t at) { return notes[at].id; }, solveAt, keep);
        for (const auto at : keep)
            if (const auto oldId = before[wasAt (at)].id; oldId != notes[at].id)
                carriedIds.emplace_back (oldId, notes[at].id);
    }
    // Every answer carried over is one the last build gave.
    for (const auto& [oldId, newId] : carriedIds)
        if (k.frequencies.find (oldId) == k.frequencies.end())
        {
            solveEveryPlaced();
            return;
        }
}

std::unique_ptr<FrequencySnapshot> RenderSnapshotBuilder::buildMoved (Taken& t, uint64_t generation)
{
    auto& k = *kept;
    const bool largestKnown = k.largestOf.lock() == k.projected; // the same timeline ids stay
    const auto& before = k.projected->notes.records();
    const auto count = static_cast<uint32_t> (before.size());

    // Records: the placed ones anew.
    std::vector<RenderNoteList::Placed> placed;
    placed.reserve (t.places.size());
    for (const auto& p : t.places)
        placed.push_back ({ p.at, p.from < count ? p.from : 0, p.newId, p.from < count ? nullptr : &t.arrivals[p.from - count].note });
    auto projected = std::make_shared<ProjectedNotes>();
    projected->notes = k.projected->notes.withPlaced (placed);
    const auto& notes = projected->notes.records();

    // Indexes: the placed notes' entries, the renamed groups, the start order.
    auto indexes = std::make_shared<NoteIndexes> (*k.projected->indexes);
    {
        // Places stay: a placed note keeps the reference of its position.
        // One the index already has there (a clip note renamed by rank into
        // the place of the one before it) is left as it is.
        const auto& places = *indexes->noteIndex.places();
        for (const auto& p : t.places)
            if (const auto it = indexes->noteIndex.find (p.newId); it == indexes->noteIndex.end() || it->second != p.at)
                indexes->noteIndex.assign (p.newId, places.refAt (p.at));
    }
    for (size_t g = 0; g < t.groupPlaces.size(); ++g)
    {
        // Same size, same place: the group's own list in this copy (the
        // pages the kept snapshot shares stay as they are).
        const auto storage = indexes->noteGroups.writableIdsAtPlace (t.groupPlaces[g]);
        const auto first = t.groupIds.begin() + t.groupStart[g];
        std::copy (first, first + static_cast<std::ptrdiff_t> (std::min<size_t> (t.groupStart[g + 1] - t.groupStart[g], storage.size())),
                   storage.begin());
    }
    const auto& wasOrder = k.projected->indexes->notesByStart;
    // The ids at the placed positions the old ones in another order: every
    // id is still once, so no two keys of the order are equal.
    const bool sameIds = [&] {
        std::vector<int32_t> was, now;
        for (const auto& p : t.places)
        {
            was.push_back (before[p.at].id);
            now.push_back (notes[p.at].id);
        }
        std::sort (was.begin(), was.end());
        std::sort (now.begin(), now.end());
        return was == now && std::adjacent_find (now.begin(), now.end()) == now.end();
    }();
    if (sameIds && wasOrder.places() == indexes->noteIndex.places() && wasOrder.size() == count && ! wasOrder.fragmented())
    {
        // Each placed note leaves the order at its old key and comes back at
        // its new one (ids are each once here, so keys are distinct).
        // A placed note at the start of the one it replaces, with its id or
        // both clip notes (ids by rank: ordered as their places, above every
        // free note's), sorts where that one did: it stays.
        const auto from = indexes->noteIndex.rankedFrom();
        const auto ranks = indexes->noteIndex.rankedCount();
        const auto byRank = [from, ranks] (int32_t id) { return static_cast<uint64_t> (static_cast<int64_t> (id) - from) < ranks; };
        std::vector<std::pair<NoteStartOrder::Key, NotePlaces::Ref>> out, in;
        out.reserve (t.places.size());
        in.reserve (t.places.size());
        const auto& places = *indexes->noteIndex.places();
        for (const auto& p : t.places)
        {
            const auto& was = before[p.at];
            const auto& now = notes[p.at];
            if (was.startBeat == now.startBeat && (was.id == now.id || (byRank (was.id) && byRank (now.id))))
                continue;
            const auto ref = places.refAt (p.at);
            out.push_back ({ { was.startBeat, was.id }, ref });
            in.push_back ({ { now.startBeat, now.id }, ref });
        }
        // The ones that stay are read under their new ids.
        indexes->notesByStart = wasOrder.repatched (indexes->noteIndex.places(), before, notes, std::move (out), std::move (in));
    }
    else
    {
        std::vector<uint8_t> isPlaced (count, 0);
        std::vector<size_t> moved;
        moved.reserve (t.places.size());
        for (const auto& p : t.places)
        {
            isPlaced[p.at] = 1;
            moved.push_back (p.at);
        }
        const auto before = byStartThenId (notes);
        std::sort (moved.begin(), moved.end(), before);
        std::vector<size_t> merged;
        merged.reserve (wasOrder.size());
        size_t m = 0;
        for (const auto at : wasOrder)
        {
            if (isPlaced[at] != 0)
                continue;
            while (m < moved.size() && before (moved[m], at))
                merged.push_back (moved[m++]);
            merged.push_back (at);
        }
        merged.insert (merged.end(), moved.begin() + static_cast<std::ptrdiff_t> (m), moved.end());
        indexes->notesByStart = NoteStartOrder::ofPositions (indexes->noteIndex.places(), merged, notes);
    }
    projected->indexes = std::move (indexes);
    indexSampleNotes (*projected);

    // Links under the new ids; the kept nodes learn the renames.
    // The placed notes are distinct notes with distinct ids: each renamed once.
    std::vector<std::pair<int32_t, int32_t>> renames; // (old id, new id)
    for (const auto& p : t.places)
        if (p.oldId != p.newId)
            renames.emplace_back (p.oldId, p.newId);
    auto s = std::make_unique<FrequencySnapshot> (projected);
    // The kept links are the last snapshot's: a link an end of which takes
    // another id is written into a copy of them, made once, at the first.
    std::vector<HarmonicLink> graphLinks;
    bool linksRenamed = false; // a link's end took another id: graphLinks holds the renamed list
    const auto renamedLinks = [&]() -> std::vector<HarmonicLink>& {
        if (! linksRenamed)
            graphLinks = k.links.vector();
        linksRenamed = true;
        return graphLinks;
    };
    const bool endsKept = k.linkEnds.size() == k.links.size();
    auto& linkRows = k.linkRows;
    // Moves held since the rows were made (free notes drawn or erased): the
    // ends and rows stay where they stand and this move is held with them,
    // read through them below; build() lets them through only with the rows
    // kept and the moves not grown.
    bool held = endsKept && ! k.linkEndMoves.identity() && ! linkRows.rowStart.empty() && linkRows.linkCount == k.linkEnds.size();
    std::optional<RowsAtPositions> heldRows;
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
    if (endsKept)
    {
        // By position: an end in the placed range is the note now at its new
        // place, under that note's id; every other end stays. The links with
        // such an end are those of the range's rows, each once.
        const auto from = t.placedFrom;
        const auto span = static_cast<uint32_t> (t.placedWithin.size());
        if (! held)
            heldRows.emplace (k.linkEnds, linkRows.rowStart, linkRows.links, linkRows.changes, k.linkEndMoves); // none held
        const auto& rowsAt = *heldRows;
        std::vector<uint32_t> reached;
        for (auto at = from; at < from + span; ++at)
            rowsAt.forEachAt (at, [&reached] (uint32_t i) { reached.push_back (i); });
        std::sort (reached.begin(), reached.end());
        reached.erase (std::unique (reached.begin(), reached.end()), reached.end());
        for (const auto i : reached)
        {
            auto [slave, master] = rowsAt.endsOf (i);
            const auto& link = k.links[i];
            if (slave != none && slave - from < span)
            {
                slave = t.placedWithin[slave - from];
                if (link.slaveNoteId != notes[slave].id)
                    renamedLinks()[i].slaveNoteId = notes[slave].id;
            }
            if (master != none && master - from < span)
            {
                master = t.placedWithin[master - from];
                if (link.masterNoteId != notes[master].id)
                    renamedLinks()[i].masterNoteId = notes[master].id;
            }
            if (! held)
                k.linkEnds[i] = { slave, master };
        }
        if (held)
            k.linkEndMoves.thenWithin (from, span, t.placedWithin.data());
    }
    if (! renames.empty())
    {
        if (! endsKept)
        {
            // Not looked at link by link.
            IdHashMap<int32_t, int32_t> renamed;
            renamed.reserve (renames.size());
            for (const auto& [oldId, newId] : renames)
                renamed.try_emplace (oldId, newId);
            for (auto& link : renamedLinks())
            {
                if (const auto it = renamed.find (link.slaveNoteId); it != renamed.end())
                    link.slaveNoteId = it->second;
                if (const auto it = renamed.find (link.masterNoteId); it != renamed.end())
                    link.masterNoteId = it->second;
            }
        }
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
    // Links no rename reached are the last snapshot's: shared.
    if (linksRenamed)
        k.links = std::move (graphLinks);
    s->links = k.links;
    // Positions moved within the placed range: the kept neighbours follow.
    if (! endsKept || k.adjacency.rowStart.size() != count + 1
        || ! neighboursAfterMoves (k.adjacency.rowStart, k.adjacency.neighbours, t.placedFrom, t.placedWithin))
        k.adjacency = {};
    if (! endsKept)
        k.linkEnds = linkEndsOf (*s);
    // The link rows follow their notes (the links' ends moved as above);
    // held ones stay with the keys they are read by.
    if (! endsKept || (! held && ! linkRowsAfterMoves (linkRows.rowStart, linkRows.links, t.placedFrom, t.placedWithin)))
        linkRows = {};

    // Solve again only the linked groups whose answers a rename cannot
    // carry over; every other placed note keeps its answer under its new id.
    std::vector<std::pair<int32_t, int32_t>> carriedIds; // (old id, new id)
    std::vector<uint32_t> solveAt;
    std::vector<std::pair<uint32_t, uint32_t>> linkEnds;
    Kept::Adjacency adjacency;
    bool endsAsKept = false; // linkEnds left empty: the kept ones are the new links' ends
    solveAfterMoves (t, *s, endsKept, carriedIds, solveAt, linkEnds, adjacency, endsAsKept);
    std::vector<HarmonicLink> solveLinks;
    // The rows stand for the kept ends, as moved above: notesToSolve's ends
    // for the same links and notes are the same.
    bool among = false;
    const bool rowsHold = (k.linkEndMoves.identity() ? linkRows.rowStart.size() == count + 1 : ! linkRows.rowStart.empty())
                          && linkRows.linkCount == k.linkEnds.size();
    if ((endsAsKept || linkEnds.size() == s->links.size()) && k.linkEnds.size() == s->links.size() && rowsHold
        && std::is_sorted (solveAt.begin(), solveAt.end()))
    {
        linksAmongByRows (s->links.vector(), RowsAtPositions (k.linkEnds, linkRows.rowStart, linkRows.links, linkRows.changes, k.linkEndMoves),
                          solveAt, count, solveLinks);
        among = true;
    }
    else
        among = linksAmong (s->links.vector(), linkEnds, solveAt, count, solveLinks);
    const auto solved = solveProjectedNotes (recordsAt (notes, solveAt), among ? solveLinks : s->links.vector());

    // Kept bookkeeping follows the new order.
    {
        std::vector<Kept::NoteKeys> keys;
        std::vector<TimelineOrigin> origins;
        keys.reserve (t.places.size());
        origins.reserve (t.places.size());
        for (const auto& p : t.places)
        {
            if (p.from < count)
            {
                keys.push_back ({ p.newId, k.keys[p.from].timelineId, k.keys[p.from].sourceKey });
                origins.push_back (k.origins[p.from]);
            }
            else
            {
                const auto& a = t.arrivals[p.from - count];
                keys.push_back ({ p.newId, a.timelineId, a.sourceKey });
                auto origin = a.origin;
                // A free note's origin holds a key the held index moves read
                // as its index: the one of the place it left reads so still.
                if (origin.clip == TimelineOrigin::freeOrigin)
                {
                    const auto left = k.inputs.freePosition (origin.note);
                    const bool keyThere = left < count && k.origins[left].clip == TimelineOrigin::freeOrigin
                                          && k.freeIndexOf (k.origins[left]) == origin.note;
                    origin.note = keyThere ? k.origins[left].note : k.freeOriginMoves.keyFor (origin.note);
                }
                origins.push_back (origin);
            }
        }
        for (size_t i = 0; i < t.places.size(); ++i)
        {
            const auto at = t.places[i].at;
            k.keys.set (at, keys[i]);
            k.origins.set (at, origins[i]);
            k.starts.set (at, notes[at].startBeat);
            const auto& o = origins[i];
            if (o.clip == TimelineOrigin::freeOrigin)
            {
                k.inputs.setFreePosition (k.freeIndexOf (o), at);
                continue;
            }
            const auto flat = k.clipBase[o.clip] + o.note;
            for (auto e = k.instanceStart[flat]; e < k.instanceStart[flat + 1]; ++e)
                if (k.instances[e].second == o.pass)
                    k.instances[e].first = at;
        }
        for (const auto& [c, clip] : t.movedClips)
            k.inputs.takeClip (c, clip);
        if (k.freeOriginMoves.grown())
            k.applyFreeOriginMoves();
    }

    s->frequencies = k.frequencies;
    // Carried answers are read before any is written: the renames swap ids.
    std::vector<std::pair<int32_t, float>> carried;
    carried.reserve (carriedIds.size());
    for (const auto& [oldId, newId] : carriedIds)
        carried.emplace_back (newId, k.frequencies.find (oldId)->second);
    const auto differs = [] (const FrequencyMap& map, int32_t id, float hz) {
        const auto it = map.find (id);
        return it == map.end() || std::bit_cast<uint32_t> (it->second) != std::bit_cast<uint32_t> (hz);
    };
    for (const auto& [id, hz] : carried)
        if (differs (s->frequencies, id, hz))
            s->frequencies.insert_or_assign (id, hz);
    // A group's answer reads its members' answers and pitches in member
    // order (kept, checked when taken): only the groups of the notes solved
    // again can change.
    GroupsToResolve groups;
    for (const auto& p : t.places)
        if (std::binary_search (solveAt.begin(), solveAt.end(), p.at))
            groups.addNote (k.keys[p.at]);
    takeChangedAnswers (*s, s->frequencies, solved, k.keys, solveAt, groups, [] (int32_t, float) {});
    s->groupFrequencies = k.groupFrequencies;
    resolveGroupFrequencies (*s, &groups.keys);
    s->generation = generation;

    k.projected = projected;
    if (largestKnown)
        k.largestOf = projected;
    if (! endsAsKept)
    {
        k.linkEnds = std::move (linkEnds);
        // The adjacency follows the link ends: new ones, the kept ones moved, or none while ids repeat.
        if (! adjacency.rowStart.empty() || k.linkEnds.empty())
            k.adjacency = std::move (adjacency);
    }
    keepReachedAnswers (k.frequencies, k.keys, *s, solveAt);
    for (const auto& [id, hz] : carried)
        if (differs (k.frequencies, id, hz))
            k.frequencies.insert_or_assign (id, hz);
    keepGroupAnswers (k.groupFrequencies, *s, groups.keys);
    movedSolved = solveAt.size();
    movedCarried = carried.size();
    reusedLast = true;
    return s;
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
