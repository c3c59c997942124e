#include "harmony/RenderSnapshotBuilderKept.h"

#include "harmony/FullSnapshotBuild.h"
#include "harmony/HarmonicGraphSolver.h"
#include "harmony/KeptTreeSolve.h"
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

// The build of moved notes (free notes, clip notes, clips): the records and
// indexes patched, the groups a rename cannot carry solved again.

namespace Sonvale::harmony
{
using namespace snapshotbuilder;

namespace
{
// Templated on the builder's private state types (given where it calls
// them), so its steps stay in this file and out of its header.
template <typename Kept, typename Taken>
struct MoveBuildSteps
{
    // Where each note of the placed range stood (by its position now less
    // the range's first), when every one came from within it, once.
    static bool placedStoodWithin (const Taken& t, std::vector<uint32_t>& wasWithin)
    {
        const auto from = t.placedFrom;
        const auto span = static_cast<uint32_t> (t.placedWithin.size());
        for (uint32_t i = 0; i < span; ++i)
        {
            const auto now = t.placedWithin[i];
            if (now == none || now - from >= span || wasWithin[now - from] != none)
                return false;
            wasWithin[now - from] = from + i;
        }
        return true;
    }

    // Marks the placed range's notes some usable link names (both ends
    // known): by the link rows (every such link has an entry in both its
    // ends' rows), else the kept neighbours when they follow the moved ends,
    // else a pass over the links.
    static void markLinkedWithin (const Kept& k, const FrequencySnapshot& s, const RowsAtPositions& rowsAt, bool byLinkRows,
                                  uint32_t from, std::vector<uint8_t>& linkedWithin)
    {
        const auto span = static_cast<uint32_t> (linkedWithin.size());
        const auto& notes = s.notes;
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
    }

    // The linked groups of the seeds, walked by the link rows and split into
    // those to solve again (solveAt) and those a rename carries (carriedIds).
    template <typename WasAt>
    static void splitOnLinkRows (const FrequencySnapshot& s, const RenderNoteRecords& before, const RowsAtPositions& rowsAt,
                                 const std::vector<uint32_t>& seeds, WasAt wasAt, std::vector<uint32_t>& solveAt,
                                 std::vector<std::pair<int32_t, int32_t>>& carriedIds)
    {
        const auto& notes = s.notes;
        // The groups by their notes' indexes among the reached ones.
        ReachedByRows walk;
        reachByLinkRows (s.links, rowsAt, seeds, walk);
        const auto& reached = walk.reached;
        std::vector<uint32_t> indexes (reached.size());
        std::iota (indexes.begin(), indexes.end(), uint32_t { 0 });
        std::vector<uint32_t> solve, keep;
        splitRenamedGroups (
            indexes, walk.start, walk.neighbours, [&] (uint32_t i) { return wasAt (reached[i]); },
            [&] (uint32_t i) { return sameSolveFields (before[wasAt (reached[i])], notes[reached[i]]); },
            [&] (uint32_t i) { return before.idAt (wasAt (reached[i])); }, [&] (uint32_t i) { return notes.idAt (reached[i]); }, solve,
            keep);
        solveAt.reserve (solve.size());
        for (const auto i : solve)
            solveAt.push_back (reached[i]);
        for (const auto i : keep)
            if (const auto oldId = before.idAt (wasAt (reached[i])); oldId != notes.idAt (reached[i]))
                carriedIds.emplace_back (oldId, notes.idAt (reached[i]));
    }

    // The groups notesToSolve reached, split as splitOnLinkRows does, by
    // the neighbours it walked.
    template <typename WasAt>
    static void splitOnNeighbours (const FrequencySnapshot& s, const RenderNoteRecords& before, const std::vector<uint32_t>& reached,
                                   const typename Kept::Adjacency& rows, WasAt wasAt, std::vector<uint32_t>& solveAt,
                                   std::vector<std::pair<int32_t, int32_t>>& carriedIds)
    {
        const auto& notes = s.notes;
        std::vector<uint32_t> keep;
        splitRenamedGroups (
            reached, rows.rowStart, rows.neighbours, wasAt,
            [&] (uint32_t at) { return sameSolveFields (before[wasAt (at)], notes[at]); },
            [&] (uint32_t at) { return before.idAt (wasAt (at)); }, [&] (uint32_t at) { return notes.idAt (at); }, solveAt, keep);
        for (const auto at : keep)
            if (const auto oldId = before.idAt (wasAt (at)); oldId != notes.idAt (at))
                carriedIds.emplace_back (oldId, notes.idAt (at));
    }

