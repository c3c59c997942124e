#pragma once

// Turns notes and the harmonic links between them into one exact frequency per
// note. Each connected group of linked notes is walked depth-first from its
// earliest note (then the lowest key, the lowest cents, a root; list order
// only among notes alike in all of these, never the id); a note's
// log-frequency is fixed the first time it is reached, so contradictory
// cycles are resolved by the edges met first.
// One member per group (the anchor: earliest start, then root, then lowest
// id, preferring notes that are no link's slave) keeps its stored pitch.
//
// Pure and reentrant; any thread, on lists no other thread changes during the
// call. Solves from scratch every call and allocates (not for steady-state
// audio use without a cache in front of it).

#include "model/DenseIdMap.h"
#include "model/HarmonicLink.h"
#include "model/Note.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace Sonvale::harmony
{
// Flat: a 100k-note solve fills one entry per note. A solve whose ids fill a
// compact range returns them by offset, so lookups read neighbouring slots.
using FrequencyMap = DenseIdMap<int32_t, float>;

// Note id -> Hz, one entry per distinct note id. Links with a harmonic <= 0 or
// an end that names no note are ignored.
FrequencyMap solveHarmonicGraphFrequencies (const std::vector<Note>& notes,
                                            const std::vector<HarmonicLink>& links);

// Nearest MIDI note (clamped to 0..127) and the cents from the unclamped
// nearest note, so cents stay within -50..+50.
std::pair<int32_t, float> frequencyToMidiAndCents (float hz) noexcept;

// 440 * 2^((midiNote - 69) / 12) in single precision, without cents.
float twelveTetFrequency (int32_t midiNote) noexcept;
} // namespace Sonvale::harmony
