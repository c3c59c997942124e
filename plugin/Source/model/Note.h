#pragma once

// Sonvale::Note: one sounding event of the project's timeline, with its
// nominal pitch, tuning data, bend curve and vibrato, and the data that the
// singing, sample and vocal-resynthesis features attach to it.
//
// A plain value record. The processor keeps the free notes of all tracks in
// one list guarded by its note lock; clip notes (ClipNote.h) become Notes
// when the timeline is projected. Copies are deep, moves leave the source's
// lists and strings empty. Nothing here enforces invariants: the processor's
// operations do. The member functions are pure and allocation-free, so the
// audio thread may call them on its own copies.

#include "model/NoteFields.h"

namespace Sonvale
{
struct Note
{
    // Note-level vibrato over the last `length` percent of the note.
    struct VibratoParams
    {
        float length = 0.0f;   // percent of the note, counted back from its end; 0 = none
        float period = 175.0f; // ms per cycle
        float depth = 25.0f;   // cents
        float fadeIn = 25.0f;  // percent of the vibrato span
        float fadeOut = 25.0f; // percent of the vibrato span
        float shift = 0.0f;    // phase offset, percent of a cycle
        float drift = 0.0f;    // constant offset, percent of depth

        // Offset in semitones at `position` (fraction 0..1 of the note) of a
        // note lasting `durationSec` seconds. Any thread.
        float evaluate (float position, float durationSec) const noexcept;
    };

    using PitchOverride = PitchOverridePoint;
    using WarpMarker = Sonvale::WarpMarker;

    // Every field, from the list shared with ClipNote (model/NoteFields.h).
    SONVALE_NOTE_FIELDS (SONVALE_DECLARE_NOTE_FIELD, SONVALE_DECLARE_NOTE_FIELD, SONVALE_DECLARE_NOTE_FIELD)

    // Gain 0..1 of the fade-in and fade-out at `position` (fraction 0..1 of
    // the note; callers clamp it first). Any thread.
    float evaluateFadeGain (float position) const noexcept;

    // Whether the note plays a sample of its own (its sample path is set).
    bool hasSampleOverlay() const noexcept { return samplePath.isNotEmpty(); }

    // After the note was transposed by `semitones`, keeps a bounced sample in
    // tune by scaling samplePlaybackRate. Message thread (piano-roll edits).
    void adjustSampleRateForPitchShift (int semitones) noexcept;

    // After a bounced note's length went from oldLength to newLength (beats),
    // scales samplePlaybackRate so the rendered audio still spans the note.
    // Nothing unless both lengths are positive. Message thread.
    void adjustSampleRateForResize (float oldLength, float newLength) noexcept;
};
} // namespace Sonvale
