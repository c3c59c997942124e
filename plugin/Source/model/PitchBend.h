#pragma once

// Pitch-bend curves of notes: evaluation, slicing, the curve of a joined note
// and the conversion of cents to a 14-bit bend value.
//
// Pure functions of their arguments. interpolatePitchBend and
// centsToPitchBend neither allocate nor lock, so the audio thread calls them
// as freely as the message thread; the two functions that return a new list
// allocate and belong off the audio thread.

#include "model/Note.h"
#include "model/PitchBendPoint.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Sonvale
{
// Bend in semitones at `position` (fraction of the note, clamped to 0..1;
// NaN counts as 0). `noteDurationSec` only feeds the per-point vibrato:
// 0 or less switches it off. An empty curve gives 0.
float interpolatePitchBend (std::span<const PitchBendPoint> points,
                            float position,
                            float noteDurationSec) noexcept;

// The part of the curve between the fractions `from` and `to`, re-based to
// 0..1 of that part, with end points added where the cut falls between
// points. Message thread (edits) or any non-real-time thread.
std::vector<PitchBendPoint> sliceBendPointsToRange (std::span<const PitchBendPoint> points,
                                                    float from,
                                                    float to);

// Curve for one note that replaces `notes` (in the given order; the caller
// sorts them): it keeps the first note's pitch and glides on an S-curve into
// each later note's pitch, arriving at that note's start. Writes the joined
// length in beats to `joinedLengthOut`. Message thread.
std::vector<PitchBendPoint> buildJoinBendCurve (const std::vector<Note>& notes, float& joinedLengthOut);

// Pitch-bend offset from the centre, -8192..8191, for `cents` with a bend
// range of `rangeCents` (semitones x 100). A range that is not positive, or a
// NaN input, has no meaningful bend and gives 0. Any thread.
int32_t centsToPitchBend (float cents, float rangeCents) noexcept;
} // namespace Sonvale
