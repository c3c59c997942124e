#pragma once

// The snapshot builder's own state, for its paths alone: what one build
// keeps for the next (Kept), what a take read for the build (Taken), the
// tables a build swaps with the kept ones (Spare) and the change report's
// base. Callers of the builder read harmony/RenderSnapshotBuilder.h only.

#include "harmony/RenderSnapshotBuilder.h"
#include "harmony/ClipInstancePlaces.h"
#include "harmony/LinkWalkSpare.h"
#include "harmony/MergedTimelineOrder.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "harmony/TopTimelineIds.h"
#include "harmony/TopTimelineIdsAcross.h"
#include "model/HarmonicLink.h"
#include "model/ChunkedTable.h"
#include "model/LinkChangeHint.h"
#include "model/LinkRowChanges.h"
#include "model/Note.h"
#include "model/NoteListView.h"
#include "model/NoteChangeHint.h"
#include "model/PositionMoves.h"
#include "model/RenderNote.h"
#include "model/ProjectedGraphNodes.h"
#include "model/ChunkedLinkList.h"
#include "model/SharedLinkList.h"
#include "model/TimelineInputs.h"
#include "model/Track.h"
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Sonvale::harmony
{
namespace snapshotbuilder
{
// A stored link whose place among the graph's links is worked out again
// (harmony/PatchedFreeNoteLinks.h, read by the paths that patch links).
struct AffectedLink;

// Whether a solve reads the link (both harmonics positive).
inline bool linkSolves (const HarmonicLink& link) noexcept { return link.slaveHarmonic > 0 && link.masterHarmonic > 0; }
} // namespace snapshotbuilder

// What one build keeps for the next, in one place. By key:
// - by graph or group id (flat id maps): frequencies, groupFrequencies,
//   currentOfOriginal / originalOfCurrent (dense over the id span),
//   carriedLinks, topTimelineIds, heldErasures' ids;
// - by link id and store order: storedLinks, links (the lists themselves);
// - by place in the projected notes (list order): keys, origins, starts,
//   linkEnds, adjacency, linkRows, instanceStart / instances /
//   instancePlaces, and the moves held over those places (linkEndMoves,
//   freeOriginMoves, the held shifts);
// - by place among the projected clips and a clip's notes: origins' clip
//   and note, clipBase, inputs;
// - facts of the whole: stamps, largest ids, graphBase, graphShift, flags.
// The places are kept on purpose: they are the projected notes' own
// order, which the snapshot shares, so each table is one array beside
// them. No path pairs them with a new build blindly: each take
// (TimelineInputs' inPlaceEdits, moves, freeNoteChanges, clipChanges)
// first matches kept and new notes, clips and clip notes by id and
// source, and gives nothing (a full build) when anything else came,
// went or moved; the places it hands on are those it matched.
// Whoever holds a note across builds outside the builder (a sounding
// voice) follows it by RenderNoteIdentity, since a clip note's graph id
// is its rank in the timeline; lastChanges reports by the same key.
struct RenderSnapshotBuilder::Kept
{
    std::shared_ptr<const ProjectedNotes> projected;
    std::shared_ptr<const ProjectedGraphNodes> nodes;
    TimelineInputs inputs;
    // Per projected note, in list order: what the partial solve reads
    // of it, so finding the linked notes does not walk whole notes.
    struct NoteKeys
    {
        int32_t id;         // graph id
        int32_t timelineId; // before graph ids were given
        int32_t sourceKey;  // its note group: own id (free note) or source id (clip note)
    };
    ChunkedTable<NoteKeys> keys;
    // The links the graph's were carried from, and the graph's links:
    // the last snapshot's list, shared with it. Every link a carry
    // keeps as it was (all but those naming no note, when there are no
    // clip notes) leaves the two the same list, held once.
    SharedLinkList storedLinks;
    SharedLinkList links;
    // Whether the stored links' ids ascend strictly, found once per list.
    bool storedIdsAscending() const;
    void knowStoredIdsAscending (bool ascending)
    {
        storedAscending = ascending;
        storedAscendingOf = storedLinks.shared();
    }
    mutable std::weak_ptr<const std::vector<HarmonicLink>> storedAscendingOf;
    mutable bool storedAscending = false;
    // The stored links taken, kept beside the graph's links just made.
    void keepStoredLinks (SharedLinkList&& taken);
    // The positions of each projected clip note's instances, with the
    // loop pass of each: clip c's note n has the entries from
    // instanceStart[clipBase[c] + n] up to the next one.
    std::vector<uint32_t> clipBase;
    std::vector<uint32_t> instanceStart;
    std::vector<std::pair<uint32_t, uint32_t>> instances; // (position, pass)
    // Clip c's entries stand at instancePlaces.positionOf (c, entry).
    ClipInstancePlaces instancePlaces;
    // Per graph link: the positions of its slave and master (none: no
    // such note); empty while note ids repeat.
    std::vector<std::pair<uint32_t, uint32_t>> linkEnds;
    // Each note's neighbours through the usable links, by position
    // (from rowStart[at] up to rowStart[at + 1]), as linkEnds gives them;
    // empty: to be made.
    using Adjacency = KeptAdjacency;
    Adjacency adjacency;
    FrequencyMap frequencies;
    FrequencyMap groupFrequencies;
    // Per projected note: where it came from, and its start.
    ChunkedTable<TimelineOrigin> origins;
    ChunkedTable<float> starts;
    // Clip notes get the graph ids graphBase, graphBase + 1, ... in
    // timeline order. Moves rename them; the kept nodes still carry links
    // with the ids of the full build: currentOfOriginal (empty: none
    // renamed) maps those to today's, originalOfCurrent back.
    int32_t graphBase = 0;
    uint32_t clipInstances = 0;
    std::vector<int32_t> currentOfOriginal;
    std::vector<int32_t> originalOfCurrent;
    // Moves are merged only when every timeline id differs and no free
    // note's id names a clip note's group (then each group is its clip
    // notes' instances alone, in an order a move can check).
    bool movable = false;
    // Whether a free note may name a clip (fromClipId set; false: none
    // does). Only a full build takes such notes in: every other path
    // keeps each kept free note's fromClipId or refuses one that names a clip.
    bool freeNotesNameClips = true;
    // Free notes added or removed move every clip note's graph id by the
    // same step: graphBase less the first clip note's id in the kept nodes.
    int32_t graphShift = 0;
    // Those moves leave the clip notes' keys as they were: their ids
    // (in [heldKeyLo, heldKeyHi) when it began) lack heldKeyShift still,
    // and currentOfOriginal's lack heldCurrentShift. keyAt reads a key
    // with it; applyHeldIdShifts writes both in, before any other path
    // reads the keys or the renames.
    int32_t heldKeyShift = 0, heldKeyLo = 0, heldKeyHi = 0, heldCurrentShift = 0;
    NoteKeys keyAt (size_t at) const noexcept
    {
        auto key = keys[at];
        const auto width = static_cast<uint32_t> (heldKeyHi) - static_cast<uint32_t> (heldKeyLo);
        if (heldKeyShift != 0 && static_cast<uint32_t> (key.id) - static_cast<uint32_t> (heldKeyLo) < width
            && origins[at].clip != TimelineOrigin::freeOrigin)
            key.id = static_cast<int32_t> (static_cast<uint32_t> (key.id) + static_cast<uint32_t> (heldKeyShift));
        return key;
    }
    void applyHeldKeyShift();
    void applyHeldCurrentShift() noexcept;
    void applyHeldIdShifts()
    {
        applyHeldKeyShift();
        applyHeldCurrentShift();
    }
    // The largest timeline id among the projected notes, while
    // largestOf is the projection it was found for (else unknown).
    int64_t largestTimelineId = 0;
    std::weak_ptr<const ProjectedNotes> largestOf;
    // The note store's reading these were built from (0: unknown): a
    // change hint from it names every free note that may differ.
    uint64_t notesStamp = 0;
    // The link store's reading storedLinks is (0: unknown), and the
    // largest note id they name (INT64_MIN: none) once worked out for them.
    uint64_t linksStamp = 0;
    int64_t largestLinked = INT64_MIN;
    bool largestLinkedKnown = false;
    // The clip path's last carry, for the next one to rename what it can.
    ProjectedGraphNodes::CarriedLinks carriedLinks;
    // The largest timeline ids of topTimelineIdsOf (else unknown), for a
    // clip change whose departures held the largest one.
    snapshotbuilder::TopTimelineIds topTimelineIds;
    std::weak_ptr<const ProjectedNotes> topTimelineIdsOf;
    // Moves of positions linkEnds does not show yet: free-note edits
    // that read no link end hold them here; build() applies them before
    // any other path reads the ends.
    PositionMoves linkEndMoves;
    // While every move held there is an erasure of free notes that kept
    // the other notes in their order: per erasure, the moves held before
    // it and the key (position when the moves began) and id of each note
    // it erased. An edit that draws the notes of the last few back where
    // those moves put their keys undoes them: the moves are those again.
    struct HeldErasure
    {
        PositionMoves movesBefore;
        std::vector<std::pair<uint32_t, int32_t>> keys; // (key, id)
    };
    std::vector<HeldErasure> heldErasures;
    bool erasedKeysKnown = false;
    // Per position, the graph links with an end there as linkEnds gives
    // them (from rowStart[at] up to rowStart[at + 1], ascending, each link
    // once a row), kept by runs of moves; empty: to be made.
    struct LinkRows
    {
        std::vector<uint32_t> rowStart;
        std::vector<uint32_t> links;
        // Link edits since the rows were made: the links they renumber
        // or put in are read through this (the latter by their ends).
        LinkRowChanges changes;
        uint32_t linkCount = 0; // the graph links the rows and changes stand for
    } linkRows;
    // Edits that found the links among the notes solved by a pass over
    // every link since the rows were last there to read them by.
    uint32_t linkPassesWithoutRows = 0;
    // A free note's origin holds a key that these moves read as its
    // index among the free notes (PositionMoves over those indexes), so
    // an erasure does not renumber every free note after it. Every path
    // reads a free note's index through freeIndexOf and copies origins
    // with their keys; the moves are written into every origin only
    // once they have grown.
    PositionMoves freeOriginMoves;
    uint32_t freeIndexOf (const TimelineOrigin& origin) const noexcept { return freeOriginMoves (origin.note); }
    void applyFreeOriginMoves()
    {
        if (freeOriginMoves.identity())
            return;
        origins.writeRange (0, origins.size(), [this] (TimelineOrigin* o, size_t n, size_t) {
            for (size_t i = 0; i < n; ++i)
                if (o[i].clip == TimelineOrigin::freeOrigin)
                    o[i].note = freeOriginMoves (o[i].note);
        });
        freeOriginMoves.clear();
    }
};
struct RenderSnapshotBuilder::Taken
{
    bool valid = false;
    bool reuse = false;
    RenderNoteList timeline; // a full build's projection
    TimelineRecordFacts timelineFacts; // what its making read of it
    std::vector<uint32_t> freePositions;
    std::vector<TimelineOrigin> origins;
    TimelineInputs inputs;
    SharedLinkList links; // the store's chunks shared, or one vector
    // One link more than the kept ones, after them: the note it links,
    // when the store names it in that link alone (INT64_MIN: unknown).
    int64_t lastLinkSlaveAlone = INT64_MIN;
    // One link fewer than the kept ones, the one the store's hint leaves
    // between its same front and back: its slave, when no link the store
    // holds now hangs that note below a master (INT64_MIN: unknown).
    int64_t takenOutSlaveFree = INT64_MIN;
    // Notes changed in place: their new timeline notes by position
    // (ascending), and the clip notes the kept inputs take over.
    TimelineInputs::InPlaceEdits edits;
    // Their records (renderRecordOf): a cascade rewrites the keys of a
    // whole tree, and a record is a fifth of a note with its strings. A
    // note its record does not hold whole is copied into changedWholes,
    // its record pointing there.
    std::vector<std::pair<uint32_t, RenderNote>> changedNotes;
    std::deque<Note> changedWholes;
    // Whether each change's position lies past the one before's (known as
    // they come, so a whole tree's changes need no pass to tell).
    bool changedAscending = true;
    void addChanged (uint32_t at, const Note& note)
    {
        auto record = renderRecordOf (note);
        if (! recordHoldsWholeNote (note))
            record.whole = &changedWholes.emplace_back (note);
        changedAscending = changedAscending && (changedNotes.empty() || changedNotes.back().first < at);
        changedNotes.emplace_back (at, record);
    }
    // Or, when the take met only free notes edited in place, each one's
    // record written straight into the new list (ChangeWriter): the list,
    // the positions written (ascending), the changes a solve reads.
    std::optional<RenderNoteList> writtenAhead;
    std::vector<uint32_t> changedAhead;
    std::vector<RenderNoteList::SolveReadChange> solveReadAhead;
    bool lengthsKeptAhead = true;
    std::vector<ClipNote> editedClipNotes;
    // Notes moved: the kept positions they leave and their new timeline
    // notes (ids still their timeline ids), with the clips taken over.
    bool moved = false;
    struct Arrival
    {
        Note note;
        int32_t timelineId = 0;
        int32_t sourceKey = 0;
        TimelineOrigin origin;
    };
    std::vector<uint32_t> departed;
    std::vector<Arrival> arrivals;
    std::vector<std::pair<uint32_t, Clip>> movedClips;
    // The positions placed anew (ascending): from a kept position (or
    // arrival, from >= the kept count), the id they had and get.
    struct Place
    {
        uint32_t at, from;
        int32_t oldId, newId;
    };
    std::vector<Place> places;
    // Note groups with renamed ids, by their place in the kept groups
    // (IdGroups::keyIndex): the i-th one's list is now groupIds from
    // groupStart[i] up to groupStart[i + 1].
    std::vector<uint32_t> groupPlaces;
    std::vector<uint32_t> groupStart;
    std::vector<int32_t> groupIds;
    // Free notes added or deleted (departed: the kept positions of those
    // gone, arrivals: the new ones): the new order (kept positions, and
    // arrivals from the kept count up), the timeline's largest note id and
    // first graph id.
    bool freeNotesChanged = false;
    TimelineInputs::FreeNoteChanges freeChanges;
    std::vector<uint32_t> order;
    int64_t largestNoteId = 0;
    int32_t firstGraphId = 1;
    // Projected clips added, removed or changed (departed: every instance
    // of the kept ones, arrivals: every instance of the new ones), with
    // order, largestNoteId and firstGraphId as above.
    bool clipsChanged = false;
    TimelineInputs::ClipChanges clipChanges;
    // Moves and free notes added or deleted: where the new order differs
    // from the kept one (order is made whole only when every clip note's
    // graph id moves).
    std::vector<snapshotbuilder::OrderWindow> windows;
    // Moves: where each kept position from placedFrom on went (the
    // positions from the first window's begin to the last one's end;
    // every other note keeps its place).
    uint32_t placedFrom = 0;
    std::vector<uint32_t> placedWithin;
    // The note store's reading taken (0: none given).
    uint64_t notesStamp = 0;
    // The link store's reading taken (0: none given). linksAsKept: the store's
    // hint says they are the kept storedLinks, which stand for them
    // (links is left empty); linksNameChanged: one of them names a free
    // note that came or went (read from the store's index).
    uint64_t linksStamp = 0;
    bool linksAsKept = false;
    bool linksNameChanged = false;
    // The store's hint fits the kept stored links: of the links taken,
    // only those from linksFront up to linksBack from the end may differ
    // from them (the kept ones stand for the rest).
    bool linksWindowKnown = false;
    size_t linksFront = 0, linksBack = 0;
    // The same told apart from links appended since (a note's deletion
    // appends its slaves' new links): only those from linksAroundFront
    // up to linksAroundBack before the last linksAppended may differ
    // besides those (linksAroundKnown).
    bool linksAroundKnown = false;
    size_t linksAroundFront = 0, linksAroundBack = 0, linksAppended = 0;
    // linksPatched from that window.
    bool linksPatchedAround = false;
    // The store's exact splices, when it told them (a note's deletion
    // erases links far apart), and linksPatched from those.
    bool linksSplicesKnown = false;
    std::vector<LinkChangeHint::Splice> linkSplices;
    bool linksPatchedSpliced = false;
    // Free notes added or deleted on nodes with no clip notes, with the
    // store's hint: every stored link whose place among the graph's
    // links may change (linksPatched: found, from the store's indexes).
    bool linksPatched = false;
    std::vector<snapshotbuilder::AffectedLink> affectedLinks;
    // Free notes added or deleted with linksAsKept: every note of the
    // windows is a free note no link names (from the store's index).
    bool windowsUnlinked = false;
    // The new clips of clipChanges, as the kept inputs take them over.
    TimelineInputs::ClipCopies clipCopiesNow;
    // Per changed clip (from clipChanges.begin; empty: none), the notes
    // it shares with the kept one at both ends: their instances stay.
    std::vector<TimelineInputs::SharedClipNotes> sharedClipNotes;
    // Clip changes: the kept largest timeline ids less the departed
    // ones, when known (the build adds the arrivals').
    bool topTimelineIdsLeftKnown = false;
    snapshotbuilder::TopTimelineIds topTimelineIdsLeft;
    // Free-note changes: what becomes of the kept list of the largest ids.
    snapshotbuilder::TopTimelineIdsAcross topTimelineIdsAcross;
    // Links the store's hint calls changed: the largest note id the links
    // taken name, when it follows from the kept one (else unknown).
    bool largestLinkedNowKnown = false;
    int64_t largestLinkedNow = INT64_MIN;
};
struct RenderSnapshotBuilder::ReportBase
{
    std::shared_ptr<const ProjectedNotes> projected;
    FrequencyMap frequencies;
    SharedLinkList links;
};
struct RenderSnapshotBuilder::Spare
{
    ChunkedTable<Kept::NoteKeys> keys;
    ChunkedTable<TimelineOrigin> origins;
    ChunkedTable<float> starts;
    std::vector<uint32_t> placedAt;
    // A clip change's new graph id of each kept clip note, by rank.
    std::vector<int32_t> idOf;
    // The clip path's walk along the links, and the kept links it
    // renames (the kept list itself is the last snapshot's), with the
    // kept list they equal when they do.
    snapshotbuilder::LinkWalkSpare walk;
    std::vector<HarmonicLink> renamedLinks;
    std::weak_ptr<const std::vector<HarmonicLink>> renamedLinksOf;
    // A clip change's arrivals, emptied once built: the next take fills
    // the same storage rather than allocating (and faulting in) its own.
    std::vector<Taken::Arrival> arrivals;
};
} // namespace Sonvale::harmony
