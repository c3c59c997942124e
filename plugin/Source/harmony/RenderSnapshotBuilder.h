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

#include "harmony/HarmonicGraphSolver.h"
#include "model/HarmonicLink.h"
#include "model/RenderNote.h"
#include "model/TimelineInputs.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Sonvale
{
class LinkListView;
struct LinkChangeHint;
class TimelineScratch;
} // namespace Sonvale

namespace Sonvale::harmony
{
class KeptTreeSolve;
class LinkStore;
struct FrequencySnapshot;
struct ProjectedNotes;
struct SnapshotChanges;
namespace snapshotbuilder
{
struct GraphLinkStretch;
} // namespace snapshotbuilder

class RenderSnapshotBuilder
{
public:
    RenderSnapshotBuilder();
    ~RenderSnapshotBuilder();
    RenderSnapshotBuilder (const RenderSnapshotBuilder&) = delete;
    RenderSnapshotBuilder& operator= (const RenderSnapshotBuilder&) = delete;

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
    const KeptTreeSolve* treeSumsOf (uint64_t generation) const noexcept;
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
    // those with a few notes taken out or put in and no other length changed
    // (else null), and the lengths of those taken out and put in: a longest
    // length found for the notes before, held by more notes than were taken
    // out at it, stands for these with the new ones' counted. Only to
    // compare with a held pointer.
    const ProjectedNotes* lastBuildLengthsLessRemovedOf() const noexcept { return lengthsLessRemovedOfLast; }
    const std::vector<float>& lastBuildLengthsRemoved() const noexcept { return lengthsRemovedLast; }
    const std::vector<float>& lastBuildLengthsAdded() const noexcept { return lengthsAddedLast; }
    // Whether the clip notes' kept keys lack a shift of their graph ids held beside them (for tests).
    bool clipKeyShiftHeld() const noexcept;
    // Whether the kept stored links are held as the graph's list itself (for tests).
    bool keptStoredLinksAreTheGraphs() const noexcept;

private:
    // What one build keeps for the next (Kept), what a take read for the
    // build (Taken) and the tables a build swaps with the kept ones (Spare),
    // with the change report's base: harmony/RenderSnapshotBuilderKept.h.
    struct Kept;
    struct Taken;
    struct Spare;
    struct ReportBase;
    // Each note's neighbours through the usable links, by position
    // (from rowStart[at] up to rowStart[at + 1]), as the kept link ends
    // give them; empty: to be made (Kept::Adjacency).
    struct KeptAdjacency
    {
        std::vector<uint32_t> rowStart;
        std::vector<uint32_t> neighbours;
    };
    // The parts held by value before, now in one allocation behind the
    // references below, so a reader of the builder's calls needs none of
    // their headers (RenderSnapshotBuilderHeld.cpp makes them).
    struct Held;
    std::unique_ptr<Held> held;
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
                                        const std::vector<uint32_t>& seeds, KeptAdjacency& adjacency,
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
    Taken& taken;
    // Notes edited in place beside a removal, built before it (when valid).
    Taken& editsFirst;
    // The sums of the last large solve of linked trees on free notes alone,
    // while they stand for the kept answers (treeSumsStand): a ratio edit on
    // a link below a group's start path (a leaf's) and keys written off the
    // groups' starts redo those sums alone. Every build but one that solved
    // or followed them leaves them standing no more.
    KeptTreeSolve& treeSums;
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
    // At the end of a full build of free notes alone: the sums of its large
    // linked trees made from the kept notes, links and answers (kept when
    // they answer as those do), so that the next edit (a move, a ratio near
    // a root, a note erased) and its build follow them rather than solving
    // every tree again.
    void keepTreeSumsOfKept();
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
    // (empty: nothing done), `retuned` those of them whose sums changed (the
    // others' notes, their own included, answer as before).
    void moveSlavesOnTreeSums (LinkListView before, LinkListView after, const snapshotbuilder::GraphLinkStretch& stretch,
                               const std::vector<int32_t>& removedIds, std::vector<uint32_t>& moved,
                               std::vector<uint32_t>& retuned);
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
    SnapshotChanges& changesLast;
    ReportBase& reportBase;
    // The projection's buffers, kept across builds (and resets) so a full
    // build does not allocate and fault them in again.
    TimelineScratch& scratch;
    // The kept per-note tables a build of added or deleted free notes fills
    // in the new order, swapped with the kept ones so neither is allocated
    // (and faulted in) again each time.
    Spare& spare;
    bool reusedLast = false;
    bool onTreeSumsLast = false;
    const ProjectedNotes* lengthsAsInLast = nullptr;
    const ProjectedNotes* lengthsLessRemovedOfLast = nullptr;
    std::vector<float> lengthsRemovedLast;
    std::vector<float> lengthsAddedLast;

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
                          std::vector<std::pair<uint32_t, uint32_t>>& linkEnds, KeptAdjacency& adjacency,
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
                                                   const std::vector<uint32_t>& seeds, KeptAdjacency& adjacency,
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
    bool keptLinkRowsReadLinkEdits() const noexcept;
};
} // namespace Sonvale::harmony