    // The placed notes whose groups are weighed (linked, or of another
    // pitch); every other one renamed keeps its answer under its new id.
    template <typename WasAt>
    static std::vector<uint32_t> seedsOrCarried (const Taken& t, const RenderNoteRecords& before, const RenderNoteRecords& notes,
                                                 const std::vector<uint8_t>& linkedWithin, WasAt wasAt,
                                                 std::vector<std::pair<int32_t, int32_t>>& carriedIds)
    {
        std::vector<uint32_t> seeds;
        for (const auto& p : t.places)
        {
            const auto& was = before[wasAt (p.at)];
            if (linkedWithin[p.at - t.placedFrom] != 0 || ! samePitch (was, notes[p.at]))
                seeds.push_back (p.at);
            else if (was.id != p.newId)
                carriedIds.emplace_back (was.id, p.newId);
        }
        return seeds;
    }

    // The records of the placed notes anew.
    static std::shared_ptr<ProjectedNotes> placedRecords (const Kept& k, const Taken& t)
    {
        const auto count = static_cast<uint32_t> (k.projected->notes.records().size());
        std::vector<RenderNoteList::Placed> placed;
        placed.reserve (t.places.size());
        for (const auto& p : t.places)
            placed.push_back ({ p.at, p.from < count ? p.from : 0, p.newId, p.from < count ? nullptr : &t.arrivals[p.from - count].note });
        auto projected = std::make_shared<ProjectedNotes>();
        projected->notes = k.projected->notes.withPlaced (placed);
        return projected;
    }

    // The kept indexes with the placed notes' entries and the renamed
    // groups written in.
    static std::shared_ptr<NoteIndexes> renamedIndexes (const Kept& k, const Taken& t)
    {
        auto indexes = std::make_shared<NoteIndexes> (*k.projected->indexes);
        // Places stay: a placed note keeps the reference of its position.
        // One the index already has there (a clip note renamed by rank into
        // the place of the one before it) is left as it is.
        const auto& places = *indexes->noteIndex.places();
        for (const auto& p : t.places)
            if (const auto it = indexes->noteIndex.find (p.newId); it == indexes->noteIndex.end() || it->second != p.at)
                indexes->noteIndex.assign (p.newId, places.refAt (p.at));
        for (size_t g = 0; g < t.groupPlaces.size(); ++g)
        {
            // Same size, same place: the group's own list in this copy (the
            // pages the kept snapshot shares stay as they are).
            const auto storage = indexes->noteGroups.writableIdsAtPlace (t.groupPlaces[g]);
            const auto first = t.groupIds.begin() + t.groupStart[g];
            std::copy (first, first + static_cast<std::ptrdiff_t> (std::min<size_t> (t.groupStart[g + 1] - t.groupStart[g], storage.size())),
                       storage.begin());
        }
        return indexes;
    }

    // Each placed note leaves the start order at its old key and comes back
    // at its new one (ids are each once here, so keys are distinct). A
    // placed note at the start of the one it replaces, with its id or both
    // clip notes (ids by rank: ordered as their places, above every free
    // note's), sorts where that one did: it stays.
    static NoteStartOrder repatchedStartOrder (const NoteIndexes& indexes, const NoteStartOrder& wasOrder, const Taken& t,
                                               const RenderNoteRecords& before, const RenderNoteRecords& notes)
    {
        const auto from = indexes.noteIndex.rankedFrom();
        const auto ranks = indexes.noteIndex.rankedCount();
        const auto byRank = [from, ranks] (int32_t id) { return static_cast<uint64_t> (static_cast<int64_t> (id) - from) < ranks; };
        std::vector<std::pair<NoteStartOrder::Key, NotePlaces::Ref>> out, in;
        out.reserve (t.places.size());
        in.reserve (t.places.size());
        const auto& places = *indexes.noteIndex.places();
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
        return wasOrder.repatched (indexes.noteIndex.places(), before, notes, std::move (out), std::move (in));
    }

