#pragma once

// The arithmetic of the roll's one-shot note transforms, on copies of the
// selected notes (start, length and a bounced sample's playback rate change;
// nothing else). The roll writes the results back under the note lock.
// Pure; any thread.

#include "model/Note.h"

#include <functional>
#include <vector>

namespace pianoroll::transforms
{
void quantize (std::vector<Sonvale::Note>& notes, const std::function<float (float)>& snap);
// Starts spread x2 from the earliest start, lengths x2.
void doubleLength (std::vector<Sonvale::Note>& notes);
// Starts pulled x0.5 toward the earliest start, lengths x0.5 (at least 0.01 beat).
void halveLength (std::vector<Sonvale::Note>& notes);
// Mirrored in time inside the span of the notes.
void reverse (std::vector<Sonvale::Note>& notes);
// Each note lasts until the next start of the same MIDI note.
void legato (std::vector<Sonvale::Note>& notes);
// The swing transform's grid step: (4 / denominator) / the sanitized division.
float swingStep (int division, int denominator) noexcept;
// Starts snapped to the swung grid; an amount too small to swing counts as 0.5.
void swing (std::vector<Sonvale::Note>& notes, float gridStep, float swingAmount);
} // namespace pianoroll::transforms
