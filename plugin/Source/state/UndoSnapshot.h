#pragma once

// One entry of the undo history (StateSnapshot) and the stored notes it
// keeps in shared runs (UndoNoteRuns). Apart from the history itself, so
// that code reaching the history for its calls or counts does not compile
// every field an entry holds. Message thread.

#include "graph/GraphDoc.h"
#include "model/AutomationLane.h"
#include "model/HarmonicLink.h"
#include "model/MidiCCAutomation.h"
#include "model/IntervalSets.h"
#include "model/Note.h"
#include "model/NoteListView.h"
#include "model/NoteLoop.h"
#include "model/NoteSplice.h"
#include "model/TempoMap.h"
#include "model/TimeSignatureMap.h"
#include "model/Track.h"
#include "state/DocumentPieces.h"
#include "state/UndoRecordRuns.h"
#include "state/UndoTracks.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

namespace Sonvale
{
class StoredNoteChunks;
}

// The stored notes of an undo entry, in runs of a few dozen notes. An entry
// captured one edit away from another holds the same block for every run
// the edit left alone, and the same page of its index for every stretch of
// runs it left alone, so a step copies the runs it changed, not every note,
// and fifty entries of a large project cost little more than one. Runs
// need not be of one length: where notes came or went, the runs around the
// change are cut anew (minRunLength to maxRunLength notes, the last run of a
// list may be shorter) and every later run keeps its block at its new place,
// so an add or a delete costs the runs it touched. The blocks are never
// written once made. Message thread.
class UndoNoteRuns
{
    // A run's notes and the heap bytes they hold, summed once when the run is
    // made, so weighing an entry costs its runs, not its notes.
    struct Run : std::vector<Sonvale::Note>
    {
        using std::vector<Sonvale::Note>::vector;
        std::size_t heldBytes = 0;
    };
    using Block = std::shared_ptr<const Run>;

public:
    static constexpr std::size_t runLength = 64; // a run cut anew aims at this
    static constexpr std::size_t minRunLength = 32;
    static constexpr std::size_t maxRunLength = 127;
    // A capture or a restore that compares or writes this many notes or
    // more splits them over a few threads, with the result of one.
    static inline std::size_t notesForThreads = 16384;

    UndoNoteRuns() = default;
    UndoNoteRuns (const std::vector<Sonvale::Note>& notes) { capture (notes, nullptr); }
    UndoNoteRuns& operator= (const std::vector<Sonvale::Note>& notes)
    {
        capture (notes, nullptr);
        return *this;
    }
    operator std::vector<Sonvale::Note>() const { return toVector(); }

    // Whether the notes at [begin, end) may differ from a known earlier copy.
    using ChangedRange = std::function<bool (std::size_t begin, std::size_t end)>;

    // Takes a copy of the notes, sharing each run that equals the run at the
    // same place in `similar` (null: shares nothing).
    void capture (Sonvale::NoteListView notes, const UndoNoteRuns* similar);
    // capture, where `known` is an earlier copy of the notes and `changed`
    // tells which of its runs may differ: the others are shared without a compare.
    void capture (Sonvale::NoteListView notes, const UndoNoteRuns* similar, const UndoNoteRuns& known,
                  const ChangedRange& changed);
    // capture, where `notes` are `known` with `splice` applied and, outside
    // the splice's new stretch, differ only where `changed` says (positions
    // in `notes`): the runs of `known` after the splice are kept at their new
    // place. A splice that does not fit `known` shares nothing from it.
    void capture (Sonvale::NoteListView notes, const UndoNoteRuns* similar, const UndoNoteRuns& known,
                  const ChangedRange& changed, const Sonvale::NoteSplice& splice);
    // Makes `into` equal to these notes, assigning only the notes that differ
    // when the count is the same. True when every position kept its note id.
    bool restoreInto (std::vector<Sonvale::Note>& into) const;
    // restoreInto, where `into` equals `known` except where `changed` says it
    // may differ: a run this copy shares with `known` is skipped there, and
    // only the stretch between the runs both share at the front and at the
    // back is written (notes inserted or erased there).
    bool restoreInto (std::vector<Sonvale::Note>& into, const UndoNoteRuns& known, const ChangedRange& changed) const;
    // restoreInto, where `into` is `known` with `splice` applied: with a
    // splice every note is compared.
    bool restoreInto (std::vector<Sonvale::Note>& into, const UndoNoteRuns& known, const ChangedRange& changed,
                      const Sonvale::NoteSplice& splice) const;
    // What a restore did to `into`, for an index to follow it: the notes it
    // held at [stretch.at, stretch.at + stretch.removed), whose ids were
    // goneIds, are now the notes at [stretch.at, stretch.at + stretch.inserted);
    // every position outside the stretch kept its note id when idsKeptOutside
    // (false, with no stretch, when the restore wrote the whole list).
    struct Restored
    {
        bool sameIds = false; // as restoreInto returns
        bool idsKeptOutside = false;
        Sonvale::NoteSplice stretch;
        std::vector<std::int32_t> goneIds;
        // told: the notes were written at `written` only (in place, positions
        // before `moved`, in no order), then put in or taken out at `moved`;
        // false when the whole list may have been written.
        bool told = false;
        std::vector<std::size_t> written;
        Sonvale::NoteSplice moved;
    };
    // restoreInto with `known` and `splice`, telling where the notes came or went.
    Restored restoreTelling (std::vector<Sonvale::Note>& into, const UndoNoteRuns& known, const ChangedRange& changed,
                             const Sonvale::NoteSplice& splice) const;
    // restoreTelling into the note store's chunked list, written in place.
    Restored restoreTelling (Sonvale::StoredNoteChunks& into, const UndoNoteRuns& known, const ChangedRange& changed,
                             const Sonvale::NoteSplice& splice) const;
    std::vector<Sonvale::Note> toVector() const;