    // The start order with the placed notes taken out and merged back in.
    static NoteStartOrder mergedStartOrder (const NoteIndexes& indexes, const NoteStartOrder& wasOrder, const Taken& t,
                                            const RenderNoteRecords& notes, uint32_t count)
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
        return NoteStartOrder::ofPositions (indexes.noteIndex.places(), merged, notes);
    }

    // The links the solve of solveAt reads: those among the notes solved,
    // by the kept link rows when they stand for the kept ends (notesToSolve's
    // ends for the same links and notes are the same), else by the ends
    // found. False: every link.
    static bool linksOfSolve (const Kept& k, const FrequencySnapshot& s, bool endsAsKept,
                              const std::vector<std::pair<uint32_t, uint32_t>>& linkEnds, const std::vector<uint32_t>& solveAt,
                              uint32_t count, std::vector<HarmonicLink>& solveLinks)
    {
        const auto& linkRows = k.linkRows;
        const bool rowsHold = (k.linkEndMoves.identity() ? linkRows.rowStart.size() == count + 1 : ! linkRows.rowStart.empty())
                              && linkRows.linkCount == k.linkEnds.size();
        if ((endsAsKept || linkEnds.size() == s.links.size()) && k.linkEnds.size() == s.links.size() && rowsHold
            && std::is_sorted (solveAt.begin(), solveAt.end()))
        {
            linksAmongByRows (s.links, RowsAtPositions (k.linkEnds, linkRows.rowStart, linkRows.links, linkRows.changes, k.linkEndMoves),
                              solveAt, count, solveLinks);
            return true;
        }
        return linksAmong (s.links.vector(), linkEnds, solveAt, count, solveLinks);
    }

    // A placed note's key and origin: the kept one's renamed, or the arrival's.
    static void placedKeyAndOrigin (Kept& k, const Taken& t, const typename Taken::Place& p, uint32_t count, typename Kept::NoteKeys& key,
                                    TimelineOrigin& origin)
    {
        if (p.from < count)
        {
            key = { p.newId, k.keys[p.from].timelineId, k.keys[p.from].sourceKey };
            origin = k.origins[p.from];
            return;
        }
        const auto& a = t.arrivals[p.from - count];
        key = { p.newId, a.timelineId, a.sourceKey };
        origin = a.origin;
        // A free note's origin holds a key the held index moves read
        // as its index: the one of the place it left reads so still.
        if (origin.clip == TimelineOrigin::freeOrigin)
        {
            const auto left = k.inputs.freePosition (origin.note);
            const bool keyThere = left < count && k.origins[left].clip == TimelineOrigin::freeOrigin
                                  && k.freeIndexOf (k.origins[left]) == origin.note;
            origin.note = keyThere ? k.origins[left].note : k.freeOriginMoves.keyFor (origin.note);
        }
    }

    // Kept bookkeeping follows the new order: keys, origins, starts, free
    // positions and clip instances at the placed positions, the moved clips.
    static void keepPlaced (Kept& k, const Taken& t, const RenderNoteRecords& notes, uint32_t count)
    {
        std::vector<typename Kept::NoteKeys> keys (t.places.size());
        std::vector<TimelineOrigin> origins (t.places.size());
        for (size_t i = 0; i < t.places.size(); ++i)
            placedKeyAndOrigin (k, t, t.places[i], count, keys[i], origins[i]);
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
                    k.instancePlaces.place (o.clip, k.instances[e], at);
        }
        for (const auto& [c, clip] : t.movedClips)
            k.inputs.takeClip (c, clip);
        if (k.freeOriginMoves.grown())
            k.applyFreeOriginMoves();
    }

