#pragma once

// NoteStore: the project's stored notes (free notes, note-loop repeats and
// projection scratch notes) in insertion order, their id index, the note id
// counter and the cached projection of the whole timeline.
//
// The id index holds a stable key per note (StablePositions), not its
// position, so erasing a note touches only its own index entry.
//
// Threads: every change happens on the message thread while holding lock();
// the audio thread only ever try-locks it. The change generation is owned by
// the processor and passed in, so every cache that compares against it sees
// the same counter. Lifecycle: empty at construction; ids start at 1.
//
// Change record: every way to write a stored note goes through this class
// (notes() and findNoteById are read-only), and each records which runs of
// changeRunLength positions it may have changed since markUnchanged(), and
// where notes came or went (one stretch, NoteSplice). An undo capture then
// compares only those runs with the notes it saw last, and finds the notes
// after an insertion or erasure at their new places. Notes handed out for
// editing count as changed for one more period, so a pointer taken before a
// capture and written just after is still seen.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <juce_core/juce_core.h>

#include "editing/NoteChangeMarks.h"
#include "model/ChunkedTable.h"
#include "model/FlatIdMap.h"
#include "model/Note.h"
#include "model/NoteListView.h"
#include "model/NoteSplice.h"
#include "model/StablePositions.h"
#include "model/StoredNoteChunks.h"

namespace Sonvale
{
struct Track;
} // namespace Sonvale

namespace Sonvale::editing
{

class NoteStore
{
public:
    explicit NoteStore (std::atomic<std::uint64_t>& changeGeneration) noexcept : generation (changeGeneration) {}

    // Guards the notes, the index and the timeline cache. Not recursive.
    juce::SpinLock& lock() const noexcept { return noteLock; }

    // Message thread; readers there may skip the lock (no other thread writes).
    NoteListView notes() const noexcept { return storedNotes.view(); }
    // Whether the notes are gathered into one vector (a whole-list write's)
    // rather than kept in chunks.
    bool notesGathered() const noexcept { return storedNotes.isFlat(); }
    // Message thread, lock held; call rebuildNoteIdIndex after changing it.
    // Records every note as changed, for one more period too (the list may
    // be written after a capture). The notes are gathered into one vector
    // (a pass over them when kept in chunks), valid until the index is next
    // rebuilt or patched (rebuildNoteIdIndex, reindexStretch), or the next
    // insertion or erasure through the store or replaceAllNotes: the notes
    // are cut into chunks again then, and the vector let go.
    std::vector<Note>& notesForEdit()
    {
        wholeListOut = true;
        listHandedOut = true;
        everyNoteChanged (true);
        return storedNotes.flat();
    }
    // Message thread, lock held. notesForEdit for a writer that is done when
    // it returns: recorded as changed until the next markUnchanged only.
    template <typename Write>
    void editAllNotes (Write&& write)
    {
        everyNoteChanged (false);
        write (storedNotes.flat());
    }
    // Message thread, lock held. editAllNotes as an assignment: the stored
    // notes become `notes`.
    void replaceAllNotes (std::vector<Note>&& notes)
    {
        everyNoteChanged (false);
        listHandedOut = false;
        storedNotes.assign (std::move (notes));
    }
    // Message thread, lock held. editAllNotes for a writer that needs the
    // list itself but is done with it before the store is next asked (a
    // capture, markUnchanged, a kept question or a change hint): recorded as
    // changed until the next markUnchanged only.
    std::vector<Note>& notesForEditNow()
    {
        everyNoteChanged (false);
        return storedNotes.flat();
    }
    // Message thread, lock held. editAllNotes for a writer that tells what
    // it wrote: write (notes, written, moved) returns true when it wrote the
    // notes at `written` only (in place, positions before `moved`) and then
    // put notes in or took them out at `moved`, which the change hint and
    // the kept answers record then (the rest as not written); false records
    // what editAllNotes does. The undo capture's record takes every note as
    // changed either way. A writer taking the chunked list (StoredNoteChunks&)
    // writes it in place; one taking a std::vector<Note>& gets the notes
    // gathered into one, as editAllNotes.
    template <typename Write>
    void editTelling (Write&& write)
    {
        std::vector<std::size_t> written;
        NoteSplice moved;
        const auto countBefore = storedNotes.size();
        bool told = false;
        if constexpr (std::is_invocable_v<Write&, StoredNoteChunks&, std::vector<std::size_t>&, NoteSplice&>)
        {
            if (! listHandedOut)
                storedNotes.chunked();
            told = write (storedNotes, written, moved);
        }
        else
            told = write (storedNotes.flat(), written, moved);
        if (! told || ! recordTold (countBefore, written, moved))
            everyNoteChanged (false);
    }
    // Message thread, lock held. One stored note to change in place (its id
    // kept), recorded as changed. The note is written at once, under the
    // lock, so the undo record drops it at the next markUnchanged.
    Note& noteForEdit (std::size_t position) noexcept
    {
        markChanged (position, false);
        return storedNotes[position];
    }
    // noteForEdit for a note whose key alone is written (a retune's
    // cascade, a whole tree's notes in turn): the kept questions about the
    // notes (samples, scratch notes, clip fields, starts) read none.
    Note& noteForKeyEdit (std::size_t position) noexcept
    {
        markChanged (position, false, true);
        return storedNotes[position];
    }

