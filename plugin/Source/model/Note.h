#pragma once

// Sonvale::Note: one sounding event of the project's timeline, with its
// nominal pitch, tuning data, bend curve and vibrato, and the data that the
// singing, sample and vocal-resynthesis features attach to it.
//
// A plain value record. The processor keeps the free notes of all tracks in
// one list guarded by its note lock; clip notes (ClipNote.h) become Notes
// when the timeline is projected. Copies are deep but share the details
// block (copy-on-write, NoteDetails.h); moves leave the source's lists empty
// and its details the defaults. Nothing here enforces invariants: the
// processor's operations do. The const member functions are pure and
// allocation-free, so the audio thread may call them on its own copies.

#include "model/NoteDetails.h"
#include "model/NoteFields.h"

namespace Sonvale
{
struct Note
{
    using VibratoParams = NoteVibratoParams;
    using PitchOverride = PitchOverridePoint;
    using WarpMarker = Sonvale::WarpMarker;

    // Every inline field, from the list shared with ClipNote (model/NoteFields.h).
    SONVALE_NOTE_FIELDS (SONVALE_DECLARE_NOTE_FIELD, SONVALE_DECLARE_NOTE_FIELD, SONVALE_DECLARE_NOTE_FIELD,
                         SONVALE_SKIP_NOTE_FIELD)
    // The list's DETAIL fields, out of line and shared between copies.
    SharedNoteDetails sharedDetails;

    // The details to read (the defaults when the note has none). Any thread.
    const NoteDetails& details() const noexcept { return sharedDetails.get(); }
    // The details to write (a block of this note's own). Allocates; not on
    // the audio thread. Write before copying the note: see NoteDetails.h.
    NoteDetails& editDetails() { return sharedDetails.edit(); }

    // Gain 0..1 of the fade-in and fade-out at `position` (fraction 0..1 of
    // the note; callers clamp it first). Any thread.
    float evaluateFadeGain (float position) const noexcept;

    // Whether the note plays a sample of its own (its sample path is set).
    bool hasSampleOverlay() const noexcept { return details().samplePath.isNotEmpty(); }

    // After the note was transposed by `semitones`, keeps a bounced sample in
    // tune by scaling samplePlaybackRate. Message thread (piano-roll edits).
    void adjustSampleRateForPitchShift (int semitones);

    // After a bounced note's length went from oldLength to newLength (beats),
    // scales samplePlaybackRate so the rendered audio still spans the note.
    // Nothing unless both lengths are positive. Message thread.
    void adjustSampleRateForResize (float oldLength, float newLength);
};
} // namespace Sonvale
