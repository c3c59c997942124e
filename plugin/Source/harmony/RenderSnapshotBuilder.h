#pragma once

// Builds the render snapshots one after another and keeps what the next one
// can reuse. When the notes and clips are the ones the last build projected
// (a link edit: create, delete, ratio, octave), the new snapshot shares the
// last one's projected notes and indexes, carries the links onto the same
// graph nodes and solves again only the linked groups the changed links
// touch; every other note keeps its solved frequency. When notes changed
// in place (same start, length, ids and clip: pitch, velocity, cents,
// root, bends...), only their records are made again, on the same graph
// nodes, and only their linked groups are solved again. When notes moved
// (free notes, clip notes, clips: new starts, lengths or loop settings that
// keep the same timeline notes), only the moved clips are projected again,
// the timeline order is merged, the notes whose place or graph id changed
// get new records and only their linked groups are solved again. When free
// notes were added or deleted, the kept order takes them in or out, every
// clip note's graph id moves by the same step, and only the new notes, the
// reordered ones and the linked groups of changed links are solved. When a
// link edit solved a large set of linked trees, their sums are kept: a later
// edit that only changes ratios of links below the trees' start paths (a
// leaf's) and keys off their roots redoes the sums below those links alone
// and solves nothing; a ratio on a start path (near a root) redoes its
// tree's sums in one pass over them; a link put in last that hangs a note no
// link named, or the root of another summed group, below a summed note is
// summed onto the tree alone, and a link below a start path taken out
// leaves the notes below it summed as a group of their own. Free notes taken
// out while others changed in place (a deletion that first writes its
// group's solved pitches) build as the edits in place, then the removal on
// what those left; slaves' keys and cents written so redo no sum, and a
// note erased whose slaves were linked to its master moves them there in the
// sums. Anything else is a full build. Either way the snapshot equals what buildFrequencySnapshot gives.
//
// Threads: one owner thread (the message thread). take() runs under the
// caller's note lock and only reads; build() runs after the lock is released.