    // Message thread, lock held. The note's key and cents written at once,
    // its only change: recorded as noteForKeyEdit records a write, with
    // the values, so the snapshot's next reading takes them without reading
    // the note (NoteChangeHint::pitches).
    void writePitch (std::size_t position, std::int32_t key, float cents)
    {
        markUndoRun (position, false);
        changeMarks.markPitch (position, key, cents);
        auto& note = storedNotes[position];
        note.midiNote = key;
        note.centsOffset = cents;
    }

    // Message thread, lock held. writePitch for each of these writes in
    // turn (positions of stored notes, none twice), recorded as those calls
    // record them, for each write whose note `take (i, note)` takes as it
    // stands: it returns 1 for a note the write changes, 0 for one it does
    // not, `leave` for a write to leave to the caller (not made, its index
    // put in `left`, ascending) and `refuse` when no write is to be made
    // so. The notes are read and written by `chunks` threads (runChunks),
    // each a range of the writes, calling take on its own thread. Returns
    // `refuse` when a write was refused (then every note is as it was and
    // nothing is recorded), else whether a write made changed its note.
    static constexpr int leave = -1, refuse = -2;
    template <typename Take>
    int writePitchesTaken (const std::vector<NoteChangeHint::PitchWrite>& writes, std::size_t chunks, Take&& take,
                           std::vector<std::size_t>& left)
    {
        // Per chunk (a cache line each): its outcome, how far it wrote and
        // the writes it left; the pitches its notes had, put back on every
        // chunk's notes when a write was refused.
        struct alignas (64) Chunk
        {
            int outcome = 0;
            std::size_t done = 0;
            std::vector<std::size_t> left;
        };
        std::vector<Chunk> made (chunks);
        std::vector<NoteChangeHint::PitchWrite> before (writes.size());
        const auto range = [&] (std::size_t chunk) {
            return std::pair<std::size_t, std::size_t> { writes.size() * chunk / chunks, writes.size() * (chunk + 1) / chunks };
        };
        auto write = [&] (std::size_t chunk) {
            auto& c = made[chunk];
            const auto [first, last] = range (chunk);
            auto i = first;
            for (; i < last; ++i)
            {
                // The notes lie a hundred bytes and more apart, often far
                // from one another: each is fetched a few ahead.
                constexpr std::size_t ahead = 16;
                if (i + ahead < last)
                {
                    const auto* next = reinterpret_cast<const char*> (&storedNotes[writes[i + ahead].at]);
                    __builtin_prefetch (next, 1);
                    __builtin_prefetch (next + 64, 1);
                }
                auto& note = storedNotes[writes[i].at];
                const int taken = take (i, std::as_const (note));
                if (taken == refuse)
                {
                    c.outcome = refuse;
                    break;
                }
                if (taken == leave)
                {
                    c.left.push_back (i);
                    continue;
                }
                c.outcome = taken > 0 ? 1 : c.outcome;
                before[i] = { writes[i].at, note.midiNote, note.centsOffset };
                note.midiNote = writes[i].key;
                note.centsOffset = writes[i].cents;
            }
            c.done = i;
        };
        inChunks (chunks, [] (void* w, std::size_t chunk) { (*static_cast<decltype (write)*> (w)) (chunk); }, &write);
        if (std::none_of (made.begin(), made.end(), [] (const Chunk& c) { return c.outcome == refuse; }))
        {
            left.clear();
            for (const auto& c : made)
                left.insert (left.end(), c.left.begin(), c.left.end());
            if (left.empty())
                recordPitchWrites (writes);
            else
            {
                std::vector<NoteChangeHint::PitchWrite> written;
                written.reserve (writes.size() - left.size());
                for (std::size_t i = 0, k = 0; i < writes.size(); ++i)
                    if (k < left.size() && left[k] == i)
                        ++k;
                    else
                        written.push_back (writes[i]);
                recordPitchWrites (written);
            }
            return std::any_of (made.begin(), made.end(), [] (const Chunk& c) { return c.outcome == 1; }) ? 1 : 0;
        }
        // Each chunk's notes up to the write refused, or all of them.
        auto restore = [&] (std::size_t chunk) {
            const auto& c = made[chunk];
            for (auto i = range (chunk).first, k = std::size_t { 0 }; i < c.done; ++i)
            {
                if (k < c.left.size() && c.left[k] == i)
                {
                    ++k;
                    continue;
                }
                auto& note = storedNotes[writes[i].at];
                note.midiNote = before[i].key;
                note.centsOffset = before[i].cents;
            }
        };
        inChunks (chunks, [] (void* w, std::size_t chunk) { (*static_cast<decltype (restore)*> (w)) (chunk); }, &restore);
        return refuse;
    }

