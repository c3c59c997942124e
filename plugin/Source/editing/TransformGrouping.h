#pragma once

// Pure helpers the note transforms share: cutting notes into chords (by
// start, or by sounding together), the Bjorklund rhythm and its rotated
// pulse indices. They read only the start and length of the notes they are
// given, keep no pointer and never touch the project. Any thread.

#include "model/Note.h"

#include <vector>

namespace TransformGrouping
{
using Group = std::vector<Sonvale::Note*>;

// Notes whose start lies within `tolerance` beats of the previous note's (in
// start order) share a group; groups and their notes in start order.
std::vector<Group> groupBySameStart (const std::vector<Sonvale::Note*>& notes, float tolerance);

// Notes that overlap in time, directly or through a chain, share a group;
// touching notes do not.
std::vector<Group> groupByOverlap (const std::vector<Sonvale::Note*>& notes);

// `steps` flags with `pulses` of them set as evenly as possible, the first
// set when there is a pulse; empty for steps <= 0.
std::vector<bool> bjorklund (int steps, int pulses);

// The set steps of bjorklund (steps, pulses) read from step `rotation`
// (any integer, taken modulo the length), ascending.
std::vector<int> euclideanPulseIndices (int steps, int pulses, int rotation);
} // namespace TransformGrouping