    std::size_t size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    const Sonvale::Note& operator[] (std::size_t i) const noexcept
    {
        const auto k = index.runAt (i);
        return (*index.block (k))[i - index.start (k)];
    }
    // How many runs hold the same block as the run starting at the same place in `other`.
    std::size_t runsSharedWith (const UndoNoteRuns& other) const;
    // Heap bytes this copy holds that `other` does not (null: every byte it
    // holds): its blocks `other` lacks, with their notes' lists, and its own
    // index of the runs.
    std::size_t bytesBeside (const UndoNoteRuns* other) const;
    // bytesBeside (&other) and other.bytesBeside (this), worked out together.
    std::pair<std::size_t, std::size_t> bytesBesideBoth (const UndoNoteRuns& other) const;
    std::size_t runCount() const noexcept { return index.size(); }
    // Pages of the index of runs, and how many this copy holds that `other` holds too.
    std::size_t indexPageCount() const noexcept { return index.pageCount(); }
    std::size_t indexPagesSharedWith (const UndoNoteRuns& other) const { return index.pagesSharedWith (other.index); }
    // How many notes from position i this copy holds in one block that
    // `other` also holds from i (0: none, or i starts no run of this copy).
    std::size_t sameBlockAt (const UndoNoteRuns& other, std::size_t i) const noexcept;
    std::size_t runSize (std::size_t k) const noexcept { return index.block (k)->size(); }
    // The first position of run k, and its block's notes (their address is
    // the block's identity: copies that share the block share the address).
    std::size_t runStart (std::size_t k) const noexcept { return index.start (k); }
    const Sonvale::Note* runNotes (std::size_t k) const noexcept { return index.block (k)->data(); }

    using const_iterator = UndoRunIterator<Sonvale::Note, UndoRunIndex<Block>>;
    const_iterator begin() const noexcept { return { &index, count, 0 }; }
    const_iterator end() const noexcept { return { &index, count, count }; }

private:
    // restoreInto and restoreTelling over either list of notes.
    template <typename NoteList>
    bool restoreWhole (NoteList& into) const;
    template <typename NoteList>
    Restored restoreTellingInto (NoteList& into, const UndoNoteRuns& known, const ChangedRange& changed,
                                 const Sonvale::NoteSplice& splice) const;

    // A new run of the notes at [begin, end).
    static Block runOf (Sonvale::NoteListView notes, std::size_t begin, std::size_t end);
    // A run of a capture whose block compares decide: one held already
    // (`shared`), or a new one (`made`).
    struct Pending
    {
        std::size_t begin = 0, end = 0;
        const Block* known = nullptr; // the run of the known copy kept here, if any
        const Block* shared = nullptr;
        Block made;
    };
    // Gives each pending run the block of `similar` at its place when that
    // holds its notes, else its `known` run when that does (and is not the
    // block `similar` holds there, or `similar` is `known`), else a new one.
    static void settle (std::vector<Pending>& pending, Sonvale::NoteListView notes, const UndoNoteRuns* similar,
                        const UndoNoteRuns* known);
    // The run holding position i (< count).
    std::size_t runAt (std::size_t i) const noexcept { return index.runAt (i); }
    // The block of the run at [begin, begin + length); null when no run is there.
    const Block* runStartingAt (std::size_t begin, std::size_t length) const noexcept;