#include "harmony/ClipInstancePlaces.h"
#include "harmony/KeptTreeSolve.h"
#include "harmony/LinkWalkSpare.h"
#include "harmony/MergedTimelineOrder.h"
#include "harmony/PatchedFreeNoteLinks.h"
#include "harmony/FrequencySnapshot.h"
#include "harmony/RealtimeFrequencyCache.h"
#include "harmony/SnapshotChanges.h"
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
#include "model/TimelineScratch.h"
#include "model/Track.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace Sonvale::harmony
{
class LinkStore;

class RenderSnapshotBuilder
{
public:
    // Caller holds the note lock. Reads the stored notes, tracks and links
    // and projects the timeline unless it is the one the last build kept.
    // hint: the note store's record of which free notes may have changed
    // since the notes of the last take (NoteStore::takeChangeHint, one per
    // take); then only those are compared with the kept ones, when the last
    // build was of the hint's earlier reading. Without one, every note is.
    void take (NoteListView freeNotes, const std::vector<Track>& tracks,
               const std::vector<HarmonicLink>& links, const NoteChangeHint* hint = nullptr);

    // Builds the snapshot of what take() read. On a throw nothing kept from
    // the last build changes, and the next take() starts over.
    std::unique_ptr<FrequencySnapshot> build (uint64_t generation);

    // Drops what the last build kept: the next snapshot is a full build.
    void reset() noexcept;

    // With reports on, every build also tells what it changed against the
    // snapshot built before it (lastChanges: notes added, removed, changed and
    // renamed by who they stand for, links by id), costing a pass over both;
    // the first build after turning them on reports every note added. Off
    // (the default) a build does no such work.
    void reportChanges (bool on);
    const SnapshotChanges& lastChanges() const noexcept { return changesLast; }

    // Whether the last build redid only the kept sums of linked trees an
    // edit retuned, solving nothing (for benches and tests).
    bool lastBuildOnTreeSums() const noexcept { return onTreeSumsLast; }
    // Whether the sums of linked trees stand for the next build (for tests).
    bool treeSumsKept() const noexcept { return treeSumsStand; }
    // Those sums, when they stand for the snapshot this builder built last
    // and that was of `generation`: every note in them answers as that
    // snapshot does. Null otherwise.
    const KeptTreeSolve* treeSumsOf (uint64_t generation) const noexcept
    {
        return treeSumsStand && builtAt == generation && treeSums.answersAt (1) ? &treeSums : nullptr;
    }
    // Whether every solve answers at `generation`, the snapshot built last,
    // as at `earlier`, one of the few built before it: no build since changed
    // what a solve reads (keys, starts, cents, root marks, links, ratios),
    // so sums that answered then answer now.
    bool solvesAsBuilt (uint64_t earlier, uint64_t generation) const noexcept
    {
        if (builtAt != generation)
            return false;
        for (size_t i = 0; i < sameSolveCount; ++i)
            if (sameSolveBuilds[i] == earlier)
                return true;
        return false;
    }
    // The fewest notes a link edit reaches for their sums to be kept (for
    // tests, which keep them on small projects).
    void keepTreeSumsFrom (size_t notes) noexcept { treeSumsFrom = notes; }

    // Whether the last build reused the projected notes (for benches and tests).
    bool lastBuildReused() const noexcept { return reusedLast; }
    // The projected notes of the build before, when the last build's differ
    // from them only in fields other than lengths (else null): a longest
    // length found for those stands for these. Only to compare with a held
    // pointer: the notes may be gone.
    const ProjectedNotes* lastBuildLengthsAsIn() const noexcept { return lengthsAsInLast; }
    // The projected notes of the build before, when the last build's are
    // those with a few notes taken out and no other length changed (else
    // null), and the lengths of those taken out: a longest length found for
    // the notes before, held by more notes than were taken out at it, stands
    // for these. Only to compare with a held pointer.
    const ProjectedNotes* lastBuildLengthsLessRemovedOf() const noexcept { return lengthsLessRemovedOfLast; }
    const std::vector<float>& lastBuildLengthsRemoved() const noexcept { return lengthsRemovedLast; }
    // Whether the clip notes' kept keys lack a shift of their graph ids held beside them (for tests).
    bool clipKeyShiftHeld() const noexcept { return kept != nullptr && kept->heldKeyShift != 0; }
    // Whether the kept stored links are held as the graph's list itself (for tests).
    bool keptStoredLinksAreTheGraphs() const noexcept
    {
        return kept != nullptr && kept->storedLinks.shared() == kept->links.shared();
    }

private:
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
    struct Kept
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
        bool storedIdsAscending() const
        {
            if (storedLinks.empty())
                return true;
            if (storedAscendingOf.lock() != storedLinks.shared())
            {
                storedAscending = snapshotbuilder::idsAscending (storedLinks, 0, storedLinks.size());
                storedAscendingOf = storedLinks.shared();
            }
            return storedAscending;
        }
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
        struct Adjacency
        {
            std::vector<uint32_t> rowStart;
            std::vector<uint32_t> neighbours;
        } adjacency;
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
    struct Taken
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
    // Reads the in-place edits into taken; false when a full build must be made.
    // freeNotesTaken: the edited free notes' records are in taken already,
    // made as movedNotes met them.
    bool takeInPlaceEdits (NoteListView freeNotes, const std::vector<Track>& tracks,
                           TimelineInputs::InPlaceEdits edits, bool freeNotesTaken = false);
    // Links made, erased or rejoined on nodes with no clip notes, with the
    // store's hint: the stored links whose place among the graph's links may
    // change, found from the store's indexes (linksPatched), as for free notes.
    void takeLinksAffectedByLinkEdit();
    // Reads moved notes into taken; false when a full build must be made.
    bool takeMoves (NoteListView freeNotes, const std::vector<Track>& tracks,
                    const TimelineInputs::Moves& moves);
    std::unique_ptr<FrequencySnapshot> buildMoved (Taken& taken, uint64_t generation);
    std::vector<uint32_t> mergedOrder (const std::vector<uint8_t>& gone) const;
    // Reads free notes added or deleted into taken; false when a full build
    // must be made. given: the change, when the take found it already.
    bool takeFreeNoteChanges (NoteListView freeNotes, const std::vector<Track>& tracks,
                              const TimelineInputs::FreeNoteChanges* given = nullptr);
    // Free notes taken out while others were edited in place (a deletion that
    // first wrote its group's pitches): the edits, on the kept positions,
    // into editsFirst, built before the removal in taken. False (nothing
    // taken) when it is no such edit.
    bool takeEditsBesideRemoval (NoteListView freeNotes, const std::vector<Track>& tracks);
    std::unique_ptr<FrequencySnapshot> buildFreeNoteChanges (Taken& taken, uint64_t generation);
    // Kept::applyHeldIdShifts, with nothing kept on a throw (the keys may be half shifted).
    void writeHeldIdShifts();
    // Its steps, in order, and what they share (harmony/RenderSnapshotBuilderFreeNoteEdit.h):
    // the records in the new order and their indexes; the kept links renamed and
    // the moves of their ends held; the clip notes' instances and ids moved; the
    // graph's links; the notes solved again; the kept tables and answers.
    struct FreeNoteEdit;
    void placeFreeNoteRecords (Taken& taken, FreeNoteEdit& edit);
    void indexFreeNoteRecords (Taken& taken, FreeNoteEdit& edit);
    void renameKeptFreeNoteLinks (FreeNoteEdit& edit);
    void holdFreeNoteMoves (Taken& taken, FreeNoteEdit& edit);
    void moveKeptClipNotes (Taken& taken, FreeNoteEdit& edit);
    void freeNoteGraphLinks (Taken& taken, FreeNoteEdit& edit, std::unique_ptr<FrequencySnapshot>& s);
    void solveFreeNoteChanges (Taken& taken, FreeNoteEdit& edit, std::unique_ptr<FrequencySnapshot>& s);
    void keepFreeNoteTables (Taken& taken, FreeNoteEdit& edit);
    void moveFreeNoteFrequencies (Taken& taken, FreeNoteEdit& edit);
    // The kept nodes' links for these stored links, under today's graph ids.
    std::vector<HarmonicLink> carry (const std::vector<HarmonicLink>& links) const;
    // Moves: the kept links under the placed notes' new ids (the kept nodes
    // learn the renames), with the kept link ends, rows and neighbours moved
    // along; s takes the links. Whether the kept ends stood for the kept links.
    bool linksAfterMoves (const Taken& taken, const RenderNoteRecords& notes, FrequencySnapshot& s);

    std::unique_ptr<FrequencySnapshot> buildFull (Taken& taken, uint64_t generation);
    std::unique_ptr<FrequencySnapshot> buildOnKept (Taken& taken, uint64_t generation);
    // adjacency gets the new links' one when they changed (else it stays empty: the kept one holds).
    // stretch (when given): where the new links differ from the kept ones for
    // the solve, as the edit found it; else the two lists are compared.
    // endsKept (when given, with the stretch): set when every new link's
    // ends are the kept ones, which then stand for linkEnds (left empty).
    std::vector<uint32_t> notesToSolve (const FrequencySnapshot& next, std::vector<std::pair<uint32_t, uint32_t>>& linkEnds,
                                        const std::vector<uint32_t>& seeds, Kept::Adjacency& adjacency,
                                        const snapshotbuilder::GraphLinkStretch* stretch = nullptr, bool* endsKept = nullptr) const;
    // The links among the reached positions (ascending) read from the kept
    // link rows into `among`, when every link joins the notes it joined
    // (ends: the new links' ends, the kept ones): the rows of those notes
    // rather than a pass over every link. Rows missing are made once such
    // passes have cost about what making them does. False: not read so.
    bool linksAmongOnKeptRows (const FrequencySnapshot& next, const std::vector<uint32_t>& reachedAt,
                               const std::vector<std::pair<uint32_t, uint32_t>>& ends, std::vector<HarmonicLink>& among);
    // notesToSolve on the kept link rows, when the kept neighbours are gone
    // and every link joins the notes it joined (stretch: where the new links
    // differ for the solve): the rows, made when missing (for less than the
    // neighbours cost), are walked from the stretch's ends and the seeds,
    // and `among` gets the links between the notes reached. False, with
    // nothing read, when the rows cannot stand for the new links or nothing
    // is reached; the kept ends stand for the new ones.
    bool reachOnKeptRows (const FrequencySnapshot& next, const snapshotbuilder::GraphLinkStretch& stretch,
                          const std::vector<uint32_t>& seeds, std::vector<uint32_t>& reached, std::vector<HarmonicLink>& among);
    // notesToSolve's marks by position, all zero between builds.
    mutable std::vector<uint8_t> reachMarks;
    bool linksReadByRowsLast = false;

public:
    // Whether the last link edit or edit in place found the links among the
    // notes it solved from the kept link rows (for tests).
    bool lastLinksReadByRows() const noexcept { return linksReadByRowsLast; }

private:
    // Free notes erased, the graph's links patched (differing from the kept
    // ones only in `stretch`): the kept link ends and rows take the edit in
    // with this edit's move held (onlyThisMove: none held before it; count:
    // the kept notes), and `reached` gets the notes to solve (the seeds and
    // the changed links' ends, with every note linked to them) and `among`
    // the links between them. False, with nothing kept changed, when the
    // rows cannot stand for the ends.
    // undone: this edit drew erased notes back where they stood, so the
    // moves held are those before their erasures and count is the keys.
    // walk false: nothing is to be solved; reached and among are left empty.
    bool relinkOnHeldRows (const FrequencySnapshot& next, const snapshotbuilder::GraphLinkStretch& stretch, bool onlyThisMove,
                           uint32_t count, const std::vector<uint32_t>& seeds, std::vector<uint32_t>& reached,
                           std::vector<HarmonicLink>& among, bool undone = false, bool walk = true);
    // relinkOnHeldRows with no moves held (links made, erased or rejoined):
    // the rows are made for today's positions when they do not stand, or
    // again once the link edits they hold grow too many.
    bool relinkOnKeptRows (const FrequencySnapshot& next, const snapshotbuilder::GraphLinkStretch& stretch,
                           const std::vector<uint32_t>& seeds, std::vector<uint32_t>& reached, std::vector<HarmonicLink>& among);

    std::unique_ptr<Kept> kept;
    Taken taken;
    // Notes edited in place beside a removal, built before it (when valid).
    Taken editsFirst;
    // The sums of the last large solve of linked trees on free notes alone,
    // while they stand for the kept answers (treeSumsStand): a ratio edit on
    // a link below a group's start path (a leaf's) and keys written off the
    // groups' starts redo those sums alone. Every build but one that solved
    // or followed them leaves them standing no more.
    KeptTreeSolve treeSums;
    // Per slot of the sums, the notes a retune has listed already (cleared after).
    std::vector<uint8_t> retunedMarks;
    bool treeSumsStand = false;
    bool treeSumsOfBuild = false; // during a build: they stood when it began
    uint64_t builtAt = UINT64_MAX; // the generation of the last snapshot built, none after a failed build
    // The generations of the last builds, oldest first, between which no
    // build changed what a solve reads; the last is builtAt's.
    std::array<uint64_t, 8> sameSolveBuilds {};
    size_t sameSolveCount = 0;
    bool sameSolveLast = false; // during a build: it changed nothing a solve reads
    // Below this many notes a solve of the reached notes costs less than keeping their sums.
    size_t treeSumsFrom = 4096;
    // The solve of the reached notes, keeping their sums when they are many.
    FrequencyMap solveReached (const RenderNoteRecords& notes, const std::vector<uint32_t>& reachedAt,
                               const std::vector<HarmonicLink>& links, bool& sumsKept);
    // After a full build of free notes alone, when the next build reuses
    // what it kept: the sums of its large linked trees made from the kept
    // notes, links and answers (kept when they answer as those do), so that edit (a move,
    // a ratio near a root, a note erased) follows them rather than solving
    // every tree again. Made then rather than in the full build, which another
    // full build may follow (a delete after a retune writes every pitch).
    void keepTreeSumsOfKept();
    bool treeSumsAfterFullBuild = false; // the last build was a full one whose sums were not made
    // Ratio edits on links the kept sums hold (stretch: where the links
    // differ), one link put in last that joins a note or a group's root
    // below a kept note or one taken out below a start path, and keys
    // written in place, redone on the sums: `retuned` gets
    // the slots whose answers may change. False, with the sums left
    // standing no more when already touched, when the edit asks for more.
    // Takes the erased notes out of the kept sums (false, the sums left
    // answering or cleared, when none was there or they cannot follow).
    // leavesOnly: each erased note had none below it.
    bool eraseFromTreeSums (const std::vector<int32_t>& removedIds, bool& leavesOnly);
    // Before a note with notes below it is erased from the kept sums: when
    // the links after (differing from those before in `stretch`) are those
    // before with each of its slaves linked to its master instead, they move
    // there, the notes below them summed again; `moved` gets their slots
    // (empty: nothing done).
    void moveSlavesOnTreeSums (LinkListView before, LinkListView after, const snapshotbuilder::GraphLinkStretch& stretch,
                               const std::vector<int32_t>& removedIds, std::vector<uint32_t>& moved);
    // The kept sums' answers for the reached notes, when what a solve of
    // them with `links` reads is what the sums hold.
    bool answerOnTreeSums (const RenderNoteRecords& notes, const std::vector<uint32_t>& reachedAt,
                           const std::vector<HarmonicLink>& links, FrequencyMap& answers);
    // changedNotes: the in-place changes a solve reads, as editedNotes found them.
    bool retuneOnTreeSums (const std::vector<RenderNoteList::SolveReadChange>& changedNotes, const FrequencySnapshot& s,
                           const snapshotbuilder::GraphLinkStretch& stretch, std::vector<uint32_t>& retuned);
    // build(): the path the take chose, then the change report.
    std::unique_ptr<FrequencySnapshot> buildOnePath (uint64_t generation);
    void reportAgainstLast (const FrequencySnapshot& s);
    // The change report and what the next one compares with: the last
    // snapshot's notes and links (shared with it) and a copy of its answers.
    bool reporting = false;
    SnapshotChanges changesLast;
    struct ReportBase
    {
        std::shared_ptr<const ProjectedNotes> projected;
        FrequencyMap frequencies;
        SharedLinkList links;
    } reportBase;
    // The projection's buffers, kept across builds (and resets) so a full
    // build does not allocate and fault them in again.
    TimelineScratch scratch;
    // The kept per-note tables a build of added or deleted free notes fills
    // in the new order, swapped with the kept ones so neither is allocated
    // (and faulted in) again each time.
    struct Spare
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
    } spare;
    bool reusedLast = false;
    bool onTreeSumsLast = false;
    const ProjectedNotes* lengthsAsInLast = nullptr;
    const ProjectedNotes* lengthsLessRemovedOfLast = nullptr;
    std::vector<float> lengthsRemovedLast;

    // Reads projected clips added, removed or changed into taken; false when a full build must be made.
    bool takeClipChanges (NoteListView freeNotes, const std::vector<Track>& tracks);
    std::unique_ptr<FrequencySnapshot> buildClipChanges (Taken& taken, uint64_t generation);
    // Its plan of new ids and positions, and the parts it runs beside one
    // another (harmony/RenderSnapshotBuilderClipPlan.h).
    struct ClipPlan;
    struct ClipTasks;

    // During take(): the change hint when it is for the kept notes' reading, else null.
    const NoteChangeHint* hintOfTake = nullptr;

    // Moves: the positions to solve again (the linked groups of placed notes
    // a rename does not leave as they were solved) and the answers carried
    // over under new ids instead, with notesToSolve's link ends and adjacency
    // (endsAsKept: the links are the kept ones at the kept ends, walked by the
    // kept link rows; linkEnds and adjacency are left empty).
    // onTreeSums: the kept sums of linked trees stand for the moved notes'
    // groups (none of them changes where its sums start) and follow them:
    // those groups keep their answers and solveAt holds only unlinked notes.
    void solveAfterMoves (const Taken& taken, const FrequencySnapshot& next, bool endsKept,
                          std::vector<std::pair<int32_t, int32_t>>& carriedIds, std::vector<uint32_t>& solveAt,
                          std::vector<std::pair<uint32_t, uint32_t>>& linkEnds, Kept::Adjacency& adjacency,
                          bool& endsAsKept, bool& onTreeSums);
    size_t movedSolved = 0, movedCarried = 0, movedPlaced = 0;
    bool linksPatchedLast = false;
    bool linksTakenAsGraphLast = false;
    // Whether the last link edit or edit in place took its links into the
    // kept ends and rows with moves held beside them (relinkOnHeldRows), or
    // with link edits alone held there (relinkOnKeptRows).
    bool linksHeldLast = false;

public:
    // What the last build of moved notes solved again, and how many answers
    // it carried over under renamed ids (for benches and tests).
    size_t lastMovesSolved() const noexcept { return movedSolved; }
    size_t lastMovesCarried() const noexcept { return movedCarried; }
    // The positions it placed anew (for tests).
    size_t lastMovesPlaced() const noexcept { return movedPlaced; }
    // Whether the last build of added or deleted free notes found the graph's
    // links from the kept ones and the links the store's indexes named,
    // rather than carrying every link again (for benches and tests).
    bool lastLinksPatched() const noexcept { return linksPatchedLast; }
    // Whether the last build took the links that changed into the kept link
    // ends and rows with the moves of free notes erased held beside them,
    // rather than bringing every end to today (for tests).
    bool lastLinksHeld() const noexcept { return linksHeldLast; }
    // Whether the last build made the links taken the graph's list as they
    // are, rather than a copy of the kept graph links with the edit in (for tests).
    bool lastLinksTakenAsGraph() const noexcept { return linksTakenAsGraphLast; }

    // take() reading the links from their store. linkHint: the store's
    // record of which links may have changed since the links of the last
    // take (LinkStore::takeLinkChangeHint, one per take); when the last build
    // was of its earlier reading, links it calls unchanged are neither copied
    // nor compared again. A hint of another reading: every link is, as take()
    // without one.
    void take (NoteListView freeNotes, const std::vector<Track>& tracks, const LinkStore& links,
               const NoteChangeHint* hint, const LinkChangeHint& linkHint);

private:
    void takeFrom (NoteListView freeNotes, const std::vector<Track>& tracks,
                   LinkListView links, const NoteChangeHint* hint, const LinkStore* store,
                   const LinkChangeHint* linkHint);
    // During take(): the link store given, when its hint is for the kept links' reading.
    const LinkStore* linkStoreOfTake = nullptr;
    // During take(): the link store given, when its hint fits the kept stored links.
    const LinkStore* hintedStoreOfTake = nullptr;
    // notesToSolve when the graph's links are the kept ones and the kept
    // adjacency is gone: when no usable link reaches a seed, the seeds alone,
    // with the adjacency left to be made (empty). seedsUnlinked: no link
    // names a seed, known without a look at the links.
    std::vector<uint32_t> notesToSolveOnKeptLinks (const FrequencySnapshot& next, std::vector<std::pair<uint32_t, uint32_t>>& linkEnds,
                                                   const std::vector<uint32_t>& seeds, Kept::Adjacency& adjacency,
                                                   bool seedsUnlinked) const;

public:
    // Whether the per-note tables kept for the next edit (keys, origins,
    // starts, where each clip note's instances stand, and the link ends
    // where both hold them with no moves pending) are those `other` keeps,
    // and the largest timeline id held for this one is its notes' largest,
    // each clip note's instances taken as a set (for tests: other made by a
    // whole build of the same inputs).
    bool keptTablesMatch (const RenderSnapshotBuilder& other) const;

private:
    // The last notesToSolve found every link's ends where the kept ones are,
    // as many links as before: the kept link rows hold for its links.
    mutable bool endsAsKeptLast = false;
    // The last notesToSolve's run of changed links between the kept links
    // and the new ones (valid: it compared them), for the link rows to
    // take the edit in.
    struct LinkRunOfSolve
    {
        bool valid = false;
        size_t prefix = 0, suffix = 0, before = 0, after = 0;
    };
    mutable LinkRunOfSolve linkRunLast;

public:
    // Whether the kept link rows, read as a move reads them, hold at every
    // position what rows made anew from the kept link ends hold (for tests;
    // true when none are kept).
    bool keptLinkRowsHold() const;
    // Whether the kept link rows read link edits made since they were made.
    bool keptLinkRowsReadLinkEdits() const noexcept
    {
        return kept != nullptr && ! kept->linkRows.rowStart.empty() && ! kept->linkRows.changes.identity();
    }
};
} // namespace Sonvale::harmony
