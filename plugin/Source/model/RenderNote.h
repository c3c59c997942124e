#pragma once

// The render record of a projected note: the fields playback reads (timing,
// pitch, velocity, track, root-path marks) and the ones the frequency solve
// and the projection's bookkeeping need, in 80 bytes instead of a whole
// Note. A note whose other fields are not their defaults (a bend curve, a
// sample, lyrics, vibrato...) also keeps its whole Note in the list's
// `wholeNotes`, and its record points there, so readers of those fields
// (bends, sample overlays) find them. Record plus whole note always give the
// projected Note back exactly (noteOf).
//
// A RenderNoteList is move-only: records point into its own whole notes,
// which a move keeps in place. Immutable once built; any thread reads it.

#include "model/Note.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale
{
struct RenderNote
{
    const Note* whole = nullptr; // the whole note, when it carries more than this record
    int32_t id = 0;
    int32_t midiNote = 60;
    float startBeat = 0.0f;
    float lengthBeats = 1.0f;
    int32_t velocity = 100;
    int32_t pan = 64;
    int32_t expression = 127;
    int32_t trackId = 0;
    float centsOffset = 0.0f;
    int32_t rootPathSplitGroupId = -1;
    int32_t sourceNoteId = -1;
    int32_t fromClipId = -1;
    int32_t fromClipRepeatIndex = 0;
    bool muted = false;
    bool isRoot = false;
    bool rootPathGeneratedAnchor = false;

    bool hasSample() const noexcept { return whole != nullptr && whole->samplePath.isNotEmpty(); }
    bool hasPitchBend() const noexcept { return whole != nullptr && ! whole->pitchBendPoints.empty(); }
    int32_t sampleMode() const noexcept { return whole != nullptr ? whole->sampleMode : 0; }
};

class RenderNoteList
{
public:
    RenderNoteList() = default;
    // The records of `notes`, in their order.
    explicit RenderNoteList (const std::vector<Note>& notes);
    // Records made already, with the whole notes of those that need one
    // (wholeAt: each whole note's position in records, ascending; the
    // records' pointers are set here).
    RenderNoteList (std::vector<RenderNote> records, std::vector<Note> wholes, std::vector<uint32_t> wholeAt);
    RenderNoteList (RenderNoteList&&) noexcept = default;
    RenderNoteList& operator= (RenderNoteList&&) noexcept = default;
    RenderNoteList (const RenderNoteList&) = delete;
    RenderNoteList& operator= (const RenderNoteList&) = delete;

    // A list like this one with the notes at the given positions replaced
    // (positions ascending and distinct, each within the list).
    RenderNoteList withChanges (const std::vector<std::pair<uint32_t, Note>>& changes) const;

    // Gives the note at `at` another id, in its record and its whole note.
    void setId (size_t at, int32_t id) noexcept
    {
        list[at].id = id;
        if (list[at].whole != nullptr)
            const_cast<Note*> (list[at].whole)->id = id; // points into wholes, which this list owns
    }

    // A list like this one with the records at some positions placed anew
    // (positions ascending and distinct): each is this list's record at
    // `from` under a new id, or the record of `note` when it is set.
    struct Placed
    {
        uint32_t at = 0;
        uint32_t from = 0;
        int32_t id = 0;
        const Note* note = nullptr;
    };
    RenderNoteList withPlaced (const std::vector<Placed>& placed) const;

    const std::vector<RenderNote>& records() const noexcept { return list; }
    size_t size() const noexcept { return list.size(); }
    // The whole notes the records point to, in list order.
    const std::vector<Note>& wholeNotes() const noexcept { return wholes; }

private:
    std::vector<RenderNote> list;
    std::vector<Note> wholes;
    std::vector<uint32_t> wholeAt; // position in list of each whole note
};

// The record of `note` (its whole-note pointer left null).
RenderNote renderRecordOf (const Note& note) noexcept;
// True when every field beyond the record's is its default, so the record
// alone gives the note back.
bool recordHoldsWholeNote (const Note& note);
// The projected note the record stands for, exactly.
Note noteOf (const RenderNote& record);
} // namespace Sonvale