    // Room for `count` writePitch calls to come, recorded at once.
    void reservePitchWrites (std::size_t count) noexcept { changeMarks.reservePitches (count); }

    // Message thread. Hash lookup, stored notes only; null when the id is not
    // indexed or its index is past the end. Valid until the next insertion or
    // removal or whole-list write (notesForEdit and the like gather the notes).
    const Note* findNoteById (int id) const noexcept;
    // findNoteById for a note to change in place (its id kept), recorded as changed.
    Note* findNoteForEdit (int id) noexcept;
    // findNoteForEdit for a note written at once, under the lock, as
    // noteForEdit writes one: recorded as changed until the next
    // markUnchanged or change hint only.
    Note* findNoteForEditNow (int id) noexcept;
    // False when two stored notes share an id (loaded data).
    bool idsUnique() const noexcept { return noteIdToIndex.size() == storedNotes.size(); }
    // Whether the index covers every stored note with unique ids, as after a
    // rebuild, so notes changed in place with their ids kept need none.
    bool indexInStep() const noexcept { return idsUnique() && keys.size() == storedNotes.size(); }
    // Position of the stored note the index names for this id; SIZE_MAX when none.
    std::size_t positionOf (int id) const noexcept;

    // Message thread, lock held. Appends and indexes one note; does not advance the generation.
    void appendIndexed (Note note);
    // Message thread, lock held. Rebuilds the index (a later duplicate id wins)
    // and advances the generation by one.
    void rebuildNoteIdIndex();
    // Message thread, lock held. The notes that were at [at, at + removed)
    // are now `inserted` notes at [at, at + inserted), every other note kept
    // with its id (those after the stretch moved along), and `goneIds` are
    // the ids the replaced notes had (in order). Patches the index for the
    // stretch instead of rebuilding it, unless ids were or became shared or
    // the keys have no room there (then it rebuilds), and advances the
    // generation by one.
    void reindexStretch (const NoteSplice& stretch, const std::vector<std::int32_t>& goneIds);
    // Message thread, lock held. Erases the notes the predicate picks (the
    // rest keep their order), moves the index along instead of rebuilding it
    // and advances the generation by one. Returns the number erased.
    std::size_t eraseNotesWhere (const std::function<bool (const Note&)>& pick);
    // Message thread, lock held, index in step (indexInStep). Erases the
    // notes at these positions (ascending, no repeats, in range) as
    // eraseNotesWhere does, without reading the other notes.
    std::size_t erasePositions (const std::vector<std::size_t>& ascending);
    // Message thread, lock held. eraseNotesWhere for every note with this id;
    // with unique ids it costs the erased note and one move of the later notes.
    std::size_t eraseNotesWithId (int id);

