#pragma once

// Two in-place transforms of notes given by id, inside the edit that runs
// them (writes under the edit's guard, the note lock; the edit marks the
// change when it commits). Ids without a stored note are skipped. Only
// starts, lengths and velocities change: no note is created or deleted.
// Message thread.

#include <cstdint>
#include <set>

class NoteEdit;

namespace NoteTransforms
{
// The notes' span cut into `steps` equal steps (clamped to 1 … 64), the
// Bjorklund pulses (clamped to 0 … steps) rotated left by `rotation` (any
// integer); the notes in start order, equal starts lowest first, move one
// by one onto the pulses, wrapping round when there are more notes than
// pulses. A span that is not positive and finite changes nothing.
void euclideanRetime (NoteEdit& edit, const std::set<int>& noteIds, int steps, int pulses, int rotation);

struct HumanizeAmounts
{
    double timing = 0.0;         // largest start offset, beats
    int velocity = 0;            // largest velocity change
    double lengthFraction = 0.0; // largest length change, as a fraction
    bool preserveRhythm = false; // starts stay (and draw nothing)
};

// Per note in ascending id order, from one engine seeded with `seed`: a
// start offset in [-timing, timing) (unless the rhythm is kept; never before
// beat 0), a velocity change in -velocity … velocity (kept in 1 … 127), a
// length factor in [1 - fraction, 1 + fraction) (never below 0.01 beat).
void humanizeNotes (NoteEdit& edit, const std::set<int>& noteIds, const HumanizeAmounts& amounts, std::uint32_t seed);
} // namespace NoteTransforms
