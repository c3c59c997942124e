#pragma once

// What a timeline projection read, kept beside its result so a later rebuild
// can tell exactly whether the same notes and clips stand there now (the
// projection is a function of them alone) and keep the old timeline instead.
// Holds a copy of every projected clip's notes; free notes are checked
// against the timeline records they landed in. Fields compare bit for bit.
//
// A NoteChangeHint given to a comparison names the free notes that may
// differ from the ones the timeline was last made of (the caller checked it
// is for that reading): only those are compared, with the answer the whole
// comparison gives. Without one, or with one that does not fit, every free
// note is compared.
//
// Plain value; any thread, on inputs no other thread changes during a call
// (callers hold the processor's note lock).

#include "model/ClipLoopPasses.h"
#include "model/ClipNote.h"
#include "model/Note.h"
#include "model/NoteListView.h"
#include "model/NoteChangeHint.h"
#include "model/PositionMoves.h"
#include "model/RenderNote.h"
#include "model/Track.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace Sonvale
{
// Where a timeline note came from: clip note `note` of the `clip`-th
// projected clip (the MIDI clips with notes, in track order) in its `pass`-th
// loop pass; a free note has clip == freeOrigin.
struct TimelineOrigin
{
    static constexpr uint32_t freeOrigin = UINT32_MAX;
    uint32_t clip = freeOrigin;
    uint32_t note = 0;
    uint32_t pass = 0;
};

// buildTimelineNotesWithClips; freePositions gets, for each free note, its
// position in the result, and origins (when given) each result note's origin.
std::vector<Note> buildTimelineNotesWithClips (NoteListView freeNotes, const std::vector<Track>& tracks,
                                               std::vector<uint32_t>& freePositions,
                                               std::vector<TimelineOrigin>* origins = nullptr);

// Every field the same, floats and doubles bit for bit.
bool sameNote (const Note& a, const Note& b);
bool sameClipNote (const ClipNote& a, const ClipNote& b);
// The note the record (and its whole note) stands for is `a`.
bool sameNote (const Note& a, const RenderNote& record);
// Every field of the note beyond a render record's is a default note's, bit
// for bit: the record alone gives the note back.
bool onlyRecordFields (const Note& note);
// The same of a clip note, beyond the fields its timeline note's record
// takes from it (id, pitch, start and length, velocity, pan, expression,
// cents, root-path fields, mute and source).
bool onlyRecordFields (const ClipNote& clipNote);

class TimelineInputs
{
public:
    TimelineInputs() = default;
    // freePositions as buildTimelineNotesWithClips gave it.
    TimelineInputs (const std::vector<Track>& tracks, std::vector<uint32_t> freePositions);

    // True when projecting freeNotes and tracks would give `timeline` again
    // (the timeline these inputs were taken with; clip notes there may have
    // been renamed since, free notes not).
    bool unchanged (NoteListView freeNotes, const std::vector<Track>& tracks,
                    const RenderNoteRecords& timeline, const NoteChangeHint* hint = nullptr) const;

    // Edits that leave every timeline note where it was, with the same id
    // (start, length, ids, track and clip fields as they were): only the
    // notes' other fields changed.
    struct InPlaceEdits
    {
        std::vector<uint32_t> freeNotes;                      // indexes into freeNotes
        std::vector<std::pair<uint32_t, uint32_t>> clipNotes; // (projected clip, clip-note index)
        // The notes' revision of each projected clip read, as it is now.
        std::vector<std::pair<uint32_t, uint64_t>> clipRevisions;
        bool empty() const noexcept { return freeNotes.empty() && clipNotes.empty(); }
    };
    // The edited clip notes as they stand in `tracks` now, in edits' order.
    std::vector<ClipNote> editedClipNotes (const std::vector<Track>& tracks, const InPlaceEdits& edits) const;
    // Takes those clip notes (and the clips' revisions) over, so these inputs
    // stand for the edited tracks.
    void takeEdits (const InPlaceEdits& edits, const std::vector<ClipNote>& clipNotes);

    // Edits that keep every timeline note (the same free notes, clips and
    // clip notes by id and source), whatever they do to starts, lengths and
    // loop settings: the free notes (indexes) and projected clips that
    // changed. Nothing when a note, clip or id came or went.
    struct Moves
    {
        std::vector<uint32_t> freeNotes;
        std::vector<uint32_t> clips;
        // Every free note among them found in place as it was compared (movedNotes).
        bool freeNotesInPlace = false;
        bool empty() const noexcept { return freeNotes.empty() && clips.empty(); }
    };
    // inPlace (index, note, most), when given, is called for each free note
    // it lists while every one so far is in place, as it meets it (a cascade
    // rewrites a whole tree: a take reads each note once); most: how many
    // notes it may list at most.
    using InPlaceVisit = std::function<void (uint32_t, const Note&, size_t)>;
    std::optional<Moves> movedNotes (NoteListView freeNotes, const std::vector<Track>& tracks,
                                     const RenderNoteRecords& timeline, const NoteChangeHint* hint = nullptr,
                                     const InPlaceVisit& inPlace = {}) const;
    // movedNotes with the free notes the hint names compared in parts on
    // the pool's threads (model/ParallelChunks.h) when they are many (a
    // retune of a whole tree): part p compares a run of them, in order, and
    // calls visit (p, index, note, most) from its thread for each in place,
    // as movedNotes calls inPlace, while every one of its own so far is. The
    // runs part where chunkOf (a kept position's chunk of records) steps;
    // start (firstChunks) is told the parts before any visit: the first
    // chunk of each (the first part's: 0), ascending. Not split, start is
    // not called and every visit is part 0's.
    struct InPlaceParts
    {
        std::function<size_t (uint32_t)> chunkOf;
        std::function<void (const std::vector<size_t>&, size_t)> start;
        std::function<void (size_t, uint32_t, const Note&, size_t)> visit;
    };
    std::optional<Moves> movedNotesInParts (NoteListView freeNotes, const std::vector<Track>& tracks,
                                            const RenderNoteRecords& timeline, const NoteChangeHint* hint,
                                            const InPlaceParts& parts) const;
    // The in-place edits among moves (only the free notes and clips they
    // name are read), or nothing when one of them is not in place.
    std::optional<InPlaceEdits> inPlaceEdits (const Moves& moves, NoteListView freeNotes,
                                              const std::vector<Track>& tracks,
                                              const RenderNoteRecords& timeline) const;
    // Free notes added or deleted with every clip as it was: the kept free
    // notes from `begin` up to removedEnd gave way to freeNotes from `begin`
    // up to addedEnd; the notes before and after are the kept ones, as they
    // were. Nothing when the count of free notes is the same, or anything
    // else changed.
    struct FreeNoteChanges
    {
        uint32_t begin = 0, removedEnd = 0, addedEnd = 0;
    };
    std::optional<FreeNoteChanges> changedFreeNotes (NoteListView freeNotes, const std::vector<Track>& tracks,
                                                     const RenderNoteRecords& timeline,
                                                     const NoteChangeHint* hint = nullptr) const;
    // Free notes taken out at one place (the hint's splice, which puts none
    // in) while others were edited in place (start, length, ids, track and
    // clip fields as they were), every clip as it was: the edited ones as
    // (kept free-note index, index in freeNotes), ascending, and the
    // removal. Nothing without a hint that fits such an edit, when no note
    // was edited in place, or when anything else changed.
    struct EditsBesideRemoval
    {
        std::vector<std::pair<uint32_t, uint32_t>> edited;
        FreeNoteChanges removal;
    };
    // edited (kept index, note, most), when given, is called for each note
    // it lists, as it meets it (most: how many it may list at most).
    // pitchEdited (kept index, key, cents, most), when given too, is called
    // instead for each note the hint tells the key and cents of alone
    // (NoteChangeHint::pitches) whose kept record holds its note whole: the
    // note is not read, its new record is the kept one with that key and
    // those cents.
    using PitchVisit = std::function<void (uint32_t, int32_t, float, size_t)>;
    std::optional<EditsBesideRemoval> editsBesideRemoval (NoteListView freeNotes, const std::vector<Track>& tracks,
                                                          const RenderNoteRecords& timeline, const NoteChangeHint* hint,
                                                          const InPlaceVisit& edited = {}, const PitchVisit& pitchEdited = {}) const;
    // editsBesideRemoval with the notes compared and told in parts on the
    // pool's threads when they are many, as movedNotesInParts splits them:
    // edited and pitchEdited get the part first, and are called from its
    // thread; start is told the parts' first chunks before any call. Without
    // chunkOf or start, one part.
    struct EditParts
    {
        std::function<size_t (uint32_t)> chunkOf;
        std::function<void (const std::vector<size_t>&, size_t)> start;
        std::function<void (size_t, uint32_t, const Note&, size_t)> edited;
        std::function<void (size_t, uint32_t, int32_t, float, size_t)> pitchEdited;
    };
    std::optional<EditsBesideRemoval> editsBesideRemovalInParts (NoteListView freeNotes, const std::vector<Track>& tracks,
                                                                 const RenderNoteRecords& timeline, const NoteChangeHint* hint,
                                                                 const EditParts& parts) const;
    // Projected clips added, removed or changed (notes came or went, loop
    // settings), every free note as it was: the kept projected clips from
    // `begin` up to removedEnd gave way to the projected clips of `tracks`
    // from `begin` up to addedEnd; the clips before and after are the kept
    // ones, as they were. Nothing when a free note changed.
    struct ClipChanges
    {
        uint32_t begin = 0, removedEnd = 0, addedEnd = 0;
    };
    std::optional<ClipChanges> changedClips (NoteListView freeNotes, const std::vector<Track>& tracks,
                                             const RenderNoteRecords& timeline, const NoteChangeHint* hint = nullptr) const;
    // Takes over the projected clips `changes` names: `now` holds the new
    // ones (from `begin` up to addedEnd).
    void takeClips (const ClipChanges& changes, const std::vector<Clip>& now);
    // Where each free note landed, for a list of free notes that changed.
    void setFreePositions (std::vector<uint32_t> positions) noexcept
    {
        freePositions.assign (positions.begin(), positions.end());
        freeMoves.clear();
    }
    // Hands the free notes' positions over (to be moved in place and set back).
    std::vector<uint32_t> takeFreePositions() noexcept
    {
        freeMoves.applyTo (freePositions);
        auto positions = freePositions.toVector();
        freePositions.clear();
        return positions;
    }
    size_t freeNoteCount() const noexcept { return freePositions.size(); }

    // Takes over projected clip `clip` as it stands now, and where a free note landed.
    void takeClip (size_t clip, const Clip& now);
    void setFreePosition (size_t freeNote, uint32_t position)
    {
        freePositions.set (freeNote, freeMoves.keyFor (position));
        if (freeMoves.grown())
            freeMoves.applyTo (freePositions);
    }

    size_t clipCount() const noexcept { return clips.size(); }
    size_t clipNoteCount (size_t clip) const noexcept { return clips[clip].notes.size(); }
    uint32_t freePosition (size_t freeNote) const noexcept
    {
        return freeMoves.identity() ? freePositions[freeNote] : freeMoves (freePositions[freeNote]);
    }

    // Every free note's position moved as the timeline's (PositionMoves::then),
    // without a pass over them: read back through freePosition.
    void moveFreePositions (uint32_t first, uint32_t end, const uint32_t* within, int64_t delta)
    {
        freeMoves.then (first, end, within, delta);
        if (freeMoves.grown())
            freeMoves.applyTo (freePositions);
    }
    // The free notes from `begin` up to `end` gave way to `count` others,
    // whose positions are set next (setFreePosition).
    void replaceFreeNotes (uint32_t begin, uint32_t end, uint32_t count);

    // The clips a projection walks (MIDI clips with notes), in its order:
    // the `clip` of a TimelineOrigin counts these.
    static std::vector<const Clip*> projectedClips (const std::vector<Track>& tracks);

private:
    struct ClipInput
    {
        int32_t id = 0;
        int32_t trackId = 0;
        float startBeat = 0.0f;
        float lengthBeats = 0.0f;
        int32_t loopCount = 1;
        float loopStartBeat = 0.0f;
        float loopLengthBeats = 0.0f;
        Clip::LoopEventMode loopEventMode = Clip::LoopEventMode::StartsOnly;
        std::vector<ClipNote> notes;
        uint64_t revision = 0; // of the clip's notes when copied: the same revision, the same notes
    };
    static bool sameClip (const ClipInput& kept, const Clip& clip);
    // The clips the projection walks are those kept, in order.
    bool sameProjectedClips (const std::vector<Track>& tracks) const;

    // The projected clips' part of movedNotes: false when one is not there as kept.
    bool movedClips (const std::vector<Track>& tracks, Moves& moves) const;
    // Where each free note landed, read through freeMoves (in chunks: an
    // erasure among many free notes does not move every later entry).
    ChunkedTable<uint32_t> freePositions;
    PositionMoves freeMoves;
    std::vector<ClipInput> clips; // the clips the projection walks, in its order

    // Every free note the one its position names, as freeNotes counts them.
    bool sameFreeNotes (NoteListView freeNotes, const RenderNoteRecords& timeline,
                        const NoteChangeHint* hint) const;

public:
    // Copies of projected clips as inputs keep them (the fields the
    // projection reads, the notes with their revision), made while the
    // tracks are read and taken over later, where they may have changed.
    class ClipCopies
    {
    public:
        size_t size() const noexcept { return clips.size(); }
        size_t notesOf (size_t copy) const noexcept { return clips[copy].notes.size(); }

    private:
        friend class TimelineInputs;
        std::vector<ClipInput> clips;
    };
    // The projected clips (as projectedClips gives them) from `begin` up to `end`.
    static ClipCopies copyClips (const std::vector<const Clip*>& projected, size_t begin, size_t end);
    // takeClips with the new clips copied already: nothing is copied again.
    void takeClipCopies (const ClipChanges& changes, ClipCopies now);

    // The notes kept projected clip `clip` and `now` share at both ends
    // (every field the same), when both are the same clip (id and track):
    // front + back is at most the smaller count, both 0 for another clip.
    // passesAsKept: the clip's other fields the projection reads are as
    // kept too, so every timeline note of a shared note is the kept one.
    struct SharedClipNotes
    {
        uint32_t front = 0, back = 0;
        bool passesAsKept = false;
    };
    SharedClipNotes sharedClipNotes (size_t clip, const Clip& now) const;
    // The loop passes of kept projected clip `clip`, and its loop event mode.
    std::vector<ClipLoopPass> keptClipLoopPasses (size_t clip) const;
    Clip::LoopEventMode keptLoopEventMode (size_t clip) const noexcept { return clips[clip].loopEventMode; }
};
} // namespace Sonvale
