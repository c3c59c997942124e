#pragma once

// One chord re-voiced as an open voicing, on notes given by id, inside the
// edit that runs it: the voicing spread dialog calls it for each chord of the
// selection, the per-chord transform for each chord with its own values.
// The lowest note is the bass (moved by whole octaves); every further note,
// upward, keeps its pitch class and takes the octave closest to `spread`
// semitones above the voice below, under a ceiling `octaveRange` octaves
// above the bass, avoiding doubled pitches while the range allows. Links that
// touch the chord get octaves that keep their ratios at the new pitches.
// With extras, octave copies of chord tones fill the widest gaps (or the top)
// while they even out the spacing, each linked so it sounds with its source.
// Message thread.

#include <set>

class NoteEdit;

namespace NoteTransforms
{
// Fewer than two resolvable ids: nothing. Created notes join `selection`.
void applyVoicingSpread (NoteEdit& edit, const std::set<int>& noteIds, std::set<int>& selection, int spread,
                         int octaveRange, int octaveTranspose, bool allowExtra);
} // namespace NoteTransforms