    // The snapshot's answers: the kept ones with the carried answers under
    // their new ids (read before any is written: the renames swap ids) and
    // the solved ones written over them. Gives how many were carried.
    static size_t takeAnswers (const Kept& k, FrequencySnapshot& s, const std::vector<std::pair<int32_t, int32_t>>& carriedIds,
                               const std::vector<uint32_t>& solveAt, const Taken& t, const FrequencyMap& solved)
    {
        s.frequencies = k.frequencies;
        std::vector<std::pair<int32_t, float>> carried;
        carried.reserve (carriedIds.size());
        for (const auto& [oldId, newId] : carriedIds)
            carried.emplace_back (newId, *k.frequencies.valueOf (oldId));
        const auto differs = [] (const FrequencyMap& map, int32_t id, float hz) {
            const auto* was = map.valueOf (id);
            return was == nullptr || std::bit_cast<uint32_t> (*was) != std::bit_cast<uint32_t> (hz);
        };
        for (const auto& [id, hz] : carried)
            if (differs (s.frequencies, id, hz))
                s.frequencies.insert_or_assign (id, hz);
        // A group's answer reads its members' answers and pitches in member
        // order (kept, checked when taken): only the groups of the notes solved
        // again can change.
        GroupsToResolve groups;
        for (const auto& p : t.places)
            if (std::binary_search (solveAt.begin(), solveAt.end(), p.at))
                groups.addNote (k.keys[p.at]);
        takeChangedAnswers (s, s.frequencies, solved, k.keys, solveAt, groups, [] (int32_t, float) {});
        s.groupFrequencies = k.groupFrequencies;
        resolveGroupFrequencies (s, &groups.keys);
        return carried.size();
    }
};
} // namespace

