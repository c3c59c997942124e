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

// The sums of a solve whose groups are trees (one master per note, no
// loop), per dense index (distinct ids in order of first appearance): kept
// so that an edit below a group's start can redo only what it changes, by
// the same operations. A note's ln Hz is offsetOf[rootOf[v]] + logOf[v];
// logOf[v] = logOf[masterOf[v]] + ratioLogOf[v] below the path from the
// group's start up to its root (onStartPath), which is summed upwards.
struct ForestSums
{
    std::vector<int32_t> ids;
    std::vector<uint32_t> masterOf;  // none (UINT32_MAX) for a root
    std::vector<double> ratioLogOf;  // ln (f(note) / f(master)) of its link
    std::vector<double> logOf;
    std::vector<uint32_t> rootOf;
    std::vector<uint8_t> onStartPath;
    std::vector<uint32_t> startOf;   // read at roots only
    std::vector<double> offsetOf;    // read at roots only
};

// Note id -> Hz, one entry per distinct note id. Links with a harmonic <= 0 or
// an end that names no note are ignored. With `sums`, they are filled when
// every group is a tree and every link usable, else cleared.
FrequencyMap solveHarmonicGraphFrequencies (const std::vector<Note>& notes,
                                            const std::vector<HarmonicLink>& links,
                                            ForestSums* sums = nullptr);

// ln (f(slave) / f(master)) of a usable link, as the solver sums it.
double linkRatioLog (const HarmonicLink& link) noexcept;
// Hz of a summed ln Hz, as the solver gives it (a note's key when the sum gives none).
float frequencyOfLogSum (double logHz, int32_t midiNote) noexcept;
// What a group's root adds to its members' sums to give ln Hz, as the solver adds it.
double rootLogOffset (int32_t midiNote, float centsOffset, double rootLog) noexcept;
// Whether a group's sums start at the first note rather than the second, as
// the solver picks (notes alike here are taken in the order of their ids).
bool sumsStartBefore (float startA, int32_t keyA, float centsA, bool rootA, float startB, int32_t keyB, float centsB,
                      bool rootB) noexcept;

// Nearest MIDI note (clamped to 0..127) and the cents from the unclamped
// nearest note, so cents stay within -50..+50.
std::pair<int32_t, float> frequencyToMidiAndCents (float hz) noexcept;

// 440 * 2^((midiNote - 69) / 12) in single precision, without cents.
float twelveTetFrequency (int32_t midiNote) noexcept;
} // namespace Sonvale::harmony
