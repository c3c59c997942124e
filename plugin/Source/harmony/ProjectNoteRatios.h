#pragma once

// The just ratio of every timeline note to one reference note (the root), as
// the chord panel and the chord suggestions label notes. Ratios come from the
// links alone: harmonics and octave shifts multiplied along each note's chain
// of masters, never from solved frequencies.
//
// Pure; any thread, on lists no other thread changes during the call.
// Arithmetic is checked: a chain whose product would overflow 64 bits (or a
// link with a harmonic that is not positive) leaves its note marked invalid.

#include "jichord/JIChordGenerator.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"

#include <vector>

namespace Sonvale::harmony
{
// One record per timeline note, in timeline order. Projected clip notes are
// related through the projected graph of the timeline and the links.
std::vector<JIChord::ProjectNoteRatio> computeProjectNoteRatios (const std::vector<Note>& timelineNotes,
                                                                 const std::vector<HarmonicLink>& links);
} // namespace Sonvale::harmony