    // As long as the undo copy's runs (UndoNoteRuns::runLength), so a
    // capture after a one-note edit compares that note's run alone.
    static constexpr std::size_t changeRunLength = 64;
    // Message thread. Whether a note at [begin, end) may differ from when
    // markUnchanged() was last called (true for every run before the first call).
    bool mayHaveChanged (std::size_t begin, std::size_t end) const noexcept;
    // Message thread. The notes as they are now become the reference of the change record.
    void markUnchanged();

    // What changed since markUnchanged(), as a copy that later writes leave alone.
    struct ChangeRecord
    {
        bool everyNote = true;      // every position may differ, and notes may have moved anywhere
        // Notes that came or went, in the positions at markUnchanged. With
        // everyNote, those the store itself put in or erased only (a writer
        // of the whole list may have moved others): a likely alignment, for a
        // reader that still compares every note.
        NoteSplice splice;
        std::vector<std::uint32_t> runs; // marked runs (current positions), ascending

        // Whether the notes now at [begin, end) may differ from the reference,
        // for a stretch that does not reach into the splice's old notes: the
        // notes before the splice kept their places, those after it moved by
        // inserted - removed.
        bool mayDiffer (std::size_t begin, std::size_t end) const noexcept;
    };
    // Message thread.
    ChangeRecord changeRecord() const;

    // Any thread that may wait: a copy taken under the lock.
    std::vector<Note> copyNotes() const;

    // Message thread, lock held. Whether a stored note names a sample (has a
    // samplePath): the notes written since the last call are read again,
    // the rest answer from then.
    bool anyNamesASample();
    // Message thread, lock held. Whether a stored note is a clip note's
    // scratch note (clipProjectionScratch), answered the same way.
    bool anyScratchNote();
    // Message thread, lock held. Whether a stored note carries a clip
    // instance's projection fields (fromClipId set), answered the same way
    // (a kept answer: const for the solves that ask it).
    bool anyFromClip() const;

    // Any thread that may wait: the immutable projected timeline for the
    // current generation, built at most once per generation.
    std::shared_ptr<const std::vector<Note>> getTimelineShared (const std::vector<Track>& tracks) const;

    // Any thread: ids are unique even when taken before the lock.
    int allocateNoteId() noexcept { return nextNoteId.fetch_add (1); }
    int peekNextNoteId() const noexcept { return nextNoteId.load(); }
    void setNextNoteId (int next) noexcept { nextNoteId.store (next); }

    float lastNoteLength = 4.0f;  // beats; message thread
    bool suppressVocalNotify = false; // message thread

private:
    std::atomic<std::uint64_t>& generation;
    mutable juce::SpinLock noteLock;
    StoredNoteChunks storedNotes;
    // notesForEdit's vector may still be written: the notes stay in one
    // vector until the index is next rebuilt or patched, or the next
    // insertion or erasure.
    bool listHandedOut = false;
    IdHashMap<std::int32_t, std::uint64_t> noteIdToIndex; // id -> key
    StablePositions keys;                                  // key of each stored note
    // Room left between the keys of a rebuild, so notes put back between
    // others (an undo of a delete) are indexed without one.
    static constexpr unsigned keySpacingShift = 20;

