#pragma once

// Placing notes on an equal division of the octave other than 12. Step k of
// an N-step grid sounds at 440 * 2^(k / N) Hz (step 0 is A4); a note on the
// grid keeps its step and a micro-offset, and its MIDI key and cents are
// derived from them so that everything else keeps reading key plus cents.
//
// Pure functions on a note value (Note or ClipNote); no locking, no change
// signal; any thread. Single precision throughout.

#include "model/Note.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Sonvale::editing
{
// Nearest key (clamped to 0..127) and the cents from the unclamped nearest
// key, so a step far outside the key range keeps its exact pitch in cents.
inline std::pair<int32_t, float> edoKeyAndCents (float hz) noexcept
{
    const float x = 69.0f + 12.0f * std::log2 (hz / 440.0f);
    if (! std::isfinite (x))
        return { std::isnan (x) ? 69 : (x > 0.0f ? 127 : 0), 0.0f };
    const float r = std::round (x);
    return { static_cast<int32_t> (std::clamp (r, 0.0f, 127.0f)), (x - r) * 100.0f };
}

// The note's written frequency: key plus cents.
template <typename NoteT>
float edoWrittenFrequency (const NoteT& note) noexcept
{
    return 440.0f * std::pow (2.0f, static_cast<float> (note.midiNote - 69) / 12.0f)
           * std::pow (2.0f, note.centsOffset / 1200.0f);
}

// Nearest step of the grid to a frequency, halves away from zero.
inline int32_t nearestEdoStep (float hz, int stepsPerOctave) noexcept
{
    const float k = std::round (std::log2 (hz / 440.0f) * static_cast<float> (stepsPerOctave));
    if (! std::isfinite (k))
        return 0;
    return static_cast<int32_t> (std::clamp (k, -1.0e6f, 1.0e6f));
}

// Moves the note to the nearest step; a grid of fewer than 1 step does nothing.
template <typename NoteT>
void applyEdoGridSnapToNote (NoteT& note, int stepsPerOctave) noexcept
{
    if (stepsPerOctave < 1)
        return;
    const int32_t k = nearestEdoStep (edoWrittenFrequency (note), stepsPerOctave);
    const float x = 69.0f + 12.0f * std::log2 (std::pow (2.0f, static_cast<float> (k) / static_cast<float> (stepsPerOctave)));
    const float r = std::round (x);
    note.edoStep = k;
    note.edoMicroCents = 0.0f;
    note.midiNote = static_cast<int32_t> (std::clamp (r, 0.0f, 127.0f));
    note.centsOffset = (x - r) * 100.0f;
}

// Puts the note on step k with no micro-offset.
template <typename NoteT>
void setNoteToEdoStepValue (NoteT& note, int32_t step, int stepsPerOctave) noexcept
{
    if (stepsPerOctave < 1)
        return;
    const auto [key, cents] = edoKeyAndCents (440.0f * std::pow (2.0f, static_cast<float> (step) / static_cast<float> (stepsPerOctave)));
    note.edoStep = step;
    note.midiNote = key;
    note.centsOffset = cents;
    note.edoMicroCents = 0.0f;
}

// Sets the micro-offset from the note's step (its nearest step when it has
// none), clamped to half a step either way.
template <typename NoteT>
void setNoteEdoMicroCentsValue (NoteT& note, float microCents, int stepsPerOctave) noexcept
{
    if (stepsPerOctave < 1 || ! std::isfinite (microCents))
        return;
    const float halfStep = 600.0f / static_cast<float> (stepsPerOctave);
    const float m = std::clamp (microCents, -halfStep, halfStep);
    const int32_t k = note.edoStep != edoStepUnset ? note.edoStep : nearestEdoStep (edoWrittenFrequency (note), stepsPerOctave);
    const float hz = 440.0f * std::pow (2.0f, static_cast<float> (k) / static_cast<float> (stepsPerOctave)) * std::pow (2.0f, m / 1200.0f);
    const auto [key, cents] = edoKeyAndCents (hz);
    note.edoStep = k;
    note.midiNote = key;
    note.centsOffset = cents;
    note.edoMicroCents = m;
}
} // namespace Sonvale::editing
