#pragma once

// One chord's strum and one chord's arpeggio, on notes given by id, inside
// the edit that runs them: the strum and arpeggio dialogs call them for each
// chord of the selection, the per-chord transform for each chord with its own
// values. Ids that no longer resolve are skipped. In-place writes go through
// the edit's guard (the note lock); notes and links are created through the
// notes area's operations, and the notes are found again by id after each
// creation. The edit marks the change when it commits. Message thread.

#include <cstdint>
#include <random>
#include <set>
#include <vector>

class NoteEdit;

namespace NoteTransforms
{
enum class StrumCurve
{
    linear = 0,
    expIn = 1, // t squared
    expOut = 2 // 1 - (1 - t) squared
};

// Delays the notes one after another, from the lowest (up) or the highest,
// by spread × shape (i / (n - 1)); with shorten, a note longer than its
// delay loses it, so it keeps its end. Fewer than two notes: nothing.
// Any other curve value is linear.
void strumChord (NoteEdit& edit, const std::vector<int>& noteIds, bool up, double spread, int curve, bool shorten);

enum class ArpeggioPattern
{
    up = 0,
    down = 1,
    upDown = 2,
    downUp = 3,
    random = 4
};

// The step in beats of a rate index (0 "1/1" … 5 "1/32"; any other: 1/8)
// and a timing index (1 dotted, 2 triplet; any other: normal).
float arpeggioStepBeats (int rateIndex, int timingIndex) noexcept;

// The chord's notes laid out one per step from its start, in the pattern's
// order, each step `step × gate` long, repeating until the chord's old span
// is filled (at least one step per note). A note's first step moves it; its
// later steps are new notes of its pitch, velocity, track and cents, linked
// to its master as it is (same harmonics and octave), their ids added to
// `selection`. "Rnd" shuffles with `random`.
void arpeggiateChord (NoteEdit& edit, const std::vector<int>& noteIds, std::set<int>& selection, int pattern,
                      float step, float gate, std::mt19937& random);
} // namespace NoteTransforms