void RenderSnapshotBuilder::solveAfterMoves (const Taken& t, const FrequencySnapshot& s, bool endsKept,
                                             std::vector<std::pair<int32_t, int32_t>>& carriedIds,
                                             std::vector<uint32_t>& solveAt,
                                             std::vector<std::pair<uint32_t, uint32_t>>& linkEnds,
                                             Kept::Adjacency& adjacency, bool& endsAsKept, bool& onTreeSums)
{
    using Steps = MoveBuildSteps<Kept, Taken>;
    const auto& k = *kept;
    const auto& before = k.projected->notes.records();
    const auto& notes = s.notes;
    const auto count = static_cast<uint32_t> (before.size());
    carriedIds.clear();
    solveAt.clear();
    endsAsKept = false;
    onTreeSums = false;
    // notesToSolve reads the kept link ends as they stand today: moves held
    // for them are applied first, and the rows made for the ends before
    // those moves go (the next move makes them again).
    const auto endsAsTheyStand = [this] {
        if (kept->linkEndMoves.identity())
            return;
        applyMovesToEnds (kept->linkEndMoves, kept->linkEnds);
        kept->linkRows = {};
    };
    const auto solveEveryPlaced = [&] {
        endsAsTheyStand();
        endsAsKept = false;
        onTreeSums = false;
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
    // The placed ids are the ones there before, each once, so the answers
    // carried over fill the same ids as before.
    const bool carrying = endsKept && notes.size() == count && k.linkEnds.size() == s.links.size()
                          && Steps::placedStoodWithin (t, wasWithin)
                          && sameIdsOnceEach (t.places.size(), [&] (size_t i) { return before.idAt (t.places[i].at); },
                                              [&] (size_t i) { return t.places[i].newId; });
    if (! carrying)
    {
        solveEveryPlaced();
        return;
    }
    const auto wasAt = [&] (uint32_t at) { return at - from < span ? wasWithin[at - from] : at; };

    // Placed notes some usable link names: their groups are weighed below;
    // any other keeps its answer while its pitch does. The link rows, as
    // moved with the notes, tell it too (the links are the kept ones,
    // renamed where they stand, so none changed for the solve): then the
    // linked groups are walked by the rows as well.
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
    Steps::markLinkedWithin (k, s, rowsAt, byLinkRows, from, linkedWithin);
    const auto seeds = Steps::seedsOrCarried (t, before, notes, linkedWithin, wasAt, carriedIds);
    // Linked seeds in trees summed before, none of them a candidate for
    // where its group's sums start: a tree's answers hang from its root and
    // that start alone, so its groups answer as they did; the unlinked
    // seeds are solved alone. The sums follow the new starts and keys.
    const auto seedsOnTreeSums = [&] {
        if (! treeSumsOfBuild || ! treeSums.answersAt (1) || k.clipInstances != 0 || k.nodes->instanceRuns() != 0
            || ! k.currentOfOriginal.empty() || s.noteIndex.size() != notes.size())
            return false;
        std::vector<std::pair<uint32_t, float>> starts;
        std::vector<std::pair<uint32_t, int32_t>> keys;
        std::vector<uint32_t> alone;
        for (const auto at : seeds)
        {
            const auto& was = before[wasAt (at)];
            const auto& now = notes[at];
            const auto slot = treeSums.slotOf (now.id);
            if (was.id != now.id)
                return false;
            if (linkedWithin[at - from] == 0)
            {
                if (slot != KeptTreeSolve::none)
                    return false;
                alone.push_back (at);
                continue;
            }
            if (slot == KeptTreeSolve::none || std::bit_cast<uint32_t> (was.centsOffset) != std::bit_cast<uint32_t> (now.centsOffset)
                || was.isRoot != now.isRoot || ! treeSums.startMovable (slot, now.startBeat))
                return false;
            if (was.midiNote != now.midiNote)
            {
                if (treeSums.masterAt (slot) == KeptTreeSolve::none)
                    return false; // a root's key is where its group's pitch hangs from
                keys.emplace_back (slot, now.midiNote);
            }
            if (std::bit_cast<uint32_t> (was.startBeat) != std::bit_cast<uint32_t> (now.startBeat))
                starts.emplace_back (slot, now.startBeat);
        }
        for (const auto& [slot, key] : keys)
            treeSums.keyWritten (slot, key);
        if (! treeSums.answersAt (1))
            return false;
        // A key is read only where a sum gives no pitch: then the answer moves.
        for (const auto& [slot, key] : keys)
        {
            const auto* was = k.frequencies.valueOf (treeSums.idAt (slot));
            if (was == nullptr || std::bit_cast<uint32_t> (*was) != std::bit_cast<uint32_t> (treeSums.frequencyAt (slot)))
                return false;
        }
        for (const auto& [slot, start] : starts)
            treeSums.startMoved (slot, start);
        std::sort (alone.begin(), alone.end());
        solveAt = std::move (alone);
        return true;
    };
    if (seedsOnTreeSums())
    {
        // The kept ends, moved with the notes, are the links' ends.
        endsAsKept = true;
        onTreeSums = true;
    }
    else if (byLinkRows)
    {
        Steps::splitOnLinkRows (s, before, rowsAt, seeds, wasAt, solveAt, carriedIds);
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
        Steps::splitOnNeighbours (s, before, reached, rows, wasAt, solveAt, carriedIds);
    }
    // Every answer carried over is one the last build gave.
    for (const auto& [oldId, newId] : carriedIds)
        if (k.frequencies.valueOf (oldId) == nullptr)
        {
            solveEveryPlaced();
            return;
        }
}

std::unique_ptr<FrequencySnapshot> RenderSnapshotBuilder::buildMoved (Taken& t, uint64_t generation)
{
    using Steps = MoveBuildSteps<Kept, Taken>;
    auto& k = *kept;
    const bool largestKnown = k.largestOf.lock() == k.projected; // the same timeline ids stay
    const bool topIdsKnown = k.topTimelineIdsOf.lock() == k.projected;
    const auto& before = k.projected->notes.records();
    const auto count = static_cast<uint32_t> (before.size());

    // Records: the placed ones anew. Indexes: the placed notes' entries, the
    // renamed groups, the start order.
    auto projected = Steps::placedRecords (k, t);
    const auto& notes = projected->notes.records();
    // Only the placed records change: with the lengths they had, the
    // longest length stands; else a few stand for notes taken out and put in.
    constexpr size_t lengthsListed = 64;
    if (notes.size() == count && t.places.size() <= lengthsListed
        && std::all_of (t.places.begin(), t.places.end(), [count] (const auto& p) { return p.at < count; }))
    {
        const bool lengthsKept = std::all_of (t.places.begin(), t.places.end(), [&] (const auto& p) {
            return std::bit_cast<uint32_t> (before[p.at].lengthBeats) == std::bit_cast<uint32_t> (notes[p.at].lengthBeats);
        });
        if (lengthsKept)
            lengthsAsInLast = k.projected.get();
        else
        {
            for (const auto& p : t.places)
            {
                lengthsRemovedLast.push_back (before[p.at].lengthBeats);
                lengthsAddedLast.push_back (notes[p.at].lengthBeats);
            }
            lengthsLessRemovedOfLast = k.projected.get();
        }
    }
    auto indexes = Steps::renamedIndexes (k, t);
    const auto& wasOrder = k.projected->indexes->notesByStart;
    // The ids at the placed positions the old ones in another order: every
    // id is still once, so no two keys of the order are equal.
    const bool sameIds = sameIdsOnceEach (t.places.size(), [&] (size_t i) { return before.idAt (t.places[i].at); },
                                          [&] (size_t i) { return notes.idAt (t.places[i].at); });
    if (sameIds && wasOrder.places() == indexes->noteIndex.places() && wasOrder.size() == count && ! wasOrder.fragmented())
        indexes->notesByStart = Steps::repatchedStartOrder (*indexes, wasOrder, t, before, notes);
    else
        indexes->notesByStart = Steps::mergedStartOrder (*indexes, wasOrder, t, notes, count);
    projected->indexes = std::move (indexes);
    indexSampleNotes (*projected);

    auto s = std::make_unique<FrequencySnapshot> (projected);
    const bool endsKept = linksAfterMoves (t, notes, *s);

    // Solve again only the linked groups whose answers a rename cannot
    // carry over; every other placed note keeps its answer under its new id.
    std::vector<std::pair<int32_t, int32_t>> carriedIds; // (old id, new id)
    std::vector<uint32_t> solveAt;
    std::vector<std::pair<uint32_t, uint32_t>> linkEnds;
    Kept::Adjacency adjacency;
    bool endsAsKept = false; // linkEnds left empty: the kept ones are the new links' ends
    bool onSums = false;
    solveAfterMoves (t, *s, endsKept, carriedIds, solveAt, linkEnds, adjacency, endsAsKept, onSums);
    std::vector<HarmonicLink> solveLinks;
    const bool among = Steps::linksOfSolve (k, *s, endsAsKept, linkEnds, solveAt, count, solveLinks);
    // A large solve of free notes keeps its sums, for the next move to follow.
    bool sumsKept = false;
    const auto solved = ! onSums && k.clipInstances == 0 && k.nodes->instanceRuns() == 0 && k.currentOfOriginal.empty()
                                && s->noteIndex.size() == notes.size()
                            ? solveReached (notes, solveAt, among ? solveLinks : s->links.vector(), sumsKept)
                            : solveProjectedNotes (recordsAt (notes, solveAt), among ? solveLinks : s->links.vector());

    Steps::keepPlaced (k, t, notes, count);
    const auto carried = Steps::takeAnswers (k, *s, carriedIds, solveAt, t, solved);
    s->generation = generation;

    k.projected = projected;
    if (largestKnown)
        k.largestOf = projected;
    if (topIdsKnown)
        k.topTimelineIdsOf = projected;
    if (! endsAsKept)
    {
        k.linkEnds = std::move (linkEnds);
        // The adjacency follows the link ends: new ones, the kept ones moved, or none while ids repeat.
        if (! adjacency.rowStart.empty() || k.linkEnds.empty())
            k.adjacency = std::move (adjacency);
    }
    // The snapshot's answers are the kept ones with the carried answers and
    // the solved notes' written over them (the two at other positions, so
    // other ids), and the groups met answered again: what writing the same
    // into the kept ones gives. Shared, so no chunk is copied twice.
    k.frequencies = s->frequencies;
    k.groupFrequencies = s->groupFrequencies;
    movedSolved = solveAt.size();
    movedCarried = carried;
    movedPlaced = t.places.size();
    reusedLast = true;
    onTreeSumsLast = onSums;
    treeSumsStand = onSums || sumsKept;
    return s;
}
} // namespace Sonvale::harmony