    // heldOn: the note was handed out and may be written after the next
    // markUnchanged, so the undo record keeps it for one more period.
    // keyOnly: only its key is written.
    void markChanged (std::size_t position, bool heldOn = true, bool keyOnly = false);
    // runChunks (chunks, work (context, chunk)), kept out of this header.
    static void inChunks (std::size_t chunks, void (*work) (void*, std::size_t), void* context);
    // writePitch's records of these writes, made in turn.
    void recordPitchWrites (const std::vector<NoteChangeHint::PitchWrite>& writes);
    // The undo capture's record of it alone.
    void markUndoRun (std::size_t position, bool heldOn)
    {
        const auto k = position / changeRunLength;
        if (k >= runMarks.size())
            runMarks.resize (k + 1, 0);
        if (runMarks[k] == 0)
            markedRuns.push_back (static_cast<std::uint32_t> (k));
        runMarks[k] |= heldOn ? 1 : 4;
    }
    // Notes at [at, at + removed) (current positions) became `inserted` notes:
    // the splice grows to cover it and the marks after it move along. Called
    // before the notes change.
    // Every note recorded as changed, by the change marks and each kept
    // question; handedOut: for one more period too.
    void everyNoteChanged (bool handedOut) noexcept
    {
        everyNote = true;
        changeMarks.everything (handedOut);
        namingSample.everything (handedOut);
        scratch.everything (handedOut);
        fromClip.everything (handedOut);
        startMarks.everything (handedOut);
    }
    void recordSplice (const NoteSplice& next) { recordSpliceFrom (next, storedNotes.size()); }
    void recordSpliceFrom (const NoteSplice& next, std::size_t countBefore);
    // What editTelling's writer told, recorded; false when it does not fit
    // the notes (nothing recorded then).
    bool recordTold (std::size_t countBefore, const std::vector<std::size_t>& written, const NoteSplice& moved);

    // Change record: every position may differ while everyNote is set (every
    // note was handed out, or no markUnchanged yet). Otherwise notes came or
    // went only in `splice` (positions at markUnchanged), and a run of current
    // positions may differ when its mark is set (bit 0: handed out this
    // period, bit 1: the one before, bit 2: written this period).
    bool everyNote = true;
    NoteSplice splice;
    bool wholeListOut = false;
    std::vector<std::uint8_t> runMarks;
    std::vector<std::uint32_t> markedRuns;
    std::atomic<std::int32_t> nextNoteId { 1 };
    mutable std::shared_ptr<const std::vector<Note>> timelineCache;
    mutable std::uint64_t timelineCacheGeneration = 0;

public:
    // Message thread, lock held. Which notes may have changed since the last
    // call (everything before the first), for a reader that keeps what it
    // made of them (the render snapshot builder); starts a new period.
    // Separate from the change record above: neither moves the other.
    NoteChangeHint takeChangeHint() { return changeMarks.take(); }
    // The same for the kept index of stored starts the link solves read,
    // taken only when they read it (a const reader, as they are).
    NoteChangeHint takeStartChanges() const { return startMarks.take(); }

private:
    NoteChangeMarks changeMarks;
    mutable NoteChangeMarks startMarks;
    // A question about the stored notes kept between askings: its own
    // record of the notes written since, and its answer per note. The
    // answers follow each insertion and erasure as it happens, so notes that
    // came in are read again but not the kept ones between two far apart
    // (one covering stretch would hold them all).
    struct NotesWith
    {
        NoteChangeMarks marks;
        // Per current position (those marked may be out of date), in
        // chunks: a note put in or taken out moves its chunk's answers only.
        ChunkedTable<std::uint8_t> has;
        std::size_t holding = 0;       // notes `has` counts as having it
        bool inStep = false;           // false: the next asking reads every note

        // Whether any note has it; hasIt reads one note. Out of step, the
        // answers are read anew for every question (readAnswers) first.
        bool any (const NoteStore& store, bool (*hasIt) (const Note&));
        void splice (const NoteSplice& next, std::size_t countAfter);
        void everything (bool handedOut) noexcept
        {
            marks.everything (handedOut);
            inStep = false;
        }
    };
    // Kept answers: const for the solves that ask anyFromClip.
    mutable NotesWith namingSample, scratch, fromClip;
    // Every kept question answered anew from one read of the notes: after a
    // whole-list write all of them are out of step together, and each pass
    // over 100k notes is a cache miss a note. An index rebuild, which reads
    // every note already and ends a whole-list write (a load), reads them
    // then, so the first edit after it asks nothing of every note.
    void readAnswers() const;
    bool answersInStep() const noexcept { return namingSample.inStep && scratch.inStep && fromClip.inStep; }
};

} // namespace Sonvale::editing