    UndoRunIndex<Block> index;
    std::size_t count = 0;
};

// Whether two notes are the same in every field, bit for bit (0 and -0
// differ, a NaN equals itself).
bool sameUndoNote (const Sonvale::Note& a, const Sonvale::Note& b) noexcept;
// A stored note's bytes with those of its lists (its strings are shared by count).
std::size_t undoNoteBytes (const Sonvale::Note& note) noexcept;

// One entry of either stack.
struct StateSnapshot
{
    UndoNoteRuns notes;
    UndoRecordRuns<Sonvale::HarmonicLink> links; // shares unchanged runs with the entry captured before
    std::vector<Sonvale::NoteLoop> noteLoops;
    zibro::undo::UndoTracks tracks;   // shares unchanged tracks and clips with the entry captured before
    zibro::undo::UndoCCLanes ccLanes; // by track position; shares unchanged lanes likewise
    int nextTrackId = 0;
    int nextNoteId = 0;
    int nextLinkId = 0;
    int nextLoopId = 0;
    int selectedTrackId = 0;
    std::set<int> auxPianoRollTrackIds;
    std::vector<Sonvale::IntervalRatio> customIntervals;
    std::vector<Sonvale::IntervalRatio> customSubIntervals;
    bool useAutoSubIntervals = false;
    bool useCustomSubIntervals = false;
    float gridSwingAmount = 0.0f;
    bool gridSwingEnabled = true;
    int gridSwingDivision = 4;
    float masterVolume = 0.8f;
    // The automation lanes (the tempo lane among them), the tempo map and the
    // time signature markers with the base signature, which the lane panels
    // and the ruler edit. The lanes are shared with the entry captured before
    // while they stay the same.
    std::shared_ptr<const Automation::AutomationStore> automation;
    TempoMap::Points tempo;
    TimeSignatureMap::Markers timeSignatures;
    int beatsPerBar = 4;
    int beatDenominator = 4;
    // The host parameters that follow the fields above: each published track
    // parameter set (normalised, by position and name) and the tempo (bpm).
    std::vector<float> trackParameters;
    float previewBpm = 120.0f;
    // The session graph's document; null stands for an empty one. Shared
    // with the entry captured before while the graph stays the same.
    std::shared_ptr<const Sonvale::grid::GraphDoc> sessionGraph;
    // The whole session as a Duplicate document, or empty; its pieces are
    // shared with the documents of the entries around it.
    zibro::state::DocumentPieces serializedState;
    bool serializedOnly = false;       // restore from serializedState alone
    // With serializedOnly: then the captured fields go back on top, as they
    // hold bit for bit what the document may round (a track removal's step).
    bool thenFields = false;

    // Identity of the step: unique within one history, never reused, so a
    // cancelled gesture removes its own step and no other.
    std::uint64_t serial = 0;
    juce::String label;

    // Kept by the history, worked out once: the entry's bytes beside the
    // entry below it in its stack (of serial ownBytesBeside), and all its
    // bytes (heldBytes, known when heldBytesKnown).
    std::size_t ownBytes = 0;
    std::uint64_t ownBytesBeside = unknownNeighbour;
    std::size_t belowOnlyBytes = 0; // the entry below's bytes beside this one, with ownBytes
    std::size_t heldBytes = 0;
    bool heldBytesKnown = false;
    // What the entry adds to the history's running total of its undo stack.
    std::size_t countedBytes = 0;
    static constexpr std::uint64_t unknownNeighbour = ~std::uint64_t { 0 };
};

// Heap bytes `entry` holds that `before` does not (null: every byte it
// holds). Blocks both hold count once, in the entry that holds them first.
std::size_t undoEntryBytes (const StateSnapshot& entry, const StateSnapshot* before);
// undoEntryBytes (entry, &before) and undoEntryBytes (before, &entry), the
// notes' and links' blocks matched once for both.
std::pair<std::size_t, std::size_t> undoEntryBytesBoth (const StateSnapshot& entry, const StateSnapshot& before);
